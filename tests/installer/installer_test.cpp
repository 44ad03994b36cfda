// The installer as its users meet it, from a package made by zefpack: its own command line,
// the one-line answer where no dialogs can be shown, the forced back ends, the terminal dialogs
// driven through tmux, and (in the static build) the libraries it needs at load time.
#include "scratch_dir.h"
#include "tmux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::readText;

struct Result {
    int status;
    std::string out;
    std::string err;
};

class Installer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir() = fs::path(::testing::TempDir()) / ("installer_test." + std::to_string(getpid()));
        fs::remove_all(dir());
        fs::create_directories(dir() / "product");
        // A product whose program leaves a mark when it runs: the folder it runs in.
        std::ofstream(dir() / "product" / "zefrin2.exe")
            << "#!/bin/sh\npwd -P > \"$(dirname \"$0\")/started.new\"\n"
               "mv \"$(dirname \"$0\")/started.new\" \"$(dirname \"$0\")/started\"\n";
        for (const char *name : {"zefrin_d.dat", "zefrin_e.dat", "files.lst"})
            fs::copy_file(fs::path(SAMPLE_DIR) / name, dir() / "product" / name);
        const std::string command = std::string(ZEFPACK) + " package -o " +
                                    shellQuote(package().string()) + " --installer " + INSTZEF +
                                    " zefrin2.exe zefrin_d.dat zefrin_e.dat files.lst";
        ASSERT_EQ(std::system(("cd " + shellQuote((dir() / "product").string()) + " && " + command +
                               " >/dev/null")
                                  .c_str()),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir()); }

    void SetUp() override {
        home_ = dir() / ("home." + std::to_string(serial_++));
        fs::create_directories(home_);
    }

    static fs::path &dir() {
        static fs::path d;
        return d;
    }
    static fs::path package() { return dir() / "zefrin2-setup"; }

    // The environment of a user without a display; `extra` adds to it.
    std::string environment(const std::string &extra = "") const {
        // A run as root that installs for every user (no --user) writes the system places
        // below the home, never the machine's.
        return "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(home_.string()) +
               " XDG_CONFIG_HOME=" + shellQuote((home_ / ".config").string()) +
               " INSTZEF_SYSTEM_ROOT=" + shellQuote((home_ / "system").string()) +
               " LANG=C.UTF-8 " + extra + " ";
    }

    // Runs the package with `arguments`, input from /dev/null; `prefix` goes before it.
    Result run(const std::string &arguments, const std::string &extra = "",
               const std::string &prefix = "") const {
        return runProgram(package(), arguments, extra, prefix);
    }
    Result runProgram(const fs::path &program, const std::string &arguments,
                      const std::string &extra = "", const std::string &prefix = "") const {
        const fs::path out = home_ / "stdout", err = home_ / "stderr";
        const std::string command = environment(extra) + prefix + shellQuote(program.string()) +
                                    " " + arguments + " </dev/null >" + shellQuote(out.string()) +
                                    " 2>" + shellQuote(err.string());
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(out), readText(err)};
    }

    fs::path home_;
    static inline int serial_ = 0;
};

struct CommandCase {
    const char *name;
    const char *arguments;
    const char *environment;
    int status;
    const char *output; // in standard output, or null
    const char *error;  // in standard error (one line), or null
};
void PrintTo(const CommandCase &c, std::ostream *out) {
    *out << c.name;
}

