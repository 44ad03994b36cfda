// `zefpack install`, the unattended installation, run as a program: silent success, the
// extractor's message before the status text, the status code as exit status, the texts in the
// terminal's character set; and a package made by `zefpack package`.
#include "arj_builder.h"
#include "fixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::Member;
using testarj::stored;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs zefpack with `args` in the current directory, the test's drive table and a UTF-8 locale.
Outcome zefpack(const std::vector<std::string> &args) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    env.emplace_back("LC_ALL=C.UTF-8");
    std::vector<char *> envp, argv{const_cast<char *>(ZEFPACK)};
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    for (auto &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    Outcome o;
    if (::pipe(out) != 0 || ::pipe(err) != 0) return o;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid;
    int rc = posix_spawn(&pid, ZEFPACK, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&o.out, &o.err};
    for (int open = rc == 0 ? 2 : 0; open > 0;) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, size_t(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        o.status = WEXITSTATUS(status);
    return o;
}

// Starts zefpack with `args` in the background, its output discarded; returns its process id.
pid_t startZefpack(const std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(ZEFPACK)};
    std::vector<std::string> copy = args;
    for (auto &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, ZEFPACK, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The raw wait status of a process started by startZefpack.
int waitFor(pid_t pid) {
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool isTemporaryName(const std::string &name) {
    return name.rfind(".zeftmp-", 0) == 0;
}

class ZefpackInstall : public DrivesTest {
  protected:
    std::string package(const Bytes &archive, const std::string &name = "install.exe") {
        fs::path p = d() / name;
        write(p, testarj::package(bytesOf("MZ"), archive));
        return p.string();
    }
    static Bytes product() {
        return testarj::archive({stored("ZEFRIN2.EXE", "program"),
                                 stored("FILES.LST", "Ereadme.en\nGreadme.de\n"),
                                 stored("README.DE", "de"), stored("README.EN", "en")});
    }
};

TEST_F(ZefpackInstall, SucceedsSilentlyInGermanByDefault) {
    const std::string pkg = package(product());
    Outcome o = zefpack({"install", pkg, "C:\\ZEFRIN\\"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(names(c() / "ZEFRIN"), (std::vector<std::string>{"README.DE", "ZEFRIN2.EXE"}));

    o = zefpack({"install", pkg, "english", "--lang", "en"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(names(c() / "english"), (std::vector<std::string>{"README.EN", "ZEFRIN2.EXE"}));
}

TEST_F(ZefpackInstall, RelativePackageIsFoundFromAnyDestination) {
    write(c() / "pkgs" / "install.exe", testarj::package(bytesOf("MZ"), product()));
    fs::current_path(c() / "pkgs");
    Outcome o = zefpack({"install", "install.exe", "D:\\Zef"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(d() / "Zef" / "ZEFRIN2.EXE"));
}

TEST_F(ZefpackInstall, ExtractorMessageComesBeforeTheStatusText) {
    Bytes arc = testarj::archive({stored("zefrin2.exe", "p")});
    arc[testarj::mainHeader().size() + 4 + 8] ^= 0xFF; // the member header's check fails
    Outcome o = zefpack({"install", package(arc), "C:\\ZEF"});
    EXPECT_EQ(o.status, 230);
    EXPECT_EQ(o.err, "Header CRC error!\n"
                     "Fehler beim \xC3\x9C"
                     "bertragen der Dateien / Error transferring files (unpack)\n");
    EXPECT_EQ(o.out, "");
}

TEST_F(ZefpackInstall, ExitStatusIsTheInstallStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"install", package(product()), "C:"}, 120, "Pfad unzul\xC3\xA4ssig / Invalid path\n"},
        {{"install", package(product()), "Q:\\ZEF"},
         115,
         "Dieses Laufwerk gibt es nicht / This drive does not exist\n"},
        {{"install", (d() / "missing.exe").string(), "C:\\ZEF"},
         130,
         "Fehler beim \xC3\x9C"
         "bertragen der Dateien / Error transferring files (open)\n"},
        {{"install", package(testarj::archive({stored("other", "o")}), "other.exe"), "C:\\ZEF"},
         100,
         "Fehler beim Auspacken / Error unpacking\n"},
        {{"install", package(product()), std::string(300, 'x')},
         120,
         "Pfad unzul\xC3\xA4ssig / Invalid path\n"},
        {{"install", "only-a-package"}, 2, "usage: zefpack install PACKAGE DEST [--lang de|en]\n"},
        {{"install", "p", "d", "--lang", "fr"},
         2,
         "usage: zefpack install PACKAGE DEST [--lang de|en]\n"},
    };
    for (const Case &k : cases) {
        Outcome o = zefpack(k.args);
        EXPECT_EQ(o.status, k.status) << k.args[2];
        EXPECT_EQ(o.err, k.err) << k.args[2];
    }
}

TEST_F(ZefpackInstall, InstallsWhatZefpackPackageBuilt) {
    write(c() / "src" / "ZEFRIN2.EXE", std::string(5000, 'z'));
    write(c() / "src" / "readme.en", "hello " + std::string(3000, 'e'));
    write(c() / "src" / "files.lst", "Ereadme.en\nDzefrin2.tmp\n");
    write(d() / "Zefrin" / "Zefrin2.TMP", "left over by an earlier version");
    write(c() / "installer.exe", "MZ installer");
    fs::current_path(c() / "src");
    Outcome o =
        zefpack({"package", "-o", (d() / "zef.exe").string(), "--installer",
                 (c() / "installer.exe").string(), "ZEFRIN2.EXE", "readme.en", "files.lst"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = zefpack({"install", (d() / "zef.exe").string(), "D:\\Zefrin", "--lang", "en"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(names(d() / "Zefrin"), (std::vector<std::string>{"ZEFRIN2.EXE", "readme.en"}));
    EXPECT_EQ(read(d() / "Zefrin" / "ZEFRIN2.EXE"), std::string(5000, 'z'));
    EXPECT_EQ(fs::current_path(), c() / "src");
}

// ---------------------------------------------------------------------------------------------
// Installs that meet each other or are interrupted. The package holds a large member, so that an
// install is caught in the middle of writing it.

class BigInstall : public ZefpackInstall {
  protected:
    static constexpr size_t bigSize = 24u << 20;
    void SetUp() override {
        ZefpackInstall::SetUp();
        Bytes big(bigSize);
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = uint8_t(i * 131 + (i >> 12));
        testarj::Member m;
        m.name = "BIG.DAT";
        m.data = std::move(big);
        pkg_ = package(testarj::archive({m, stored("ZEFRIN2.EXE", "program")}), "big.exe");
        // An earlier version is installed.
        write(dest() / "BIG.DAT", "old data");
        write(dest() / "ZEFRIN2.EXE", "old program");
    }
    fs::path dest() const { return d() / "Zef"; }
    const std::string &pkg() const { return pkg_; }
    void expectNewVersion() {
        EXPECT_EQ(names(dest()), (std::vector<std::string>{"BIG.DAT", "ZEFRIN2.EXE"}));
        EXPECT_EQ(fs::file_size(dest() / "BIG.DAT"), bigSize);
        EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "program");
    }
    // Waits until the install `pid` writes the big member, then stops it there; false if it ended
    // first. Leaves the size written so far in `written`.
    bool stopInsideTheBigMember(pid_t pid, uintmax_t *written) {
        for (;;) {
            int status;
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            // The temporary archive has its name once it is complete; a temporary file beside it
            // is then a member being written.
            if (!fs::exists(dest() / "_os2zef.arj")) continue;
            std::error_code ec;
            for (auto &e : fs::directory_iterator(dest(), ec)) {
                const std::string name = e.path().filename().string();
                if (!isTemporaryName(name) || fs::file_size(e.path(), ec) == 0 || ec) continue;
                ::kill(pid, SIGSTOP);
                ::waitpid(pid, &status, WUNTRACED);
                *written = fs::file_size(e.path(), ec);
                return !ec;
            }
        }
    }

  private:
    std::string pkg_;
};

TEST_F(BigInstall, TwoInstallsAtOnceBothSucceed) {
    const pid_t first = startZefpack({"install", pkg(), "D:\\Zef"});
    const pid_t second = startZefpack({"install", pkg(), "d:\\ZEF"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const int a = waitFor(first), b = waitFor(second);
    EXPECT_TRUE(WIFEXITED(a) && WEXITSTATUS(a) == 0) << a;
    EXPECT_TRUE(WIFEXITED(b) && WEXITSTATUS(b) == 0) << b;
    expectNewVersion();
}

struct InterruptCase {
    const char *name;
    int signal;
};

class Interrupted : public BigInstall, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(Interrupted, LeavesNoPartialFileAndTheNextInstallSucceeds) {
    const int sig = GetParam().signal;
    const pid_t pid = startZefpack({"install", pkg(), "D:\\Zef"});
    ASSERT_GT(pid, 0);
    uintmax_t written = 0;
    ASSERT_TRUE(stopInsideTheBigMember(pid, &written)) << "the install ended before the member";
    ASSERT_LT(written, bigSize) << "caught before the member was complete";
    ::kill(pid, sig);
    ::kill(pid, SIGCONT);
    const int status = waitFor(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;

    // The earlier version is whole; nothing partial carries a member's name.
    EXPECT_EQ(read(dest() / "BIG.DAT"), "old data");
    EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "old program");
    for (const std::string &name : names(dest())) {
        if (name == "BIG.DAT" || name == "ZEFRIN2.EXE") continue;
        if (sig == SIGKILL)
            EXPECT_TRUE(isTemporaryName(name) || name == "_os2zef.arj") << name;
        else
            ADD_FAILURE() << name << " was left behind";
    }

    const Outcome next = zefpack({"install", pkg(), "D:\\Zef"});
    EXPECT_EQ(next.status, 0) << next.err;
    expectNewVersion(); // and the leftovers are gone
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(InterruptCase{"Terminate", SIGTERM},
                                           InterruptCase{"Interrupt", SIGINT},
                                           InterruptCase{"Kill", SIGKILL}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZefpackInstall, PackageThatIsNoRegularFileIs130AtOnce) {
    ASSERT_EQ(::mkfifo((d() / "fifo.exe").c_str(), 0644), 0);
    fs::create_directories(d() / "dir.exe");
    for (const char *name : {"fifo.exe", "dir.exe"}) {
        const Outcome o = zefpack({"install", (d() / name).string(), "C:\\ZEF"});
        EXPECT_EQ(o.status, 130) << name;
        EXPECT_FALSE(fs::exists(c() / "ZEF" / "_os2zef.arj"));
    }
}

} // namespace
} // namespace enginetest
