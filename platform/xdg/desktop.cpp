// Desktop objects on an XDG desktop (see pmwp.h): the autostart directory as the Startup folder,
// files and directories as objects, desktop entries as shadows.
#include "pmwp.h"

#include "pmmenu.h"

#include "cpconv.h"
#include "doscalls.h"
#include "entry.h"
#include "pmchoose.h"
#include "xdg.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

enum class Kind { folder, file };

struct Object {
    Kind kind;
    std::string hostPath;
    bool live; // false once destroyed
};
// Handles are positions in this table plus a base, so that 0 stays "no object".
std::vector<Object> objects;
constexpr HOBJECT handleBase = 0x1000;

HOBJECT handleFor(Kind kind, const std::string &hostPath) {
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].live && objects[i].kind == kind && objects[i].hostPath == hostPath)
            return handleBase + i;
    objects.push_back({kind, hostPath, true});
    return handleBase + objects.size() - 1;
}

Object *objectOf(HOBJECT handle) {
    if (handle < handleBase || handle - handleBase >= objects.size()) return nullptr;
    Object &object = objects[handle - handleBase];
    return object.live ? &object : nullptr;
}

std::string startupFolder() {
    return xdg::usesSystemPlaces() ? xdg::systemAutostartDirectory() : xdg::autostartDirectory();
}

// The folders made for the Startup folder in this process, oldest first: an interrupt, or a
// cancelled install, takes them away again while they are empty.
std::vector<std::string> madeFolders;

// Removes the folder `path` if it is empty, through the folder it hangs in.
void removeIfEmpty(const std::string &path) {
    const size_t slash = path.rfind('/');
    const xdg::Directory parent = xdg::openDirectory(slash == 0 ? "/" : path.substr(0, slash));
    if (parent) unlinkat(parent.fd(), path.substr(slash + 1).c_str(), AT_REMOVEDIR);
}

// The Startup folder made where it is missing: the user's for the user alone, the system's for
// everyone to read.
xdg::Directory openStartupFolder(const std::string &folder) {
    std::vector<std::string> made;
    xdg::Directory held = xdg::usesSystemPlaces()
                              ? xdg::openDirectory(folder, true, 0755, true, &made)
                              : xdg::openDirectory(folder, true, 0700, false, &made);
    for (const std::string &path : made) {
        madeFolders.push_back(path);
        const size_t slash = path.rfind('/');
        const xdg::Directory parent = xdg::openDirectory(slash == 0 ? "/" : path.substr(0, slash));
        if (parent) dosRemoveDirectoryOnInterrupt(parent.fd(), path.substr(slash + 1).c_str());
    }
    return held;
}

// A setup string: KEY=VALUE pairs separated by ';'. A ';' belongs to the value unless a new
// KEY= follows it, so that a path with a semicolon stays whole.
std::vector<std::pair<std::string, std::string>> parseSetup(const std::string &setup) {
    const auto startsPair = [&](size_t at) {
        size_t end = at;
        while (end < setup.size() &&
               (std::isupper(static_cast<unsigned char>(setup[end])) || setup[end] == '_'))
            ++end;
        return end > at && end < setup.size() && setup[end] == '=';
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t at = 0;
    while (at < setup.size()) {
        const size_t equals = setup.find('=', at);
        if (equals == std::string::npos) break;
        size_t end = equals + 1;
        while (end < setup.size() &&
               !(setup[end] == ';' && (end + 1 == setup.size() || startsPair(end + 1))))
            ++end;
        pairs.emplace_back(setup.substr(at, equals - at),
                           setup.substr(equals + 1, end - equals - 1));
        at = end + 1;
    }
    return pairs;
}

// The key under which a desktop entry keeps the object identifier its creator gave it, so that
// the object can be found again by that identifier and by nothing else.
constexpr char objectIdKey[] = "X-OS2-ObjectID";

// The desktop entry in the Startup folder that carries `objectId`: a regular file (a link is
// not followed) whose lines include objectIdKey=objectId. "" when there is none.
std::string entryWithObjectId(const std::string &folder, const std::string &objectId) {
    const xdg::Directory held = xdg::openDirectory(folder);
    const int listing = held ? openat(held.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) close(listing);
        return "";
    }
    const std::string wanted = std::string(objectIdKey) + "=" + xdg::stringValue(objectId);
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const int fd =
            openat(held.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        std::string text;
        // An entry is a few hundred bytes; anything far larger is not one of ours.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
            text.resize(size_t(st.st_size));
            if (read(fd, text.data(), text.size()) != ssize_t(text.size())) text.clear();
        }
        close(fd);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (text.compare(at, end - at, wanted) == 0) return folder + "/" + name;
            at = end + 1;
        }
    }
    return "";
}

// A line on standard error after the program's name.
void tell(const std::string &line) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

} // namespace

