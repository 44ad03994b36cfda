// The dialogs with the installer's templates as a person uses them, once for every back end: the
// same tests run with the test module (no screen), Qt, GTK and the terminal, each through its
// driver (dialog_driver.h). Keys and focus (the dialog manager's rules: tab order, groups and
// their auto radio buttons, Enter, Escape, mnemonics, a key that acts only in the dialog it went
// down in), clicks and the close button, modal loops and WM_QUIT, what the window system does
// with the messages, the entry field's limit and host text, a multi-line field that scrolls,
// message boxes shown and answered, by key or by their identity, the wait pointer, and where the
// toolkit tells it, the texts shown, the names for screen readers and the places of controls.
// A test that needs what a back end does not have is skipped there.
#include "dialog_cases.h"
#include "dialog_driver.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <iterator>
#include <string>
#include <vector>

void DialogDriver::press(const KeyPress &key) {
    keyDown(key);
    keyUp(key);
    settle();
}

void DialogDriver::type(const std::string &utf8) {
    for (size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (size_t j = 1; j < length && i + j < utf8.size(); ++j)
            c = c << 6 | (static_cast<unsigned char>(utf8[i + j]) & 0x3F);
        press(KeyPress{Key::character, c});
        i += length;
    }
}

namespace {

struct Message {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};
std::vector<Message> received;

// Records every message; commands are kept from the default processing, as the installer's
// procedures keep them, everything else goes there.
MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    received.push_back({hwnd, msg, mp1, mp2});
    return msg == WM_COMMAND ? 0 : WinDefDlgProc(hwnd, msg, mp1, mp2);
}

std::vector<USHORT> idsOf(ULONG msg) {
    std::vector<USHORT> ids;
    for (const Message &m : received)
        if (m.msg == msg) ids.push_back(SHORT1FROMMP(m.mp1));
    return ids;
}

DialogDriver &driver() {
    return dialogDriver();
}

HWND control(HWND dialog, USHORT id) {
    return WinWindowFromID(dialog, id);
}
MRESULT checkOf(HWND dialog, USHORT id) {
    return WinSendDlgItemMsg(dialog, id, BM_QUERYCHECK, 0, 0);
}
std::string textOf(HWND dialog, USHORT id) {
    char text[1024];
    WinQueryDlgItemText(dialog, id, sizeof text, text);
    return text;
}

std::string rowName(const char *name) {
    std::string out;
    for (const char *c = name; *c; ++c)
        out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return out;
}

HAB hab = NULLHANDLE;

class DialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!hab) hab = driver().start();
    }
    void SetUp() override {
        ASSERT_TRUE(hab) << pmwinFailure();
        received.clear();
    }
    void TearDown() override {
        pmwinAnswerBoxes({});
        for (const HWND hwnd : loaded)
            WinDestroyWindow(hwnd);
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        driver().settle();
    }
    HWND open(ULONG id, PFNWP proc = recordingProc, HMODULE module = NULLHANDLE) {
        const HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, proc, module, id, nullptr);
        if (hwnd) loaded.push_back(hwnd);
        driver().settle();
        return hwnd;
    }
    // The commands that arrived, after handing on what was posted.
    std::vector<USHORT> commands() {
        driver().settle();
        return idsOf(WM_COMMAND);
    }

    const DialogDriver::Abilities can = driver().abilities();
    std::vector<HWND> loaded;
};

#define NEEDS(ability)                                                                             \
    if (!can.ability) GTEST_SKIP() << "the back end has no " #ability

// ---------------------------------------------------------------------------------------------
// What the window system does with a dialog's messages
// ---------------------------------------------------------------------------------------------

