// The window-system back ends the installer offers, in one table by priority: the Qt and GTK
// modules it carries inside its own file (tried when a display may answer), of which the one
// the desktop is built on goes first (Qt on KDE and LXQt, GTK everywhere else), and the terminal
// last. INSTZEF_UI names one to use alone. A root process loads a toolkit only in an environment
// of root's own (toolkitenv.h).
#include "carriedmodule.h"
#include "frontend.h"
#include "pmchoose.h"
#include "pmcurses.h"
#include "pmmodule.h"
#include "toolkitenv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// A back end bound into a section of the installer's own file, from `file` at build time.
#define CARRY_MODULE(symbol, file)                                                                 \
    asm(".pushsection .instzef.modules,\"a\"\n"                                                    \
        ".balign 64\n"                                                                             \
        ".globl " #symbol "\n"                                                                     \
        ".hidden " #symbol "\n" #symbol ":\n"                                                      \
        ".incbin \"" file "\"\n"                                                                   \
        ".globl " #symbol "End\n"                                                                  \
        ".hidden " #symbol "End\n" #symbol "End:\n"                                                \
        ".popsection\n");                                                                          \
    extern "C" const unsigned char symbol[], symbol##End[];

struct Carried {
    bool carried;     // by this build
    const char *name; // of the memory file it is loaded from
    const unsigned char *begin, *end;
};

} // namespace

#ifdef INSTZEF_QT_MODULE
CARRY_MODULE(instzefQtModule, INSTZEF_QT_MODULE)
constexpr Carried qtModule = {true, "instzef-qt", instzefQtModule, instzefQtModuleEnd};
#else
constexpr Carried qtModule = {false, "instzef-qt", nullptr, nullptr};
#endif
#ifdef INSTZEF_GTK_MODULE
CARRY_MODULE(instzefGtkModule, INSTZEF_GTK_MODULE)
constexpr Carried gtkModule = {true, "instzef-gtk", instzefGtkModule, instzefGtkModuleEnd};
#else
constexpr Carried gtkModule = {false, "instzef-gtk", nullptr, nullptr};
#endif

namespace {

bool displayNamed() {
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char *value = std::getenv(name); value && *value) return true;
    return false;
}

// Qt takes plugins (and a qt.conf) from the folder of the program it runs in as well as the
// system's: for root, that folder must be root's own. Empty when it is, else why not.
std::string foreignProgramFolder() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "the installer's folder cannot be found";
    self[n] = '\0';
    const char *slash = std::strrchr(self, '/');
    const std::string folder = slash == self ? "/" : std::string(self, size_t(slash - self));
    if (rootsOwnFolder(folder)) return "";
    return "root does not run Qt from " + folder +
           ", which is not root's own (Qt would take plugins from there)";
}

template <const Carried &module> const PmBackend *openCarried(char *why, size_t whySize) {
    if (!module.carried) {
        std::snprintf(why, whySize, "this installer was built without it");
        return nullptr;
    }
    if (!displayNamed()) {
        std::snprintf(why, whySize, "no display (DISPLAY and WAYLAND_DISPLAY are not set)");
        return nullptr;
    }
    // The toolkit loads what its environment names: root's must be root's own.
    makeToolkitEnvironmentRoots();
    const auto file = carried::unpack(module.begin, size_t(module.end - module.begin));
    if (!file) {
        std::snprintf(why, whySize, "the module it carries is damaged");
        return nullptr;
    }
    const PmBackend *backend =
        pmwinLoadModule(file->data(), file->size(), module.name, why, whySize);
    // (Loading the module and its libraries loads no plugin yet: Qt takes them as it starts.)
    if (backend && geteuid() == 0 && &module == &qtModule) {
        if (const std::string foreign = foreignProgramFolder(); !foreign.empty()) {
            std::snprintf(why, whySize, "%s", foreign.c_str());
            return nullptr;
        }
    }
    return backend;
}

const PmBackend *openTerminal(char *, size_t) {
    return pmcursesBackend();
}

PmPriority qtPriority() {
    return desktopPrefersQt(std::getenv("XDG_CURRENT_DESKTOP")) ? PmPriority::first
                                                                : PmPriority::normal;
}
PmPriority normalPriority() {
    return PmPriority::normal;
}
PmPriority lastPriority() {
    return PmPriority::last;
}

const PmOffer offers[] = {
    {"gtk", normalPriority, openCarried<gtkModule>},
    {"qt", qtPriority, openCarried<qtModule>},
    {"text", lastPriority, openTerminal},
};

} // namespace

void offerBackends() {
    pmwinOffer(offers, std::size(offers), std::getenv("INSTZEF_UI"));
}
