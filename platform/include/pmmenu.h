// The desktop's application menu and the desktop files of an installed program (host extensions
// beside the object shell of pmwp.h).
//
// - The menu entry is a desktop entry in the user's applications folder,
//   $XDG_DATA_HOME/applications (or ~/.local/share/applications), named <name>.desktop: the
//   program's title, Exec and TryExec with the program, Path with its folder, its icon, whether it
//   runs in a terminal, the categories (Utility unless given) and, when an uninstaller is given, an
//   action "Uninstall" that runs it.
// - Its icon is <name>.png in the hicolor theme under $XDG_DATA_HOME/icons, one picture per size
//   in <N>x<N>/apps.
// - Every file is written under a temporary name beside its final one and renamed into place,
//   so no link standing there is written through and no half-written file carries the name.
// - A desktop file is named by its place and a name within that place, never by a free path, so
//   that a record of such files can name nothing else.
#pragma once

#include "os2def.h"
#include "pmwp.h"

#include <cstddef>
#include <string>
#include <vector>

// A menu entry's file and icon names and its categories are made of ASCII letters, digits, '-'
// and '_', and are not empty: nothing a desktop reads as a path, a separator or a field code.
inline bool isMenuNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}
inline bool isMenuName(const std::string &name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (!isMenuNameCharacter(c)) return false;
    return true;
}

enum class DesktopPlace {
    startup, // the Startup folder (pmwp.h): a bare name ending in ".desktop"
    menu,    // the applications folder: a bare name ending in ".desktop"
    icons,   // the hicolor theme: "<N>x<N>/apps/<bare name>.png"
    // The same for every user of the machine, as root writes them (desktopUseSystemPlaces):
    // /etc/xdg/autostart, /usr/local/share/applications, /usr/local/share/icons/hicolor.
    systemStartup,
    systemMenu,
    systemIcons,
};

// Whether `place` is one of the system places.
inline bool isSystemPlace(DesktopPlace place) {
    return place == DesktopPlace::systemStartup || place == DesktopPlace::systemMenu ||
           place == DesktopPlace::systemIcons;
}

struct DesktopFile {
    DesktopPlace place;
    std::string name;
};

// One picture of the program's icon: a PNG file of `size` x `size` pixels.
struct MenuIcon {
    ULONG size;
    const unsigned char *png;
    size_t length;
};

struct MenuProgram {
    PCSZ title;       // the entry's name, code page 850
    PCSZ name;        // the stem of the entry's and the icon's file names: ASCII letters,
                      // digits, '-' and '_'
    PCSZ program;     // the program, a path as doscalls.h takes it
    PCSZ folder;      // the program's working directory, likewise
    PCSZ uninstaller; // the program that the action "Uninstall" runs; null for no action
    const MenuIcon *icons;
    size_t iconCount;
    PCSZ categories = "Utility;"; // the entry's Categories value, each category ended by ';'
    bool terminal = false;        // the program runs in a terminal, which the desktop opens
};

// Writes the icon's pictures and then the entry, each replacing a file of its name. Every file
// written is appended to `*written` (also when a later one fails). FALSE when a name or path is
// unfit for a desktop entry (not UTF-8, control characters) or a file cannot be written.
BOOL menuCreateEntry(const MenuProgram &program, std::vector<DesktopFile> *written);

// The host path of `file`; empty when its name is none that its place holds (a separator where
// none belongs, "..", a name of another pattern).
std::string desktopFilePath(const DesktopFile &file);

// Removes the folder that held `file` and its parents while they are empty, up to the home
// directory (or up to the XDG base directory where that lies elsewhere): after an uninstall the
// folders the installation made are gone again.
void desktopRemoveEmptyFolders(const DesktopFile &file);

// The desktop file of `object`, an entry in the Startup folder (WinCreateObject, WinQueryObject),
// as a record names it: the entry an update rewrote keeps the name it had. FALSE for any other
// object.
BOOL desktopStartupEntryOf(HOBJECT object, DesktopFile *file);

// With TRUE, until called with FALSE: the Startup folder ("<WP_START>", pmwp.h), the menu entry
// and its icons are the system places, for every user of the machine, instead of the user's
// own: /etc/xdg/autostart (the XDG autostart specification's system folder),
// /usr/local/share/applications and /usr/local/share/icons/hicolor. Their files are written as
// the user's are, under a temporary name renamed into place, with mode 0644 and by the process's
// user (root); folders made on the way get mode 0755 whatever the umask. The environment
// variable INSTZEF_SYSTEM_ROOT (a folder of root's own) puts them below another root, for tests.
void desktopUseSystemPlaces(BOOL fOn);
// Whether this process may write the system places: run by root, and each place (or, where it
// is missing, the folder it would be made in) is writable. FALSE with the reason in one line.
BOOL desktopCanWriteSystemPlaces(std::string *why);
// Brings the desktop's caches of the system places up to date, where the system keeps them:
// update-desktop-database when the applications folder holds a mimeinfo.cache, gtk-update-icon-
// cache when the hicolor folder has its index.theme. Each tool is started by its absolute path
// (/usr/bin or /bin) with nothing of this process's environment but a fixed PATH, is waited for,
// and is left out where it is not installed.
void desktopRefreshSystemCaches();