class Messages : public DialogTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, SameAnswersOnEveryToolkit) {
    EXPECT_EQ(runMessageCase(
                  GetParam(), [] { driver().settle(); }, [](HWND h) { return driver().drawn(h); }),
              expectedOutcome(GetParam()));
}
INSTANTIATE_TEST_SUITE_P(Options, Messages, ::testing::ValuesIn(messageCases),
                         [](const auto &info) { return rowName(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Keys and focus
// ---------------------------------------------------------------------------------------------

class Keys : public DialogTest {};

// The first tab stop has the focus when a dialog opens; an entry field with its text selected,
// so that typing replaces it.
TEST_F(Keys, FocusStartsOnTheFirstTabStop) {
    const HWND welcome = open(DLG_WELCOME);
    EXPECT_EQ(driver().focus(), control(welcome, DID_WELCOME_OK));
    const HWND options = open(DLG_OPTIONS, [](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
        if (msg == WM_INITDLG) WinSetDlgItemText(h, DID_OPTIONS_PATH, "C:\\ZEFRIN");
        return recordingProc(h, msg, mp1, mp2);
    });
    EXPECT_EQ(driver().focus(), control(options, DID_OPTIONS_PATH));
    if (!can.typing) return;
    EXPECT_EQ(driver().selection(control(options, DID_OPTIONS_PATH)), "C:\\ZEFRIN");
    driver().type("D:\\X");
    EXPECT_EQ(textOf(options, DID_OPTIONS_PATH), "D:\\X");
}

// Tab stops at the WS_TABSTOP controls in template order, round; Shift+Tab goes back. The radio
// buttons have none: the arrow keys reach them.
TEST_F(Keys, TabFollowsTheTemplate) {
    const HWND welcome = open(DLG_WELCOME);
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(welcome, DID_WELCOME_STOP));
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(welcome, DID_WELCOME_OK));
    WinDestroyWindow(welcome);
    loaded.clear();

    const HWND options = open(DLG_OPTIONS);
    EXPECT_EQ(driver().focus(), control(options, DID_OPTIONS_PATH));
    for (const USHORT id : optionsTabOrder) {
        driver().press(Key::tab);
        EXPECT_EQ(driver().focus(), control(options, id)) << id;
    }
    driver().press(Key::backTab);
    EXPECT_EQ(driver().focus(), control(options, DID_OPTIONS_STOP));
    driver().press(Key::backTab);
    EXPECT_EQ(driver().focus(), control(options, DID_OPTIONS_INSTALL));
    EXPECT_TRUE(commands().empty());
}

// Into a group of radio buttons Tab goes to the checked one.
TEST_F(Keys, TabIntoAGroupGoesToItsCheckedRadioButton) {
    static const DLGTITEM items[] = {
        {WC_BUTTON, 1, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4, 40, 50, 15, "~A"},
        {WC_BUTTON, 2, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4, 30, 80, 8, "B"},
        {WC_BUTTON, 3, BS_AUTORADIOBUTTON | WS_VISIBLE, 4, 20, 80, 8, "C"},
        {WC_BUTTON, 4, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4, 4, 50, 15, "~D"},
    };
    static const DLGTEMPLATE group = {901, "Group", WS_VISIBLE, FCF_TITLEBAR, 0,
                                      0,   120,     60,         items,        std::size(items)};
    static const DLGTEMPLATE *const dialogs[] = {&group};
    static const DLGRESOURCES resources = {dialogs, 1};
    const HWND d = open(901, recordingProc, pmwinResourceModule(&resources));
    WinSendDlgItemMsg(d, 3, BM_SETCHECK, MPFROMSHORT(1), 0);
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(d, 3));
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(d, 4));
    driver().press(Key::backTab);
    EXPECT_EQ(driver().focus(), control(d, 3));
}

// Auto radio buttons check themselves and clear the others of the group; the arrow keys move
// inside the group (radio buttons and check box), round, clicking an auto radio button they
// reach and passing over the check box.
TEST_F(Keys, ArrowKeysWalkTheGroup) {
    const HWND hwnd = open(DLG_OPTIONS);
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_GERMAN), MRESULT(0)); // none checked at first
    WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, MPFROMSHORT(1), 0);
    driver().press(Key::tab);
    ASSERT_EQ(driver().focus(), control(hwnd, DID_OPTIONS_STARTUP));
    driver().press(Key::down); // round to the first
    EXPECT_EQ(driver().focus(), control(hwnd, DID_OPTIONS_GERMAN));
    driver().press(Key::right);
    EXPECT_EQ(driver().focus(), control(hwnd, DID_OPTIONS_ENGLISH));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_ENGLISH), MRESULT(1));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_GERMAN), MRESULT(0));
    driver().press(Key::left);
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_GERMAN), MRESULT(1));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_ENGLISH), MRESULT(0));
    driver().press(Key::up); // round to the check box
    EXPECT_EQ(driver().focus(), control(hwnd, DID_OPTIONS_STARTUP));
    EXPECT_EQ(idsOf(WM_CONTROL),
              (std::vector<USHORT>{DID_OPTIONS_GERMAN, DID_OPTIONS_ENGLISH, DID_OPTIONS_GERMAN}));
    EXPECT_EQ(SHORT2FROMMP(received.back().mp1), BN_CLICKED);
    // The check box was passed over by the arrow keys, not clicked.
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_STARTUP), MRESULT(0));
    // A radio button can be cleared again, leaving none checked.
    EXPECT_EQ(WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, MPFROMSHORT(0), 0),
              MRESULT(1));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_GERMAN), MRESULT(0));
}

// A click of the mouse on an auto radio button checks it and clears the others of its group.
TEST_F(Keys, ClickedRadioButtonClearsItsGroup) {
    NEEDS(mouse);
    const HWND hwnd = open(DLG_OPTIONS);
    WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, MPFROMSHORT(1), 0);
    driver().click(control(hwnd, DID_OPTIONS_ENGLISH));
    driver().settle();
    EXPECT_EQ(idsOf(WM_CONTROL), std::vector<USHORT>{DID_OPTIONS_ENGLISH});
    EXPECT_EQ(SHORT2FROMMP(received.back().mp1), BN_CLICKED);
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_ENGLISH), MRESULT(1));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_GERMAN), MRESULT(0));
    // A second click leaves it checked.
    driver().click(control(hwnd, DID_OPTIONS_ENGLISH));
    driver().settle();
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_ENGLISH), MRESULT(1));
}

// BS_CHECKBOX tells its owner of clicks and Space but leaves the tick to BM_SETCHECK.
TEST_F(Keys, CheckBoxLeavesTheTickToItsOwner) {
    const HWND hwnd = open(DLG_OPTIONS);
    EXPECT_EQ(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, MPFROMSHORT(1), 0),
              MRESULT(0));
    driver().press(Key::tab);
    ASSERT_EQ(driver().focus(), control(hwnd, DID_OPTIONS_STARTUP));
    driver().press(Key::space);
    size_t clicks = 1;
    if (can.mouse) {
        driver().click(control(hwnd, DID_OPTIONS_STARTUP));
        driver().settle();
        ++clicks;
    }
    EXPECT_EQ(idsOf(WM_CONTROL), std::vector<USHORT>(clicks, DID_OPTIONS_STARTUP));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_STARTUP), MRESULT(1));
    EXPECT_EQ(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, MPFROMSHORT(0), 0),
              MRESULT(1));
    EXPECT_EQ(checkOf(hwnd, DID_OPTIONS_STARTUP), MRESULT(0));
    EXPECT_TRUE(commands().empty());
}

