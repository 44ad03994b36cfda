// XDG base directories and atomic file replacement.
#include "xdg.h"

#include "doscalls.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xdg {

namespace {

// HOME, or the password entry's home directory when HOME is unset.
std::string homeDirectory() {
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "";
    }
    return home;
}

// The base directory named by `variable` when that is absolute, else `fallback` in the home
// directory.
std::string baseDirectory(const char *variable, const char *fallback) {
    const char *set = std::getenv(variable);
    if (set && set[0] == '/') return set;
    return homeDirectory() + fallback;
}

// Whether `path` is `dir` or lies below it (both without a trailing '/').
bool isWithin(const std::string &path, const std::string &dir) {
    return !dir.empty() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

} // namespace

std::string configHome() {
    return baseDirectory("XDG_CONFIG_HOME", "/.config");
}

std::string dataHome() {
    return baseDirectory("XDG_DATA_HOME", "/.local/share");
}

std::string autostartDirectory() {
    return configHome() + "/autostart";
}

bool makeDirectories(const std::string &path, mode_t mode) {
    for (size_t end = 1; end != std::string::npos;) {
        end = path.find('/', end + 1);
        const std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeEmptyFolders(const std::string &from, const std::string &base) {
    std::string home = homeDirectory();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    const std::string stop = isWithin(base, home) ? home : base;
    for (std::string dir = from; dir.size() > stop.size() && isWithin(dir, stop);
         dir = dir.substr(0, dir.rfind('/')))
        if (rmdir(dir.c_str()) != 0) break;
}

namespace {

bool writeAll(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool replaceFile(const std::string &directory, const std::string &name, const std::string &text,
                 mode_t mode) {
    // An interrupt waits for the rename: it would leave the temporary file behind, where no
    // uninstall looks.
    dosHoldInterrupts(TRUE);
    std::string temporary = directory + "/." + name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    bool ok = fd >= 0 && fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    ok = fd >= 0 && close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), (directory + "/" + name).c_str()) == 0;
    if (!ok && fd >= 0) unlink(temporary.c_str());
    dosHoldInterrupts(FALSE);
    if (!ok) return false;
    // The rename itself must reach the disk too.
    const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace xdg