class CommandLine : public Installer, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLine, AnswersAsDocumented) {
    const CommandCase &c = GetParam();
    const Result r = run(c.arguments, c.environment);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.output) {
        EXPECT_NE(r.out.find(c.output), std::string::npos) << r.out;
    }
    if (c.error) {
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
    }
    // Nothing of this kind installs anything or writes settings.
    EXPECT_FALSE(fs::exists(home_ / ".config")) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Package, CommandLine,
    ::testing::Values(
        CommandCase{"help", "--help", "", 0, "--target DEST", nullptr},
        CommandCase{"version", "--version", "", 0, "(Zefrin/2 installer) 2.1", nullptr},
        CommandCase{"list", "--list", "", 0, "zefrin_e.dat", nullptr},
        CommandCase{"check", "--check", "", 0, "4 members tested, all OK", nullptr},
        CommandCase{"checkOnThreads", "--check -j 3", "", 0, "4 members tested, all OK", nullptr},
        CommandCase{"listOnOneThread", "--jobs=1 --list", "", 0, "zefrin_e.dat", nullptr},
        CommandCase{"jobsWithoutNumber", "--check -j x", "", 2, nullptr, "-j takes a number"},
        CommandCase{"jobsWithUninstall", "--uninstall -j 2", "", 2, nullptr, "-j goes with"},
        CommandCase{"unknownOption", "--frobnicate", "", 2, nullptr, "unknown option --frobnicate"},
        CommandCase{"targetWithoutDestination", "--target", "", 2, nullptr, "destination"},
        CommandCase{"wrongLanguage", "--target /x --lang fr", "", 2, nullptr, "de or en"},
        CommandCase{"languageWithoutTarget", "--lang en", "", 2, nullptr, "--target"},
        CommandCase{"twoModes", "--list --check", "", 2, nullptr, "at a time"},
        CommandCase{"yesWithoutUninstall", "--yes", "", 2, nullptr, "--yes goes with --uninstall"},
        CommandCase{"noMenuWithList", "--list --no-menu", "", 2, nullptr, "--no-menu goes with"},
        CommandCase{"uninstallNothingStored", "--uninstall --yes", "", 2, nullptr,
                    "no installation is stored"},
        CommandCase{"uninstallMissingFolder", "--uninstall /nonexistent/zefrin --yes", "", 100,
                    nullptr,
                    "zefrin2-setup: /nonexistent/zefrin: Dort ist keine Installation verzeichnet / "
                    "No installation is recorded there\n"},
        // The box's text in the locale's character set.
        CommandCase{"uninstallBareDriveAscii", "--uninstall C: --yes", "LANG=C", 120, nullptr,
                    "zefrin2-setup: C:: Pfad unzulaessig / Invalid path\n"},
        CommandCase{"uninstallBareDriveUtf8", "--uninstall C: --yes", "LANG=C.UTF-8", 120, nullptr,
                    "zefrin2-setup: C:: Pfad unzul\u00e4ssig / Invalid path\n"},
        // The path as the host names it, whatever the locale's character set lacks.
        CommandCase{"uninstallMissingFolderAscii", "--uninstall /nonexistent/zef\u20ac --yes",
                    "LANG=C", 100, nullptr,
                    "zefrin2-setup: /nonexistent/zef\u20ac: Dort ist keine Installation "
                    "verzeichnet / No installation is recorded there\n"},
        // No display and no terminal: one line that names the way without dialogs.
        CommandCase{"noDisplayNoTerminal", "", "", 1, nullptr, "--target DEST"},
        CommandCase{"unknownInterface", "", "INSTZEF_UI=motif", 1, nullptr, "\"motif\""},
        CommandCase{"textWithoutTerminal", "", "INSTZEF_UI=text", 1, nullptr, "not a terminal"}),
    [](const auto &info) { return std::string(info.param.name); });

#ifdef INSTZEF_CARRIES_DESKTOP
// The desktop back ends, which a build without them does not carry.
INSTANTIATE_TEST_SUITE_P(Desktop, CommandLine,
                         ::testing::Values(CommandCase{"gtkWithoutDisplay", "", "INSTZEF_UI=gtk", 1,
                                                       nullptr, "gtk: no display"},
                                           CommandCase{"qtWithoutDisplay", "", "INSTZEF_UI=qt", 1,
                                                       nullptr, "qt: no display"}),
                         [](const auto &info) { return std::string(info.param.name); });
#endif

// A copy of the package whose last member (the clean-up list, stored: its text stands in the
// package as it is) has one byte changed.
fs::path damagedPackage(const fs::path &package, const fs::path &damaged) {
    fs::copy_file(package, damaged, fs::copy_options::overwrite_existing);
    std::string bytes = readText(damaged);
    const size_t at = bytes.rfind("zefrin_d.dat");
    if (at == std::string::npos) return {};
    bytes[at] ^= 0x20;
    std::ofstream(damaged, std::ios::binary) << bytes;
    return damaged;
}

TEST_F(Installer, CheckReportsADamagedMember) {
    const fs::path damaged = damagedPackage(package(), dir() / "damaged-setup");
    ASSERT_FALSE(damaged.empty());
    const std::string command = environment() + shellQuote(damaged.string()) + " --check >" +
                                shellQuote((home_ / "out").string()) + " 2>&1";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 8);
    EXPECT_NE(readText(home_ / "out").find("CRC error"), std::string::npos)
        << readText(home_ / "out");
}

struct TargetCase {
    const char *name;
    const char *options;
    const char *kept;    // the watch word file that stays
    const char *removed; // the one the clean-up list removes
    bool startupEntry;
};
void PrintTo(const TargetCase &c, std::ostream *out) {
    *out << c.name;
}

