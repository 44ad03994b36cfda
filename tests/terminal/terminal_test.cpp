// The terminal back end with the installer's templates, driven through tmux as a user would:
// the tab order, Enter on the focused push button and on other controls, the radio group, the
// check box, mnemonics, Escape, the entry field's limit, a message box, umlauts on a UTF-8
// terminal, a terminal too small, and the terminal restored after a signal.
#include "dialog_cases.h"
#include "tmux.h"

#include <gtest/gtest.h>

#include <csignal>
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
        log_ = ::testing::TempDir() + "curses_driver." + std::to_string(getpid()) + "." +
               std::to_string(serial++) + ".log";
        std::remove(log_.c_str());
    }

    void start(int columns = 80, int rows = 25, const std::string &mode = "") {
        tmux_ = std::make_unique<Tmux>(columns, rows,
                                       std::string(CURSES_DRIVER) + " " + shellQuote(log_) + mode,
                                       std::vector<std::string>{"LANG=C.UTF-8", "TERM=xterm"});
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

    std::string log_;
    std::unique_ptr<Tmux> tmux_;
};

// What the window system does with a dialog's messages, alike on every toolkit: the driver
// runs the cases of dialog_cases.h on the terminal and logs what came of each.
TEST_F(TerminalDialogs, MessageCasesGetTheSameAnswers) {
    start(80, 25, " cases");
    ASSERT_TRUE(waitUntil([&] { return has("ended"); })) << tmux_->screen();
    for (const MessageCase &c : messageCases) {
        const MessageOutcome e = expectedOutcome(c);
        EXPECT_TRUE(has(std::string("case ") + c.name + " " + std::to_string(e.answer) + " " +
                        std::to_string(e.shown) + " " + std::to_string(e.drawn) + " " +
                        std::to_string(e.check)))
            << c.name;
    }
}

TEST_F(TerminalDialogs, FocusStartsOnTheFirstTabStop) {
    start();
    EXPECT_EQ(log().front().substr(0, 9), "ready 15 ");
    press("Enter");
    ASSERT_TRUE(has("command 15"));
    press("Tab");
    press("BTab");
    EXPECT_EQ(focus(), "38"); // the entry field, with all its text selected
    EXPECT_NE(tmux_->screen().find("C:\\ZEFRIN"), std::string::npos);
}

struct TabCase {
    const char *name;
    std::vector<std::string> before; // keys that lead to the dialog
    std::vector<std::string> keys;
    std::vector<std::string> focus; // after each key
};
void PrintTo(const TabCase &c, std::ostream *out) {
    *out << c.name;
}

