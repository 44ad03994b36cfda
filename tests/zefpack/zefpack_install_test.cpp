// `zefpack install`, the unattended installation, run as a program: silent success, the
// extractor's message before the status text, the status code as exit status, the texts in the
// terminal's character set; and a package made by `zefpack package`. Then the install among
// other processes and other users: installs that meet, interruptions, swaps of what it wrote,
// destinations that another user could change, and `zefpack x` beside it.
#include "arj_builder.h"
#include "fixture.h"
#include "other_process.h"
#include "run_program.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::Member;
using testarj::stored;

using Outcome = testsupport::RunResult;

// Runs zefpack with `args` in the current directory, the test's drive table and a UTF-8 locale.
Outcome zefpack(const std::vector<std::string> &args) {
    return testsupport::runProgram(ZEFPACK, testsupport::userInstall(args),
                                   {.env = {"LC_ALL=C.UTF-8"}});
}

// Starts zefpack with `args` in the background, its output discarded; returns its process id.
pid_t startZefpack(const std::vector<std::string> &args) {
    return testsupport::startProgram(ZEFPACK, testsupport::userInstall(args));
}

// The raw wait status of a process started by startZefpack.
int waitFor(pid_t pid) {
    return testsupport::waitProgram(pid);
}

bool isTemporaryName(const std::string &name) {
    return name.rfind(".zeftmp-", 0) == 0;
}

class ZefpackInstall : public DrivesTest {
  protected:
    // The menu entry goes into the scratch directory.
    void SetUp() override {
        DrivesTest::SetUp();
        if (const char *old = std::getenv("XDG_DATA_HOME")) savedData_ = old;
        ::setenv("XDG_DATA_HOME", (base() / "data").c_str(), 1);
    }
    void TearDown() override {
        if (savedData_)
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        DrivesTest::TearDown();
    }
    // What a destination holds after an install that left `members`: those, the record of the
    // installation and the uninstaller, sorted.
    static std::vector<std::string> installed(std::vector<std::string> members) {
        members.insert(members.end(), {".zefrin2-installed", "uninstall"});
        std::sort(members.begin(), members.end());
        return members;
    }
    std::optional<std::string> savedData_;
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
    EXPECT_EQ(names(c() / "ZEFRIN"), installed({"README.DE", "ZEFRIN2.EXE"}));