class Target : public Installer, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(Target, InstallsWithoutDialogs) {
    const TargetCase &c = GetParam();
    const fs::path dest = home_ / "Zefrin";
    const Result r =
        run("--user --target " + shellQuote(dest.string()) + " --no-start " + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dest / "zefrin2.exe"));
    EXPECT_TRUE(fs::exists(dest / c.kept));
    EXPECT_FALSE(fs::exists(dest / c.removed));
    EXPECT_FALSE(fs::exists(dest / "_os2zef.arj"));
    EXPECT_FALSE(fs::exists(dest / "started"));
    EXPECT_EQ(fs::exists(home_ / ".config" / "autostart" / "Zefrin_2.desktop"), c.startupEntry);
    EXPECT_NE(readText(home_ / ".config" / "os2" / "os2.ini").find(dest.string()),
              std::string::npos);
    // The program is not started, so the completion text promises nothing more.
    EXPECT_NE(r.err.find("Die Installation ist abgeschlossen. / Installation complete.\n"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Package, Target,
    ::testing::Values(TargetCase{"german", "", "zefrin_d.dat", "zefrin_e.dat", true},
                      TargetCase{"onTwoThreads", "-j 2", "zefrin_d.dat", "zefrin_e.dat", true},
                      TargetCase{"english", "--lang en", "zefrin_e.dat", "zefrin_d.dat", true},
                      TargetCase{"noStartup", "--lang=de --no-startup", "zefrin_d.dat",
                                 "zefrin_e.dat", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Installer, TargetStartsTheProgramInItsFolder) {
    const fs::path dest = home_ / "Zefrin";
    const Result r = run("--user --target " + shellQuote(dest.string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Installation complete. Now the watch word will be displayed..."),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dest / "started"); }));
    EXPECT_EQ(readText(dest / "started"), fs::canonical(dest).string() + "\n");
}

// The start-up choice binds at every install: ticked, the entry follows the program to its new
// folder; unticked, the entry this installer made goes, and no entry of the user's with it.
TEST_F(Installer, StartupEntryFollowsTheChoice) {
    const fs::path autostart = home_ / ".config" / "autostart";
    fs::create_directories(autostart);
    const std::string own = "[Desktop Entry]\nType=Application\nName=Zefrin/2 (mine)\n"
                            "Exec=/opt/zefrin/zefrin2.exe\n";
    std::ofstream(autostart / "mine.desktop") << own;
    const fs::path entry = autostart / "Zefrin_2.desktop";
    for (const char *folder : {"First", "Second"}) {
        const fs::path dest = home_ / folder;
        ASSERT_EQ(run("--user --target " + shellQuote(dest.string()) + " --no-start").status, 0);
        const std::string text = readText(entry);
        EXPECT_NE(text.find("Exec=\"" + (dest / "zefrin2.exe").string() + "\"\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Path=" + dest.string() + "\n"), std::string::npos) << text;
    }
    // Renamed by the user, it is still the one this installer made.
    fs::rename(entry, autostart / "renamed.desktop");
    ASSERT_EQ(
        run("--user --target " + shellQuote((home_ / "Second").string()) + " --no-start").status,
        0);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_NE(readText(autostart / "renamed.desktop").find("/Second/"), std::string::npos);

    ASSERT_EQ(run("--user --target " + shellQuote((home_ / "Second").string()) +
                  " --no-start --no-startup")
                  .status,
              0);
    EXPECT_FALSE(fs::exists(autostart / "renamed.desktop"));
    EXPECT_EQ(readText(autostart / "mine.desktop"), own);
    // Nothing left to remove is no failure.
    EXPECT_EQ(run("--user --target " + shellQuote((home_ / "Second").string()) +
                  " --no-start --no-startup")
                  .status,
              0);
}

// A destination that cannot be made: the box keeps its fixed text, and a line on standard error
// names the folder and the system's reason.
struct FolderCase {
    const char *name;
    const char *dest; // below the home
    const char *reason;
    bool asNobody; // run as another user than the folder's owner (root is refused nothing)
};
void PrintTo(const FolderCase &c, std::ostream *out) {
    *out << c.name;
}

class UnmadeFolder : public Installer, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UnmadeFolder, NamesTheFolderAndTheReason) {
    const FolderCase &c = GetParam();
    std::ofstream(home_ / "file") << "a file";
    fs::create_directories(home_ / "locked");
    fs::permissions(home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    const fs::path dest = home_ / c.dest;
    const bool otherUser = c.asNobody && geteuid() == 0;
    if (otherUser && std::system("setpriv --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "root may write anywhere, and setpriv is not there to leave root";
    const Result r = run("--user --target " + shellQuote(dest.string()), "",
                         otherUser ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "");
    fs::permissions(home_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 112) << r.err;
    EXPECT_EQ(r.err, "Verzeichnis konnte nicht angelegt werden / Error making directory\n"
                     "zefrin2-setup: cannot make the folder " +
                         dest.string() + ": " + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Package, UnmadeFolder,
    ::testing::Values(FolderCase{"missingParent", "missing/Zefrin", "No such file or directory",
                                 false},
                      FolderCase{"tildeNotExpanded", "~/zef", "No such file or directory", false},
                      FolderCase{"fileInTheWay", "file", "File exists", false},
                      FolderCase{"refused", "locked/Zefrin", "Permission denied", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A package that cannot be installed: --check and --target name the fault in one line (what,
// where, and to download it again), the boxes keep their texts, and a destination the install
// made is not left behind.
struct FaultCase {
    const char *name;
    void (*spoil)(std::string &bytes);
    int targetStatus;
    const char *fault;
};
void PrintTo(const FaultCase &c, std::ostream *out) {
    *out << c.name;
}

// Where the archive starts, from the package trailer.
size_t archiveOffset(const std::string &bytes) {
    size_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = offset * 256 + static_cast<unsigned char>(bytes[bytes.size() - 12 + size_t(i)]);
    return offset;
}

const FaultCase faultCases[] = {
    {"cutOff", [](std::string &b) { b.resize(b.size() - 100); }, 160,
     "(it ends at byte * without the package trailer)"},
    // A download manager that reserves the whole file leaves zero bytes where nothing arrived.
    {"zeroTail", [](std::string &b) { std::fill(b.end() - 4000, b.end(), '\0'); }, 230,
     "(it ends at byte * without the package trailer)"},
    {"memberData", [](std::string &b) { b[b.rfind("zefrin_d.dat")] ^= 0x20; }, 230,
     "(member files.lst fails its CRC check)"},
    {"memberHeader", [](std::string &b) { b[b.find("zefrin_d.dat", archiveOffset(b))] ^= 0x20; },
     230, "(Header CRC error!, after member zefrin2.exe)"},
};

// `text` holds `pattern`, whose '*' stands for a number.
bool holds(const std::string &text, const std::string &pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return text.find(pattern) != std::string::npos;
    for (size_t at = text.find(pattern.substr(0, star)); at != std::string::npos;
         at = text.find(pattern.substr(0, star), at + 1)) {
        size_t end = at + star;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at + star && text.compare(end, std::string::npos, pattern.substr(star + 1), 0,
                                            pattern.size() - star - 1) == 0)
            return true;
    }
    return false;
}

class DamagedPackage : public Installer, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DamagedPackage, NamesTheFaultInOneLine) {
    const FaultCase &c = GetParam();
    const fs::path spoilt = home_ / "zefrin2-setup";
    std::string bytes = readText(package());
    c.spoil(bytes);
    std::ofstream(spoilt, std::ios::binary) << bytes;
    fs::permissions(spoilt, fs::perms::owner_all);
    const std::string line = "zefrin2-setup: the package " + spoilt.string() +
                             " is incomplete or damaged " + c.fault + "; download it again\n";
    for (const char *arguments : {"--check", "--user --target Zefrin --no-start"}) {
        const std::string command = "cd " + shellQuote(home_.string()) + " && " + environment() +
                                    "./zefrin2-setup " + arguments + " >out 2>err";
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        const std::string err = readText(home_ / "err");
        EXPECT_EQ(WEXITSTATUS(raw), arguments[2] == 'c' ? 8 : c.targetStatus) << err;
        EXPECT_TRUE(holds(err, line)) << arguments << ": " << err;
    }
    EXPECT_FALSE(fs::exists(home_ / "Zefrin"));
}

INSTANTIATE_TEST_SUITE_P(Package, DamagedPackage, ::testing::ValuesIn(faultCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Installer, FailedInstallKeepsAFolderItDidNotMake) {
    std::string bytes = readText(package());
    bytes.resize(bytes.size() - 100);
    std::ofstream(home_ / "cut-setup", std::ios::binary) << bytes;
    fs::permissions(home_ / "cut-setup", fs::perms::owner_all);
    fs::create_directories(home_ / "Zefrin");
    const std::string command = environment() + shellQuote((home_ / "cut-setup").string()) +
                                " --user --target " + shellQuote((home_ / "Zefrin").string()) +
                                " 2>/dev/null";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 160);
    EXPECT_TRUE(fs::is_directory(home_ / "Zefrin"));
}

// The installer reads the file that runs, never the one its name leads to: started under the
// name of another package (as when that one was renamed over it after the start), it installs
// its own product.
TEST_F(Installer, InstallsTheFileThatRunsNotTheOneItsNameLeadsTo) {
    const fs::path other = home_ / "other";
    fs::create_directories(other);
    std::ofstream(other / "zefrin2.exe") << "#!/bin/sh\necho the other program\n";
    ASSERT_EQ(std::system(("cd " + shellQuote(other.string()) + " && " + ZEFPACK +
                           " package -q -o other-setup --installer " + INSTZEF + " zefrin2.exe")
                              .c_str()),
              0);
    const fs::path dest = home_ / "Zefrin";
    const std::string command =
        environment() + "bash -c 'exec -a \"$0\" \"$1\" --user --target \"$2\" --no-start'" + " " +
        shellQuote((other / "other-setup").string()) + " " + shellQuote(package().string()) + " " +
        shellQuote(dest.string()) + " 2>" + shellQuote((home_ / "err").string());
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    ASSERT_EQ(WEXITSTATUS(raw), 0) << readText(home_ / "err");
    EXPECT_EQ(readText(dest / "zefrin2.exe"), readText(dir() / "product" / "zefrin2.exe"));
    EXPECT_TRUE(fs::exists(dest / "zefrin_d.dat"));
}

// The extractor's error leaves it as an exception, also in the statically linked installer. A
// package that cannot be installed leaves the earlier installation's program where it was.
TEST_F(Installer, TargetFromADamagedPackageGivesItsStatusAndKeepsTheEarlierProgram) {
    const fs::path damagedMember = damagedPackage(package(), dir() / "damaged-target-setup");
    ASSERT_FALSE(damagedMember.empty());
    const fs::path damagedTrailer = dir() / "damaged-trailer-setup";
    fs::copy_file(package(), damagedTrailer, fs::copy_options::overwrite_existing);
    {
        std::fstream f(damagedTrailer, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x01'); // the trailer's third field is no longer 0
    }
    const struct {
        fs::path package;
        int status;
        const char *message;
    } cases[] = {{damagedMember, 230, "error(s)"}, {damagedTrailer, 160, "(format)"}};
    const fs::path dest = home_ / "Zefrin";
    fs::create_directories(dest);
    std::ofstream(dest / "zefrin2.exe") << "the earlier program";
    for (const auto &k : cases) {
        const std::string command = environment() + shellQuote(k.package.string()) +
                                    " --user --target " + shellQuote(dest.string()) +
                                    " --no-start 2>" + shellQuote((home_ / "err").string());
        const int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), k.status) << readText(home_ / "err");
        EXPECT_NE(readText(home_ / "err").find(k.message), std::string::npos)
            << readText(home_ / "err");
        EXPECT_EQ(readText(dest / "zefrin2.exe"), "the earlier program") << k.package;
    }
}

TEST_F(Installer, TerminalDialogsInstall) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    // Typing stops at 32 characters: a short destination.
    const fs::path dest = "/tmp/zefui-" + std::to_string(getpid());
    fs::remove_all(dest);
    Tmux terminal(80, 25,
                  environment("TERM=xterm") + shellQuote(package().string()) + " --user" +
                      "; echo \"exit $?\" > " + shellQuote((home_ / "exit").string()));
    const auto shows = [&](const char *text) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Willkommen!")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("C:\\ZEFRIN")) << terminal.screen();
    terminal.type(dest.string()); // replaces the selected text
    ASSERT_TRUE(shows(dest.c_str())) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Installation complete")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home_ / "exit"); })) << terminal.screen();
    EXPECT_EQ(readText(home_ / "exit"), "exit 0\n");
    // The terminal's last line ends with the menu entry (the line is wider than the terminal,
    // and what the screen keeps of it is its end).
    EXPECT_TRUE(waitUntil([&] {
        return terminal.screen().find(".local/share/applications/zefrin2.desktop") !=
               std::string::npos;
    })) << terminal.screen();
    EXPECT_TRUE(fs::exists(dest / "zefrin2.exe"));
    EXPECT_TRUE(fs::exists(dest / "zefrin_d.dat"));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(dest / "started"); }));
    fs::remove_all(dest);
}

// A package of a program that runs in the terminal, built by zefpack from a description, with
// `script` as the program.
fs::path terminalPackage(const fs::path &dir, const std::string &script) {
    fs::create_directories(dir);
    std::ofstream(dir / "hello") << script;
    std::ofstream(dir / "hello.toml")
        << "name = \"Hello\"\nprogram = \"hello\"\ndestination = 'C:\\HELLO'\n"
           "version = \"Hello 1.0\"\ncredits = [\"Das Team / the team\", \"hello@example.org\"]\n"
           "terminal = true\n[de]\nwelcome = \"Willkommen!\"\n"
           "done = \"Die Installation ist abgeschlossen.\"\n[en]\nwelcome = \"Welcome!\"\n"
           "done = \"Installation complete.\"\n";
    const fs::path package = dir / "hello-setup";
    const std::string command = "cd " + shellQuote(dir.string()) + " && " + ZEFPACK +
                                " package -q -o " + shellQuote(package.string()) + " --installer " +
                                INSTZEF + " --product hello.toml hello";
    return std::system(command.c_str()) == 0 ? package : fs::path();
}

// The screen's lines.
std::vector<std::string> linesOf(const std::string &screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
// The first line that begins with `text`; -1 when none does.
int lineStarting(const std::vector<std::string> &lines, const std::string &text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(text, 0) == 0) return int(i);
    return -1;
}

// A program of the terminal that the dialogs install starts once they have given the terminal
// back: below the line that says where it is installed, what it writes stays on the screen, and
// what it reads is what the user types.
struct TerminalProgramCase {
    const char *name;
    const char *script;
    const char *prompt; // what it writes first
    const char *typed;  // what the user answers, or null
    const char *then;   // what it writes last
};
void PrintTo(const TerminalProgramCase &c, std::ostream *out) {
    *out << c.name;
}

class TerminalProgram : public Installer,
                        public ::testing::WithParamInterface<TerminalProgramCase> {};

TEST_P(TerminalProgram, StartsBelowTheInstallersLine) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const TerminalProgramCase &c = GetParam();
    const fs::path package = terminalPackage(home_ / "src", c.script);
    ASSERT_FALSE(package.empty());
    // Typing stops at 32 characters: a short destination.
    const fs::path dest = "/tmp/zefterm-" + std::to_string(getpid());
    fs::remove_all(dest);
    // The shell stays, and reads nothing, after the installer has ended.
    Tmux terminal(80, 25,
                  environment("TERM=xterm") + "sh -c " +
                      shellQuote(shellQuote(package.string()) + "; echo \"exit $?\" > " +
                                 shellQuote((home_ / "exit").string()) + "; sleep 60"));
    const auto shows = [&](const std::string &text) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Willkommen!")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("C:\\HELLO")) << terminal.screen();
    terminal.type(dest.string());
    ASSERT_TRUE(shows(dest.string())) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Installation complete")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home_ / "exit"); })) << terminal.screen();
    ASSERT_TRUE(shows(c.prompt)) << terminal.screen();
    if (c.typed) {
        terminal.type(c.typed);
        terminal.key("Enter");
    }
    ASSERT_TRUE(shows(c.then)) << terminal.screen();
    // The dialogs have left the screen; the installer's line comes first, then the program's.
    const std::vector<std::string> lines = linesOf(terminal.screen());
    const int installed = lineStarting(lines, "Hello is installed in " + dest.string());
    const int written = lineStarting(lines, c.prompt);
    EXPECT_GE(installed, 0) << terminal.screen();
    EXPECT_GT(written, installed) << terminal.screen();
    EXPECT_EQ(lineStarting(lines, "Hello is installed in "), installed) << terminal.screen();
    EXPECT_EQ(terminal.screen().find("Willkommen!"), std::string::npos) << terminal.screen();
    fs::remove_all(dest);
}

INSTANTIATE_TEST_SUITE_P(
    Package, TerminalProgram,
    ::testing::Values(TerminalProgramCase{"writes", "#!/bin/sh\necho \"Hello from the program\"\n",
                                          "Hello from the program", nullptr,
                                          "Hello from the program"},
                      TerminalProgramCase{"reads",
                                          "#!/bin/sh\nprintf \"Your name? \"\nread name\n"
                                          "echo \"Hello, $name, from the program\"\n",
                                          "Your name?", "Otto", "Hello, Otto, from the program"}),
    [](const auto &info) { return std::string(info.param.name); });

// In a terminal whose locale lacks umlauts, the boxes spell them out; what a box cannot say
// comes on standard error once the dialogs have left the screen.
TEST_F(Installer, TerminalDialogsExplainAFailureAfterwards) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string dest = "/tmp/zefno-" + std::to_string(getpid()) + "/Z";
    Tmux terminal(80, 25,
                  environment("TERM=xterm LANG=C") + shellQuote(package().string()) + " --user 2>" +
                      shellQuote((home_ / "err").string()) + "; echo \"exit $?\" > " +
                      shellQuote((home_ / "exit").string()));
    const auto shows = [&](const char *text) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Willkommen!")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("C:\\ZEFRIN")) << terminal.screen();
    terminal.type("C:");
    terminal.key("Enter");
    ASSERT_TRUE(shows("Pfad unzulaessig / Invalid path ")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(
        waitUntil([&] { return terminal.screen().find("Invalid path") == std::string::npos; }));
    // The destination field keeps the focus and the text typed.
    terminal.key("BSpace");
    terminal.key("BSpace");
    terminal.type(dest);
    ASSERT_TRUE(shows(dest.c_str())) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Verzeichnis konnte nicht angelegt werden / Error making"))
        << terminal.screen();
    EXPECT_EQ(readText(home_ / "err"), "") << "written while the dialogs were on the screen";
    terminal.key("Enter");
    terminal.key("M-s");
    terminal.key("M-s");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home_ / "exit"); })) << terminal.screen();
    EXPECT_EQ(readText(home_ / "err"),
              "zefrin2-setup: cannot make the folder " + dest + ": No such file or directory\n");
}

