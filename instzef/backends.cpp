// The window-system back ends the installer offers: the Qt module it carries inside its own
// file (when a display may answer), a GTK one not yet, and the terminal. INSTZEF_UI names one
// to use alone.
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

namespace {

bool displayNamed() {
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
    std::snprintf(why, whySize, "this installer has no GTK back end yet");
    return nullptr;
}

const PmBackend *openTerminal(char *, size_t) {
    return pmcursesBackend();
}

constexpr PmOffer offers[] = {
    {"qt", true, openQt},
    {"gtk", true, openGtk},
    {"text", false, openTerminal},
};

} // namespace

void offerBackends() {
    pmwinOffer(offers, std::size(offers), std::getenv("INSTZEF_UI"));
}
