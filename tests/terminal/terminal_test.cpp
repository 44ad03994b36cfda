// The installer's own dialogs and procedures in a terminal (curses_driver), driven through tmux as
// a user would: where the focus starts and what the options dialog shows, Enter and the mnemonics
// with what the procedures make of them, the check box's owner setting its tick, the entry field
// scrolling and showing every character typed, the message box of a failed install waiting for
// its button, the screen at two sizes, a terminal too small, and the terminal restored after a
// signal. (The keyboard rules themselves, as in every back end: dialog_suite.cpp.)
#include "instfile.h"
#include "messages.h"
#include "tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<std::string> lines(const std::string &path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class TerminalDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        static int serial = 0;
        home_ = ::testing::TempDir() + "curses_driver." + std::to_string(getpid()) + "." +
                std::to_string(serial++);
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ + "/c");
        log_ = home_ + "/log";
    }
    void TearDown() override {
        tmux_.reset();
        std::filesystem::remove_all(home_);
    }

    // The installer's profile, drives and desktop files in a home of the test's own.
    std::vector<std::string> environment() const {
        return {"LANG=C.UTF-8",
                "TERM=xterm",
                "HOME=" + home_,
                "XDG_CONFIG_HOME=" + home_ + "/config",
                "XDG_DATA_HOME=" + home_ + "/data",
                "INSTZEF_DRIVES=C=" + home_ + "/c;Z=/"};
    }

    void start(int columns = 80, int rows = 25) {
        tmux_ = std::make_unique<Tmux>(
            columns, rows, std::string(CURSES_DRIVER) + " " + shellQuote(log_), environment());
        ASSERT_TRUE(waitUntil([&] { return !log().empty(); })) << tmux_->screen();
    }

    std::vector<std::string> log() const { return lines(log_); }
    size_t count(const std::string &prefix) const {
        size_t n = 0;
        for (const std::string &l : log())
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    bool has(const std::string &line) const {
        for (const std::string &l : log())
            if (l == line) return true;
        return false;
    }
    // The last "key" line: "key FOCUS CHECKS TEXT".
    std::string lastKey() const {
        std::string last;
        for (const std::string &l : log())
            if (l.rfind("key ", 0) == 0) last = l;
        return last;
    }
    std::string focus() const {
        const std::string k = lastKey();
        return k.substr(4, k.find(' ', 4) - 4);
    }

    // One key, and the wait until the back end has handled it.
    void press(const std::string &name) {
        const size_t before = count("key ");
        tmux_->key(name);
        ASSERT_TRUE(waitUntil([&] { return count("key ") > before; })) << name << "\n"
                                                                       << tmux_->screen();
    }
    void pressAll(const std::vector<std::string> &names) {
        for (const std::string &n : names)
            press(n);
    }
    void typeText(const std::string &text, size_t characters) {
        const size_t before = count("key ");
        tmux_->type(text);
        ASSERT_TRUE(waitUntil([&] { return count("key ") >= before + characters; }));
    }

    std::string home_, log_;
    std::unique_ptr<Tmux> tmux_;
};

// A key that changes nothing anywhere, after which the log tells the state.
const std::string noKey = "F5";

// The welcome dialog opens with the focus on "~Ok"; Enter opens the options dialog as its
// procedure sets it up: the focus in the destination field, which shows the built-in destination
// all selected (typing replaces it), German and the start-up choice ticked.
TEST_F(TerminalDialogs, WelcomeThenOptionsAsTheProceduresSetThem) {
    start();
    ASSERT_TRUE(waitUntil([&] { return count("ready ") == 1; })) << tmux_->screen();
    EXPECT_EQ(log().front().substr(0, 9), "ready 15 ");
    pressAll({"Enter", noKey});
    EXPECT_EQ(lastKey(), "key 38 101 C:\\ZEFRIN");
    EXPECT_NE(tmux_->screen().find("C:\\ZEFRIN"), std::string::npos);
    press("s");
    EXPECT_EQ(lastKey(), "key 38 101 s");
}

