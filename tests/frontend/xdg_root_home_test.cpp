// Whose home a root process writes: its own, from the password database, whatever HOME and the
// XDG variables that sudo kept say; and the way into it, which follows no link and enters no
// folder of another user's. Run as root with the user nobody as the other user; skipped
// otherwise.
#include "doscalls.h"
#include "home.h"
#include "pmmenu.h"
#include "pmshl.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "xdg.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string rootsPasswordHome() {
    const passwd *pw = getpwuid(0);
    return pw ? pw->pw_dir : "";
}

std::vector<std::string> everythingIn(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RootHome : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        const passwd *pw = getpwnam("nobody");
        if (geteuid() != 0 || !pw) GTEST_SKIP() << "needs root and the user nobody";
        nobody = pw->pw_uid;
        nobodyGroup = pw->pw_gid;
        // The home of the user who called sudo, with a file of theirs.
        alice = dir() / "alice";
        fs::create_directories(alice / ".local" / "share" / "applications");
        fs::create_directories(alice / ".config");
        std::ofstream(alice / ".local" / "share" / "applications" / "theirs.desktop") << "theirs";
        for (const auto &e : fs::recursive_directory_iterator(alice))
            ASSERT_EQ(lchown(e.path().c_str(), nobody, nobodyGroup), 0);
        ASSERT_EQ(chown(alice.c_str(), nobody, nobodyGroup), 0);
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "INSTZEF_DRIVES"})
            saved.emplace_back(name, std::getenv(name) ? std::getenv(name) : "");
    }
    void TearDown() override {
        for (const auto &[name, value] : saved)
            value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
        dosResetDrives();
        ScratchDirTest::TearDown();
    }

    // The environment that `sudo -E` leaves a root process started by alice.
    void keepAlicesEnvironment() {
        setenv("HOME", alice.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (alice / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (alice / ".local" / "share").c_str(), 1);
        unsetenv("INSTZEF_DRIVES");
        dosResetDrives();
    }

    uid_t nobody = 0;
    gid_t nobodyGroup = 0;
    fs::path alice;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(RootHome, RootTakesItsHomeFromThePasswordDatabase) {
    keepAlicesEnvironment();
    const std::string home = rootsPasswordHome();
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(xdg::homeDirectory(), home);
    EXPECT_EQ(xdg::configHome(), home + "/.config");
    EXPECT_EQ(xdg::dataHome(), home + "/.local/share");
    // The drive table's C: too, which the options dialog proposes the destination on.
    std::string c;
    ASSERT_EQ(dosHostPath("C:\\", DOS_HOST_PATH, &c), NO_ERROR);
    EXPECT_TRUE(c == home || c == home + "/") << c;

    // A folder of root's own below another user's is no home of root's either; one of root's
    // own, as far as it exists, is.
    fs::create_directories(dir() / "alice-root");
    ASSERT_EQ(chown((dir() / "alice-root").c_str(), nobody, nobodyGroup), 0);
    fs::create_directories(dir() / "alice-root" / "mine");
    setenv("HOME", (dir() / "alice-root" / "mine").c_str(), 1);
    EXPECT_EQ(xdg::homeDirectory(), home);
    setenv("HOME", (dir() / "roots" / "not yet").c_str(), 1);
    EXPECT_EQ(xdg::homeDirectory(), (dir() / "roots" / "not yet").string());
    setenv("XDG_DATA_HOME", (dir() / "data").c_str(), 1);
    EXPECT_EQ(xdg::dataHome(), (dir() / "data").string());
}

// The walk into a home of root's own: another user's link at ~/.local/share/applications (which
// deleted a root desktop file when it was followed) and another user's folder on the way are
// refused, with a line, and nothing is written through them.
TEST_F(RootHome, TheWayInFollowsNoLinkAndEntersNoFolderOfAnotherUser) {
    const fs::path home = dir() / "home", victim = dir() / "victim";
    fs::create_directories(home / ".local" / "share");
    fs::create_directories(victim);
    std::ofstream(victim / "zefrin2.desktop") << "root's own entry";
    ASSERT_EQ(symlink(victim.c_str(), (home / ".local" / "share" / "applications").c_str()), 0);
    ASSERT_EQ(lchown((home / ".local" / "share" / "applications").c_str(), nobody, nobodyGroup), 0);
    fs::create_directories(home / ".config" / "os2");
    std::ofstream(home / ".config" / "os2" / "os2.ini") << "[\"App\"]\n\"Key\" = \"theirs\"\n";
    ASSERT_EQ(chown((home / ".config").c_str(), nobody, nobodyGroup), 0);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    const std::vector<std::string> before = everythingIn(dir());

    const std::string program = (dir() / "zefrin2.exe").string(), folder = dir().string();
    std::ofstream(program) << "program";
    const MenuProgram menu{"Zefrin/2", "zefrin2", program.c_str(), folder.c_str(), nullptr,
                           nullptr,    0};
    std::vector<DesktopFile> written;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(menuCreateEntry(menu, &written));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("passes " + (home / ".local" / "share" / "applications").string() +
                       ", a symbolic link that belongs to nobody, another user"),
              std::string::npos)
        << err;

    testing::internal::CaptureStderr();
    EXPECT_FALSE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "root's"));
    char value[16];
    ULONG size = sizeof value;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Key", value, &size));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("the folder " + (home / ".config").string() + " belongs to nobody, another user"),
        std::string::npos)
        << err;

    fs::remove(program);
    EXPECT_EQ(everythingIn(dir()), before);
    std::ifstream in(victim / "zefrin2.desktop");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's own entry");
}

// The whole install as `sudo -E` runs it, in a mount namespace of its own where root's home is a
// scratch folder: nothing lands in alice's home, root's files land in root's.
TEST_F(RootHome, AnInstallAsRootLeavesTheCallersHomeAlone) {
    const fs::path rootsHome = dir() / "roots-home";
    fs::create_directories(rootsHome);
    std::ofstream("zefrin2.exe") << "the watch word program";
    ASSERT_EQ(testsupport::runProgram(ZEFPACK, {"package", "-q", "-o", "setup", "--installer",
                                                INSTALLER, "zefrin2.exe"})
                  .status,
              0);
    const std::vector<std::string> before = everythingIn(alice);
    const std::string home = rootsPasswordHome(), dest = (dir() / "dest").string();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(rootsHome.c_str(), home.c_str(), nullptr, MS_BIND, nullptr) != 0)
            _exit(77);
        setenv("HOME", alice.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (alice / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (alice / ".local" / "share").c_str(), 1);
        unsetenv("INSTZEF_DRIVES");
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl("./setup", "setup", "--user", "--target", dest.c_str(), "--no-start", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace to be had";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(dest + "/zefrin2.exe"));
    EXPECT_EQ(everythingIn(alice), before);
    EXPECT_TRUE(fs::exists(rootsHome / ".config" / "os2" / "os2.ini"));
    EXPECT_TRUE(fs::exists(rootsHome / ".local" / "share" / "applications" / "zefrin2.desktop"));
    EXPECT_FALSE(fs::is_empty(rootsHome / ".config" / "autostart"));
}

} // namespace
