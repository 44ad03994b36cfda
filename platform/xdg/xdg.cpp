// XDG base directories, directories held open and atomic file replacement.
#include "xdg.h"

#include "doscalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xdg {

namespace {

// Whether `path` is `dir` or lies below it (both without a trailing '/').
bool isWithin(const std::string &path, const std::string &dir) {
    return !dir.empty() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

bool writeAll(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A temporary name beside `name`, not there yet; -1 when none could be made.
int createTemporary(int dir, const std::string &name, std::string &temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned value = 0;
        if (getrandom(&value, sizeof value, GRND_NONBLOCK) != ssize_t(sizeof value))
            value = unsigned(getpid()) * 2654435761u + unsigned(attempt);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", value & 0xFFFFFF);
        temporary = "." + name + "." + suffix;
        const int fd = openat(dir, temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

Directory::~Directory() {
    if (fd_ >= 0) close(fd_);
}

Directory::Directory(Directory &&other) noexcept : fd_(other.fd_), missing_(other.missing_) {
    other.fd_ = -1;
}

Directory &Directory::operator=(Directory &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        missing_ = other.missing_;
        other.fd_ = -1;
    }
    return *this;
}

std::string configHome() {
    return baseDirectory("XDG_CONFIG_HOME", "/.config");
}

std::string dataHome() {
    return baseDirectory("XDG_DATA_HOME", "/.local/share");
}

std::string autostartDirectory() {
    return configHome() + "/autostart";
}

namespace {

bool systemPlaces = false;

std::string systemRoot() {
    const char *set = std::getenv("INSTZEF_SYSTEM_ROOT");
    if (!set || set[0] != '/' || !rootsOwn(set)) return "";
    std::string root = set;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

std::string systemDataDirectory() {
    return systemRoot() + "/usr/local/share";
}

std::string systemConfigDirectory() {
    return systemRoot() + "/etc/xdg";
}

std::string systemAutostartDirectory() {
    return systemConfigDirectory() + "/autostart";
}

bool usesSystemPlaces() {
    return systemPlaces;
}

void useSystemPlaces(bool on) {
    systemPlaces = on;
}

Directory openDirectory(const std::string &path, bool create, mode_t mode, bool exactMode,
                        std::vector<std::string> *made) {
    const Walk w = walkTo(path, create, mode, exactMode, made);
    if (w.result == Walk::opened) return Directory(w.fd);
    if (w.result == Walk::missing) return Directory(-1, true);
    // Said once, not at each of the profile's reads.
    static std::string said;
    if (w.why != said)
        std::fprintf(stderr, "%s: %s; nothing is read or written there\n",
                     program_invocation_short_name, w.why.c_str());
    said = w.why;
    return Directory();
}

void removeEmptyFolders(const std::string &from, const std::string &base) {
    std::string home = homeDirectory();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    const std::string stop = isWithin(base, home) ? home : base;
    for (std::string dir = from; dir.size() > stop.size() && isWithin(dir, stop);
         dir = dir.substr(0, dir.rfind('/'))) {
        const size_t slash = dir.rfind('/');
        const Walk parent = walkTo(slash == 0 ? "/" : dir.substr(0, slash));
        const bool removed = parent.result == Walk::opened &&
                             unlinkat(parent.fd, dir.substr(slash + 1).c_str(), AT_REMOVEDIR) == 0;
        if (parent.fd >= 0) close(parent.fd);
        if (!removed) break;
    }
}

bool replaceFile(const Directory &directory, const std::string &name, const std::string &text,
                 mode_t mode) {
    if (!directory) return false;
    // An interrupt waits for the rename: it would leave the temporary file behind, where no
    // uninstall looks.
    dosHoldInterrupts(TRUE);
    std::string temporary;
    const int fd = createTemporary(directory.fd(), name, temporary);
    bool ok = fd >= 0 && fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    ok = fd >= 0 && close(fd) == 0 && ok;
    ok = ok && renameat(directory.fd(), temporary.c_str(), directory.fd(), name.c_str()) == 0;
    if (!ok && fd >= 0) unlinkat(directory.fd(), temporary.c_str(), 0);
    dosHoldInterrupts(FALSE);
    if (!ok) return false;
    // The rename itself must reach the disk too.
    const int dir = openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace xdg