// ---------------------------------------------------------------------------------------------
// The menu entry, the record of the installation and the uninstall

// Every entry below `root` with the contents of its files (a link as its target), without the
// output files of `run`.
std::map<std::string, std::string> tree(const fs::path &root) {
    std::map<std::string, std::string> out;
    for (auto &e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (name == "stdout" || name == "stderr" || name == "exit") continue;
        out[name] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                    : e.is_regular_file() ? readText(e.path())
                                          : "/";
    }
    return out;
}

// The value of `key` in group `group` of a desktop entry, with its escapes undone.
std::string entryValue(const std::string &entry, const std::string &group, const std::string &key) {
    const size_t at = entry.find("[" + group + "]\n");
    const size_t line = entry.find("\n" + key + "=", at);
    if (at == std::string::npos || line == std::string::npos) return "";
    const size_t begin = line + key.size() + 2;
    const std::string raw = entry.substr(begin, entry.find('\n', begin) - begin);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i)
        value += raw[i] == '\\' && i + 1 < raw.size() ? (raw[++i] == 's' ? ' ' : raw[i]) : raw[i];
    return value;
}

// An Exec line as a desktop splits it: quoted arguments lose their quotes and escapes. The
// arguments joined for the shell.
std::string execCommand(const std::string &exec) {
    std::string command, argument;
    bool quoted = false, any = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted && c == '\\' && i + 1 < exec.size()) {
            argument += exec[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) command += shellQuote(argument) + " ";
            argument.clear();
            any = false;
        } else {
            argument += c;
            any = true;
        }
    }
    if (any) command += shellQuote(argument);
    return command;
}