// Enter presses the focused push button, elsewhere the default button, and the procedures do
// what the button says: the options dialog, the end, an install (here one that fails, with its
// message), back to the welcome dialog.
struct EnterCase {
    const char *name;
    std::vector<std::string> keys; // the last one is Enter
    const char *then;              // a line of the log that follows
};
void PrintTo(const EnterCase &c, std::ostream *out) {
    *out << c.name;
}

class EnterKey : public TerminalDialogs, public ::testing::WithParamInterface<EnterCase> {};

// The first message box of an install that fails because the driver's own file holds no package:
// the extractor's.
const std::string unpackBox = "box " + std::to_string(BOX_UNPACK_ERROR);

TEST_P(EnterKey, PressesTheFocusedButtonElseTheDefault) {
    start();
    pressAll(GetParam().keys);
    if (std::string(GetParam().then).rfind("key ", 0) == 0) press(noKey);
    ASSERT_TRUE(waitUntil([&] { return has(GetParam().then) || lastKey() == GetParam().then; }))
        << lastKey() << "\n"
        << tmux_->screen();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, EnterKey,
    ::testing::Values(EnterCase{"welcomeOnOk", {"Enter"}, "key 38 101 C:\\ZEFRIN"},
                      EnterCase{"welcomeOnStop", {"Tab", "Enter"}, "ended 0"},
                      EnterCase{"optionsInEntryField", {"Enter", "Enter"}, unpackBox.c_str()},
                      EnterCase{"optionsOnCheckBox", {"Enter", "Tab", "Enter"}, unpackBox.c_str()},
                      EnterCase{"optionsOnStop", {"Enter", "BTab", "Enter"}, "key 15"}),
    [](const auto &info) { return std::string(info.param.name); });

// The arrow keys walk the group; Space on the check box asks its owner, the options dialog,
// which turns the tick over itself.
TEST_F(TerminalDialogs, ArrowKeysWalkTheGroupAndSpaceAsksTheCheckBoxOwner) {
    start();
    pressAll({"Enter", "Tab"});
    ASSERT_EQ(focus(), "132");
    EXPECT_EQ(lastKey().substr(0, 12), "key 132 101 ");
    press("Space"); // BS_CHECKBOX: the owner unticks it
    EXPECT_EQ(lastKey().substr(0, 12), "key 132 100 ");
    press("Up"); // to "English", which an auto radio button checks
    EXPECT_EQ(lastKey().substr(0, 12), "key 131 010 ");
    press("Up");
    EXPECT_EQ(lastKey().substr(0, 12), "key 130 100 ");
    press("Up"); // round to the check box, which the arrow does not click
    EXPECT_EQ(lastKey().substr(0, 12), "key 132 100 ");
    press("Space");
    EXPECT_EQ(lastKey().substr(0, 12), "key 132 101 ");
}

// Alt with a letter (as Escape and the letter at once), or the letter alone outside the entry
// field, presses its button; Escape alone is the cancel key, which the options dialog takes as
// "~Stop" and the welcome dialog ignores.
struct MnemonicCase {
    const char *name;
    std::vector<std::string> keys;
    const char *then; // a line of the log that follows
};
void PrintTo(const MnemonicCase &c, std::ostream *out) {
    *out << c.name;
}

class Mnemonics : public TerminalDialogs, public ::testing::WithParamInterface<MnemonicCase> {};

