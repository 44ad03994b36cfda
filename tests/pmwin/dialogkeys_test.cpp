// The dialog manager's rules (pmdialog.h) on a template of the test's own, where controls are
// hidden or disabled, a group has one member, a static text leads with its mnemonic and the
// default button cannot take the focus (what the installer's templates, in the dialog suite,
// never show); and the key gate on sequences of presses and releases as toolkits deliver them.
#include "pmdialog.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace pmdialog;

constexpr ULONG shown = WS_VISIBLE;
// 0 a button, 1 a static text that leads to the entry field (2) with its mnemonic, 3 and 4 a
// group of auto radio buttons of which 4 is disabled, 5 a hidden tab stop, 6 a disabled default
// button, 7 a push button alone in its group.
constexpr DLGTITEM items[] = {
    {WC_BUTTON, 10, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | shown, 0, 0, 10, 10, "~A"},
    {WC_STATIC, DID_NONE, SS_TEXT | DT_MNEMONIC | WS_GROUP | shown, 0, 0, 10, 10, "~Name:"},
    {WC_ENTRYFIELD, 12, WS_TABSTOP | shown, 0, 0, 10, 10, ""},
    {WC_BUTTON, 13, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP | shown, 0, 0, 10, 10, "~X"},
    {WC_BUTTON, 14, BS_AUTORADIOBUTTON | WS_DISABLED | shown, 0, 0, 10, 10, "~Y"},
    {WC_BUTTON, 15, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 0, 10, 10, "~H"},
    {WC_BUTTON, 16, BS_PUSHBUTTON | BS_DEFAULT | WS_DISABLED | WS_GROUP | shown, 0, 0, 10, 10,
     "~D"},
    {WC_BUTTON, 17, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP | shown, 0, 0, 10, 10, "~Z"},
};
constexpr DLGTEMPLATE dialog = {1, "", shown, 0, 0, 0, 100, 100, items, std::size(items)};

struct RuleCase {
    const char *name;
    size_t focused;
    KeyPress key;
    Action expected;
};
void PrintTo(const RuleCase &c, std::ostream *out) {
    *out << c.name;
}

const RuleCase ruleCases[] = {
    // Tab passes over what is hidden or disabled and goes round.
    {"tab over the hidden and the disabled", 3, {Key::tab}, {.used = true, .focus = 7}},
    {"tab round", 7, {Key::tab}, {.used = true, .focus = 0}},
    {"back tab round", 0, {Key::backTab}, {.used = true, .focus = 7}},
    {"tab from no focus", none, {Key::tab}, {.used = true, .focus = 0}},
    // An arrow key in a group whose other member is disabled stays, but is used.
    {"arrow in a group of one that takes the focus", 3, {Key::down}, {.used = true}},
    {"arrow on a lone button", 7, {Key::up}, {.used = true}},
    {"arrow in the entry field is the field's", 2, {Key::left}, {}},
    // Enter: the focused push button; the disabled default button presses nothing.
    {"enter on a push button", 7, {Key::enter}, {.used = true, .click = 7}},
    {"enter without a default that takes it", 2, {Key::enter}, {}},
    // A static's mnemonic leads to the next control that takes the focus; a disabled button's
    // mnemonic does nothing; a hidden one's neither.
    {"mnemonic of a static text", 0, {Key::character, U'n'}, {.used = true, .focus = 2}},
    {"mnemonic of a disabled button", 0, {Key::character, U'y'}, {}},
    {"mnemonic of a hidden button", 0, {Key::character, U'h'}, {}},
    {"mnemonic of a radio button takes the focus",
     0,
     {Key::character, U'x'},
     {.used = true, .focus = 3, .click = 3}},
    {"letter in the entry field is text", 2, {Key::character, U'a'}, {}},
    {"alt letter in the entry field", 2, {Key::character, U'a', true}, {.used = true, .click = 0}},
    {"punctuation is no mnemonic", 0, {Key::character, U'~'}, {}},
    {"space on a button clicks it", 7, {Key::space}, {.used = true, .click = 7}},
    {"space in the entry field is text", 2, {Key::space}, {}},
    {"escape cancels", 2, {Key::escape}, {.used = true, .cancel = true}},
    {"page down outside a multi-line field", 7, {Key::pageDown}, {}},
    {"another key", 7, {Key::other}, {}},
};

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, KeyActions) {
    const RuleCase &c = GetParam();
    const Action a = keyAction(templateControls(dialog), c.focused, c.key);
    EXPECT_EQ(a.used, c.expected.used);
    EXPECT_EQ(a.focus, c.expected.focus);
    EXPECT_EQ(a.click, c.expected.click);
    EXPECT_EQ(a.cancel, c.expected.cancel);
    EXPECT_EQ(a.scroll, c.expected.scroll);
}
INSTANTIATE_TEST_SUITE_P(Keys, Rules, ::testing::ValuesIn(ruleCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A click on an auto radio button clears the other auto radio buttons of its group, also a
// disabled one, and checks itself; a push button sets no tick.
TEST(Rules, ClickTicks) {
    const std::vector<Tick> ticks = clickTicks(templateControls(dialog), 3);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].item, 4u);
    EXPECT_EQ(ticks[0].check, 0);
    EXPECT_EQ(ticks[1].item, 3u);
    EXPECT_EQ(ticks[1].check, 1);
    EXPECT_TRUE(clickTicks(templateControls(dialog), 0).empty());
}