fs::path iconSource(int size) {
    return fs::path(ICON_DIR) / ("icon10_" + std::to_string(size) + ".png");
}

TEST_F(Installer, TargetAddsTheMenuEntryWithItsIconAndTheRecord) {
    const fs::path dest = home_ / "Zefrin";
    const Result r = run("--user --target " + shellQuote(dest.string()) + " --no-start");
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path entry = home_ / ".local/share/applications/zefrin2.desktop";
    ASSERT_TRUE(fs::exists(entry));
    const fs::path out = home_ / "validate";
    EXPECT_EQ(std::system(("desktop-file-validate " + shellQuote(entry.string()) + " >" +
                           shellQuote(out.string()) + " 2>&1")
                              .c_str()),
              0)
        << readText(out);
    EXPECT_EQ(readText(out), "");
    fs::remove(out);
    const std::string text = readText(entry);
    EXPECT_EQ(entryValue(text, "Desktop Entry", "TryExec"), (dest / "zefrin2.exe").string());
    EXPECT_EQ(entryValue(text, "Desktop Entry", "Path"), dest.string());
    EXPECT_EQ(entryValue(text, "Desktop Entry", "Icon"), "zefrin2");
    for (const int size : {32, 40}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        EXPECT_EQ(readText(home_ / ".local/share/icons/hicolor" / folder / "apps/zefrin2.png"),
                  readText(iconSource(size)))
            << size;
    }
    const std::string record = readText(dest / ".zefrin2-installed");
    for (const char *line :
         {"zefrin2-installed 1\n", "\nprofile Zefrin/2\n", " zefrin2.exe\n", " zefrin_d.dat\n",
          " uninstall\n", "\ndesktop menu ", "\ndesktop startup ", "\ndesktop icons "})
        EXPECT_NE(record.find(line), std::string::npos) << line << "\n" << record;
    EXPECT_EQ(record.find("zefrin_e.dat"), std::string::npos) << record;
    // The completion box keeps its text; the last line names the folder and the entry.
    EXPECT_NE(r.err.find("Installation complete"), std::string::npos) << r.err;
    const std::string last =
        "Zefrin/2 is installed in " + dest.string() + "; menu entry " + entry.string() + "\n";
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), last.size())), last) << r.err;
}

