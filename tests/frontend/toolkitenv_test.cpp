// The environment a root process loads a desktop toolkit in: what is kept, what goes, what is
// made root's own, from the environment that `sudo -E` leaves when the user nobody calls it. Run
// as root with the user nobody; skipped otherwise. (That root's dialogs then load nothing of
// nobody's: root_toolkit.sh.)
#include "scratch_dir.h"
#include "toolkitenv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string variable(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "(unset)";
}

class ToolkitEnvironment : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        const passwd *pw = getpwnam("nobody");
        if (geteuid() != 0 || !pw) GTEST_SKIP() << "needs root and the user nobody";
        for (char **entry = environ; *entry; ++entry)
            saved.emplace_back(*entry);
        // nobody's folders, and root's.
        theirs = dir() / "theirs";
        ours = dir() / "ours";
        for (const char *sub : {"bin", "run", "config", "share"}) {
            fs::create_directories(theirs / sub);
            fs::create_directories(ours / sub);
        }
        for (const auto &e : fs::recursive_directory_iterator(theirs))
            ASSERT_EQ(chown(e.path().c_str(), pw->pw_uid, pw->pw_gid), 0);
        ASSERT_EQ(chown(theirs.c_str(), pw->pw_uid, pw->pw_gid), 0);
        fs::permissions(dir(), fs::perms(0755));
        fs::permissions(ours, fs::perms(0755));
        fs::create_directories(ours / "open");
        fs::permissions(ours / "open", fs::perms(0777));
        std::ofstream(ours / "xauth") << "cookie";
        rootHome = getpwuid(0)->pw_dir;
    }
    void TearDown() override {
        clearenv();
        for (const std::string &entry : saved)
            putenv(const_cast<char *>(entry.c_str()));
        ScratchDirTest::TearDown();
    }
    // The environment that is left: exactly `entries`.
    void start(const std::vector<std::string> &entries) {
        clearenv();
        given = entries;
        for (std::string &entry : given)
            putenv(entry.data());
    }

    std::vector<std::string> saved, given;
    fs::path theirs, ours;
    std::string rootHome;
};

TEST_F(ToolkitEnvironment, KeepsTheDisplayAndChoicesDropsWhatLoadsCode) {
    start({"DISPLAY=:7",
           "XAUTHORITY=" + (ours / "xauth").string(),
           "LANG=de_DE.UTF-8",
           "LC_MESSAGES=" + theirs.string(),
           "TZ=Europe/Berlin",
           "QT_QPA_PLATFORM=xcb",
           "GTK_IM_MODULE=ibus",
           "INSTZEF_DRIVES=C=/srv/c",
           "TERM=xterm",
           "GTK_MODULES=" + (theirs / "libevil.so").string(),
           "GTK3_MODULES=evil",
           "GTK_PATH=" + theirs.string(),
           "GIO_EXTRA_MODULES=" + theirs.string(),
           "GDK_PIXBUF_MODULE_FILE=" + (theirs / "loaders.cache").string(),
           "QT_PLUGIN_PATH=" + theirs.string(),
           "QT_STYLE_OVERRIDE=evil",
           "QT_QPA_PLATFORMTHEME=gtk3",
           "LD_PRELOAD=" + (theirs / "libevil.so").string(),
           "LD_LIBRARY_PATH=" + theirs.string(),
           "GCONV_PATH=" + theirs.string(),
           "DBUS_SESSION_BUS_ADDRESS=unixexec:path=" + (theirs / "bin" / "bus").string(),
           "AT_SPI_BUS_ADDRESS=unix:path=/run/user/65534/at-spi/bus",
           "SUDO_USER=nobody"});
    makeToolkitEnvironmentRoots();
    EXPECT_EQ(variable("DISPLAY"), ":7");
    EXPECT_EQ(variable("XAUTHORITY"), (ours / "xauth").string());
    EXPECT_EQ(variable("LANG"), "de_DE.UTF-8");
    EXPECT_EQ(variable("LC_MESSAGES"), "(unset)"); // a locale that names a file
    EXPECT_EQ(variable("TZ"), "Europe/Berlin");
    EXPECT_EQ(variable("QT_QPA_PLATFORM"), "xcb");
    EXPECT_EQ(variable("GTK_IM_MODULE"), "ibus");
    EXPECT_EQ(variable("INSTZEF_DRIVES"), "C=/srv/c");
    EXPECT_EQ(variable("TERM"), "xterm");
    for (const char *gone :
         {"GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GIO_EXTRA_MODULES", "GDK_PIXBUF_MODULE_FILE",
          "QT_PLUGIN_PATH", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME", "LD_PRELOAD",
          "LD_LIBRARY_PATH", "GCONV_PATH", "AT_SPI_BUS_ADDRESS", "SUDO_USER"})
        EXPECT_EQ(variable(gone), "(unset)") << gone;
    // No bus to ask for an accessibility bus, nor one started through the display.
    EXPECT_EQ(variable("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/dev/null");
    EXPECT_EQ(variable("NO_AT_BRIDGE"), "1");
    EXPECT_EQ(variable("USER"), "root");
    EXPECT_EQ(variable("LOGNAME"), "root");
}

TEST_F(ToolkitEnvironment, HomeFoldersAndSearchPathsAreRootsOwn) {
    start({"HOME=" + theirs.string(), "XDG_CONFIG_HOME=" + (theirs / "config").string(),
           "XDG_DATA_HOME=" + (ours / "share").string(),
           "XDG_CONFIG_DIRS=" + (theirs / "config").string() + ":/etc/xdg",
           "XDG_DATA_DIRS=" + (ours / "share").string() + ":" + (theirs / "share").string(),
           "PATH=" + (theirs / "bin").string() + ":" + (ours / "open").string() + ":" +
               (ours / "bin").string() + ":/usr/bin:relative",
           "XDG_RUNTIME_DIR=" + (theirs / "run").string(), "WAYLAND_DISPLAY=wayland-0",
           "TMPDIR=" + (theirs / "run").string()});
    makeToolkitEnvironmentRoots();
    EXPECT_EQ(variable("HOME"), rootHome);
    EXPECT_EQ(variable("XDG_CONFIG_HOME"), rootHome + "/.config");
    EXPECT_EQ(variable("XDG_DATA_HOME"), (ours / "share").string()); // root's own stays
    EXPECT_EQ(variable("XDG_CACHE_HOME"), rootHome + "/.cache");
    EXPECT_EQ(variable("XDG_CONFIG_DIRS"), "/etc/xdg");
    EXPECT_EQ(variable("XDG_DATA_DIRS"), (ours / "share").string());
    // Neither another user's folder nor one that anyone can write to.
    EXPECT_EQ(variable("PATH"), (ours / "bin").string() + ":/usr/bin");
    EXPECT_EQ(variable("XDG_RUNTIME_DIR"), "(unset)");
    EXPECT_EQ(variable("TMPDIR"), "(unset)");
    // The display's socket is still found.
    EXPECT_EQ(variable("WAYLAND_DISPLAY"), (theirs / "run" / "wayland-0").string());
}

TEST_F(ToolkitEnvironment, APathOfNoneOfRootsOwnFoldersIsTheSystems) {
    start({"PATH=" + (theirs / "bin").string()});
    makeToolkitEnvironmentRoots();
    EXPECT_EQ(variable("PATH"), "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
    EXPECT_FALSE(rootsOwnFolder(theirs.string()));
    EXPECT_FALSE(rootsOwnFolder((ours / "open").string()));
    EXPECT_TRUE(rootsOwnFolder((ours / "bin").string()));
}

} // namespace