// '~' marks the mnemonic: the letter alone acts while the focus is on a button, and with Alt
// anywhere; an entry field takes letters as text.
class Mnemonics : public DialogTest, public ::testing::WithParamInterface<MnemonicCase> {};

TEST_P(Mnemonics, LetterOrAltLetterPressesItsButton) {
    const MnemonicCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    driver().press(KeyPress{Key::character, char32_t(std::tolower(c.key)), c.alt});
    const std::vector<USHORT> expected =
        c.command ? std::vector<USHORT>{c.command} : std::vector<USHORT>{};
    EXPECT_EQ(commands(), expected);
    if (c.dialog == DLG_OPTIONS && !c.alt && can.typing) {
        EXPECT_EQ(textOf(hwnd, DID_OPTIONS_PATH), "i");
    }
}
INSTANTIATE_TEST_SUITE_P(Templates, Mnemonics, ::testing::ValuesIn(mnemonicCases),
                         [](const auto &info) { return rowName(info.param.name); });

// Enter presses the push button that has the focus, and the default button elsewhere.
class Enter : public DialogTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(Enter, PressesTheFocusedButtonElseTheDefault) {
    const EnterCase &c = GetParam();
    open(c.dialog);
    for (int i = 0; i < c.tabs; ++i)
        driver().press(Key::tab);
    driver().press(Key::enter);
    EXPECT_EQ(commands(), std::vector<USHORT>{c.command});
}
INSTANTIATE_TEST_SUITE_P(Templates, Enter, ::testing::ValuesIn(enterCases),
                         [](const auto &info) { return rowName(info.param.name); });

// Escape posts WM_COMMAND with DID_CANCEL and the close button WM_CLOSE; only the procedure
// decides what comes of them.
TEST_F(Keys, EscapeAndTheCloseButtonAskTheProcedure) {
    const HWND hwnd = open(DLG_WELCOME);
    driver().press(Key::escape);
    EXPECT_EQ(commands(), std::vector<USHORT>{DID_CANCEL});
    EXPECT_TRUE(driver().drawn(hwnd)); // the procedure kept it
    NEEDS(mouse);
    driver().closeButton(hwnd);
    driver().settle();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().msg, WM_CLOSE);
    EXPECT_FALSE(driver().drawn(hwnd)); // the default processing dismissed it
}

// ---------------------------------------------------------------------------------------------
// A key acts only in the dialog it went down in
// ---------------------------------------------------------------------------------------------

// The welcome dialog's procedure for these tests: "~Ok" runs the options dialog modally, with
// `inOptions` as its first step once its loop waits.
std::function<void(HWND)> inOptions;
HWND optionsShown = NULLHANDLE;

MRESULT welcomeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_WELCOME_OK) {
        received.push_back({hwnd, msg, mp1, mp2});
        pmwinWhenIdle([] {
            optionsShown = pmwinInputDialog();
            driver().settle();
            if (inOptions) inOptions(optionsShown);
            WinPostMsg(optionsShown, WM_CLOSE, 0, 0);
        });
        WinDlgBox(HWND_DESKTOP, hwnd, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
        return 0;
    }
    return recordingProc(hwnd, msg, mp1, mp2);
}

class OneKey : public DialogTest {
  protected:
    void TearDown() override {
        inOptions = nullptr;
        optionsShown = NULLHANDLE;
        DialogTest::TearDown();
    }
};

// One Enter on the welcome dialog, its press and its release delivered together: the options
// dialog opens, and nothing of the key reaches its default button.
TEST_F(OneKey, EnterOpensTheOptionsDialogAndNothingElse) {
    open(DLG_WELCOME, welcomeProc);
    bool drawn = false;
    inOptions = [&](HWND options) {
        driver().settle();
        drawn = driver().drawn(options);
    };
    driver().press(Key::enter);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(idsOf(WM_COMMAND), std::vector<USHORT>{DID_WELCOME_OK});
}

// Enter held on the welcome dialog until it repeats: the repeats and the release come to the
// options dialog, which takes none of them; a new press there acts.
TEST_F(OneKey, HeldEnterActsOnlyWhereItWentDown) {
    NEEDS(releases);
    open(DLG_WELCOME, welcomeProc);
    std::vector<USHORT> whileHeld, afterNewPress;
    inOptions = [&](HWND) {
        for (int i = 0; i < 3; ++i)
            driver().keyDown(KeyPress{Key::enter}, true);
        driver().keyUp(KeyPress{Key::enter});
        driver().settle();
        whileHeld = idsOf(WM_COMMAND);
        driver().press(Key::enter);
        afterNewPress = idsOf(WM_COMMAND);
    };
    driver().keyDown(KeyPress{Key::enter});
    driver().settle();
    EXPECT_EQ(whileHeld, std::vector<USHORT>{DID_WELCOME_OK});
    EXPECT_EQ(afterNewPress, (std::vector<USHORT>{DID_WELCOME_OK, DID_OPTIONS_INSTALL}));
}