TEST_F(Installer, NoMenuLeavesTheMenuAlone) {
    const Result r =
        run("--user --target " + shellQuote((home_ / "Zefrin").string()) + " --no-start --no-menu");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(home_ / ".local"));
    EXPECT_NE(r.err.find("; no menu entry\n"), std::string::npos) << r.err;
}

// Installed and uninstalled again, the home is as before, the profile's other settings
// included, byte for byte.
TEST_F(Installer, UninstallLeavesTheHomeAsBefore) {
    fs::create_directories(home_ / ".config" / "os2");
    std::ofstream(home_ / ".config" / "os2" / "os2.ini")
        << "; user profile: applications, keys and their values\n[\"Other\"]\n\"Key\" = "
           "\"value\"\n";
    std::ofstream(home_ / "notes.txt") << "mine";
    const auto before = tree(home_);
    const fs::path dest = home_ / "Zefrin";
    ASSERT_EQ(run("--user --target " + shellQuote(dest.string()) + " --no-start").status, 0);
    ASSERT_NE(tree(home_), before);

    // Without a destination: the one stored in the profile.
    const Result r = run("--uninstall --yes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(home_), before);
    EXPECT_EQ(r.err, "zefrin2-setup: 7 files removed, 0 kept; the folder " + dest.string() +
                         " is removed\n");
}

TEST_F(Installer, UninstallKeepsAFileTheUserChanged) {
    const fs::path dest = home_ / "Zefrin";
    ASSERT_EQ(run("--user --target " + shellQuote(dest.string()) + " --no-start").status, 0);
    std::ofstream(dest / "zefrin_d.dat", std::ios::app) << "my own watch word";
    const Result r = run("--uninstall " + shellQuote(dest.string()) + " --yes");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(tree(dest).size(), 1u);
    EXPECT_NE(readText(dest / "zefrin_d.dat").find("my own watch word"), std::string::npos);
    EXPECT_EQ(r.err, "zefrin2-setup: kept " + (dest / "zefrin_d.dat").string() +
                         ": changed since the installation\nzefrin2-setup: 6 files removed, 1 "
                         "kept; the folder " +
                         dest.string() + " stays\n");
    EXPECT_FALSE(fs::exists(home_ / ".local"));
    EXPECT_FALSE(fs::exists(home_ / ".config"));
}

TEST_F(Installer, UninstallAsksOrNeedsYes) {
    const fs::path dest = home_ / "Zefrin";
    ASSERT_EQ(run("--user --target " + shellQuote(dest.string()) + " --no-start").status, 0);
    const auto installed = tree(home_);
    const Result r = run("--uninstall");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
    EXPECT_EQ(tree(home_), installed);
}

// The uninstaller left in the folder has a command line of its own: its own usage, --yes alone,
// no installer options.
TEST_F(Installer, UninstallerTakesItsOwnOptions) {
    const fs::path dest = home_ / "Zefrin";
    ASSERT_EQ(run("--user --target " + shellQuote(dest.string()) + " --no-start").status, 0);
    const fs::path uninstaller = dest / "uninstall";
    Result r = runProgram(uninstaller, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: uninstall [--yes]\nRemoves Zefrin/2 from the folder this "
                          "program lies in",
                          0),
              0u)
        << r.out;
    r = runProgram(uninstaller, "--target /tmp/elsewhere");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "uninstall: unknown option --target (see uninstall --help)\n");
    ASSERT_TRUE(fs::exists(uninstaller));
    r = runProgram(uninstaller, "--yes");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dest));
}

