// The template layout in pixels for a given font: the numbers every desktop back end places its
// widgets by, checked with the installer's own templates and a font 7 pixels wide on average
// and 17 pixels high.
#include "pmlayout.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

constexpr pmlayout::DialogUnits font = {7, 17};

const DLGTEMPLATE &dialog(ULONG id) {
    for (size_t i = 0; i < programDialogs.count; ++i)
        if (programDialogs.dialogs[i]->id == id) return *programDialogs.dialogs[i];
    throw std::runtime_error("no such template");
}

struct ControlCase {
    const char *name;
    ULONG dialog;
    size_t order; // 1-based
    pmlayout::Rect pixels;
};

void PrintTo(const ControlCase &c, std::ostream *out) {
    *out << c.name;
}

class ControlPixels : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlPixels, FromDialogUnits) {
    const ControlCase &c = GetParam();
    const DLGTEMPLATE &t = dialog(c.dialog);
    ASSERT_LE(c.order, t.itemCount);
    EXPECT_EQ(pmlayout::controlRect(t.items[c.order - 1], pmlayout::dialogHeight(t, font), font),
              c.pixels);
}

// Each edge is rounded on its own: (units * 7 + 2) / 4 across, (units * 17 + 4) / 8 up, from
// the client area's lower edge (425 pixels high for the options dialog, 383 for the welcome).
INSTANTIATE_TEST_SUITE_P(
    Templates, ControlPixels,
    ::testing::Values(ControlCase{"OptionsPathField", DLG_OPTIONS, 3, {105, 57, 280, 17}},
                      ControlCase{"OptionsInstall", DLG_OPTIONS, 21, {7, 385, 88, 31}},
                      ControlCase{"OptionsStartupBox", DLG_OPTIONS, 10, {105, 164, 35, 17}},
                      ControlCase{"OptionsPathIconBox", DLG_OPTIONS, 5, {44, 51, 35, 34}},
                      ControlCase{"WelcomeGermanBox", DLG_WELCOME, 1, {7, 0, 525, 170}},
                      ControlCase{"WelcomeIcon", DLG_WELCOME, 19, {210, 374, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Layout, ClientArea) {
    EXPECT_EQ(pmlayout::dialogWidth(dialog(DLG_OPTIONS), font), 420);
    EXPECT_EQ(pmlayout::dialogHeight(dialog(DLG_OPTIONS), font), 425);
    EXPECT_EQ(pmlayout::dialogWidth(dialog(DLG_WELCOME), font), 539);
    EXPECT_EQ(pmlayout::dialogHeight(dialog(DLG_WELCOME), font), 383);
}

// The entry field's border goes around its text area, growing it evenly.
TEST(Layout, MarginAroundEntryField) {
    EXPECT_EQ(pmlayout::withMargin({105, 57, 280, 17}, 19), (pmlayout::Rect{104, 56, 282, 19}));
    EXPECT_EQ(pmlayout::withMargin({105, 57, 280, 17}, 24), (pmlayout::Rect{101, 53, 288, 25}));
    EXPECT_EQ(pmlayout::withMargin({105, 57, 280, 17}, 12), (pmlayout::Rect{105, 57, 280, 17}));
}

TEST(Layout, IconSizes) {
    const int sizes[] = {16, 20, 32, 40};
    // The largest picture that fits the box, centred in it.
    EXPECT_EQ(pmlayout::iconRect({44, 51, 35, 34}, sizes, std::size(sizes)),
              (pmlayout::Rect{45, 52, 32, 32}));
    // None fits: a square as big as the box allows.
    const int large[] = {40};
    EXPECT_EQ(pmlayout::iconRect({44, 51, 35, 34}, large, std::size(large)),
              (pmlayout::Rect{44, 51, 34, 34}));
    // An empty box: 32 x 32 standing on the control's place.
    EXPECT_EQ(pmlayout::iconRect({210, 374, 0, 0}, sizes, std::size(sizes)),
              (pmlayout::Rect{210, 342, 32, 32}));
}

// The two dialogs as one set in the middle of the screen, each kept whole on a small one.
TEST(Layout, FramesCentredAsASet) {
    const DLGTEMPLATE &options = dialog(DLG_OPTIONS), &welcome = dialog(DLG_WELCOME);
    const pmlayout::Rect screen = {0, 0, 1024, 768};
    const pmlayout::Point o =
        pmlayout::framePosition(options, &programDialogs, screen, 420, 425, font);
    const pmlayout::Point w =
        pmlayout::framePosition(welcome, &programDialogs, screen, 539, 383, font);
    EXPECT_EQ(o.x, 155);
    EXPECT_EQ(o.y, 256);
    EXPECT_EQ(w.x, 330);
    EXPECT_EQ(w.y, 85);

    const pmlayout::Rect small = {0, 0, 640, 480};
    const pmlayout::Point os =
        pmlayout::framePosition(options, &programDialogs, small, 420, 425, font);
    const pmlayout::Point ws =
        pmlayout::framePosition(welcome, &programDialogs, small, 539, 383, font);
    EXPECT_EQ(os.x, 0);
    EXPECT_EQ(os.y, 55);
    EXPECT_EQ(ws.x, 101);
    EXPECT_EQ(ws.y, pmlayout::titleBarHeight);
}

} // namespace
