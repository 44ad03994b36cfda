// Root's own environment for a desktop toolkit (toolkitenv.h).
#include "toolkitenv.h"

#include "home.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Kept as they are.
constexpr const char *keptNames[] = {
    "DISPLAY",
    "WAYLAND_DISPLAY",
    "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP",
    "QT_QPA_PLATFORM",
    "XMODIFIERS",
    "GTK_IM_MODULE",
    "QT_IM_MODULE",
    "GDK_SCALE",
    "GDK_DPI_SCALE",
    "QT_SCALE_FACTOR",
    "QT_SCREEN_SCALE_FACTORS",
    "QT_AUTO_SCREEN_SCALE_FACTOR",
    "QT_ENABLE_HIGHDPI_SCALING",
    "QT_FONT_DPI",
    "TERM",
    "COLORTERM",
};

// The folder names of a list such as PATH that are root's own and that no one else can write
// to, joined again.
std::string ownFolders(std::string_view list) {
    std::string kept;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(':', at), list.size());
        const std::string folder(list.substr(at, end - at));
        at = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const xdg::Walk w = xdg::walkTo(folder);
        struct stat st {};
        const bool own = w.result == xdg::Walk::opened && fstat(w.fd, &st) == 0 && st.st_uid == 0 &&
                         !(st.st_mode & (S_IWGRP | S_IWOTH));
        if (w.fd >= 0) close(w.fd);
        if (own) kept += (kept.empty() ? "" : ":") + folder;
    }
    return kept;
}

bool ownFolder(const char *folder) {
    return folder && *folder && ownFolders(folder) == folder;
}

// A locale or time zone that names a file ("/home/bob/zone", ":../x") would have it read.
bool namesAFile(std::string_view value) {
    if (!value.empty() && value[0] == ':') value.remove_prefix(1);
    return (!value.empty() && value[0] == '/') || value.find("..") != std::string_view::npos;
}

bool localeName(std::string_view name) {
    return name == "LANG" || name == "LANGUAGE" || name.substr(0, 3) == "LC_";
}

bool keptAsIs(std::string_view name, std::string_view value) {
    for (const char *kept : keptNames)
        if (name == kept) return true;
    if (name.substr(0, 8) == "INSTZEF_") return true;
    if (localeName(name)) return value.find('/') == std::string_view::npos;
    if (name == "TZ") return !namesAFile(value);
    if (name == "XAUTHORITY") {
        struct stat st {};
        const std::string path(value);
        return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    return false;
}

void setOrUnset(const char *name, const std::string &value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

} // namespace

bool rootsOwnFolder(const std::string &folder) {
    return ownFolder(folder.c_str());
}

void makeToolkitEnvironmentRoots() {
    if (geteuid() != 0) return;
    // What root's rules make of the variables, taken while they are still there.
    const std::string home = xdg::homeDirectory();
    const struct {
        const char *name, *fallback;
    } bases[] = {{"XDG_CONFIG_HOME", "/.config"},
                 {"XDG_DATA_HOME", "/.local/share"},
                 {"XDG_CACHE_HOME", "/.cache"},
                 {"XDG_STATE_HOME", "/.local/state"}};
    std::vector<std::string> baseValues;
    for (const auto &b : bases)
        baseValues.push_back(home.empty() ? "" : xdg::baseDirectory(b.name, b.fallback));
    const char *path = std::getenv("PATH");
    std::string ownPath = ownFolders(path ? path : "");
    if (ownPath.empty()) ownPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    const char *configDirs = std::getenv("XDG_CONFIG_DIRS");
    const char *dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string ownConfigDirs = configDirs ? ownFolders(configDirs) : "";
    const std::string ownDataDirs = dataDirs ? ownFolders(dataDirs) : "";
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool ownRuntime = ownFolder(runtime);
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string waylandSocket =
        wayland && *wayland && wayland[0] != '/' && runtime && runtime[0] == '/' && !ownRuntime
            ? std::string(runtime) + "/" + wayland
            : "";
    const bool ownTemporary = ownFolder(std::getenv("TMPDIR"));

    // Everything but what is kept goes.
    std::vector<std::string> gone;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view variable = *entry;
        const size_t equals = variable.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        const std::string_view name = variable.substr(0, equals);
        const bool kept = keptAsIs(name, variable.substr(equals + 1)) ||
                          (name == "XDG_RUNTIME_DIR" && ownRuntime) ||
                          (name == "TMPDIR" && ownTemporary);
        if (!kept) gone.emplace_back(name);
    }
    for (const std::string &name : gone)
        unsetenv(name.c_str());

    setOrUnset("HOME", home);
    for (size_t i = 0; i < std::size(bases); ++i)
        setOrUnset(bases[i].name, baseValues[i]);
    setOrUnset("PATH", ownPath);
    setOrUnset("XDG_CONFIG_DIRS", ownConfigDirs);
    setOrUnset("XDG_DATA_DIRS", ownDataDirs);
    if (!waylandSocket.empty()) setenv("WAYLAND_DISPLAY", waylandSocket.c_str(), 1);
    // No session bus: the user's would tell an accessibility bridge the address of its bus, and
    // an address can start a program (unixexec:); without one, a bus would be started through
    // the display (dbus-launch), which says where it is. A socket that cannot answer keeps both
    // from trying; GTK's bridge, which also reads the address from the display, stays off.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    std::vector<char> buffer(4096);
    struct passwd pw {
    }, *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        setOrUnset("USER", found->pw_name ? found->pw_name : "");
        setOrUnset("LOGNAME", found->pw_name ? found->pw_name : "");
        setOrUnset("SHELL", found->pw_shell ? found->pw_shell : "");
    }
}