// The menu entry's action, started as a desktop starts it, in a terminal: the uninstaller in
// the destination asks in both languages; No leaves everything, Yes removes it all.
TEST_F(Installer, MenuActionAsksInTheTerminalAndUninstalls) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const auto before = tree(home_);
    const fs::path dest = home_ / "Zefrin";
    ASSERT_EQ(run("--user --target " + shellQuote(dest.string()) + " --no-start").status, 0);
    const auto installed = tree(home_);
    const std::string action =
        execCommand(entryValue(readText(home_ / ".local/share/applications/zefrin2.desktop"),
                               "Desktop Action Uninstall", "Exec"));
    ASSERT_EQ(action, shellQuote((dest / "uninstall").string()));
    const auto answer = [&](const char *key, const char *then) {
        fs::remove(home_ / "exit");
        Tmux terminal(80, 25,
                      environment("TERM=xterm") + action + "; echo \"exit $?\" > " +
                          shellQuote((home_ / "exit").string()));
        EXPECT_TRUE(waitUntil([&] {
            return terminal.screen().find("entfernen?") != std::string::npos;
        })) << terminal.screen();
        terminal.key(key);
        if (then) {
            EXPECT_TRUE(waitUntil([&] {
                return terminal.screen().find(then) != std::string::npos;
            })) << terminal.screen();
            terminal.key("Enter");
        }
        // The shell makes the file before it writes the line.
        EXPECT_TRUE(waitUntil([&] {
            return readText(home_ / "exit").find('\n') != std::string::npos;
        })) << terminal.screen();
        return readText(home_ / "exit");
    };
    EXPECT_EQ(answer("n", nullptr), "exit 1\n");
    EXPECT_EQ(tree(home_), installed);
    EXPECT_EQ(answer("Enter", "Zefrin/2 ist entfernt."), "exit 0\n");
    fs::remove(home_ / "exit");
    EXPECT_EQ(tree(home_), before);
}