// ---------------------------------------------------------------------------------------------
// The key gate
// ---------------------------------------------------------------------------------------------

// One key event: in dialog 1 or 2, a press (with the toolkit's word on repeating) or a release,
// at a time; and whether the dialog may act on it.
struct Event {
    unsigned long dialog;
    bool press;
    Repeat repeat;
    unsigned long time;
    bool acts;
};
struct GateCase {
    const char *name;
    std::vector<Event> events;
};
void PrintTo(const GateCase &c, std::ostream *out) {
    *out << c.name;
}

constexpr Repeat no = Repeat::no, yes = Repeat::yes, unknown = Repeat::unknown;

const GateCase gateCases[] = {
    {"press and release in one dialog", {{1, true, no, 10, true}, {1, false, no, 20, true}}},
    {"release alone does nothing", {{2, false, no, 20, false}}},
    {"press opens a dialog, the release comes there",
     {{1, true, no, 10, true}, {2, false, no, 20, false}, {2, true, no, 30, true}}},
    {"held: the toolkit's repeats reach the new dialog",
     {{1, true, no, 10, true},
      {2, true, yes, 700, false},
      {2, false, yes, 740, false},
      {2, true, yes, 740, false},
      {2, false, no, 800, false},
      {2, true, no, 900, true}}},
    {"held: repeats as a release and a press at one time, not told as repeats",
     {{1, true, no, 10, true},
      {2, false, no, 0, false}, // a release the toolkit made up
      {2, false, no, 700, false},
      {2, true, no, 700, false},
      {2, false, no, 740, false},
      {2, true, no, 740, false},
      {2, false, no, 800, false},
      {2, true, no, 900, true}}},
    {"held in one dialog: its own repeats act",
     {{1, true, no, 10, true},
      {1, false, no, 700, true},
      {1, true, no, 700, true},
      {1, false, yes, 740, true},
      {1, true, yes, 740, true}}},
    {"a toolkit that cannot tell repeats",
     {{1, true, unknown, 10, true},
      {2, true, unknown, 700, false},
      {2, false, no, 800, false},
      {2, true, unknown, 900, true},
      {2, true, unknown, 1600, true}}},
    {"a release lost: the next press that says it is new acts",
     {{1, true, no, 10, true}, {2, true, no, 5000, true}}},
};

class Gate : public ::testing::TestWithParam<GateCase> {};

TEST_P(Gate, AKeyActsWhereItWentDown) {
    KeyGate gate;
    size_t i = 0;
    for (const Event &e : GetParam().events) {
        const bool acts = e.press ? gate.press(e.dialog, 36, e.repeat, e.time)
                                  : gate.release(e.dialog, 36, e.repeat == yes, e.time);
        EXPECT_EQ(acts, e.acts) << "event " << i;
        ++i;
    }
}
INSTANTIATE_TEST_SUITE_P(Keys, Gate, ::testing::ValuesIn(gateCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

// A toolkit that cannot tell repeats and lost a release (the dialog the press ended was gone
// before the release came): once the display says the key is up, the next press in another
// dialog acts; while it says the key is still held, that press is a repeat and does not.
TEST(Gate, AReleaseLostAndTheKeyboardAsked) {
    for (const bool held : {false, true}) {
        KeyGate gate;
        EXPECT_TRUE(gate.press(1, 36, Repeat::unknown, 10));
        EXPECT_TRUE(gate.press(1, 23, Repeat::unknown, 20));
        gate.forgetReleased([&](unsigned key) { return held && key == 36; });
        EXPECT_EQ(gate.press(2, 36, Repeat::unknown, 900), !held) << held;
        EXPECT_TRUE(gate.press(2, 23, Repeat::unknown, 910)) << held;
    }
}

// Keys are told apart: another key's release does not end a held one.
TEST(Gate, KeysApart) {
    KeyGate gate;
    EXPECT_TRUE(gate.press(1, 36, Repeat::no, 10));
    EXPECT_FALSE(gate.release(2, 23, false, 20));
    EXPECT_FALSE(gate.press(2, 36, Repeat::yes, 700));
    EXPECT_TRUE(gate.press(2, 23, Repeat::no, 710));
}

} // namespace
