// The uninstall against what others do to the folder it works in and to its record: the folder
// swapped for another one while the uninstall reads and removes (inotify and renameat2 with
// RENAME_EXCHANGE), a record that another user wrote or that names another writer, a record that
// names a file twice, one too large to read, and a package member named like the record. In
// process, on scratch drives with the desktop folders in the scratch directory.
#include "arj_builder.h"
#include "fixture.h"
#include "instfile.h"
#include "manifest.h"
#include "pmmenu.h"
#include "pmshl.h"
#include "record.h"
#include "transaction.h"
#include "uninstall.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>

namespace enginetest {
namespace {

using testarj::bytesOf;
using testarj::Member;
using testarj::stored;

class UninstallAttack : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            if (const char *old = std::getenv(name)) saved_.emplace_back(name, old);
        ::setenv("HOME", (base() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base() / "home" / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base() / "home" / "config").c_str(), 1);
        fs::create_directories(base() / "home");
        fs::create_directories(c() / "p");
    }
    void TearDown() override {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            ::unsetenv(name);
        for (const auto &[name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        DrivesTest::TearDown();
    }
    fs::path dest() const { return c() / "p" / "zef"; }
    fs::path menuEntry() const {
        return base() / "home" / "data" / "applications" / "zefrin2.desktop";
    }

    std::string package(const std::vector<Member> &members) {
        const fs::path p = d() / ("setup" + std::to_string(++packages_));
        write(p, testarj::package(bytesOf("MZ the installer"), testarj::archive(members)));
        return p.string();
    }
    // Installs into C:\p\zef and records it with the menu entry and the profile application.
    void installAndRecord(const std::string &pkg) {
        char path[256] = "C:\\p\\zef";
        InstallPackage package;
        ASSERT_TRUE(openInstallPackage(pkg.c_str(), false, &package));
        InstallRequest request;
        request.package = &package;
        request.destPath = path;
        request.profileApplication = "Zefrin/2";
        const InstallOutcome outcome = runInstall(request, {});
        closeInstallPackage(&package);
        ASSERT_EQ(outcome.status, INSTALL_OK);
        ASSERT_TRUE(outcome.recordComplete);
        PrfWriteProfileString(HINI_USERPROFILE, "Zefrin/2", "Path", "C:\\p\\zef");
    }
    LONG runUninstall() {
        char path[256] = "C:\\p\\zef";
        return uninstall(path, &report_);
    }
    std::string record() { return read(dest() / manifestName); }

    UninstallReport report_;

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
    int packages_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The folder swapped under the uninstall

struct SwapCase {
    const char *name;
    bool victimHasFiles; // the other folder holds files named like the installed ones, or nothing
};

class FolderSwapped : public UninstallAttack, public ::testing::WithParamInterface<SwapCase> {};

// As soon as the uninstall opens the large file it measures first, another process exchanges the
// folder's name with another folder's, over and over, until the folder is gone. Whichever name
// the folder has at any moment, the uninstall removes only from the folder it entered; the other
// folder and its files stay, every time.
TEST_P(FolderSwapped, RemovesNothingFromTheOtherFolder) {
    const SwapCase &k = GetParam();
    const fs::path victim = c() / "p" / "victim";
    testarj::Member big;
    big.name = "BIG.DAT";
    big.data.resize(16u << 20, 'b');
    const std::string pkg = package({big, stored("ZEFRIN2.EXE", "program"), stored("a.txt", "a")});
    int swapsSeen = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        fs::create_directories(victim);
        if (k.victimHasFiles)
            for (const char *name :
                 {"BIG.DAT", "ZEFRIN2.EXE", "a.txt", "uninstall", manifestName}) {
                write(victim / name, std::string("precious ") + name);
                fs::permissions(victim / name, fs::perms(0600));
            }
        installAndRecord(pkg);

        const int notify = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(notify, 0);
        ASSERT_GE(::inotify_add_watch(notify, (dest() / "BIG.DAT").c_str(), IN_OPEN), 0);
        const pid_t swapper = ::fork();
        if (swapper == 0) {
            alignas(inotify_event) char events[4096];
            pollfd p{notify, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0 || ::read(notify, events, sizeof events) <= 0) _exit(100);
            int swaps = 0;
            while (swaps < 1000000 && ::renameat2(AT_FDCWD, dest().c_str(), AT_FDCWD,
                                                  victim.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
            _exit(swaps > 0 ? 0 : 101);
        }
        ::close(notify);
        runUninstall();
        int status = 0;
        ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
        swapsSeen += WIFEXITED(status) && WEXITSTATUS(status) == 0;

        // Whatever name it ended under, the other folder is whole, and the installed one gone.
        const fs::path other = fs::exists(victim) ? victim : dest();
        ASSERT_TRUE(fs::is_directory(other)) << "the other folder was removed";
        EXPECT_FALSE(fs::exists(victim) && fs::exists(dest())) << "the installed folder stayed";
        if (k.victimHasFiles) {
            for (const char *name : {"BIG.DAT", "ZEFRIN2.EXE", "a.txt", "uninstall", manifestName})
                EXPECT_EQ(read(other / name), std::string("precious ") + name) << name;
        } else {
            EXPECT_TRUE(fs::is_empty(other));
        }
        fs::remove_all(other);
    }
    EXPECT_GT(swapsSeen, 0) << "the folder was never swapped under the uninstall";
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderSwapped,
                         ::testing::Values(SwapCase{"OtherFolderWithFiles", true},
                                           SwapCase{"EmptyOtherFolder", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Whose record

// A record that names another writer: the folder's files go, the desktop files and the profile
// entry it names stay, and a line says why.
TEST_F(UninstallAttack, RecordOfAnotherWriterLeavesTheDesktopAndProfile) {
    installAndRecord(package({stored("ZEFRIN2.EXE", "program")}));
    const std::string text = record();
    const std::string mine = "user " + std::to_string(::geteuid()) + "\n";
    const size_t at = text.find(mine);
    ASSERT_NE(at, std::string::npos) << text;
    write(dest() / manifestName, text.substr(0, at) + "user " + std::to_string(::geteuid() + 1) +
                                     "\n" + text.substr(at + mine.size()));
    ASSERT_TRUE(fs::exists(menuEntry()));
    EXPECT_EQ(runUninstall(), INSTALL_OK);
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_TRUE(fs::exists(menuEntry()));
    EXPECT_TRUE(report_.ofAnotherUser);
    char stored[64] = {};
    ULONG size = sizeof stored;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "Zefrin/2", "Path", stored, &size));
    const auto lines = uninstallLines(report_);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "left the desktop files and the profile entry that the record names: "
                        "another user wrote the record"),
              lines.end());
}

// The same for a record file that another user owns, as a record of theirs would be.
TEST_F(UninstallAttack, RecordOwnedByAnotherUserLeavesTheDesktopAndProfile) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the record to another user needs root";
    installAndRecord(package({stored("ZEFRIN2.EXE", "program")}));
    ASSERT_EQ(::chown((dest() / manifestName).c_str(), 65534, 65534), 0);
    EXPECT_EQ(runUninstall(), INSTALL_OK);
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_TRUE(fs::exists(menuEntry()));
    EXPECT_TRUE(report_.ofAnotherUser);
}

// ---------------------------------------------------------------------------------------------
// Records that name a file twice, or are too large

TEST_F(UninstallAttack, FileNamedTwiceCountsOnce) {
    installAndRecord(package({stored("ZEFRIN2.EXE", "program"), stored("a.txt", "a")}));
    std::string text = record();
    const size_t at = text.find("file 1 ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string line = text.substr(at, text.find('\n', at) + 1 - at);
    // The same file named again, in another case and with other contents: the later line holds.
    std::string upper = line;
    upper.replace(upper.rfind(' ') + 1, std::string::npos, "A.TXT\n");
    write(dest() / manifestName, text + "file 9 00000000 a.txt\n" + upper + line);
    Manifest m;
    ASSERT_TRUE(parseManifest(read(dest() / manifestName), &m));
    EXPECT_EQ(std::count_if(m.files.begin(), m.files.end(),
                            [](const RecordedFile &f) { return f.name == "a.txt"; }),
              1);
    EXPECT_EQ(runUninstall(), INSTALL_OK);
    EXPECT_EQ(report_.removed, 3 + 3); // program, a.txt, uninstaller; menu entry and two icons
    EXPECT_TRUE(report_.kept.empty());
    EXPECT_TRUE(report_.folderRemoved);
}

// A record larger than any install writes is refused after reading no more than its largest
// size: nothing is removed.
TEST_F(UninstallAttack, RecordLargerThanAnyInstallWritesIsRefused) {
    installAndRecord(package({stored("ZEFRIN2.EXE", "program")}));
    // The record as written, then its entries again and again: well formed, but too large.
    const std::string text = record();
    const std::string entries = text.substr(text.find('\n') + 1);
    std::string block;
    while (block.size() < (1u << 20))
        block += entries;
    {
        std::ofstream out(dest() / manifestName, std::ios::binary | std::ios::trunc);
        out << text;
        for (size_t written = text.size(); written <= manifestMax; written += block.size())
            out << block;
    }
    ASSERT_GT(fs::file_size(dest() / manifestName), manifestMax);
    EXPECT_EQ(runUninstall(), UNINSTALL_KEPT);
    EXPECT_TRUE(report_.damaged);
    EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "program");
    EXPECT_TRUE(fs::exists(menuEntry()));
}

// ---------------------------------------------------------------------------------------------
// A member named like the record

TEST_F(UninstallAttack, MemberNamedLikeTheRecordIsRefused) {
    installAndRecord(package({stored("ZEFRIN2.EXE", "program")}));
    const std::string before = record();
    char path[256] = "C:\\p\\zef";
    const std::string forged = "zefrin2-installed 1\nprofile Other\n";
    EXPECT_EQ(install(0,
                      package({stored("ZEFRIN2.EXE", "program 2"),
                               stored("sub/.Zefrin2-INSTALLED", forged)})
                          .c_str(),
                      path),
              INSTALL_UNPACK);
    EXPECT_EQ(record(), before);
    EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "program");
}

} // namespace
} // namespace enginetest
