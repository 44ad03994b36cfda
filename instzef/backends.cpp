// The window-system back ends the installer offers: the Qt and GTK modules it carries inside its
// own file (when a display may answer) and the terminal. Of the two desktops' toolkits the one
// the desktop is built on goes first: Qt on KDE and LXQt, GTK everywhere else. INSTZEF_UI names
// one to use alone.
#include "frontend.h"
#include "pmchoose.h"
#include "pmcurses.h"
#include "pmmodule.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifdef INSTZEF_QT_MODULE
// The Qt back end, bound into a section of the installer's own file.
asm(".pushsection .instzef.modules,\"a\"\n"
    ".balign 64\n"
    ".globl instzefQtModule\n"
    ".hidden instzefQtModule\n"
    "instzefQtModule:\n"
    ".incbin \"" INSTZEF_QT_MODULE "\"\n"
    ".globl instzefQtModuleEnd\n"
    ".hidden instzefQtModuleEnd\n"
    "instzefQtModuleEnd:\n"
    ".popsection\n");
extern "C" const unsigned char instzefQtModule[], instzefQtModuleEnd[];
#endif

#ifdef INSTZEF_GTK_MODULE
// The GTK back end, beside it.
asm(".pushsection .instzef.modules,\"a\"\n"
    ".balign 64\n"
    ".globl instzefGtkModule\n"
    ".hidden instzefGtkModule\n"
    "instzefGtkModule:\n"
    ".incbin \"" INSTZEF_GTK_MODULE "\"\n"
    ".globl instzefGtkModuleEnd\n"
    ".hidden instzefGtkModuleEnd\n"
    "instzefGtkModuleEnd:\n"
    ".popsection\n");
extern "C" const unsigned char instzefGtkModule[], instzefGtkModuleEnd[];
#endif

namespace {

// Unused in a build that carries neither module.
[[maybe_unused]] bool displayNamed() {
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char *value = std::getenv(name); value && *value) return true;
    return false;
}

const PmBackend *openQt(char *why, size_t whySize) {
#ifdef INSTZEF_QT_MODULE
    if (!displayNamed()) {
        std::snprintf(why, whySize, "no display (DISPLAY and WAYLAND_DISPLAY are not set)");
        return nullptr;
    }
    return pmwinLoadModule(instzefQtModule, size_t(instzefQtModuleEnd - instzefQtModule),
                           "instzef-qt", why, whySize);
#else
    std::snprintf(why, whySize, "this installer was built without it");
    return nullptr;
#endif
}

const PmBackend *openGtk(char *why, size_t whySize) {
#ifdef INSTZEF_GTK_MODULE
    if (!displayNamed()) {
        std::snprintf(why, whySize, "no display (DISPLAY and WAYLAND_DISPLAY are not set)");
        return nullptr;
    }
    return pmwinLoadModule(instzefGtkModule, size_t(instzefGtkModuleEnd - instzefGtkModule),
                           "instzef-gtk", why, whySize);
#else
    std::snprintf(why, whySize, "this installer was built without it");
    return nullptr;
#endif
}

const PmBackend *openTerminal(char *, size_t) {
    return pmcursesBackend();
}

constexpr PmOffer qtFirst[] = {
    {"qt", true, openQt},
    {"gtk", true, openGtk},
    {"text", false, openTerminal},
};
constexpr PmOffer gtkFirst[] = {
    {"gtk", true, openGtk},
    {"qt", true, openQt},
    {"text", false, openTerminal},
};

} // namespace

void offerBackends() {
    const bool qt = desktopPrefersQt(std::getenv("XDG_CURRENT_DESKTOP"));
    pmwinOffer(qt ? qtFirst : gtkFirst, qt ? std::size(qtFirst) : std::size(gtkFirst),
               std::getenv("INSTZEF_UI"));
}