// A release whose press went elsewhere does nothing: Space let go over the check box neither
// clicks it nor reaches its owner.
TEST_F(OneKey, ReleaseWithoutItsPressDoesNothing) {
    NEEDS(releases);
    const HWND hwnd = open(DLG_OPTIONS);
    driver().press(Key::tab);
    ASSERT_EQ(driver().focus(), control(hwnd, DID_OPTIONS_STARTUP));
    driver().keyUp(KeyPress{Key::space});
    driver().settle();
    EXPECT_TRUE(idsOf(WM_CONTROL).empty());
    driver().press(Key::space);
    EXPECT_EQ(idsOf(WM_CONTROL), std::vector<USHORT>{DID_OPTIONS_STARTUP});
}

// ---------------------------------------------------------------------------------------------
// Modal loops
// ---------------------------------------------------------------------------------------------

class Modal : public DialogTest {};

// The default processing of WM_CLOSE ends a modal dialog, whose owner takes no input meanwhile.
TEST_F(Modal, DefaultCloseEndsIt) {
    const HWND owner = open(DLG_WELCOME);
    bool modal = false, takesInput = false;
    pmwinWhenIdle([&] {
        const HWND shown = pmwinInputDialog();
        driver().settle();
        takesInput = shown != owner && WinWindowFromID(shown, DID_OPTIONS_PATH) != NULLHANDLE;
        modal = driver().modal(shown);
        if (can.mouse)
            driver().closeButton(shown);
        else
            WinPostMsg(shown, WM_CLOSE, 0, 0);
    });
    const ULONG result =
        WinDlgBox(HWND_DESKTOP, owner, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
    EXPECT_EQ(result, ULONG(DID_CANCEL));
    EXPECT_TRUE(takesInput);
    EXPECT_TRUE(modal);
    EXPECT_EQ(idsOf(WM_INITDLG).size(), size_t(2));
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().msg, WM_DESTROY);
    EXPECT_EQ(pmwinInputDialog(), owner);
}

// WM_QUIT in a modal dialog's loop ends that dialog, then stays for the caller's loop.
TEST_F(Modal, QuitEndsTheDialogThenTheLoop) {
    pmwinWhenIdle([] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
    const ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
    EXPECT_EQ(result, ULONG(DID_ERROR));
    EXPECT_EQ(pmwinInputDialog(), NULLHANDLE);
    QMSG qmsg;
    EXPECT_EQ(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0), BOOL(FALSE));
    EXPECT_EQ(qmsg.msg, WM_QUIT);
}

// ---------------------------------------------------------------------------------------------
// Entry fields
// ---------------------------------------------------------------------------------------------

// The typing limit in bytes (dialog_cases.h), typed and, where the toolkit pastes, pasted.
struct EntryLimitRun {
    EntryLimitCase c;
    bool paste;
};
std::vector<EntryLimitRun> entryLimitRuns() {
    std::vector<EntryLimitRun> runs;
    for (const EntryLimitCase &c : entryLimitCases)
        for (const bool paste : {false, true})
            runs.push_back({c, paste});
    return runs;
}
void PrintTo(const EntryLimitRun &r, std::ostream *out) {
    *out << r.c.name << (r.paste ? ", pasted" : ", typed");
}

class EntryLimit : public DialogTest, public ::testing::WithParamInterface<EntryLimitRun> {};

TEST_P(EntryLimit, BytesAndNoCharacterCut) {
    NEEDS(typing);
    const EntryLimitCase &c = GetParam().c;
    if (GetParam().paste) NEEDS(paste);
    const HWND hwnd = open(DLG_OPTIONS);
    if (c.limit) {
        EXPECT_EQ(
            WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(c.limit), 0),
            MRESULT(TRUE));
    }
    if (c.preset) {
        ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, c.preset));
        driver().press(Key::end);
    }
    const std::string all = std::string(size_t(c.lead), 'a') + c.typed;
    if (GetParam().paste)
        driver().paste(all);
    else
        driver().type(all);
    const std::string expected =
        std::string(size_t(c.lead), 'a') + (GetParam().paste ? c.pasted : c.result);
    EXPECT_EQ(textOf(hwnd, DID_OPTIONS_PATH), expected);
}
INSTANTIATE_TEST_SUITE_P(Bytes, EntryLimit, ::testing::ValuesIn(entryLimitRuns()),
                         [](const auto &info) {
                             return rowName(info.param.c.name) +
                                    (info.param.paste ? "_pasted" : "_typed");
                         });

class Entry : public DialogTest {};

// A longer text set by the program stays whole; typing can shorten it but not lengthen it.
TEST_F(Entry, LongerTextOfTheProgramStays) {
    NEEDS(typing);
    const HWND hwnd = open(DLG_OPTIONS);
    WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(32), 0);
    const std::string longer(40, 'b');
    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, longer.c_str()));
    EXPECT_EQ(textOf(hwnd, DID_OPTIONS_PATH), longer);
    driver().press(Key::end);
    driver().type("c");
    EXPECT_EQ(textOf(hwnd, DID_OPTIONS_PATH), longer);
    driver().press(backspaceKey);
    driver().type("cc");
    EXPECT_EQ(textOf(hwnd, DID_OPTIONS_PATH), std::string(39, 'b'));
}