// The question names the folder as the host does, with letters that code page 850 lacks, and
// its buttons speak both languages, as its text does.
TEST_F(Installer, UninstallQuestionNamesTheFolderAsItIs) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    const fs::path dest = home_ / "Zefrin\u20ac";
    ASSERT_EQ(run("--target " + shellQuote(dest.string()) + " --no-start").status, 0);
    Tmux terminal(80, 25,
                  environment("TERM=xterm") + shellQuote(package().string()) + " --uninstall " +
                      shellQuote(dest.string()) + "; echo \"exit $?\" > " +
                      shellQuote((home_ / "exit").string()));
    ASSERT_TRUE(waitUntil([&] {
        return terminal.screen().find(dest.string() + "?") != std::string::npos;
    })) << terminal.screen();
    const std::string screen = terminal.screen();
    EXPECT_NE(screen.find("[ Ja / Yes ]"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[ Nein / No ]"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Zefrin?"), std::string::npos) << screen;
    terminal.key("n");
    ASSERT_TRUE(waitUntil([&] { return readText(home_ / "exit").find('\n') != std::string::npos; }))
        << terminal.screen();
    EXPECT_EQ(readText(home_ / "exit"), "exit 1\n");
    EXPECT_TRUE(fs::exists(dest / "zefrin2.exe"));
}

// Behind a drive, '/' separates as '\\' does: C:/Zefrin is the folder Zefrin of drive C (the
// home), not a folder of the host's root.
TEST_F(Installer, TargetTakesSlashesBehindADrive) {
    const Result r = run("--target C:/Zefrin --no-start");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(home_ / "Zefrin" / "zefrin2.exe"));
    EXPECT_NE(r.err.find("Zefrin/2 is installed in " + (home_ / "Zefrin").string()),
              std::string::npos)
        << r.err;
}

TEST(InstallerExecutable, NeedsOnlyTheCLibraryAtLoadTimeFromGlibc234) {
#ifndef INSTZEF_STATIC
    GTEST_SKIP() << "this build links the installer normally (sanitizer or fuzz build)";
#else
    const std::string out = (fs::path(::testing::TempDir()) / "readelf.out").string();
    ASSERT_EQ(std::system(("readelf -d " + std::string(INSTZEF) + " > " + out).c_str()), 0);
    std::istringstream lines(readText(out));
    std::vector<std::string> needed;
    for (std::string line; std::getline(lines, line);)
        if (line.find("(NEEDED)") != std::string::npos)
            needed.push_back(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
    ASSERT_FALSE(needed.empty());
    for (const std::string &library : needed)
        EXPECT_TRUE(library == "libc.so.6" || library == "libm.so.6" ||
                    library == "ld-linux-x86-64.so.2")
            << library;
    // Nothing newer than glibc 2.34.
    ASSERT_EQ(std::system(("objdump -T " + std::string(INSTZEF) + " > " + out).c_str()), 0);
    std::istringstream dynamic(readText(out));
    for (std::string line; std::getline(dynamic, line);)
        if (const size_t at = line.find("GLIBC_2."); at != std::string::npos) {
            EXPECT_LE(std::stoi(line.substr(at + 8)), 34) << line;
        }
    // No symbol of the C++ runtime is exported.
    ASSERT_EQ(std::system(("readelf --dyn-syms -W " + std::string(INSTZEF) + " > " + out).c_str()),
              0);
    const std::string symbols = readText(out);
    EXPECT_EQ(symbols.find("_ZNSt"), std::string::npos);
    EXPECT_EQ(symbols.find("_Znwm"), std::string::npos);
#endif
}

} // namespace
