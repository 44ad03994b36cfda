// Desktop objects on an XDG desktop (see pmwp.h): the autostart directory as the Startup folder,
// files and directories as objects, desktop entries as shadows.
#include "pmwp.h"

#include "cpconv.h"
#include "doscalls.h"
#include "entry.h"
#include "pmchoose.h"
#include "xdg.h"

#include <cctype>
#include <cstring>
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
    return xdg::autostartDirectory();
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

} // namespace

HOBJECT WinQueryObject(PCSZ objectId) {
    if (!objectId || !*objectId) return 0;
    if (objectId[0] == '<') {
        if (std::strcmp(objectId, "<WP_START>") != 0) return 0;
        const std::string folder = startupFolder();
        return xdg::makeDirectories(folder, 0700) ? handleFor(Kind::folder, folder) : 0;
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
    // Looked at again now: a directory that took the file's place is not deleted.
    struct stat st {};
    if (lstat(object->hostPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
        unlink(object->hostPath.c_str()) != 0)
        return FALSE;
    object->live = false;
    return TRUE;
}

HOBJECT WinCreateObject(PCSZ className, PCSZ title, PCSZ setup, PCSZ location, ULONG flags) {
    if (!className || std::strcmp(className, "WPShadow") != 0 || !location ||
        std::strcmp(location, "<WP_START>") != 0 || !setup || !title)
        return 0;
    std::string target;
    for (const auto &[key, value] : parseSetup(setup))
        if (key == "SHADOWID") target = value;
    std::string host;
    struct stat st {};
    if (target.empty() || dosHostPath(target.c_str(), DOS_HOST_PATH, &host) != NO_ERROR ||
        stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !xdg::isUtf8WithoutControls(host))
        return 0;

    const std::string name = cp::toUtf8(cp::CodePage::cp850, title);
    if (!xdg::isUtf8WithoutControls(name)) return 0;
    const std::string folder = startupFolder();
    const std::string file = xdg::entryFileName(name);
    if (!xdg::makeDirectories(folder, 0700)) return 0;
    if (flags == CO_FAILIFEXISTS && access((folder + "/" + file).c_str(), F_OK) == 0) return 0;
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" +
                              xdg::stringValue(name) +
                              "\n"
                              "Exec=" +
                              xdg::stringValue(xdg::execArgument(host)) +
                              "\n"
                              "TryExec=" +
                              xdg::stringValue(host) + "\n";
    if (!xdg::replaceFile(folder, file, entry, 0644)) return 0;
    return handleFor(Kind::file, folder + "/" + file);
}