HOBJECT WinQueryObject(PCSZ objectId) {
    if (!objectId || !*objectId) return 0;
    if (objectId[0] == '<') {
        const std::string folder = startupFolder();
        if (std::strcmp(objectId, "<WP_START>") != 0) {
            const std::string entry = entryWithObjectId(folder, objectId);
            return entry.empty() ? 0 : handleFor(Kind::file, entry);
        }
        return openStartupFolder(folder) ? handleFor(Kind::folder, folder) : 0;
    }
    std::string host;
    struct stat st {};
    if (dosHostPath(objectId, DOS_HOST_PATH, &host) != NO_ERROR || lstat(host.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode)) return handleFor(Kind::folder, host);
    return handleFor(Kind::file, host);
}

BOOL WinSetObjectData(HOBJECT handle, PCSZ setup) {
    Object *object = objectOf(handle);
    if (!object || !setup) return FALSE;
    BOOL ok = TRUE;
    for (const auto &[key, value] : parseSetup(setup)) {
        if (key == "OPEN" && object->kind == Kind::folder) {
            ok = pmwinOpenFolder(object->hostPath.c_str()) && ok;
        } else {
            ok = FALSE;
        }
    }
    return ok;
}

BOOL WinDestroyObject(HOBJECT handle) {
    Object *object = objectOf(handle);
    if (!object || object->kind != Kind::file) return FALSE;
    // Looked at again now, through its folder held open: a directory that took the file's place
    // is not deleted.
    const std::string &path = object->hostPath;
    const size_t slash = path.rfind('/');
    const xdg::Directory folder = xdg::openDirectory(slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = path.substr(slash + 1);
    struct stat st {};
    if (!folder || fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode) || unlinkat(folder.fd(), name.c_str(), 0) != 0)
        return FALSE;
    object->live = false;
    return TRUE;
}

HOBJECT WinCreateObject(PCSZ className, PCSZ title, PCSZ setup, PCSZ location, ULONG flags) {
    if (!className || std::strcmp(className, "WPShadow") != 0 || !location ||
        std::strcmp(location, "<WP_START>") != 0 || !setup || !title)
        return 0;
    std::string target, objectId;
    for (const auto &[key, value] : parseSetup(setup)) {
        if (key == "SHADOWID") target = value;
        if (key == "OBJECTID") objectId = value;
    }
    // An identifier is written as it is into the entry and matched as it is.
    if (!objectId.empty() && (objectId.size() < 3 || objectId.front() != '<' ||
                              objectId.back() != '>' || !xdg::isUtf8WithoutControls(objectId)))
        return 0;
    std::string host;
    struct stat st {};
    if (target.empty() || dosHostPath(target.c_str(), DOS_HOST_PATH, &host) != NO_ERROR ||
        stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    std::string why;
    const std::string exec = xdg::execCommand(host, why);
    if (exec.empty()) {
        tell("the start-up entry is left out: " + why);
        return 0;
    }

    const std::string name = cp::toUtf8(cp::CodePage::cp850, title);
    if (!xdg::isUtf8WithoutControls(name)) return 0;
    const std::string folder = startupFolder();
    const xdg::Directory held = openStartupFolder(folder);
    if (!held) return 0;
    // The object with the same identifier is the like one, wherever its creator named it.
    const std::string earlier = objectId.empty() ? "" : entryWithObjectId(folder, objectId);
    const std::string file =
        earlier.empty() ? xdg::entryFileName(name) : earlier.substr(earlier.rfind('/') + 1);
    if (flags == CO_FAILIFEXISTS &&
        faccessat(held.fd(), file.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        xdg::stringValue(name) +
        "\n"
        "Exec=" +
        xdg::stringValue(exec) +
        "\n"
        "TryExec=" +
        xdg::stringValue(host) + "\n" +
        "Path=" + xdg::stringValue(host.substr(0, host.rfind('/') + (host.rfind('/') == 0))) +
        "\n" +
        (objectId.empty() ? std::string()
                          : std::string(objectIdKey) + "=" + xdg::stringValue(objectId) + "\n");
    if (!xdg::replaceFile(held, file, entry, 0644)) return 0;
    return handleFor(Kind::file, folder + "/" + file);
}

BOOL desktopStartupEntryOf(HOBJECT handle, DesktopFile *file) {
    const Object *object = objectOf(handle);
    const std::string folder = startupFolder() + "/";
    if (!object || !file || object->kind != Kind::file ||
        object->hostPath.compare(0, folder.size(), folder) != 0)
        return FALSE;
    const std::string name = object->hostPath.substr(folder.size());
    if (name.empty() || name.find('/') != std::string::npos) return FALSE;
    *file = {xdg::usesSystemPlaces() ? DesktopPlace::systemStartup : DesktopPlace::startup, name};
    return TRUE;
}

void desktopRemoveMadeStartupFolders() {
    for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
        removeIfEmpty(*it);
    madeFolders.clear();
}