// An entry field holds a host name: typed or set, it comes back as the same UTF-8, so that no
// character the user types turns into another (or into a wildcard). Bytes that are not UTF-8 (a
// profile of an earlier version) are read as code page 850. Other texts are code page 850.
struct HostTextCase {
    const char *name;
    bool typed;
    const char *given;
    const char *queried;
};
constexpr HostTextCase hostTextCases[] = {
    {"umlaut set", false,
     "C:\\Meine \xC3\x9C"
     "bung",
     "C:\\Meine \xC3\x9C"
     "bung"},
    {"euro typed", true, "C:\\Zefrin\xE2\x82\xAC", "C:\\Zefrin\xE2\x82\xAC"},
    {"host path typed", true, "/home/u/M\xC3\xBCll", "/home/u/M\xC3\xBCll"},
    {"CJK typed", true, "/home/u/\xE5\xAE\x89\xE8\xA3\x85", "/home/u/\xE5\xAE\x89\xE8\xA3\x85"},
    {"code page 850 set", false,
     "C:\\\x9A"
     "BER",
     "C:\\\xC3\x9C"
     "BER"},
};
void PrintTo(const HostTextCase &c, std::ostream *out) {
    *out << c.name;
}

class HostText : public DialogTest, public ::testing::WithParamInterface<HostTextCase> {};

TEST_P(HostText, ComesBackAsGiven) {
    const HostTextCase &c = GetParam();
    if (c.typed) NEEDS(typing);
    const HWND hwnd = open(DLG_OPTIONS);
    if (c.typed)
        driver().type(c.given);
    else
        ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, c.given));
    EXPECT_EQ(textOf(hwnd, DID_OPTIONS_PATH), c.queried);
}
INSTANTIATE_TEST_SUITE_P(Entry, HostText, ::testing::ValuesIn(hostTextCases),
                         [](const auto &info) { return rowName(info.param.name); });

// A text cut to the caller's buffer ends before a character that does not fit whole; a label's
// text is code page 850 both ways.
TEST_F(Entry, CutBetweenCharactersAndLabelsInTheirCodePage) {
    const HWND hwnd = open(DLG_OPTIONS);
    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, "C:\\\xC3\x9C"));
    char text[5];
    EXPECT_EQ(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text), ULONG(3));
    EXPECT_EQ(std::string(text), "C:\\");
    EXPECT_EQ(WinQueryDlgItemText(hwnd, 999, sizeof text, text), ULONG(0));
    EXPECT_EQ(text[0], '\0');
    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_FILES, "Pfad unzul\x84ssig"));
    EXPECT_EQ(textOf(hwnd, DID_OPTIONS_FILES), "Pfad unzul\x84ssig");
    if (can.shownTexts) {
        EXPECT_TRUE(driver().showsText(hwnd, "Pfad unzul\xC3\xA4ssig"));
    }
}

// ---------------------------------------------------------------------------------------------
// A multi-line field
// ---------------------------------------------------------------------------------------------

class MultiLine : public DialogTest {
  protected:
    HWND openText() {
        const HWND hwnd = open(DLG_TEXT, recordingProc, pmwinResourceModule(&textResources));
        for (int i = 1; i <= 60; ++i)
            text += (i > 1 ? "\n" : "") + std::string("Zeile / line ") + std::to_string(i);
        text += " \xC3\xBC";
        WinSetDlgItemText(hwnd, DID_TEXT, text.c_str());
        driver().settle();
        return hwnd;
    }
    std::string text;
};

// The keys scroll the text: the arrow keys a line, Page Up and Page Down a page, Home and End to
// its ends; Tab leaves it and Enter presses the default button from it.
TEST_F(MultiLine, KeysScrollTheText) {
    const HWND hwnd = openText();
    const HWND field = control(hwnd, DID_TEXT);
    ASSERT_EQ(driver().focus(), field); // the first tab stop
    EXPECT_EQ(driver().topLine(field), 0);
    driver().press(Key::down);
    driver().press(Key::down);
    EXPECT_EQ(driver().topLine(field), 2);
    driver().press(Key::up);
    EXPECT_EQ(driver().topLine(field), 1);
    driver().press(Key::pageDown);
    const long page = driver().topLine(field) - 1;
    EXPECT_GE(page, 5);
    driver().press(Key::end);
    const long last = driver().topLine(field);
    EXPECT_GT(last, page + 1);
    EXPECT_LT(last, 60); // the last page shows the text's end
    driver().press(Key::down);
    EXPECT_EQ(driver().topLine(field), last);
    driver().press(Key::pageUp);
    // A page back as far as one forward (a toolkit that scrolls in pixels may end a line off).
    EXPECT_NEAR(driver().topLine(field), last - page, 1);
    driver().press(Key::home);
    EXPECT_EQ(driver().topLine(field), 0);
    driver().press(Key::up);
    EXPECT_EQ(driver().topLine(field), 0);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(textOf(hwnd, DID_TEXT), text);
    driver().press(Key::enter);
    EXPECT_EQ(commands(), std::vector<USHORT>{DID_TEXT_OK});
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(hwnd, DID_TEXT_OK));
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), field);
}

