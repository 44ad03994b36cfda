// Starting the programs under test with posix_spawn, output read through pipes (or a
// pseudo-terminal) until the program closes them.
#include "run_program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testsupport {
namespace {

// The tests run as root, whose installs are for every user unless they say --user: every
// program a test starts writes the system places (menu entries, icons, autostart entries) below
// a root of this process's own instead of the machine's, unless the test names one itself.
struct SystemPlacesOfOurOwn {
    std::string root;
    SystemPlacesOfOurOwn() {
        if (::geteuid() != 0 || std::getenv("INSTZEF_SYSTEM_ROOT")) return;
        root = "/tmp/zef-system-root." + std::to_string(::getpid());
        std::error_code ignored;
        std::filesystem::create_directories(root, ignored);
        ::setenv("INSTZEF_SYSTEM_ROOT", root.c_str(), 0);
    }
    ~SystemPlacesOfOurOwn() {
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
} systemPlacesOfOurOwn;

// argv for posix_spawn; the strings live in `storage`.
std::vector<char *> argvOf(const std::string &program, std::vector<std::string> &storage) {
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (std::string &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// The inherited environment with `extra` put over it.
std::vector<std::string> environmentWith(const std::vector<std::string> &extra) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string &x : extra) {
            const size_t eq = x.find('=');
            if (std::strncmp(*e, x.c_str(), eq + 1) == 0) replaced = true;
        }
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Reads both descriptors until each reports end of file (or, for a terminal, an error once the
// other side is gone), then closes them.
void drain(int outFd, int errFd, RunResult &r) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) ::close(f.fd);
}

} // namespace

RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options) {
    RunResult r;
    int out[2], err[2];
    if (::pipe(out) != 0) return r;
    if (options.errOnTerminal ? ::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0
                              : ::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return r;
    }
    std::vector<std::string> storage = args;
    std::vector<char *> argv = argvOf(program, storage);
    std::vector<std::string> env = environmentWith(options.env);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]})
        posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return r;
    }
    drain(out[0], err[0], r);
    const int raw = waitProgram(pid);
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    return r;
}

pid_t startProgram(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> storage = args;
    std::vector<char *> argv = argvOf(program, storage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitProgram(pid_t pid) {
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
        const size_t end = line.find(' ', at);
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

bool writingInto(pid_t pid, const std::string &dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".zeftmp-", 0) == 0 && name != ".zeftmp-lock" &&
            fs::file_size(e.path(), ec) > 0)
            return true;
    }
    // A file without a name shows in /proc as "DIR/#INODE (deleted)", and still so once it has
    // been given one: only a file without any is being written.
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    const std::string unnamed = fs::weakly_canonical(dir, ec).string() + "/#";
    for (const auto &e : fs::directory_iterator(fds, ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        struct stat st;
        if (target.rfind(unnamed, 0) == 0 && ::stat(e.path().c_str(), &st) == 0 &&
            st.st_nlink == 0 && st.st_size > 0)
            return true;
    }
    return false;
}

std::vector<std::string> userInstall(std::vector<std::string> args) {
    if (!args.empty() && args[0] == "install") args.insert(args.begin() + 1, "--user");
    return args;
}

} // namespace testsupport
