// Which desktop toolkit the installer tries first: Qt on desktops built on it (KDE, LXQt), GTK
// on every other one, as XDG_CURRENT_DESKTOP names the desktop.
#include "frontend.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct DesktopCase {
    const char *name;
    const char *currentDesktop; // null: not set
    bool qtFirst;
};

void PrintTo(const DesktopCase &c, std::ostream *out) {
    *out << (c.currentDesktop ? c.currentDesktop : "(not set)");
}

class DesktopChoice : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopChoice, QtFirstOnlyOnQtDesktops) {
    EXPECT_EQ(desktopPrefersQt(GetParam().currentDesktop), GetParam().qtFirst);
}

INSTANTIATE_TEST_SUITE_P(
    XdgCurrentDesktop, DesktopChoice,
    ::testing::Values(
        DesktopCase{"Kde", "KDE", true}, DesktopCase{"LowerCase", "kde", true},
        DesktopCase{"Lxqt", "LXQt", true}, DesktopCase{"LaterInTheList", "X-Generic:KDE", true},
        DesktopCase{"Gnome", "GNOME", false}, DesktopCase{"Ubuntu", "ubuntu:GNOME", false},
        DesktopCase{"Xfce", "XFCE", false}, DesktopCase{"Cinnamon", "X-Cinnamon", false},
        DesktopCase{"NameContainingKde", "KDEish:NOTKDE", false}, DesktopCase{"Empty", "", false},
        DesktopCase{"Unset", nullptr, false}, DesktopCase{"EmptyEntries", "::kde:", true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