// A screen reader hears it as a text, named by its label.
TEST_F(MultiLine, NamedAsATextByItsLabel) {
    NEEDS(accessible);
    const HWND hwnd = openText();
    const HeardControl heard = driver().heard(control(hwnd, DID_TEXT));
    EXPECT_EQ(heard.role, "text");
    EXPECT_EQ(heard.name, textAccessible.label);
}

// The licence page: no key pressed while reading accepts. The focus starts in the text, where
// Enter presses nothing (neither button is the default) and letters are no mnemonics (neither
// button has one); Tab goes on to Accept, then Decline, then back; Escape is the cancel command,
// which the page's procedure takes for Decline.
TEST_F(MultiLine, TheLicencePageAcceptsOnlyByItsButton) {
    const HWND hwnd = open(DLG_LICENSE);
    std::string license;
    for (int i = 1; i <= 40; ++i)
        license += "Lizenz, Zeile " + std::to_string(i) + " / licence, line " + std::to_string(i) +
                   " \xC3\xBC\n";
    WinSetDlgItemText(hwnd, DID_LICENSE_TEXT, license.c_str());
    driver().settle();
    const HWND field = control(hwnd, DID_LICENSE_TEXT);
    ASSERT_EQ(driver().focus(), field);
    driver().press(Key::enter);
    driver().press(KeyPress{Key::character, U'a'});
    driver().press(KeyPress{Key::character, U'A', true});
    driver().press(KeyPress{Key::character, U'l', true});
    EXPECT_TRUE(commands().empty());
    driver().press(Key::pageDown);
    EXPECT_GT(driver().topLine(field), 0);
    std::string shown(4096, '\0');
    shown.resize(WinQueryDlgItemText(hwnd, DID_LICENSE_TEXT, LONG(shown.size()), shown.data()));
    EXPECT_EQ(shown, license);
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(hwnd, DID_LICENSE_ACCEPT));
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), control(hwnd, DID_LICENSE_DECLINE));
    driver().press(Key::enter);
    driver().press(Key::tab);
    EXPECT_EQ(driver().focus(), field);
    driver().press(Key::backTab);
    driver().press(Key::backTab);
    driver().press(Key::space);
    driver().press(Key::escape);
    EXPECT_EQ(commands(),
              (std::vector<USHORT>{DID_LICENSE_DECLINE, DID_LICENSE_ACCEPT, DID_CANCEL}));
}

// ---------------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------------

class Box : public DialogTest, public ::testing::WithParamInterface<MessageBoxCase> {};

// Caption and text from code page 850, one OK button, modal, above the given owner; it returns
// when the user confirms it.
TEST_P(Box, ShownInItsCodePageAndConfirmed) {
    const MessageBoxCase &c = GetParam();
    const HWND owner = open(DLG_WELCOME);
    driver().answerNextBox(KeyPress{Key::enter});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, c.text, c.caption, 1, MB_OK), MBID_OK);
    const ShownBox seen = driver().lastBox();
    ASSERT_TRUE(seen.seen);
    EXPECT_NE(seen.text.find(c.shown), std::string::npos) << seen.text;
    if (!seen.caption.empty()) {
        EXPECT_EQ(seen.caption, c.caption);
    }
    EXPECT_EQ(seen.buttons, 1);
    if (can.boxOwner) {
        EXPECT_EQ(seen.above, owner);
    }
}
INSTANTIATE_TEST_SUITE_P(Texts, Box, ::testing::ValuesIn(messageBoxCases),
                         [](const auto &info) { return rowName(info.param.name); });

class Boxes : public DialogTest {};

// A question has "Yes" and "No": Enter answers its default, Yes; Escape answers No.
TEST_F(Boxes, QuestionAnsweredByKey) {
    const HWND owner = open(DLG_WELCOME);
    driver().answerNextBox(KeyPress{Key::enter});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Entfernen? / Remove?", "Info", 1, MB_YESNO),
              MBID_YES);
    EXPECT_EQ(driver().lastBox().buttons, 2);
    driver().answerNextBox(KeyPress{Key::escape});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Entfernen? / Remove?", "Info", 1, MB_YESNO),
              MBID_NO);
}

// A box owned by the welcome dialog while the modal options dialog shows goes above the options
// dialog.
TEST_F(Boxes, AboveTheModalDialog) {
    const HWND owner = open(DLG_WELCOME);
    HWND options = NULLHANDLE, asked = NULLHANDLE;
    ShownBox seen;
    pmwinWhenIdle([&] {
        options = pmwinInputDialog();
        driver().settle();
        pmwinAnswerBoxes([&](const PmBoxAsked &box) {
            asked = box.above;
            return 0UL; // shown all the same
        });
        driver().answerNextBox(KeyPress{Key::enter});
        WinMessageBox(HWND_DESKTOP, owner, "Fehler / error", "Info", 1, MB_OK);
        seen = driver().lastBox();
        WinPostMsg(options, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr),
              ULONG(DID_CANCEL));
    ASSERT_NE(options, owner);
    EXPECT_EQ(asked, options);
    EXPECT_TRUE(seen.seen);
    if (can.boxOwner) {
        EXPECT_EQ(seen.above, options);
    }
}

// A box is answered by its identity: a test answers the boxes it knows, and the others show.
TEST_F(Boxes, AnsweredByTheirIdentity) {
    const HWND owner = open(DLG_WELCOME);
    std::vector<ULONG> asked;
    pmwinAnswerBoxes([&](const PmBoxAsked &box) {
        asked.push_back(box.id);
        EXPECT_EQ(box.above, owner);
        return box.id == 7 ? MBID_YES : box.id == 8 ? MBID_OK : 0;
    });
    // For the first box that shows.
    driver().answerNextBox(KeyPress{Key::escape});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Entfernen? / Remove?", "Info", 7, MB_YESNO),
              MBID_YES);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Fertig / done", "Info", 8, MB_OK), MBID_OK);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Noch eine? / Another?", "Info", 9, MB_YESNO),
              MBID_NO);
    const ShownBox shown = driver().lastBox();
    ASSERT_TRUE(shown.seen);
    EXPECT_NE(shown.text.find("Noch eine? / Another?"), std::string::npos) << shown.text;
    EXPECT_EQ(asked, (std::vector<ULONG>{7, 8, 9}));
}