TEST_P(Mnemonics, PressTheirButton) {
    start();
    pressAll(GetParam().keys);
    if (std::string(GetParam().then).rfind("key ", 0) == 0) press(noKey);
    ASSERT_TRUE(waitUntil([&] { return has(GetParam().then) || lastKey() == GetParam().then; }))
        << lastKey() << "\n"
        << tmux_->screen();
    if (std::string(GetParam().then) == "key 15") {
        EXPECT_FALSE(has("ended 0"));
        EXPECT_NE(tmux_->screen().find("Willkommen!"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, Mnemonics,
    ::testing::Values(MnemonicCase{"alt", {"M-s"}, "ended 0"},
                      MnemonicCase{"escapeThenLetter", {"Escape", "s"}, "ended 0"},
                      MnemonicCase{"letterAlone", {"S"}, "ended 0"},
                      MnemonicCase{"altInOptions", {"Enter", "M-i"}, unpackBox.c_str()},
                      MnemonicCase{"escapeAlone", {"Escape"}, "key 15"},
                      MnemonicCase{"escapeLeavesOptions", {"Enter", "Escape"}, "key 15"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TerminalDialogs, EntryFieldShowsUmlautsAndScrolls) {
    start();
    press("Enter");
    // 44 characters typed over the selected text; the program reads them as UTF-8, as typed.
    const std::string typed = "/home/m\xC3\xBCll/\xC3\x9C"
                              "bung-0123456789-abcdefghijklmnop";
    typeText(typed, 44);
    EXPECT_EQ(lastKey(), "key 38 101 " + typed);
    EXPECT_NE(tmux_->screen().find("ll/\xC3\x9C"
                                   "bung-0123456789-abcdefghijklmnop"),
              std::string::npos)
        << tmux_->screen();
    press("BSpace");
    EXPECT_EQ(lastKey(), "key 38 101 " + typed.substr(0, typed.size() - 1));
}

// Characters outside code page 850 reach the program as typed, never as '?'; wide ones take
// two columns on the screen.
TEST_F(TerminalDialogs, EntryFieldTakesEveryCharacterAsTyped) {
    start();
    press("Enter");
    const std::string typed =
        "C:\\Zefrin\xE2\x82\xAC/\xE5\xAE\x89\xE8\xA3\x85/\xD0\x9C\xD0\xB8\xD1\x80";
    typeText(typed, 17);
    EXPECT_EQ(lastKey(), "key 38 101 " + typed);
    EXPECT_NE(tmux_->screen().find(typed), std::string::npos) << tmux_->screen();
}

// The messages of a failed install wait for their button (Tab does not close one): the
// extractor's, then the install's; the options dialog then stays open for another attempt.
TEST_F(TerminalDialogs, MessageBoxWaitsForItsOkButton) {
    start();
    pressAll({"Enter", "Enter"});
    ASSERT_TRUE(waitUntil([&] { return has(unpackBox); }));
    ASSERT_TRUE(waitUntil([&] {
        return tmux_->screen().find("is not an ARJ archive") != std::string::npos;
    })) << tmux_->screen();
    EXPECT_NE(tmux_->screen().find("[ OK ]"), std::string::npos);
    press("Tab"); // not a key that closes it
    EXPECT_NE(tmux_->screen().find("is not an ARJ archive"), std::string::npos);
    press("Enter");
    ASSERT_TRUE(waitUntil([&] { return has("box " + std::to_string(statusBox(INSTALL_UNPACK))); }));
    ASSERT_TRUE(waitUntil([&] {
        return tmux_->screen().find("Fehler beim \xC3\x9C"
                                    "bertragen der Dateien / Error transferring files") !=
               std::string::npos;
    })) << tmux_->screen();
    press("Enter");
    ASSERT_TRUE(waitUntil([&] { return tmux_->screen().find("[ OK ]") == std::string::npos; }))
        << tmux_->screen();
    press(noKey);
    EXPECT_EQ(focus(), "38");
    EXPECT_NE(tmux_->screen().find("[ Install ]"), std::string::npos);
}

TEST_F(TerminalDialogs, StopEndsTheProgramAndLeavesTheScreen) {
    start();
    pressAll({"Tab", "Enter"});
    ASSERT_TRUE(waitUntil([&] { return has("ended 0"); }));
    EXPECT_EQ(tmux_->screen().find("Willkommen!"), std::string::npos) << tmux_->screen();
}

TEST_F(TerminalDialogs, SmallTerminalGetsAClearMessage) {
    start(70, 20);
    ASSERT_TRUE(waitUntil([&] { return count("failed ") == 1; }));
    const std::string failed = log().front();
    EXPECT_NE(failed.find("70x20"), std::string::npos) << failed;
    EXPECT_NE(failed.find("80x25"), std::string::npos) << failed;
    ASSERT_TRUE(waitUntil([&] { return has("ended 1"); }));
}

// The screen's lines.
std::vector<std::string> screenLines(const std::string &screen) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(screen.substr(start, end - start));
    if (start < screen.size()) out.push_back(screen.substr(start));
    return out;
}
// The first line that holds `text`; -1 when none does.
int lineOf(const std::vector<std::string> &lines, const std::string &text) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return int(i);
    return -1;
}

// The options dialog at 80x25 and at 120x40: the same layout, centred, the check box's two label
// lines one below the other.
struct SizeCase {
    const char *name;
    int columns, rows;
};
void PrintTo(const SizeCase &c, std::ostream *out) {
    *out << c.name;
}
class TerminalSizes : public TerminalDialogs, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(TerminalSizes, OptionsAtTheirNaturalSizeCentred) {
    start(GetParam().columns, GetParam().rows);
    press("Enter");
    ASSERT_TRUE(waitUntil([&] { return tmux_->screen().find("[ Install ]") != std::string::npos; }))
        << tmux_->screen();
    const std::vector<std::string> lines = screenLines(tmux_->screen());
    const int title = lineOf(lines, "Install - Zefrin/2");
    const int install = lineOf(lines, "[ Install ]");
    const int box = lineOf(lines, "Beim Rechnerstart Zefrin anzeigen/");
    ASSERT_TRUE(title >= 0 && install >= 0 && box >= 0) << tmux_->screen();
    EXPECT_NE(lines[size_t(box + 1)].find("display watch word at system start"), std::string::npos)
        << tmux_->screen();
    EXPECT_EQ(lineOf(lines, "Sprache/") + 1, lineOf(lines, "language:")) << tmux_->screen();
    // The title bar and the client area's 24 rows, the buttons on the last, in the middle of the
    // screen.
    EXPECT_EQ(install - title, 23) << tmux_->screen();
    EXPECT_EQ(title, (GetParam().rows - 25) / 2) << tmux_->screen();
}
INSTANTIATE_TEST_SUITE_P(Terminal, TerminalSizes,
                         ::testing::Values(SizeCase{"smallest", 80, 25},
                                           SizeCase{"large", 120, 40}),
                         [](const auto &info) { return std::string(info.param.name); });

// A terminal made too small while the dialogs show says so, whole, in as many lines as needed.
TEST_F(TerminalDialogs, TooSmallMessageWhole) {
    start();
    tmux_->resize(50, 20);
    ASSERT_TRUE(waitUntil([&] { return tmux_->screen().find("(80x25)") != std::string::npos; }))
        << tmux_->screen();
    const std::string screen = tmux_->screen();
    EXPECT_NE(screen.find("Das Terminal ist zu klein"), std::string::npos) << screen;
    EXPECT_NE(screen.find("the terminal is too"), std::string::npos) << screen;
    tmux_->resize(80, 25);
    ASSERT_TRUE(waitUntil([&] { return tmux_->screen().find("Willkommen!") != std::string::npos; }))
        << tmux_->screen();
}

TEST_F(TerminalDialogs, TerminalIsRestoredAfterASignal) {
    if (!Tmux::available()) GTEST_SKIP();
    const std::string modes = log_ + ".stty";
    tmux_ = std::make_unique<Tmux>(80, 25,
                                   "stty -g > " + shellQuote(modes + ".before") + "; " +
                                       CURSES_DRIVER + " " + shellQuote(log_) + "; stty -g > " +
                                       shellQuote(modes + ".after"),
                                   environment());
    ASSERT_TRUE(waitUntil([&] { return !log().empty(); }));
    const std::string ready = log().front();
    const pid_t pid = std::stoi(ready.substr(ready.rfind(' ') + 1));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return !lines(modes + ".after").empty(); }));
    EXPECT_EQ(lines(modes + ".after"), lines(modes + ".before"));
    EXPECT_EQ(tmux_->screen().find("Willkommen!"), std::string::npos) << tmux_->screen();
}

} // namespace
