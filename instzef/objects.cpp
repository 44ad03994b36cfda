// The desktop steps of the install command: the Startup folder, the object of an earlier program
// file and the start-up shadow of the installed program, made or removed as the user chose.
#include "frontend.h"
#include "pmmenu.h"
#include "pmwp.h"
#include "product.h"
#include "record.h"

#include <cstdio>

void openStartupFolder() {
    const HOBJECT folder = WinQueryObject("<WP_START>");
    if (folder) WinSetObjectData(folder, "OPEN=DEFAULT");
}

namespace {

// A drive with its root ("C:\...") or a host path ("/..."). A relative name, as an empty or
// bare-drive destination gives ("zefrin2.exe", "C:zefrin2.exe"), would name a file in whatever
// directory happens to be current.
bool isFullyQualified(PCSZ path) {
    if (!path) return false;
    if (path[0] == '/') return true;
    const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    return letter && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

} // namespace

std::string startupObjectId() {
    std::string stem = productStem(currentProduct());
    for (char &c : stem)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return "<" + stem + "_STARTUP>";
}

void removeProgramObject(PCSZ programFile) {
    if (!isFullyQualified(programFile)) return;
    const HOBJECT earlier = WinQueryObject(programFile);
    if (earlier) WinDestroyObject(earlier);
}

int handleSystemStart(PCSZ programFile, DesktopFile *written) {
    // The shadow's part fills at most 256 bytes as ever; the identifier that marks it as ours
    // comes on top.
    constexpr size_t shadowPart = 256;
    const std::string id = startupObjectId();
    char setup[shadowPart + sizeof ";OBJECTID=" + 256];
    const int length = std::snprintf(setup, shadowPart, "SHADOWID=%s", programFile);
    // A setup string cut short would make a shadow of another file.
    if (length < 0 || size_t(length) >= shadowPart) return 1;
    if (std::snprintf(setup + length, sizeof setup - size_t(length), ";OBJECTID=%s", id.c_str()) >=
        int(sizeof setup) - length)
        return 1;
    const HOBJECT shadow =
        WinCreateObject("WPShadow", programTitle().c_str(), setup, "<WP_START>", CO_UPDATEIFEXISTS);
    if (!shadow) return 1;
    // The entry it wrote, which need not bear this title's name: an entry made before under
    // another title is updated where it lies.
    if (written && !desktopStartupEntryOf(shadow, written)) return 1;
    return 0;
}

void removeSystemStart() {
    // Found by the identifier only this installer gives, so no entry of the user's is touched.
    const HOBJECT shadow = WinQueryObject(startupObjectId().c_str());
    if (shadow) WinDestroyObject(shadow);
}