// The buttons are labelled in both of the program's languages, as its texts are, whatever the
// toolkit or the locale would call them.
TEST_F(Boxes, ButtonsInBothLanguagesWhateverTheLocale) {
    const HWND owner = open(DLG_WELCOME);
    const std::string before = std::setlocale(LC_MESSAGES, nullptr);
    for (const char *locale : {"C", "C.UTF-8", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_MESSAGES, locale)) continue; // not on this system
        driver().answerNextBox(KeyPress{Key::escape});
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Entfernen? / Remove?", "Info", 1, MB_YESNO),
                  MBID_NO);
        EXPECT_EQ(driver().lastBox().labels, (std::vector<std::string>{"Ja / Yes", "Nein / No"}))
            << locale;
        driver().answerNextBox(KeyPress{Key::enter});
        EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Fertig / done", "Info", 1, MB_OK), MBID_OK);
        EXPECT_EQ(driver().lastBox().labels, std::vector<std::string>{"OK"}) << locale;
    }
    std::setlocale(LC_MESSAGES, before.c_str());
}

// Host text (a path as the host names it) keeps the characters that code page 850 lacks, also
// in the caption.
TEST_F(Boxes, HostTextShownAsItIs) {
    const HWND owner = open(DLG_WELCOME);
    const std::string path = "/home/m\xC3\xBCller/Zefrin\xE2\x82\xAC/\xE5\xAE\x89";
    const std::string text = "Ordner " + path + " entfernen? / Remove the folder " + path + "?";
    driver().answerNextBox(KeyPress{Key::enter});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, text.c_str(),
                            "Gr\xC3\xBC\xC3\x9F"
                            "er",
                            1, MB_YESNO | MB_HOSTTEXT),
              MBID_YES);
    const ShownBox seen = driver().lastBox();
    ASSERT_TRUE(seen.seen);
    // (The terminal shows the text in lines of the box's width.)
    EXPECT_NE(seen.text.find(path + " entfernen?"), std::string::npos) << seen.text;
    if (!seen.caption.empty()) {
        EXPECT_EQ(seen.caption, "Gr\xC3\xBC\xC3\x9F"
                                "er");
    }
    EXPECT_EQ(seen.buttons, 2);
}

// A back end in the user's terminal has it only while one of its dialogs or boxes shows: in
// between, a program that is started finds the terminal as the user left it.
TEST_F(Boxes, TerminalGivenBackWhileNothingShows) {
    NEEDS(terminal);
    const HWND hwnd = open(DLG_WELCOME);
    EXPECT_FALSE(driver().terminalGivenBack());
    WinDestroyWindow(hwnd);
    loaded.clear();
    driver().settle();
    EXPECT_TRUE(driver().terminalGivenBack());
    driver().answerNextBox(KeyPress{Key::enter});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Fehler / error", "Info", 1, MB_OK), MBID_OK);
    EXPECT_TRUE(driver().lastBox().seen);
    EXPECT_TRUE(driver().terminalGivenBack());
    open(DLG_WELCOME);
    EXPECT_FALSE(driver().terminalGivenBack());
}

// ---------------------------------------------------------------------------------------------
// The pointer
// ---------------------------------------------------------------------------------------------

// The wait pointer shows over every dialog, also one made meanwhile, until the remembered one is
// set again.
TEST_F(Boxes, WaitPointerUntilTheNormalOneIsBack) {
    const HWND hwnd = open(DLG_WELCOME);
    const HPOINTER normal = WinQueryPointer(HWND_DESKTOP);
    const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    ASSERT_TRUE(wait && wait != normal);
    EXPECT_EQ(driver().pointer(hwnd), SPTR_ARROW);
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
    EXPECT_EQ(driver().pointer(hwnd), SPTR_WAIT);
    const HWND later = open(DLG_OPTIONS);
    EXPECT_EQ(driver().pointer(later), SPTR_WAIT);
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, normal));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), normal);
    EXPECT_EQ(driver().pointer(hwnd), SPTR_ARROW);
}

// ---------------------------------------------------------------------------------------------
// What the toolkit shows
// ---------------------------------------------------------------------------------------------

class Shown : public DialogTest {};