    o = zefpack({"install", pkg, "english", "--lang", "en"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(names(c() / "english"), installed({"README.EN", "ZEFRIN2.EXE"}));
}

TEST_F(ZefpackInstall, VerboseNamesEachMemberInstalled) {
    Outcome o = zefpack({"install", "-v", package(product()), "C:\\ZEFRIN"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "ZEFRIN2.EXE\nFILES.LST\nREADME.DE\nREADME.EN\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(ZefpackInstall, RelativePackageIsFoundFromAnyDestination) {
    write(c() / "pkgs" / "install.exe", testarj::package(bytesOf("MZ"), product()));
    fs::current_path(c() / "pkgs");
    Outcome o = zefpack({"install", "install.exe", "D:\\Zef"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(d() / "Zef" / "ZEFRIN2.EXE"));
}

// The package is named from where the user stands, whatever the destination.
struct PackageCase {
    const char *name;
    const char *package; // given from C:\pkgs, where it lies
    const char *dest;
    const char *installed; // below the scratch directory; nullptr: nothing is installed
};

class PackagePath : public ZefpackInstall, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackagePath, IsResolvedBeforeTheInstall) {
    const PackageCase &k = GetParam();
    write(c() / "pkgs" / "install.exe", testarj::package(bytesOf("MZ"), product()));
    fs::current_path(c() / "pkgs");
    const Outcome o = zefpack({"install", k.package, k.dest});
    EXPECT_EQ(o.status, k.installed ? 0 : 130) << o.err;
    if (k.installed) {
        EXPECT_TRUE(fs::exists(base() / k.installed / "ZEFRIN2.EXE"));
    } else {
        EXPECT_FALSE(fs::exists(base() / "d" / "Zef")) << "refused before the install starts";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackagePath,
    ::testing::Values(
        PackageCase{"Relative", "install.exe", "C:\\Zef", "c/Zef"},
        PackageCase{"DriveRelative", "C:install.exe", "C:\\Zef", "c/Zef"},
        PackageCase{"RootOfTheCurrentDrive", "\\pkgs\\install.exe", "D:\\Other", "d/Other"},
        PackageCase{"InAMissingDirectory", "\\nope\\install.exe", "D:\\Zef", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZefpackInstall, ExtractorMessageComesBeforeTheStatusText) {
    Bytes arc = testarj::archive({stored("zefrin2.exe", "p")});
    arc[testarj::mainHeader().size() + 4 + 8] ^= 0xFF; // the member header's check fails
    Outcome o = zefpack({"install", package(arc), "C:\\ZEF"});
    EXPECT_EQ(o.status, 230);
    EXPECT_EQ(o.err, "zefpack: Header CRC error!\n"
                     "zefpack: Fehler beim \xC3\x9C"
                     "bertragen der Dateien / Error transferring files (unpack)\n");
    EXPECT_EQ(o.out, "");
}

TEST_F(ZefpackInstall, ExitStatusIsTheInstallStatus) {
    const std::string fifo = (d() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"install", package(product()), "C:"},
         120,
         "zefpack: Pfad unzul\xC3\xA4ssig / Invalid path\n"},
        {{"install", package(product()), "Q:\\ZEF"},
         115,
         "zefpack: Dieses Laufwerk gibt es nicht / This drive does not exist\n"},
        {{"install", (d() / "missing.exe").string(), "C:\\ZEF"},
         130,
         "zefpack: Fehler beim \xC3\x9C"
         "bertragen der Dateien / Error transferring files (open)\n"},
        {{"install", package(testarj::archive({stored("other", "o")}), "other.exe"), "C:\\ZEF"},
         100,
         "zefpack: Fehler beim Auspacken / Error unpacking\n"},
        {{"install", package(product()), std::string(300, 'x')},
         120,
         "zefpack: Pfad unzul\xC3\xA4ssig / Invalid path\n"},
        {{"install", c().string(), "C:\\ZEF"},
         130,
         "zefpack: " + c().string() + " is a directory, not an installer package\n"},
        {{"install", fifo, "C:\\ZEF"},
         130,
         "zefpack: " + fifo + " is a FIFO, not an installer package\n"},
        {{"install", "only-a-package"},
         2,
         "zefpack: DEST is required\n"
         "usage: zefpack install [-j N] [--lang de|en] [--no-menu] [--system|--user] [--downgrade] "
         "[--accept-license] [--key PUBKEY] [-q|-v] "
         "PACKAGE DEST  (zefpack help "
         "install: more)\n"},
        {{"install", "p", "d", "--lang", "fr"},
         2,
         "zefpack: --lang: fr not in {de,en}\n"
         "usage: zefpack install [-j N] [--lang de|en] [--no-menu] [--system|--user] [--downgrade] "
         "[--accept-license] [--key PUBKEY] [-q|-v] "
         "PACKAGE DEST  (zefpack help "
         "install: more)\n"},
    };
    for (const Case &k : cases) {
        Outcome o = zefpack(k.args);
        EXPECT_EQ(o.status, k.status) << k.args.back();
        EXPECT_EQ(o.err, k.err) << k.args.back();
    }
}

// An uninstall where nothing is recorded says so, whether the folder is there or not.
TEST_F(ZefpackInstall, UninstallWhereNothingIsRecorded) {
    fs::create_directories(d() / "Empty");
    Outcome o = zefpack({"uninstall", "D:\\Empty"});
    EXPECT_EQ(o.status, 100);
    EXPECT_EQ(o.err, "zefpack: no installation is recorded in " + (d() / "Empty").string() + "\n");
    o = zefpack({"uninstall", (d() / "no" / "such").string()});
    EXPECT_EQ(o.status, 100);
    EXPECT_EQ(o.err, "zefpack: " + (d() / "no" / "such").string() +
                         ": Dort ist keine Installation verzeichnet / No installation is recorded "
                         "there\n");
}

// Members decoded side by side (-j4, each large member on a thread of its own) end as on one
// thread, whole or damaged: the same status, messages and destination, nothing named before every
// member has passed.
struct ThreadsCase {
    const char *name;
    void (*damage)(std::vector<Member> &members, Bytes &archive);
    bool upgrade;        // an earlier install lies in the destination
    const char *message; // the extractor's, or null for a package that installs
};

// Large members (each on a thread of its own) with small ones between them.
std::vector<Member> sideBySideMembers() {
    std::vector<Member> members{stored("ZEFRIN2.EXE", "program")};
    for (int i = 0; i < 6; ++i) {
        members.push_back(stored("BIG" + std::to_string(i) + ".DAT",
                                 std::string(40000 + 1000 * size_t(i), char('a' + i))));
        members.push_back(stored("small" + std::to_string(i), std::string(1, char('0' + i))));
    }
    return members;
}

// The offset of member `i`'s header in the archive of `members`.
size_t headerAt(const std::vector<Member> &members, size_t i) {
    size_t at = testarj::mainHeader().size();
    for (size_t k = 0; k < i; ++k)
        at += testarj::member(members[k]).size();
    return at;
}

class ZefpackInstallThreads : public ZefpackInstall,
                              public ::testing::WithParamInterface<ThreadsCase> {
  protected:
    struct Result {
        int status;
        std::string err;
        std::map<std::string, std::string> tree; // the destination's files; the record undated
    };
    Result installWith(const char *jobs, const std::string &pkg) {
        const fs::path dest = d() / "Zef";
        fs::remove_all(dest);
        fs::remove_all(base() / "data");
        if (GetParam().upgrade) {
            write(dest / "ZEFRIN2.EXE", "old program");
            write(dest / "BIG3.DAT", "old data");
        }
        const Outcome o = zefpack({"install", jobs, pkg, "D:\\Zef"});
        Result r{o.status, o.err, {}};
        if (fs::exists(dest))
            for (const std::string &name : names(dest)) {
                std::string text = read(dest / name);
                if (name == ".zefrin2-installed")
                    text = text.substr(0, text.find("\ndate ")) + text.substr(text.find("\nuser "));
                r.tree[name] = text;
            }
        return r;
    }
};

TEST_P(ZefpackInstallThreads, EndsAsOnOneThread) {
    std::vector<Member> members = sideBySideMembers();
    Bytes arc = testarj::archive(members);
    GetParam().damage(members, arc);
    const std::string pkg = package(arc);
    const Result one = installWith("-j1", pkg), four = installWith("-j4", pkg);
    EXPECT_EQ(one.status, GetParam().message ? 230 : 0);
    if (GetParam().message) {
        EXPECT_EQ(one.err.substr(0, one.err.find('\n')),
                  std::string("zefpack: ") + GetParam().message);
    }
    EXPECT_EQ(four.status, one.status);
    EXPECT_EQ(four.err, one.err);
    EXPECT_EQ(four.tree, one.tree);
    // Whole, the package is installed; damaged, nothing of it is.
    if (one.status == 0) {
        EXPECT_EQ(one.tree.at("BIG5.DAT"), std::string(45000, 'f'));
    } else if (GetParam().upgrade) {
        EXPECT_EQ(one.tree, (std::map<std::string, std::string>{{"BIG3.DAT", "old data"},
                                                                {"ZEFRIN2.EXE", "old program"}}));
    } else {
        EXPECT_TRUE(one.tree.empty()) << one.tree.size() << " files";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, ZefpackInstallThreads,
    ::testing::Values(
        ThreadsCase{"Whole", [](std::vector<Member> &, Bytes &) {}, false, nullptr},
        ThreadsCase{"WholeOverAnEarlierInstall", [](std::vector<Member> &, Bytes &) {}, true,
                    nullptr},
        ThreadsCase{"CrcErrorInALargeMember",
                    [](std::vector<Member> &m, Bytes &arc) {
                        arc[headerAt(m, 4) + testarj::member(m[3]).size() - 100] ^= 0x01;
                    },
                    true, "Found     1 error(s)!"},
        ThreadsCase{"BadHeaderBehindLargeMembers",
                    [](std::vector<Member> &m, Bytes &arc) { arc[headerAt(m, 8) + 4 + 8] ^= 0xFF; },
                    false, "Header CRC error!"},
        ThreadsCase{"DataEndBeforeTheirSize",
                    [](std::vector<Member> &m, Bytes &arc) { arc.resize(headerAt(m, 11) + 5000); },
                    true, "Can't read file or unexpected end of file"},
        ThreadsCase{"UnsupportedLargeMember",
                    [](std::vector<Member> &m, Bytes &arc) {
                        m[5].method = 5;
                        m[5].packed = m[5].data;
                        arc = testarj::archive(m);
                    },
                    false, "Found     1 error(s)!"},
        ThreadsCase{"LastMemberNamedLikeTheTemporaryArchive",
                    [](std::vector<Member> &m, Bytes &arc) {
                        m.back().name = "_OS2ZEF.ARJ";
                        arc = testarj::archive(m);
                    },
                    true, "Found     1 error(s)!"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZefpackInstall, InstallsWhatZefpackPackageBuilt) {
    write(c() / "src" / "ZEFRIN2.EXE", std::string(5000, 'z'));
    write(c() / "src" / "readme.en", "hello " + std::string(3000, 'e'));
    write(c() / "src" / "files.lst", "Ereadme.en\nDzefrin2.tmp\n");
    write(d() / "Zefrin" / "Zefrin2.TMP", "left over by an earlier version");
    write(c() / "installer.exe", std::string("MZ installer @(#)instzef installer 2.1") + '\0');
    fs::current_path(c() / "src");
    Outcome o =
        zefpack({"package", "-o", (d() / "zef.exe").string(), "--installer",
                 (c() / "installer.exe").string(), "ZEFRIN2.EXE", "readme.en", "files.lst"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = zefpack({"install", (d() / "zef.exe").string(), "D:\\Zefrin", "--lang", "en"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(names(d() / "Zefrin"), installed({"ZEFRIN2.EXE", "readme.en"}));
    EXPECT_EQ(read(d() / "Zefrin" / "ZEFRIN2.EXE"), std::string(5000, 'z'));
    EXPECT_EQ(fs::current_path(), c() / "src");
}

TEST_F(ZefpackInstall, InstalledProgramRuns) {
    // The program's archive records no execute permission; it is given at the install.
    const Bytes arc = testarj::archive({stored("zefrin2.exe", "#!/bin/sh\necho ran\n")});
    Outcome o = zefpack({"install", package(arc), "C:\\ZEF"});
    ASSERT_EQ(o.status, 0) << o.err;
    const fs::path program = c() / "ZEF" / "zefrin2.exe";
    EXPECT_EQ(std::system((program.string() + " > " + (c() / "out").string()).c_str()), 0);
    EXPECT_EQ(read(c() / "out"), "ran\n");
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
        EXPECT_EQ(names(dest()), installed({"BIG.DAT", "ZEFRIN2.EXE"}));
        EXPECT_EQ(fs::file_size(dest() / "BIG.DAT"), bigSize);
        EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "program");
    }
    // Waits until the install `pid` writes the big member, then stops it there; false if it ended
    // first. Leaves the size written so far in `written`.
    bool stopInsideTheBigMember(pid_t pid, uintmax_t *written) {
        // The install runs in short steps between stops, so that however the machine schedules
        // this test it cannot pass the whole member between two looks.
        for (;;) {
            int status;
            ::kill(pid, SIGSTOP);
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
            // The temporary archive has its name once it is complete; a temporary file beside it
            // is then a member being written.
            if (fs::exists(dest() / "_os2zef.arj")) {
                std::error_code ec;
                for (auto &e : fs::directory_iterator(dest(), ec)) {
                    const std::string name = e.path().filename().string();
                    if (!isTemporaryName(name) || fs::file_size(e.path(), ec) == 0 || ec) continue;
                    *written = fs::file_size(e.path(), ec);
                    return !ec;
                }
            }
            ::kill(pid, SIGCONT);
            ::usleep(200);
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
        // A kill leaves the record of an install under way, naming nothing, for the uninstall.
        if (sig == SIGKILL && name == ".zefrin2-installed")
            EXPECT_EQ(read(dest() / name).find("\nfile "), std::string::npos)
                << read(dest() / name);
        else if (sig == SIGKILL)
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

// Terminated the moment its members begin to take their names (the note of the renames appears),
// the install does not stop half-way: it ends by the signal only once the clean-up list has run
// and its record and uninstaller are written, so what it installed can be found and removed.
TEST_F(ZefpackInstall, TerminatedWhileMembersTakeTheirNamesEndsWithTheRecordWritten) {
    std::vector<Member> members = {stored("ZEFRIN2.EXE", "program"),
                                   stored("FILES.LST", "Dobsolete.txt\n")};
    // Enough members that the renames are still under way when the signal comes.
    constexpr int count = 3000;
    for (int i = 0; i < count; ++i)
        members.push_back(stored("F" + std::to_string(i) + ".DAT", "new"));
    const std::string pkg = package(testarj::archive(members));
    const fs::path dest = d() / "Zef";
    fs::create_directories(dest);
    write(dest / "obsolete.txt", "from an earlier version");

    int status = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, dest.c_str(), IN_MOVED_TO), 0);
        const pid_t pid = startZefpack({"install", pkg, "D:\\Zef"});
        ASSERT_GT(pid, 0);
        alignas(inotify_event) char events[4096];
        for (bool seen = false; !seen;) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                if (e->len && std::string(e->name) == ".zeftmp-commit") seen = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        ::kill(pid, SIGTERM);
        status = waitFor(pid);
        ::close(watch);
        if (WIFSIGNALED(status)) break;
        // A fast machine finished first: the next attempt replaces that install.
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(read(dest / "F2999.DAT"), "new");
    EXPECT_FALSE(fs::exists(dest / "obsolete.txt"));
    EXPECT_TRUE(fs::exists(dest / ".zefrin2-installed"));
    EXPECT_TRUE(fs::exists(dest / "uninstall"));
    for (const std::string &name : names(dest))
        EXPECT_FALSE(isTemporaryName(name) || name == "_os2zef.arj") << name << " was left behind";

    const Outcome removed = zefpack({"uninstall", "D:\\Zef"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(fs::exists(dest));
}

// ---------------------------------------------------------------------------------------------
// What the install reads: only what this package brought, through what it wrote.

TEST_F(ZefpackInstall, ListInTheDestinationIsNeverRead) {
    const fs::path dest = c() / "ZEF", victim = d() / "victim.txt";
    write(victim, "precious");
    write(dest / "notes.txt", "the user's notes");
    write(dest / "FILES.LST", "D" + victim.string() + "\nDnotes.txt\n");
    const Outcome o = zefpack(
        {"install", package(testarj::archive({stored("ZEFRIN2.EXE", "program")})), "C:\\ZEF"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The uninstaller and its record aside, the destination holds what it held and the program.
    EXPECT_EQ(names(dest), (std::vector<std::string>{".zefrin2-installed", "FILES.LST",
                                                     "ZEFRIN2.EXE", "notes.txt", "uninstall"}));
    EXPECT_EQ(read(victim), "precious");
}

// Another process renames its own files over the temporary archive and the clean-up list as soon
// as they take their names; the install reads what it wrote all the same.
TEST_F(BigInstall, FilesSwappedUnderTheInstallAreNotReadAgain) {
    const fs::path dest = this->dest(), theirs = d() / "theirs";
    write(dest / "old.txt", "to go");
    write(dest / "victim.txt", "theirs to keep");
    Bytes big(bigSize, 'b');
    testarj::Member m;
    m.name = "BIG.DAT";
    m.data = std::move(big);
    // The list comes before the big member, so a swap has the whole member's time to land.
    const std::string pkg = package(
        testarj::archive({stored("ZEFRIN2.EXE", "program"), stored("FILES.LST", "Dold.txt\n"), m}),
        "swap.exe");
    write(theirs / "arj", testarj::archive({stored("ZEFRIN2.EXE", "theirs")}));
    write(theirs / "lst", "Dvictim.txt\n");

    // The attacker: told by inotify of each name taken (renamed or linked there), renames its own
    // file over it at once.
    const int notify = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    ASSERT_GE(::inotify_add_watch(notify, dest.c_str(), IN_MOVED_TO | IN_CREATE), 0);
    const pid_t attacker = ::fork();
    if (attacker == 0) {
        int swaps = 0;
        alignas(inotify_event) char buffer[4096];
        while (swaps < 2) {
            const ssize_t n = ::read(notify, buffer, sizeof buffer);
            if (n <= 0) ::_exit(100);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + e->len);
                const std::string name = e->len ? e->name : "";
                const char *mine = name == "_os2zef.arj" ? "arj" : name == "FILES.LST" ? "lst" : "";
                if (*mine && ::rename((theirs / mine).c_str(), (dest / name).c_str()) == 0) ++swaps;
            }
        }
        ::_exit(swaps);
    }
    ::close(notify);
    const Outcome o = zefpack({"install", pkg, "D:\\Zef"});
    int swaps = -1;
    if (::waitpid(attacker, &swaps, WNOHANG) == 0) {
        ::kill(attacker, SIGKILL);
        ::waitpid(attacker, &swaps, 0);
    }
    EXPECT_TRUE(WIFEXITED(swaps) && WEXITSTATUS(swaps) == 2) << "the attacker had no chance";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read(dest / "ZEFRIN2.EXE"), "program");
    EXPECT_FALSE(fs::exists(dest / "old.txt"));
    EXPECT_EQ(read(dest / "victim.txt"), "theirs to keep");
}

TEST_F(ZefpackInstall, MemberNamedLikeATemporaryFileIsRefusedBeforeAnythingIsWritten) {
    for (const char *name : {".zeftmp-abcd1234", ".ZEFTMP-lock"}) {
        const std::string pkg =
            package(testarj::archive({stored("ZEFRIN2.EXE", "program"), stored(name, "x")}));
        Outcome o = zefpack({"t", "-q", pkg});
        EXPECT_EQ(o.status, 8) << name;
        o = zefpack({"install", pkg, "C:\\ZEF"});
        EXPECT_EQ(o.status, 230) << name;
        EXPECT_NE(o.err.find("Found     1 error(s)!"), std::string::npos) << o.err;
        // The folder the failed install made is gone again.
        EXPECT_FALSE(fs::exists(c() / "ZEF")) << name;
        write(c() / "src" / name, "x");
        o = zefpack({"a", "-q", (d() / "out.arj").string(), (c() / "src" / name).string()});
        EXPECT_EQ(o.status, 1) << name;
        EXPECT_NE(o.err.find("begins with .zeftmp-, kept for temporary files"), std::string::npos)
            << o.err;
    }
}

// zefpack uninstall: what the install recorded goes, without a question; a changed file stays.

TEST_F(ZefpackInstall, UninstallRemovesWhatTheInstallLeft) {
    ASSERT_EQ(zefpack({"install", package(product()), "C:\\ZEFRIN"}).status, 0);
    EXPECT_TRUE(fs::exists(base() / "data" / "applications" / "zefrin2.desktop"));
    const Outcome o = zefpack({"uninstall", "C:\\ZEFRIN\\"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "zefpack: 6 files removed, 0 kept; the folder " + (c() / "ZEFRIN").string() +
                         " is removed\n");
    EXPECT_FALSE(fs::exists(c() / "ZEFRIN"));
    // XDG_DATA_HOME lies outside the home directory here: it stays, emptied.
    EXPECT_EQ(names(base() / "data"), std::vector<std::string>{});
}

TEST_F(ZefpackInstall, UninstallKeepsAChangedFile) {
    ASSERT_EQ(zefpack({"install", "--no-menu", package(product()), "C:\\ZEFRIN"}).status, 0);
    EXPECT_FALSE(fs::exists(base() / "data"));
    write(c() / "ZEFRIN" / "README.DE", "mine");
    const Outcome o = zefpack({"uninstall", "C:\\ZEFRIN"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(names(c() / "ZEFRIN"), std::vector<std::string>{"README.DE"});
    EXPECT_NE(o.err.find("kept " + (c() / "ZEFRIN" / "README.DE").string()), std::string::npos)
        << o.err;
}

TEST_F(ZefpackInstall, UninstallWhereNothingIsInstalled) {
    fs::create_directories(c() / "empty");
    for (const auto &[dest, status] : std::vector<std::pair<std::string, int>>{
             {"C:\\empty", 100}, {"C:\\missing", 100}, {"Q:\\ZEF", 115}}) {
        const Outcome o = zefpack({"uninstall", dest});
        EXPECT_EQ(o.status, status) << dest << o.err;
    }
    EXPECT_TRUE(fs::exists(c() / "empty"));
    EXPECT_EQ(zefpack({"uninstall"}).status, 2);
}

TEST_F(ZefpackInstall, PackageThatIsNoRegularFileIs130AtOnce) {
    ASSERT_EQ(::mkfifo((d() / "fifo.exe").c_str(), 0644), 0);
    fs::create_directories(d() / "dir.exe");
    for (const char *name : {"fifo.exe", "dir.exe"}) {
        const Outcome o = zefpack({"install", (d() / name).string(), "C:\\ZEF"});
        EXPECT_EQ(o.status, 130) << name;
        EXPECT_FALSE(fs::exists(c() / "ZEF" / "_os2zef.arj"));
    }
}

// ---------------------------------------------------------------------------------------------
// Processes that meet: a waiting install, signals ignored, `zefpack x` interrupted or beside an
// install.

// Starts zefpack with its standard error into `err` and the signals of `ignored` ignored, as
// nohup or a background job starts it.
pid_t spawnZefpack(const std::vector<std::string> &args, const fs::path &err,
                   std::initializer_list<int> ignored = {}) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (int sig : ignored)
        ::signal(sig, SIG_IGN);
    const int null = ::open("/dev/null", O_RDWR);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(errFd, 2);
    const std::vector<std::string> asUser = testsupport::userInstall(args);
    std::vector<char *> argv{const_cast<char *>(ZEFPACK)};
    for (const std::string &a : asUser)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZEFPACK, argv.data());
    ::_exit(127);
}

// Waits for `pid` at most `seconds`; a process still running then is killed and -1 returned.
int waitAtMost(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        int status;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

bool exitedWith(int status, int code) {
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST_F(BigInstall, InstallThatWaitsSaysSoOnce) {
    const pid_t first = startZefpack({"install", pkg(), "D:\\Zef"});
    ASSERT_GT(first, 0);
    uintmax_t written = 0;
    ASSERT_TRUE(stopInsideTheBigMember(first, &written));
    const fs::path err = base() / "second.err";
    const pid_t second = spawnZefpack({"install", pkg(), "d:\\zef"}, err);
    const std::string line = "zefpack: waiting for another installation into d:\\zef\n";
    bool said = false;
    for (int i = 0; i < 1500 && !said; ++i) {
        said = read(err) == line;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(said) << read(err);
    ::kill(first, SIGCONT);
    EXPECT_TRUE(exitedWith(waitAtMost(first, 120), 0));
    EXPECT_TRUE(exitedWith(waitAtMost(second, 120), 0));
    EXPECT_EQ(read(err), line) << "said once";
    expectNewVersion();
}

TEST_F(BigInstall, SignalsIgnoredAtTheStartStayIgnored) {
    const pid_t pid = spawnZefpack({"install", pkg(), "D:\\Zef"}, base() / "err", {SIGHUP, SIGINT});
    ASSERT_GT(pid, 0);
    uintmax_t written = 0;
    ASSERT_TRUE(stopInsideTheBigMember(pid, &written));
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(exitedWith(waitAtMost(pid, 120), 0)) << read(base() / "err");
    expectNewVersion();
}

// `zefpack x` of the big package into `dir`, stopped while it writes the big member: under a
// temporary name where the member replaces a file, else without a name (seen in /proc).
class BigExtract : public BigInstall {
  protected:
    pid_t startStopped(const fs::path &dir) {
        const pid_t pid = spawnZefpack({"x", "-q", pkg(), dir.string()}, base() / "x.err");
        if (pid <= 0) return pid;
        for (;;) {
            int status;
            ::kill(pid, SIGSTOP);
            if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return -1;
            if (writes(pid, dir)) return pid;
            ::kill(pid, SIGCONT);
            ::usleep(200);
        }
    }

  private:
    // Whether `pid` has bytes of a file in `dir` that has not taken its name yet.
    static bool writes(pid_t pid, const fs::path &dir) {
        std::error_code ec;
        for (auto &e : fs::directory_iterator(dir, ec))
            if (isTemporaryName(e.path().filename().string()) && fs::file_size(e.path(), ec) > 0 &&
                !ec)
                return true;
        const std::string unnamed = fs::weakly_canonical(dir, ec).string() + "/#";
        for (auto &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            const std::string file = fs::read_symlink(e.path(), ec).string();
            if (!ec && file.rfind(unnamed, 0) == 0 && fs::file_size(e.path(), ec) > 0 && !ec)
                return true;
        }
        return false;
    }
};

struct ExtractInterruptCase {
    const char *name;
    int signal;
    bool replacing; // the big member replaces a file of its name
};

class ExtractInterrupted : public BigExtract,
                           public ::testing::WithParamInterface<ExtractInterruptCase> {};

TEST_P(ExtractInterrupted, LeavesNoTemporaryFile) {
    const int sig = GetParam().signal;
    const fs::path out = d() / "Out";
    if (GetParam().replacing) write(out / "BIG.DAT", "old data");
    const pid_t pid = startStopped(out);
    ASSERT_GT(pid, 0);
    ::kill(pid, sig);
    ::kill(pid, SIGCONT);
    const int status = waitAtMost(pid, 120);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    if (GetParam().replacing) {
        EXPECT_EQ(names(out), std::vector<std::string>{"BIG.DAT"});
        EXPECT_EQ(read(out / "BIG.DAT"), "old data");
    } else {
        EXPECT_TRUE(fs::is_empty(out)) << names(out).front();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, ExtractInterrupted,
                         ::testing::Values(ExtractInterruptCase{"Terminate", SIGTERM, false},
                                           ExtractInterruptCase{"Interrupt", SIGINT, false},
                                           ExtractInterruptCase{"HangUp", SIGHUP, false},
                                           ExtractInterruptCase{"TerminateReplacing", SIGTERM,
                                                                true},
                                           ExtractInterruptCase{"InterruptReplacing", SIGINT, true},
                                           ExtractInterruptCase{"HangUpReplacing", SIGHUP, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(BigExtract, InstallLeavesTheFileOfALiveExtractionAlone) {
    const pid_t x = startStopped(dest());
    ASSERT_GT(x, 0);
    write(dest() / ".zeftmp-k1ll3d00", "left by a killed writer");
    const Outcome o = zefpack(
        {"install", package(testarj::archive({stored("ZEFRIN2.EXE", "program")})), "D:\\Zef"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(dest() / ".zeftmp-k1ll3d00"));
    ::kill(x, SIGCONT);
    EXPECT_TRUE(exitedWith(waitAtMost(x, 120), 0)) << read(base() / "x.err");
    expectNewVersion();
}

// ---------------------------------------------------------------------------------------------
// Root and another user. These run only as root; `nobody` plays the other user.

struct Nobody {
    uid_t uid;
    gid_t gid;
    std::string group;
};

std::optional<Nobody> nobody() {
    const passwd *pw = ::getpwnam("nobody");
    if (!pw) return std::nullopt;
    const group *gr = ::getgrgid(pw->pw_gid);
    return Nobody{pw->pw_uid, pw->pw_gid, gr ? gr->gr_name : std::to_string(pw->pw_gid)};
}

// Becomes `nobody` in a child process of a test: no groups, no way back.
bool becomeNobody() {
    const auto who = nobody();
    return who && ::setgroups(0, nullptr) == 0 && ::setresgid(who->gid, who->gid, who->gid) == 0 &&
           ::setresuid(who->uid, who->uid, who->uid) == 0;
}

// Runs the test only as root with a user nobody, in a scratch directory the other user may enter.
template <class Base> class AsRoot : public Base {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !nobody()) GTEST_SKIP() << "needs root and the user nobody";
        Base::SetUp();
        fs::permissions(this->base(), fs::perms(0755));
    }
};
using RootInstall = AsRoot<BigInstall>;
using RootTest = AsRoot<ZefpackInstall>;

void own(const fs::path &p, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
}

struct RefusalCase {
    const char *name;
    // Lays out what the case needs below `p` (a folder made for it) and returns the destination.
    std::function<fs::path(const fs::path &p, const Nobody &who)> layout;
    const char *reason; // in the line on standard error; nullptr: installed
};

class DestinationTrust : public AsRoot<ZefpackInstall>,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DestinationTrust, OfAnotherUserIsRefusedWithTheReason) {
    const RefusalCase &k = GetParam();
    const fs::path p = base() / "p";
    fs::create_directories(p);
    const fs::path dest = k.layout(p, *nobody());
    const Outcome o = zefpack(
        {"install", package(testarj::archive({stored("ZEFRIN2.EXE", "program")})), dest.string()});
    if (!k.reason) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(read(dest / "ZEFRIN2.EXE"), "program");
        return;
    }
    EXPECT_EQ(o.status, 170);
    EXPECT_EQ(o.err.rfind("zefpack: not installing into " + dest.string() + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(k.reason), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Cannot write into destination path"), std::string::npos) << o.err;
    // Nothing was written anywhere below the case's folder.
    for (auto &e : fs::recursive_directory_iterator(p))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DestinationTrust,
    ::testing::Values(
        RefusalCase{"FolderOfAnotherUser",
                    [](const fs::path &p, const Nobody &who) {
                        fs::create_directory(p / "zef");
                        own(p / "zef", who.uid, who.gid);
                        return p / "zef";
                    },
                    "zef belongs to nobody, another user"},
        RefusalCase{"FolderWritableForAll",
                    [](const fs::path &p, const Nobody &) {
                        fs::create_directory(p / "zef");
                        fs::permissions(p / "zef", fs::perms(01777));
                        return p / "zef";
                    },
                    "zef (owner root) can be written by every user"},
        RefusalCase{"ParentOfAnotherUser",
                    [](const fs::path &p, const Nobody &who) {
                        fs::create_directory(p / "up");
                        own(p / "up", who.uid, who.gid);
                        return p / "up" / "zef";
                    },
                    "up belongs to nobody, another user"},
        RefusalCase{"ParentWritableForAllWithoutStickyBit",
                    [](const fs::path &p, const Nobody &) {
                        fs::create_directory(p / "up");
                        fs::permissions(p / "up", fs::perms(0777));
                        return p / "up" / "zef";
                    },
                    "up (owner root) can be written by every user and has no sticky bit"},
        RefusalCase{"ParentWritableForAGroup",
                    [](const fs::path &p, const Nobody &who) {
                        fs::create_directory(p / "up");
                        own(p / "up", 0, who.gid);
                        fs::permissions(p / "up", fs::perms(0775));
                        return p / "up" / "zef";
                    },
                    "can be written by the group"},
        RefusalCase{"StickyParentWritableForAll",
                    [](const fs::path &p, const Nobody &) {
                        fs::create_directory(p / "tmp");
                        fs::permissions(p / "tmp", fs::perms(01777));
                        return p / "tmp" / "zef";
                    },
                    nullptr},
        // Names match without regard to case: another user's ZEFRIN would take root's zefrin.
        RefusalCase{"FolderOfAnotherUserInAnotherCase",
                    [](const fs::path &p, const Nobody &who) {
                        fs::create_directory(p / "tmp");
                        fs::permissions(p / "tmp", fs::perms(01777));
                        fs::create_directory(p / "tmp" / "ZEFRIN");
                        own(p / "tmp" / "ZEFRIN", who.uid, who.gid);
                        return p / "tmp" / "zefrin";
                    },
                    "ZEFRIN belongs to nobody, another user"},
        RefusalCase{"LinkOfAnotherUser",
                    [](const fs::path &p, const Nobody &who) {
                        fs::create_directory(p / "tmp");
                        fs::permissions(p / "tmp", fs::perms(01777));
                        fs::create_directory(p / "root-only");
                        fs::create_directory_symlink(p / "root-only", p / "tmp" / "zef");
                        own(p / "tmp" / "zef", who.uid, who.gid);
                        return p / "tmp" / "zef";
                    },
                    "zef, a symbolic link that belongs to nobody, another user"},
        RefusalCase{"OwnLink",
                    [](const fs::path &p, const Nobody &) {
                        fs::create_directory(p / "tmp");
                        fs::permissions(p / "tmp", fs::perms(01777));
                        fs::create_directory(p / "real");
                        fs::create_directory_symlink(p / "real", p / "tmp" / "zef");
                        return p / "tmp" / "zef";
                    },
                    nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// Any user's install, not only root's, refuses a way through a link that a third user planted.
TEST_F(RootTest, UsersInstallThroughTheLinkOfAThirdUserIsRefused) {
    const auto who = nobody();
    const passwd *third = ::getpwnam("daemon");
    if (!third) GTEST_SKIP() << "needs the user daemon";
    const fs::path tmp = base() / "tmp", mine = base() / "mine";
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms(01777));
    fs::create_directories(mine);
    own(mine, who->uid, who->gid);
    fs::create_directory_symlink(mine, tmp / "zef");
    own(tmp / "zef", third->pw_uid, third->pw_gid);
    const std::string pkg = package(testarj::archive({stored("ZEFRIN2.EXE", "program")}));
    fs::permissions(d(), fs::perms(0755));
    const Outcome o =
        testsupport::runProgram("/usr/bin/setpriv",
                                {"--reuid=nobody", "--regid=" + std::to_string(who->gid),
                                 "--clear-groups", ZEFPACK, "install", pkg, (tmp / "zef").string()},
                                {.env = {"LC_ALL=C.UTF-8"}});
    EXPECT_EQ(o.status, 170) << o.err;
    EXPECT_NE(o.err.find("zef, a symbolic link that belongs to daemon, another user"),
              std::string::npos)
        << o.err;
    EXPECT_TRUE(fs::is_empty(mine));
}

// Another user who can read the destination can neither hold it (a lock on the folder) nor open
// the lock of an install in it.
TEST_F(RootInstall, OtherUsersCannotHoldTheDestination) {
    const std::string dir = dest().string();
    testsupport::OtherProcess holder([&] {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        return becomeNobody() && fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    });
    ASSERT_TRUE(holder.holding());
    const pid_t pid = startZefpack({"install", pkg(), dir});
    uintmax_t written = 0;
    ASSERT_TRUE(stopInsideTheBigMember(pid, &written)) << "the install did not get going";
    const std::string lock = dir + "/.zeftmp-lock";
    ASSERT_TRUE(fs::exists(lock));
    testsupport::OtherProcess opener(
        [&] { return becomeNobody() && ::open(lock.c_str(), O_RDONLY) < 0 && errno == EACCES; });
    EXPECT_TRUE(opener.holding()) << "the other user could open the lock";
    ::kill(pid, SIGCONT);
    EXPECT_TRUE(exitedWith(waitAtMost(pid, 120), 0));
    expectNewVersion();
}

} // namespace
} // namespace enginetest
