// The menu entry with its icon, and the places of the desktop files (see pmmenu.h).
#include "pmmenu.h"

#include "cpconv.h"
#include "doscalls.h"
#include "entry.h"
#include "xdg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string applicationsFolder() {
    return xdg::dataHome() + "/applications";
}
std::string hicolorFolder() {
    return xdg::dataHome() + "/icons/hicolor";
}

// A bare name with the suffix `suffix` and something before it, not hidden.
bool isBareName(const std::string &name, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() > n && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.compare(name.size() - n, n, suffix) == 0;
}

std::string sizeFolder(ULONG size) {
    return std::to_string(size) + "x" + std::to_string(size) + "/apps";
}

// "<N>x<N>/apps/<bare name>.png" with the same positive N twice.
bool isIconName(const std::string &name) {
    const size_t x = name.find('x');
    if (x == 0 || x == std::string::npos || x > 4) return false;
    for (size_t i = 0; i < x; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    const std::string digits = name.substr(0, x);
    if (digits[0] == '0') return false;
    const std::string folder = digits + "x" + digits + "/apps/";
    return name.compare(0, folder.size(), folder) == 0 &&
           isBareName(name.substr(folder.size()), ".png");
}

bool writeFile(const DesktopFile &file, const std::string &bytes,
               std::vector<DesktopFile> *written) {
    const std::string path = desktopFilePath(file);
    const size_t slash = path.rfind('/');
    if (path.empty()) return false;
    const xdg::Directory folder = xdg::openDirectory(path.substr(0, slash), true, 0755);
    if (!folder || !xdg::replaceFile(folder, path.substr(slash + 1), bytes, 0644)) return false;
    written->push_back(file);
    return true;
}

} // namespace

BOOL menuCreateEntry(const MenuProgram &p, std::vector<DesktopFile> *written) {
    if (!p.title || !p.name || !p.program || !p.folder || !written || !isMenuName(p.name))
        return FALSE;
    std::string program, folder, uninstaller;
    if (dosHostPath(p.program, DOS_HOST_PATH, &program) != NO_ERROR ||
        dosHostPath(p.folder, DOS_HOST_PATH, &folder) != NO_ERROR ||
        (p.uninstaller && dosHostPath(p.uninstaller, DOS_HOST_PATH, &uninstaller) != NO_ERROR))
        return FALSE;
    const std::string title = cp::toUtf8(cp::CodePage::cp850, p.title);
    const std::string categories = p.categories ? p.categories : "";
    // An entry that the desktop could not start is left out, and said so.
    std::string why;
    const std::string exec = xdg::execCommand(program, why);
    const std::string uninstall = p.uninstaller ? xdg::execCommand(uninstaller, why) : "";
    if (exec.empty() || (p.uninstaller && uninstall.empty())) {
        std::fprintf(stderr, "%s: the menu entry is left out: %s\n", program_invocation_short_name,
                     why.c_str());
        return FALSE;
    }
    for (const std::string &value : {title, program, folder, uninstaller, categories})
        if (!xdg::isUtf8WithoutControls(value)) return FALSE;

    for (size_t i = 0; i < p.iconCount; ++i) {
        const MenuIcon &icon = p.icons[i];
        const DesktopFile file{DesktopPlace::icons,
                               sizeFolder(icon.size) + "/" + std::string(p.name) + ".png"};
        if (!writeFile(file, std::string(reinterpret_cast<const char *>(icon.png), icon.length),
                       written))
            return FALSE;
    }
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" +
                        xdg::stringValue(title) + "\n" + "Exec=" + xdg::stringValue(exec) + "\n" +
                        "TryExec=" + xdg::stringValue(program) + "\n" +
                        "Path=" + xdg::stringValue(folder) + "\n" + "Icon=" + p.name + "\n" +
                        "Terminal=" + (p.terminal ? "true" : "false") + "\n" +
                        "Categories=" + categories + "\n";
    if (p.uninstaller)
        entry += "Actions=Uninstall;\n"
                 "\n"
                 "[Desktop Action Uninstall]\n"
                 "Name=Uninstall\n"
                 "Name[de]=Deinstallieren\n"
                 "Exec=" +
                 xdg::stringValue(uninstall) + "\n";
    return writeFile({DesktopPlace::menu, std::string(p.name) + ".desktop"}, entry, written)
               ? TRUE
               : FALSE;
}

std::string desktopFilePath(const DesktopFile &file) {
    switch (file.place) {
    case DesktopPlace::startup:
        return isBareName(file.name, ".desktop") ? xdg::autostartDirectory() + "/" + file.name : "";
    case DesktopPlace::menu:
        return isBareName(file.name, ".desktop") ? applicationsFolder() + "/" + file.name : "";
    case DesktopPlace::icons:
        return isIconName(file.name) ? hicolorFolder() + "/" + file.name : "";
    }
    return "";
}

void desktopRemoveEmptyFolders(const DesktopFile &file) {
    const std::string path = desktopFilePath(file);
    if (path.empty()) return;
    xdg::removeEmptyFolders(path.substr(0, path.rfind('/')), file.place == DesktopPlace::startup
                                                                 ? xdg::configHome()
                                                                 : xdg::dataHome());
}

DesktopFile startupEntryOf(PCSZ title) {
    return {DesktopPlace::startup,
            xdg::entryFileName(cp::toUtf8(cp::CodePage::cp850, title ? title : ""))};
}