class TabOrder : public TerminalDialogs, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrder, FollowsTheTemplate) {
    start();
    pressAll(GetParam().before);
    for (size_t i = 0; i < GetParam().keys.size(); ++i) {
        press(GetParam().keys[i]);
        EXPECT_EQ(focus(), GetParam().focus[i]) << "after key " << i << ": " << GetParam().keys[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, TabOrder,
    ::testing::Values(TabCase{"welcome", {}, {"Tab", "Tab", "BTab"}, {"16", "15", "16"}},
                      // The radio buttons are no tab stops: the arrow keys reach them.
                      TabCase{"options",
                              {"Enter"},
                              {"Tab", "Tab", "Tab", "Tab", "BTab", "BTab"},
                              {"132", "36", "37", "38", "37", "36"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct EnterCase {
    const char *name;
    std::vector<std::string> keys; // the last one is Enter
    const char *command;           // the command that Enter gave
    const char *notCommand;        // and the one it must not give
};
void PrintTo(const EnterCase &c, std::ostream *out) {
    *out << c.name;
}

class EnterKey : public TerminalDialogs, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterKey, PressesTheFocusedButtonElseTheDefault) {
    start();
    const size_t before = count("command ");
    pressAll(GetParam().keys);
    ASSERT_TRUE(waitUntil([&] { return has(GetParam().command); })) << tmux_->screen();
    EXPECT_FALSE(has(GetParam().notCommand));
    EXPECT_GT(count("command "), before);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, EnterKey,
    ::testing::Values(
        EnterCase{"welcomeOnOk", {"Enter"}, "command 15", "command 16"},
        EnterCase{"welcomeOnStop", {"Tab", "Enter"}, "command 16", "command 15"},
        EnterCase{"optionsInEntryField", {"Enter", "Enter"}, "command 36", "command 37"},
        EnterCase{"optionsOnCheckBox", {"Enter", "Tab", "Enter"}, "command 36", "command 37"},
        EnterCase{"optionsOnStop", {"Enter", "BTab", "Enter"}, "command 37", "command 36"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TerminalDialogs, ArrowKeysWalkTheGroupAndSpaceAsksTheCheckBoxOwner) {
    start();
    pressAll({"Enter", "Tab"});
    ASSERT_EQ(focus(), "132");
    EXPECT_EQ(lastKey().substr(0, 12), "key 132 101 ");
    press("Space"); // BS_CHECKBOX: the owner unticks it
    EXPECT_TRUE(has("control 132"));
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

struct MnemonicCase {
    const char *name;
    std::vector<std::string> keys;
    const char *command; // null: no command but Escape's DID_CANCEL
};
void PrintTo(const MnemonicCase &c, std::ostream *out) {
    *out << c.name;
}

class Mnemonics : public TerminalDialogs, public ::testing::WithParamInterface<MnemonicCase> {};

TEST_P(Mnemonics, PressTheirButton) {
    start();
    pressAll(GetParam().keys);
    if (GetParam().command) {
        ASSERT_TRUE(waitUntil([&] { return has(GetParam().command); })) << tmux_->screen();
    } else {
        EXPECT_EQ(count("command "), count("command 2")); // the procedures ignore DID_CANCEL
        EXPECT_FALSE(has("ended"));
        EXPECT_NE(tmux_->screen().find("Willkommen!"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, Mnemonics,
    ::testing::Values(MnemonicCase{"alt", {"M-s"}, "command 16"},
                      MnemonicCase{"escapeThenLetter", {"Escape", "s"}, "command 16"},
                      MnemonicCase{"letterAlone", {"S"}, "command 16"},
                      MnemonicCase{"altInOptions", {"Enter", "M-i"}, "command 36"},
                      MnemonicCase{"escapeAlone", {"Escape"}, nullptr},
                      MnemonicCase{"escapeLeavesOptions", {"Enter", "Escape"}, "options closed"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TerminalDialogs, LetterInTheEntryFieldIsTyped) {
    start();
    pressAll({"Enter", "s"});
    EXPECT_EQ(lastKey(), "key 38 101 s"); // the selected text was replaced
    EXPECT_FALSE(has("command 37"));
}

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

// The typing limit in bytes (dialog_cases.h); the driver sets a limit of its own from
// ZEF_TEST_LIMIT. The field holds "C:\ZEFRIN" selected at first: typing replaces it, unless
// the case keeps the program's text (End first).
class EntryLimit : public TerminalDialogs, public ::testing::WithParamInterface<EntryLimitCase> {};

TEST_P(EntryLimit, BytesAndNoCharacterCut) {
    const EntryLimitCase &c = GetParam();
    tmux_ = std::make_unique<Tmux>(
        80, 25, std::string(CURSES_DRIVER) + " " + shellQuote(log_),
        std::vector<std::string>{"LANG=C.UTF-8", "TERM=xterm",
                                 "ZEF_TEST_LIMIT=" + std::to_string(c.limit)});
    ASSERT_TRUE(waitUntil([&] { return !log().empty(); })) << tmux_->screen();
    press("Enter");
    if (c.preset) {
        ASSERT_STREQ(c.preset, "C:\\ZEFRIN");
        press("End");
    }
    const std::string all = std::string(size_t(c.lead), 'a') + c.typed;
    size_t characters = 0;
    for (const char ch : all)
        characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    typeText(all, characters);
    EXPECT_EQ(lastKey(), "key 38 101 " + std::string(size_t(c.lead), 'a') + c.result);
}
INSTANTIATE_TEST_SUITE_P(Bytes, EntryLimit, ::testing::ValuesIn(entryLimitCases),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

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

TEST_F(TerminalDialogs, WelcomeTextsShowUmlautsOnUtf8) {
    start();
    const std::string screen = tmux_->screen();
    EXPECT_NE(screen.find("ist n\xC3\xBCtze zur Lehre"), std::string::npos) << screen;
    EXPECT_NE(screen.find("zur Z\xC3\xBC"
                          "chtigung"),
              std::string::npos)
        << screen;
}

TEST_F(TerminalDialogs, MessageBoxWaitsForItsOkButton) {
    start();
    pressAll({"Enter", "Enter"});
    ASSERT_TRUE(waitUntil([&] { return has("command 36"); }));
    ASSERT_TRUE(waitUntil([&] {
        return tmux_->screen().find("Schl\xC3\xBCssel gepr\xC3\xBC"
                                    "ft / keys checked") != std::string::npos;
    })) << tmux_->screen();
    const std::string screen = tmux_->screen();
    EXPECT_NE(screen.find("[ OK ]"), std::string::npos);
    EXPECT_FALSE(has("box closed"));
    press("Tab"); // not a key that closes it
    EXPECT_FALSE(has("box closed"));
    press("Enter");
    ASSERT_TRUE(waitUntil([&] { return has("box closed"); }));
    EXPECT_EQ(tmux_->screen().find("[ OK ]"), std::string::npos);
}

// A progress line below the options dialog: the item, a bar and the share done; the message box
// that follows the work takes it away.
TEST_F(TerminalDialogs, ProgressLineShowsUntilTheBox) {
    start();
    pressAll({"Enter", "Enter"});
    ASSERT_TRUE(waitUntil([&] { return has("progress"); }));
    const std::string during = tmux_->screen();
    EXPECT_NE(during.find("zefrin_d.dat"), std::string::npos) << during;
    EXPECT_NE(during.find("[###"), std::string::npos) << during;
    EXPECT_NE(during.find("] 75 %"), std::string::npos) << during;
    EXPECT_NE(during.find("busy, please wait"), std::string::npos) << during;
    ASSERT_TRUE(waitUntil([&] { return tmux_->screen().find("[ OK ]") != std::string::npos; }));
    EXPECT_EQ(tmux_->screen().find("75 %"), std::string::npos) << tmux_->screen();
    press("Enter");
}

TEST_F(TerminalDialogs, StopEndsTheProgramAndLeavesTheScreen) {
    start();
    pressAll({"Tab", "Enter"});
    ASSERT_TRUE(waitUntil([&] { return has("ended"); }));
    EXPECT_EQ(tmux_->screen().find("Willkommen!"), std::string::npos) << tmux_->screen();
}

TEST_F(TerminalDialogs, SmallTerminalGetsAClearMessage) {
    start(70, 20);
    ASSERT_TRUE(waitUntil([&] { return count("failed ") == 1; }));
    EXPECT_NE(log().front().find("70x20"), std::string::npos) << log().front();
    EXPECT_NE(log().front().find("80x25"), std::string::npos) << log().front();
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
                                   std::vector<std::string>{"LANG=C.UTF-8", "TERM=xterm"});
    ASSERT_TRUE(waitUntil([&] { return !log().empty(); }));
    const std::string ready = log().front();
    const pid_t pid = std::stoi(ready.substr(ready.rfind(' ') + 1));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return !lines(modes + ".after").empty(); }));
    EXPECT_EQ(lines(modes + ".after"), lines(modes + ".before"));
    EXPECT_EQ(tmux_->screen().find("Willkommen!"), std::string::npos) << tmux_->screen();
}

} // namespace
