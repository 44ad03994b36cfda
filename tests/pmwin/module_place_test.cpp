// Where the loader puts a carried module when memory files are refused (a seccomp filter here, a
// security policy on real systems): only in a folder no other user can change, never in a
// runtime or temporary directory that belongs to another user or that anyone may write to, and
// nowhere at all when no such folder can be had. Each case runs in a child with its own mounts
// (fresh /tmp, /var/tmp and /dev/shm), so that every file the loader makes can be seen.
#include "pmmodule.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern const DLGRESOURCES programDialogs = {nullptr, 0};

namespace {

#if defined(__x86_64__)
constexpr unsigned nativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned nativeArch = AUDIT_ARCH_AARCH64;
#else
#error "the memory-file refusal needs this machine's audit architecture"
#endif

// A seccomp filter that lets every call through but memfd_create, which fails with EPERM.
bool refuseMemoryFiles() {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nativeArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_memfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {static_cast<unsigned short>(std::size(code)), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
           memfd_create("probe", 0) < 0 && errno == EPERM;
}

constexpr uid_t nobody = 65534;

// A folder the case makes inside the fresh /tmp.
struct Folder {
    const char *path;
    mode_t mode;
    uid_t owner; // 0: ours (the tests run as root)
};

struct Case {
    const char *name;
    mode_t shared;                // the mode of /tmp, /var/tmp and /dev/shm
    std::vector<Folder> folders;  // made in this order
    const char *runtime, *tmpdir; // XDG_RUNTIME_DIR, TMPDIR
    bool withoutProc;             // /proc hidden: the file is loaded by its name
    bool loads;                   // the module loads
    const char *createdIn;        // the one folder the loader made anything in ("" none)
};

std::ostream &operator<<(std::ostream &out, const Case &c) {
    return out << c.name;
}

const Case cases[] = {
    {"RuntimeDirOfAnotherUser",
     01777,
     {{"/tmp/other", 0700, nobody}},
     "/tmp/other",
     nullptr,
     false,
     true,
     "/tmp"},
    {"TmpdirWritableForAllNotSticky",
     01777,
     {{"/tmp/open", 0777, 0}},
     nullptr,
     "/tmp/open",
     false,
     true,
     "/tmp"},
    {"TmpdirGroupWritable",
     01777,
     {{"/tmp/group", 0770, 0}},
     nullptr,
     "/tmp/group",
     false,
     true,
     "/tmp"},
    {"OwnFolderInsideAnotherUsersFolder",
     01777,
     {{"/tmp/other", 0755, nobody}, {"/tmp/other/mine", 0700, 0}},
     "/tmp/other/mine",
     "/tmp/other/mine",
     false,
     true,
     "/tmp"},
    {"PrivateRuntimeDirItself",
     01777,
     {{"/tmp/mine", 0700, 0}},
     "/tmp/mine",
     nullptr,
     false,
     true,
     "/tmp/mine"},
    {"WithoutProcByNameFromAPrivateFolder",
     01777,
     {{"/tmp/open", 0777, 0}},
     "/tmp/open",
     "/tmp/open",
     true,
     true,
     "/tmp"},
    {"NoSafePlaceAnywhere",
     0777,
     {{"/tmp/other", 0700, nobody}},
     "/tmp/other",
     "/tmp",
     false,
     false,
     ""},
};

// What the child saw, one line per fact.
struct Seen {
    bool ready = false;
    std::string loaded; // the module's name, when it loaded
    std::string why;
    std::set<std::string> createdIn;
    std::vector<std::string> leftOver;
};

std::vector<unsigned char> moduleBytes() {
    std::ifstream in(FAKE_MODULE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void listInto(const std::string &dir, std::vector<std::string> &names) {
    std::vector<std::string> inside;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                inside.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    for (const std::string &name : inside) {
        names.push_back(name);
        struct stat st;
        if (lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) listInto(name, names);
    }
}

// Runs in the child: its own mounts, the case's folders and variables, memory files refused.
std::string runCase(const Case &c, const std::vector<unsigned char> &bytes) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        return "setup unshare";
    char mode[16];
    std::snprintf(mode, sizeof mode, "mode=%o", unsigned(c.shared & 07777));
    for (const char *shared : {"/tmp", "/var/tmp", "/dev/shm"})
        if (mount("tmpfs", shared, "tmpfs", 0, mode) != 0) return "setup tmpfs";
    for (const Folder &f : c.folders)
        if (mkdir(f.path, 0) != 0 || chmod(f.path, f.mode) != 0 || chown(f.path, f.owner, 0) != 0)
            return "setup folder";
    if (c.withoutProc && mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) return "setup proc";
    c.runtime ? setenv("XDG_RUNTIME_DIR", c.runtime, 1) : unsetenv("XDG_RUNTIME_DIR");
    c.tmpdir ? setenv("TMPDIR", c.tmpdir, 1) : unsetenv("TMPDIR");

    const int watch = inotify_init1(IN_NONBLOCK);
    std::map<int, std::string> watched;
    std::vector<std::string> before = {"/tmp", "/var/tmp", "/dev/shm"};
    for (const Folder &f : c.folders)
        before.push_back(f.path);
    for (const std::string &dir : before)
        watched[inotify_add_watch(watch, dir.c_str(), IN_CREATE)] = dir;
    if (!refuseMemoryFiles()) return "setup seccomp";

    char why[256] = "";
    const PmBackend *loaded = pmwinLoadModule(bytes.data(), bytes.size(), "fake", why, sizeof why);
    std::string out = "ready\n";
    out += std::string("loaded ") + (loaded ? loaded->name : "") + "\n";
    out += std::string("why ") + why + "\n";
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
        for (char *p = events; p < events + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            out += "created " + watched[e->wd] + "\n";
            p += sizeof *e + e->len;
        }
    std::vector<std::string> now;
    for (const char *shared : {"/tmp", "/var/tmp", "/dev/shm"})
        listInto(shared, now);
    for (const std::string &name : now) {
        bool made = false;
        for (const Folder &f : c.folders)
            made = made || name == f.path;
        if (!made) out += "left " + name + "\n";
    }
    return out;
}

Seen runInChild(const Case &c) {
    const std::vector<unsigned char> bytes = moduleBytes();
    int pipeEnds[2];
    if (bytes.empty() || pipe(pipeEnds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        const std::string report = runCase(c, bytes);
        (void)!write(pipeEnds[1], report.data(), report.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string report;
    char chunk[1024];
    for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        report.append(chunk, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    Seen seen;
    size_t at = 0;
    while (at < report.size()) {
        const size_t end = report.find('\n', at);
        const std::string line = report.substr(at, end - at);
        at = end == std::string::npos ? report.size() : end + 1;
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "ready") seen.ready = true;
        if (key == "loaded") seen.loaded = value;
        if (key == "why") seen.why = value;
        if (key == "created") seen.createdIn.insert(value);
        if (key == "left") seen.leftOver.push_back(value);
        if (key.rfind("setup", 0) == 0) seen.why = line;
    }
    return seen;
}

class ModulePlace : public ::testing::TestWithParam<Case> {};

TEST_P(ModulePlace, OnlyInAFolderNoOtherUserCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "folders of another user and own mounts need root";
    const Case &c = GetParam();
    const Seen seen = runInChild(c);
    ASSERT_TRUE(seen.ready) << seen.why;
    if (c.loads) {
        EXPECT_EQ(seen.loaded, "fake") << seen.why;
    } else {
        EXPECT_EQ(seen.loaded, "");
        // The reason names the refusal and the places passed over with theirs.
        EXPECT_NE(seen.why.find("memfd_create"), std::string::npos) << seen.why;
        for (const char *place : {"/tmp", "/var/tmp", "/dev/shm"})
            EXPECT_NE(seen.why.find(std::string(place) + " can be changed by others"),
                      std::string::npos)
                << seen.why;
    }
    const std::set<std::string> expected =
        *c.createdIn ? std::set<std::string>{c.createdIn} : std::set<std::string>{};
    EXPECT_EQ(seen.createdIn, expected);
    EXPECT_TRUE(seen.leftOver.empty()) << seen.leftOver.front();
}

INSTANTIATE_TEST_SUITE_P(MemoryFilesRefused, ModulePlace, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
