// `zefpack install`, the unattended installation, run as a program: silent success, the
// extractor's message before the status text, the status code as exit status, the texts in the
// terminal's character set; and a package made by `zefpack package`.
#include "arj_builder.h"
#include "fixture.h"
#include "run_program.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::Member;
using testarj::stored;

using Outcome = testsupport::RunResult;

// Runs zefpack with `args` in the current directory, the test's drive table and a UTF-8 locale.
Outcome zefpack(const std::vector<std::string> &args) {
    return testsupport::runProgram(ZEFPACK, args, {.env = {"LC_ALL=C.UTF-8"}});
}

// Starts zefpack with `args` in the background, its output discarded; returns its process id.
pid_t startZefpack(const std::vector<std::string> &args) {
    return testsupport::startProgram(ZEFPACK, args);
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
         "usage: zefpack install [--lang de|en] [--no-menu] [-q|-v] PACKAGE DEST  (zefpack help "
         "install: more)\n"},
        {{"install", "p", "d", "--lang", "fr"},
         2,
         "zefpack: --lang: fr not in {de,en}\n"
         "usage: zefpack install [--lang de|en] [--no-menu] [-q|-v] PACKAGE DEST  (zefpack help "
         "install: more)\n"},
    };
    for (const Case &k : cases) {
        Outcome o = zefpack(k.args);
        EXPECT_EQ(o.status, k.status) << k.args.back();
        EXPECT_EQ(o.err, k.err) << k.args.back();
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

// ---------------------------------------------------------------------------------------------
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

} // namespace
} // namespace enginetest
