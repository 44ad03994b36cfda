// The menu entry with its icon, and the places of the desktop files (see pmmenu.h).
#include "pmmenu.h"

#include "cpconv.h"
#include "doscalls.h"
#include "entry.h"
#include "home.h"
#include "languages.h"
#include "xdg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string applicationsFolder(bool system) {
    return (system ? xdg::systemDataDirectory() : xdg::dataHome()) + "/applications";
}
std::string hicolorFolder(bool system) {
    return (system ? xdg::systemDataDirectory() : xdg::dataHome()) + "/icons/hicolor";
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
    // The system's folders are everyone's to read whatever the umask; the user's keep to it.
    const xdg::Directory folder =
        xdg::openDirectory(path.substr(0, slash), true, 0755, isSystemPlace(file.place));
    if (!folder || !xdg::replaceFile(folder, path.substr(slash + 1), bytes, 0644)) return false;
    written->push_back(file);
    return true;
}

// The uninstall action's name in every language (languages.h): the fallback language's for a
// desktop in any other, each other one's for its locale.
std::string actionNames() {
    const languages::Language &fallback = languages::fallback();
    const auto name = [](const languages::Language &language) {
        return xdg::stringValue(cp::toUtf8(cp::CodePage::cp850, language.uninstallAction));
    };
    std::string names = "Name=" + name(fallback) + "\n";
    for (const languages::Language &language : languages::table)
        if (&language != &fallback)
            names += std::string("Name[") + language.code + "]=" + name(language) + "\n";
    return names;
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

    const bool system = xdg::usesSystemPlaces();
    for (size_t i = 0; i < p.iconCount; ++i) {
        const MenuIcon &icon = p.icons[i];
        const DesktopFile file{system ? DesktopPlace::systemIcons : DesktopPlace::icons,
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
                 "[Desktop Action Uninstall]\n" +
                 actionNames() + "Exec=" + xdg::stringValue(uninstall) + "\n";
    return writeFile({system ? DesktopPlace::systemMenu : DesktopPlace::menu,
                      std::string(p.name) + ".desktop"},
                     entry, written)
               ? TRUE
               : FALSE;
}

std::string desktopFilePath(const DesktopFile &file) {
    const bool system = isSystemPlace(file.place);
    switch (file.place) {
    case DesktopPlace::startup:
    case DesktopPlace::systemStartup:
        return isBareName(file.name, ".desktop")
                   ? (system ? xdg::systemAutostartDirectory() : xdg::autostartDirectory()) + "/" +
                         file.name
                   : "";
    case DesktopPlace::menu:
    case DesktopPlace::systemMenu:
        return isBareName(file.name, ".desktop") ? applicationsFolder(system) + "/" + file.name
                                                 : "";
    case DesktopPlace::icons:
    case DesktopPlace::systemIcons:
        return isIconName(file.name) ? hicolorFolder(system) + "/" + file.name : "";
    }
    return "";
}

void desktopRemoveEmptyFolders(const DesktopFile &file) {
    const std::string path = desktopFilePath(file);
    if (path.empty()) return;
    const std::string base = file.place == DesktopPlace::startup ? xdg::configHome()
                             : file.place == DesktopPlace::systemStartup
                                 ? xdg::systemConfigDirectory()
                             : isSystemPlace(file.place) ? xdg::systemDataDirectory()
                                                         : xdg::dataHome();
    xdg::removeEmptyFolders(path.substr(0, path.rfind('/')), base);
}

void desktopUseSystemPlaces(BOOL fOn) {
    xdg::useSystemPlaces(fOn);
}

namespace {

// Whether the folder `path` could be written, or made where it is missing: the nearest folder of
// it that is there must be writable (a read-only file system is not).
bool canWriteOrMake(std::string path, std::string *why) {
    for (;;) {
        const xdg::Walk w = xdg::walkTo(path.empty() ? "/" : path);
        if (w.result == xdg::Walk::opened) {
            const bool writable = faccessat(w.fd, ".", W_OK, AT_EACCESS) == 0;
            const int error = errno;
            close(w.fd);
            if (writable) return true;
            *why = "the folder " + (path.empty() ? "/" : path) +
                   " cannot be written: " + std::strerror(error);
            return false;
        }
        if (w.fd >= 0) close(w.fd);
        if (w.result != xdg::Walk::missing || path.empty()) {
            *why = w.why;
            return false;
        }
        path = path.substr(0, path.rfind('/'));
    }
}

// Runs `tool` (an absolute path) with `arguments` and a clean environment, waits for it; its
// output goes nowhere.
void runTool(const char *tool, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), tool);
    std::vector<char *> argv;
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char *envp[] = {path, nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool, &files, nullptr, argv.data(), envp) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&files);
}

// The tool `name` where the system installs it; empty when it is not there.
std::string systemTool(const char *name) {
    for (const char *dir : {"/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Whether `folder` holds the regular file `name`, looked at through the folder held open.
bool holds(const std::string &folder, const char *name) {
    const xdg::Walk w = xdg::walkTo(folder);
    if (w.result != xdg::Walk::opened) return false;
    struct stat st {};
    const bool there = fstatat(w.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    close(w.fd);
    return there;
}

} // namespace

BOOL desktopCanWriteSystemPlaces(std::string *why) {
    if (geteuid() != 0) {
        *why = "the system places " + applicationsFolder(true) + ", " + hicolorFolder(true) +
               " and " + xdg::systemAutostartDirectory() + " are root's";
        return FALSE;
    }
    for (const std::string &place :
         {applicationsFolder(true), hicolorFolder(true), xdg::systemAutostartDirectory()})
        if (!canWriteOrMake(place, why)) return FALSE;
    return TRUE;
}

void desktopRefreshSystemCaches() {
    const std::string applications = applicationsFolder(true), hicolor = hicolorFolder(true);
    if (holds(applications, "mimeinfo.cache"))
        if (const std::string tool = systemTool("update-desktop-database"); !tool.empty())
            runTool(tool.c_str(), {"--quiet", applications});
    if (holds(hicolor, "index.theme"))
        if (const std::string tool = systemTool("gtk-update-icon-cache"); !tool.empty())
            runTool(tool.c_str(), {"--quiet", "--force", hicolor});
}
