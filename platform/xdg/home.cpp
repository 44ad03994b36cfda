// Whose home, and the walk into it one component at a time (home.h).
#include "home.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace xdg {
namespace {

bool ownOrRoot(uid_t uid) {
    return uid == 0 || uid == geteuid();
}

std::string userName(uid_t uid) {
    std::vector<char> buffer(4096);
    struct passwd pw {
    }, *found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string passwordHome() {
    std::vector<char> buffer(4096);
    struct passwd pw {
    }, *found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return "";
}

// Puts the components of `path` onto the stack `rest`, whose top is the next to walk.
void push(const std::string &path, std::vector<std::string> &rest) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

} // namespace

bool rootsOwn(const std::string &path) {
    const Walk w = walkTo(path);
    if (w.fd >= 0) close(w.fd);
    return w.result == Walk::opened || w.result == Walk::missing;
}

std::string homeDirectory() {
    const char *home = std::getenv("HOME");
    if (geteuid() != 0) return home && *home ? home : passwordHome();
    if (home && home[0] == '/' && rootsOwn(home)) return home;
    return passwordHome();
}

std::string baseDirectory(const char *variable, const char *fallback) {
    const char *set = std::getenv(variable);
    if (set && set[0] == '/' && (geteuid() != 0 || rootsOwn(set))) return set;
    return homeDirectory() + fallback;
}

Walk walkTo(const std::string &path, bool create, mode_t mode, bool exactMode,
            std::vector<std::string> *made) {
    Walk w;
    if (path.empty() || path[0] != '/') {
        w.why = "the folder " + path + " is no absolute path";
        return w;
    }
    std::vector<std::string> rest;
    push(path, rest);
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string where; // the way as walked, for the messages
    int links = 0;
    while (fd >= 0 && !rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        if (name == ".") continue;
        const std::string next =
            (name == ".." ? where.substr(0, where.rfind('/')) : where + "/" + name);
        int sub = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0 && errno == ENOENT && create) {
            const bool fresh = mkdirat(fd, name.c_str(), mode) == 0;
            // The umask has had its say; a folder everyone must read gets its mode whatever it is.
            if (fresh && exactMode) fchmodat(fd, name.c_str(), mode, 0);
            if (fresh && made) made->push_back(next);
            if (fresh || errno == EEXIST)
                sub = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        const int openError = errno;
        struct stat st {};
        if (sub < 0 && (openError == ENOTDIR || openError == ELOOP) &&
            fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            if (!ownOrRoot(st.st_uid)) {
                w.result = Walk::refused;
                w.why = "the way to " + path + " passes " + next +
                        ", a symbolic link that belongs to " + userName(st.st_uid) +
                        ", another user";
                break;
            }
            std::vector<char> target(4096);
            const ssize_t n = readlinkat(fd, name.c_str(), target.data(), target.size());
            if (n <= 0 || size_t(n) >= target.size() || ++links > 40) {
                w.why = "the link " + next + " cannot be followed";
                break;
            }
            const std::string to(target.data(), size_t(n));
            push(to, rest);
            if (to[0] == '/') {
                close(fd);
                fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                where.clear();
            }
            continue;
        }
        if (sub < 0) {
            w.result = openError == ENOENT ? Walk::missing : Walk::failed;
            w.why = "the folder " + next + " cannot be opened: " + std::strerror(openError);
            break;
        }
        if (fstat(sub, &st) != 0 || !ownOrRoot(st.st_uid)) {
            w.result = Walk::refused;
            w.why = "the folder " + next + " belongs to " + userName(st.st_uid) + ", another user";
            close(sub);
            break;
        }
        close(fd);
        fd = sub;
        where = next;
    }
    if (fd >= 0 && rest.empty() && w.why.empty()) {
        w.result = Walk::opened;
        w.fd = fd;
        return w;
    }
    if (fd >= 0) close(fd);
    if (w.why.empty())
        w.why = "the folder / cannot be opened: " + std::string(std::strerror(errno));
    return w;
}

} // namespace xdg