// The welcome texts: eight centred lines per language, the German ones with their letters (the
// template is code page 437), the buttons' texts without the mnemonic mark.
TEST_F(Shown, WelcomeTexts) {
    NEEDS(shownTexts);
    const HWND hwnd = open(DLG_WELCOME);
    for (const char *line :
         {"Willkommen!", "Welcome!", "(2. Timotheus 3,16)", "righteousness\" (2 Timothy 3:16)",
          "\"Denn alle Schrift, von Gott eingegeben, ist n\xC3\xBCtze zur Lehre,",
          "zur Strafe, zur Besserung, zur Z\xC3\xBC"
          "chtigung in der Gerechtigkeit\"",
          "\"All scripture is given by inspiration of God, and is profitable"})
        EXPECT_TRUE(driver().showsText(hwnd, line)) << line;
    EXPECT_TRUE(driver().showsText(hwnd, "Ok"));
    EXPECT_TRUE(driver().showsText(hwnd, "Stop"));
}

// The progress of work under the wait pointer: the item at work (control bytes shown as '?') and
// the share done; a message box takes it away.
TEST_F(Shown, ProgressUntilABoxComes) {
    NEEDS(progress);
    const HWND owner = open(DLG_OPTIONS);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    ASSERT_TRUE(pmwinProgress(owner, "Install - Zefrin/2", "zefrin_d\x01.dat", 3, 4));
    driver().settle();
    const ProgressSeen during = driver().progress();
    EXPECT_TRUE(during.shown);
    EXPECT_NE(during.item.find("zefrin_d?.dat"), std::string::npos) << during.item;
    EXPECT_EQ(during.percent, 75);
    driver().answerNextBox(KeyPress{Key::enter});
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner,
                            "Schl\x81ssel gepr\x81"
                            "ft / keys checked",
                            "Info", 1, MB_OK),
              MBID_OK);
    EXPECT_NE(driver().lastBox().text.find("Schl\xC3\xBCssel gepr\xC3\xBC"
                                           "ft / keys checked"),
              std::string::npos);
    driver().settle();
    EXPECT_FALSE(driver().progress().shown);
}

// What a screen reader hears of each control (dialog_cases.h).
class Heard : public DialogTest, public ::testing::WithParamInterface<AccessibleCase> {};

TEST_P(Heard, RoleLabelAndGroup) {
    NEEDS(accessible);
    const AccessibleCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    const HeardControl heard = driver().heard(control(hwnd, c.id));
    const char *roles[] = {"push button", "text", "check box", "radio button"};
    EXPECT_EQ(heard.role, roles[c.role]);
    EXPECT_EQ(heard.name, c.label);
    if (c.role == AccessibleCase::radio) {
        EXPECT_EQ(heard.description, c.group);
        if (can.radioGroups) {
            EXPECT_EQ(heard.members, (std::vector<std::string>{"Deutsch", "English"}));
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Templates, Heard, ::testing::ValuesIn(accessibleCases),
                         [](const auto &info) { return rowName(info.param.name); });

// Every control where the template puts it, in dialog units measured in the toolkit's pixels.
class Layout : public DialogTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, ControlWhereTheTemplatePutsIt) {
    NEEDS(pixels);
    const LayoutCase &c = GetParam();
    const UnitsRect got = driver().rectInUnits(open(c.dialog), c.order);
    const double x0 = c.x, y0 = c.y, x1 = c.x + c.cx, y1 = c.y + c.cy;
    switch (c.kind) {
    case LayoutCase::exact:
        EXPECT_NEAR(got.left, x0, 0.6);
        EXPECT_NEAR(got.right, x1, 0.6);
        EXPECT_NEAR(got.bottom, y0, 0.6);
        EXPECT_NEAR(got.top, y1, 0.6);
        break;
    case LayoutCase::margin:
        // The border lies around the text area, which is the template's rectangle.
        EXPECT_TRUE(got.left < x0 && got.right > x1 && got.bottom < y0 && got.top > y1);
        EXPECT_NEAR((got.left + got.right) / 2, (x0 + x1) / 2, 0.6);
        EXPECT_NEAR((got.bottom + got.top) / 2, (y0 + y1) / 2, 0.6);
        break;
    case LayoutCase::icon:
        if (c.cx == 0) {
            // An icon in its own size, its lower left corner at the control's place.
            EXPECT_NEAR(got.left, x0, 0.6);
            EXPECT_NEAR(got.bottom, y0, 0.6);
        } else {
            EXPECT_TRUE(got.left >= x0 - 0.6 && got.right <= x1 + 0.6 && got.bottom >= y0 - 0.6 &&
                        got.top <= y1 + 0.6);
        }
        break;
    }
}
INSTANTIATE_TEST_SUITE_P(Templates, Layout, ::testing::ValuesIn(layoutCases),
                         [](const auto &info) { return rowName(info.param.name); });

// The frames: title, size in dialog units, an icon of their own, an entry in the task list, a
// dialog border that keeps the size, a close button.
class Frames : public DialogTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, TitleSizeIconAndTaskList) {
    NEEDS(pixels);
    const FrameCase &c = GetParam();
    const FrameSeen f = driver().frame(open(c.dialog));
    EXPECT_EQ(f.title, c.title);
    EXPECT_NEAR(f.cx, c.cx, 0.6);
    EXPECT_NEAR(f.cy, c.cy, 0.6);
    EXPECT_EQ(f.icon, c.icon);
    EXPECT_EQ(f.taskList, c.taskList);
    EXPECT_TRUE(f.fixedSize);
    EXPECT_TRUE(f.closeButton);
}
INSTANTIATE_TEST_SUITE_P(Templates, Frames, ::testing::ValuesIn(frameCases),
                         [](const auto &info) { return rowName(info.param.name); });

} // namespace
