// Program start of the Control Program layer: DosStartSession, and the modes of what the layer
// writes: the execute permission that programs need on this host, and the fixed modes of an
// installation's files.
//
// The program runs as a grandchild in a session of its own, so the installer neither waits for
// it nor leaves a zombie behind, and it keeps running when the installer ends. Whether the start
// worked comes back through a pipe that closes on exec: the middle process reports the program's
// process id, the program's process reports why exec failed, and the end of the pipe without an
// error report means the program is running.
#include "dosinternal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace dos {
namespace {

struct Report {
    char kind; // 'P': the program's process id; 'E': errno of a failed start
    int value;
};

void send(int fd, char kind, int value) {
    Report r{kind, value};
    // One write below PIPE_BUF is atomic; a failure cannot be reported any further.
    [[maybe_unused]] ssize_t n = write(fd, &r, sizeof r);
}

std::vector<std::string> splitArguments(PCSZ inputs) {
    std::vector<std::string> args;
    if (!inputs) return args;
    std::string_view s = inputs;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t')
            ++j;
        if (j > i) args.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return args;
}

// "NAME=value\0NAME=value\0\0" into an environment vector pointing into the block.
std::vector<char *> splitEnvironment(PCSZ block) {
    std::vector<char *> env;
    for (PCSZ p = block; *p; p += std::char_traits<char>::length(p) + 1)
        env.push_back(const_cast<char *>(p));
    env.push_back(nullptr);
    return env;
}

// Runs in the new process between fork and exec: only async-signal-safe calls.
[[noreturn]] void runProgram(int reportFd, const char *folder, const char *path, char *const argv[],
                             char *const envp[]) {
    setsid();
    // A program finds its own files beside it, as when the desktop starts it.
    if (chdir(folder) != 0) {
        send(reportFd, 'E', errno);
        _exit(127);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig)
        sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, envp);
    send(reportFd, 'E', errno);
    _exit(127);
}

unsigned fixedModeHolds = 0;

} // namespace

// The process's umask, read without setting it: umask(2) can only be read by changing it, and
// another thread creating a file in between would get too open a mode.
mode_t processUmask() {
    // Read with stdio rather than iostreams: the installer links the C++ runtime statically,
    // and iostreams would bring the whole locale machinery into every package.
    if (FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::strncmp(line, "Umask:", 6) != 0) continue;
            std::fclose(status);
            return mode_t(std::strtoul(line + 6, nullptr, 8) & 0777);
        }
        std::fclose(status);
    }
    const mode_t mask = umask(022);
    umask(mask);
    return mask;
}

bool fixedModes() {
    return fixedModeHolds > 0;
}

} // namespace dos

using namespace dos;

APIRET dosUseFixedModes(BOOL fOn) {
    if (fOn)
        ++fixedModeHolds;
    else if (fixedModeHolds > 0)
        --fixedModeHolds;
    return NO_ERROR;
}

namespace {

// Adds the execute bits `who` to the regular file open as `fd`: open for reading (`readable`),
// else through O_PATH.
APIRET allowExecuteOn(int fd, bool readable, ULONG who) {
    struct stat st;
    if (fstat(fd, &st) != 0) return fromErrno(errno);
    if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
    const mode_t allowed = fixedModes() ? 0111 : 0111 & ~processUmask();
    const mode_t mode = (st.st_mode & 07777) | (mode_t(who) & allowed);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (mode != (st.st_mode & 07777) &&
        (readable ? fchmod(fd, mode) : chmod(self.c_str(), mode)) != 0)
        return fromErrno(errno);
    return NO_ERROR;
}

} // namespace

APIRET dosAllowExecute(PCSZ path, ULONG who) {
    // A file whose commit is deferred waits without a name, held by its descriptor, or under its
    // temporary name.
    if (const int held = path ? stagedDescriptor(path) : -1; held >= 0)
        return allowExecuteOn(held, true, who);
    const std::string waiting = path ? stagedTemporary(path) : std::string();
    if (!waiting.empty()) path = waiting.c_str();
    Resolved r;
    if (APIRET rc = resolvePath(path, Lookup::Name, &r)) return rc;
    if (!r.exists || r.last.empty()) return ERROR_FILE_NOT_FOUND;
    // The file itself is held while its mode is judged and changed, so a link put in its place
    // meanwhile cannot redirect the change. Opened for reading, it can be given to fchmod, which
    // also works where /proc is not mounted (a bare root directory); a file we may not read is
    // reached through O_PATH and its /proc name instead.
    bool readable = true;
    int fd = open(r.host().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        readable = false;
        fd = open(r.host().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return fromErrno(errno);
    const APIRET rc = allowExecuteOn(fd, readable, who);
    close(fd);
    return rc;
}

APIRET DosStartSession(const STARTDATA *psd, PULONG pidSession, PID *ppid) {
    if (!psd || psd->Length < 24 || !psd->PgmName) return ERROR_INVALID_PARAMETER;
    auto fail = [psd](APIRET rc) {
        if (psd->Length >= 60 && psd->ObjectBuffer && psd->ObjectBuffLen)
            std::snprintf(psd->ObjectBuffer, psd->ObjectBuffLen, "%s", psd->PgmName);
        return rc;
    };

    Resolved r;
    if (APIRET rc = resolvePath(psd->PgmName, Lookup::Name, &r)) return fail(rc);
    if (!r.exists) return fail(ERROR_FILE_NOT_FOUND);
    if (!S_ISREG(r.st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    const std::string path = r.host();
    // Should this fail, exec tells.
    if (!(r.st.st_mode & S_IXUSR)) dosAllowExecute(psd->PgmName, S_IXUSR);

    std::vector<std::string> args = splitArguments(psd->PgmInputs);
    std::vector<char *> argv{const_cast<char *>(path.c_str())};
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char *> env;
    if (psd->Length >= 30 && psd->Environment) env = splitEnvironment(psd->Environment);
    char *const *envp = env.empty() ? environ : env.data();

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return fail(fromErrno(errno));
    pid_t middle = fork();
    if (middle < 0) {
        int e = errno;
        close(pipeFds[0]);
        close(pipeFds[1]);
        return fail(fromErrno(e));
    }
    if (middle == 0) {
        close(pipeFds[0]);
        pid_t program = fork();
        if (program == 0) runProgram(pipeFds[1], r.parent.c_str(), path.c_str(), argv.data(), envp);
        if (program < 0)
            send(pipeFds[1], 'E', errno);
        else
            send(pipeFds[1], 'P', program);
        _exit(0);
    }
    close(pipeFds[1]);
    pid_t program = -1;
    int startError = 0;
    Report rep;
    for (;;) {
        ssize_t n = read(pipeFds[0], &rep, sizeof rep);
        if (n < 0 && errno == EINTR) continue;
        if (n != ssize_t(sizeof rep)) break;
        if (rep.kind == 'P') program = rep.value;
        if (rep.kind == 'E') startError = rep.value;
    }
    close(pipeFds[0]);
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (startError) return fail(fromErrno(startError));
    if (program <= 0) return fail(ERROR_GEN_FAILURE);
    if (pidSession) *pidSession = ULONG(program);
    if (ppid) *ppid = PID(program);
    return NO_ERROR;
}
