// Drives, current directories and path resolution of the Control Program layer.
//
// The drive table maps letters to host directories (canonical paths). The current drive is ours;
// its current directory is the process's working directory, which we enter ourselves. When
// something else moved the working directory (its canonical path is not the one we left), the
// current drive becomes the drive that holds it, and with none the current directory cannot be
// queried. The path is compared rather than device and inode, which a new directory may reuse.
#include "dosinternal.h"
#include "home.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

namespace dos {
namespace {

constexpr int driveCount = 26;

struct Drive {
    bool mapped = false;
    std::string root;   // canonical host directory, "/" or without trailing '/'
    std::string curdir; // below the root, stored case, '/'-joined; "" for the root
};

struct State {
    bool loaded = false;
    Drive drives[driveCount];
    int current = 0;
    bool outside = true; // the working directory lies outside every drive
    std::string cwd;     // the canonical working directory as we last saw it; "" unknown
};
State state;

// Kept working directories: descriptor -> the drive that was current.
std::map<int, int> savedDirs;

// "/a//b/./c/../" -> "/a/b"; ".." never rises above "/".
std::string normalizeHost(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (std::string_view p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

std::string canonicalRoot(const std::string &path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : normalizeHost(path);
}

// The part of `host` below `root`, or false when `root` does not hold it.
bool below(const std::string &root, const std::string &host, std::string *rel) {
    if (root == "/") {
        if (host.empty() || host[0] != '/') return false;
        *rel = host.substr(1);
        return true;
    }
    if (host.compare(0, root.size(), root) != 0) return false;
    if (host.size() == root.size()) {
        rel->clear();
        return true;
    }
    if (host[root.size()] != '/') return false;
    *rel = host.substr(root.size() + 1);
    return true;
}

// The mapped drive with the longest root that holds `host`, or -1.
int holder(const std::string &host, std::string *rel) {
    int best = -1;
    size_t bestLen = 0;
    for (int d = 0; d < driveCount; ++d) {
        const Drive &drive = state.drives[d];
        std::string r;
        if (drive.mapped && below(drive.root, host, &r) &&
            (best < 0 || drive.root.size() > bestLen)) {
            best = d;
            bestLen = drive.root.size();
            *rel = r;
        }
    }
    return best;
}

void loadTable() {
    for (Drive &d : state.drives)
        d = Drive{};
    auto map = [](char letter, std::string_view path) {
        if (!isAsciiLetter(letter) || path.empty() || path[0] != '/') return;
        Drive &d = state.drives[asciiUpper(letter) - 'A'];
        d.mapped = true;
        d.root = canonicalRoot(std::string(path));
        d.curdir.clear();
    };
    if (const char *table = std::getenv("INSTZEF_DRIVES")) {
        std::string_view rest = table;
        while (!rest.empty()) {
            size_t end = rest.find(';');
            std::string_view entry = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            // Malformed entries are skipped; a letter named twice keeps its last directory.
            if (entry.size() >= 3 && entry[1] == '=') map(entry[0], entry.substr(2));
        }
    } else {
        // The home of the user who runs, whose the profile and desktop files are too (home.h).
        if (const std::string home = xdg::homeDirectory(); !home.empty()) map('C', home);
        map('Z', "/");
    }
}

std::string workingDirectory() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

void rememberCwd() {
    state.cwd = workingDirectory();
}

// Takes the current drive and directory from the working directory: the current drive stays if
// it holds it, else the drive that holds it becomes current.
void adoptWorkingDirectory() {
    std::string cwd = workingDirectory();
    std::string rel;
    const Drive &cur = state.drives[state.current];
    if (!cwd.empty() && cur.mapped && below(cur.root, cwd, &rel)) {
        state.drives[state.current].curdir = rel;
        state.outside = false;
    } else if (int d = cwd.empty() ? -1 : holder(cwd, &rel); d >= 0) {
        state.current = d;
        state.drives[d].curdir = rel;
        state.outside = false;
    } else {
        state.outside = true;
    }
    state.cwd = cwd;
}

void syncState() {
    if (!state.loaded) {
        loadTable();
        state.loaded = true;
        state.current = 0;
        for (int d = 0; d < driveCount; ++d)
            if (state.drives[d].mapped) {
                state.current = d;
                break;
            }
        std::string cwd = workingDirectory(), rel;
        int d = cwd.empty() ? -1 : holder(cwd, &rel);
        if (d >= 0) {
            state.current = d;
            state.drives[d].curdir = rel;
        }
        state.outside = d < 0;
        state.cwd = cwd;
        return;
    }
    std::string cwd = workingDirectory();
    if (!cwd.empty() && cwd == state.cwd) return;
    adoptWorkingDirectory();
}

std::string join(const std::string &dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::vector<std::string> splitRel(const std::string &rel) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < rel.size()) {
        size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        if (j > i) parts.push_back(rel.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

} // namespace

std::string Resolved::host() const {
    return last.empty() ? parent : join(parent, last);
}

namespace {

// A host path that names an existing entry as the host reads it, with '\' as part of a name.
bool resolveLiteral(const char *path, Resolved *r) {
    const std::string host = normalizeHost(path);
    struct stat st;
    if (host == "/" || lstat(host.c_str(), &st) != 0) return false;
    const size_t slash = host.rfind('/');
    r->parent = slash == 0 ? "/" : host.substr(0, slash);
    r->last = host.substr(slash + 1);
    r->exists = true;
    if (stat(host.c_str(), &r->st) != 0) r->st = st;
    r->rel = host.substr(1);
    return true;
}

} // namespace

APIRET resolvePath(const char *path, Lookup lookup, Resolved *r) {
    *r = Resolved{};
    if (!path || !*path) return ERROR_PATH_NOT_FOUND;
    syncState();
    // A host path is the host's own name of a file (the installer's own path is one): where it
    // names an existing entry with '\' as a character of a name, it names that entry.
    if (path[0] == '/' && std::strchr(path, '\\') && resolveLiteral(path, r)) return NO_ERROR;

    std::string root; // host directory the components hang from
    std::vector<std::string> parts;
    const char *rest = path;
    if (path[0] == '/') {
        root = "/";
    } else {
        int drive = state.current;
        bool explicitDrive = path[1] == ':';
        if (explicitDrive) {
            if (!isAsciiLetter(path[0])) return ERROR_INVALID_DRIVE;
            drive = asciiUpper(path[0]) - 'A';
            rest = path + 2;
            if (!state.drives[drive].mapped) return ERROR_INVALID_DRIVE;
        }
        if (!explicitDrive && !isSeparator(rest[0]) && state.outside) {
            // Relative to a working directory that no drive holds: a plain host-relative path.
            std::string cwd = workingDirectory();
            if (cwd.empty()) return ERROR_PATH_NOT_FOUND;
            root = "/";
            parts = splitRel(cwd.substr(1));
        } else {
            if (!state.drives[drive].mapped) return ERROR_INVALID_DRIVE;
            r->drive = drive;
            root = state.drives[drive].root;
            if (!isSeparator(rest[0])) parts = splitRel(state.drives[drive].curdir);
        }
    }

    // Fold the written components onto the base by name.
    for (const char *p = rest; *p;) {
        const char *q = p;
        while (*q && !isSeparator(*q))
            ++q;
        std::string_view part(p, size_t(q - p));
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        p = *q ? q + 1 : q;
    }

    // Every directory on the way must exist; each takes its stored case.
    std::string dir = root;
    std::string rel;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string stored;
        struct stat st;
        if (!findName(dir, parts[i], &stored)) return ERROR_PATH_NOT_FOUND;
        dir = join(dir, stored);
        if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
        rel = rel.empty() ? stored : rel + '/' + stored;
    }
    r->parent = dir;
    if (parts.empty()) {
        r->exists = stat(dir.c_str(), &r->st) == 0;
    } else {
        r->last = parts.back();
        std::string stored;
        if (lookup == Lookup::Name && findName(dir, r->last, &stored)) {
            r->last = stored;
            std::string host = join(dir, stored);
            r->exists = stat(host.c_str(), &r->st) == 0 || lstat(host.c_str(), &r->st) == 0;
        }
        rel = rel.empty() ? r->last : rel + '/' + r->last;
    }
    r->rel = rel;
    return NO_ERROR;
}

namespace {

// Records the working directory after a change made by this layer. With `drive` >= 0 that drive
// becomes current with the directory `rel`; with -1 the drive is the one whose directory holds the
// host path `host` (or the working directory), if any.
void enteredDirectory(int drive, const std::string &rel, const std::string &host) {
    if (drive >= 0) {
        state.current = drive;
        state.drives[drive].curdir = rel;
        state.outside = false;
    } else {
        std::string r;
        int d = holder(normalizeHost(host), &r);
        if (d >= 0) {
            state.current = d;
            state.drives[d].curdir = r;
            state.outside = false;
        } else {
            // Written through a link or outside every drive: judge by the canonical directory.
            adoptWorkingDirectory();
            return;
        }
    }
    rememberCwd();
}

} // namespace

ULONG attributesOf(std::string_view name, const struct stat &st) {
    ULONG attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= FILE_DIRECTORY;
    else
        attr |= FILE_ARCHIVED;
    if (isReadOnly(st)) attr |= FILE_READONLY;
    if (!name.empty() && name[0] == '.') attr |= FILE_HIDDEN;
    return attr;
}

APIRET fromErrno(int e, APIRET notFound) {
    switch (e) {
    case 0:
        return NO_ERROR;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOENT:
        return notFound;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
        return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case EFBIG:
    case EOVERFLOW:
        return ERROR_SEEK;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace dos

using namespace dos;

void dosResetDrives() {
    state = State{};
    syncState();
}

APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
    syncState();
    ULONG map = 0;
    for (int d = 0; d < driveCount; ++d)
        if (state.drives[d].mapped) map |= ULONG(1) << d;
    if (pdisknum) *pdisknum = map ? ULONG(state.current + 1) : 0;
    if (plogical) *plogical = map;
    return map ? NO_ERROR : ERROR_INVALID_DRIVE;
}

APIRET DosQueryCurrentDir(ULONG disknum, PSZ pBuf, PULONG pcbBuf) {
    if (!pcbBuf) return ERROR_INVALID_PARAMETER;
    syncState();
    if (disknum > ULONG(driveCount)) return ERROR_INVALID_DRIVE;
    int drive = disknum == 0 ? state.current : int(disknum) - 1;
    if (!state.drives[drive].mapped) return ERROR_INVALID_DRIVE;
    if (drive == state.current && state.outside) return ERROR_PATH_NOT_FOUND;
    std::string text = state.drives[drive].curdir;
    for (char &c : text)
        if (c == '/') c = '\\';
    if (!pBuf || text.size() + 1 > *pcbBuf) {
        *pcbBuf = ULONG(text.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG disknum) {
    syncState();
    if (disknum < 1 || disknum > ULONG(driveCount)) return ERROR_INVALID_DRIVE;
    int drive = int(disknum) - 1;
    Drive &d = state.drives[drive];
    if (!d.mapped) return ERROR_INVALID_DRIVE;
    std::string target = d.curdir.empty() ? d.root : join(d.root, d.curdir);
    if (chdir(target.c_str()) != 0) {
        // The drive's current directory has gone away; DOS-style systems fall back to the root.
        if (chdir(d.root.c_str()) != 0) return ERROR_NOT_READY;
        d.curdir.clear();
    }
    enteredDirectory(drive, d.curdir, target);
    return NO_ERROR;
}

APIRET dosSaveCurrentDir(PULONG phSaved) {
    if (!phSaved) return ERROR_INVALID_PARAMETER;
    syncState();
    // The directory itself is held, not its name, so nothing about the name can get in the way.
    const int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    savedDirs[fd] = state.current;
    *phSaved = ULONG(fd);
    return NO_ERROR;
}

APIRET dosRestoreCurrentDir(ULONG hSaved) {
    auto saved = savedDirs.find(int(hSaved));
    if (saved == savedDirs.end()) return ERROR_INVALID_HANDLE;
    const int fd = saved->first, drive = saved->second;
    savedDirs.erase(saved);
    const int rc = fchdir(fd);
    const int e = errno;
    close(fd);
    if (rc != 0) return fromErrno(e, ERROR_PATH_NOT_FOUND);
    syncState();
    state.current = drive;
    adoptWorkingDirectory();
    return NO_ERROR;
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
    Resolved r;
    if (APIRET rc = resolvePath(pszDir, Lookup::Name, &r)) return rc;
    if (!r.exists) return ERROR_PATH_NOT_FOUND;
    if (!S_ISDIR(r.st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (r.drive >= 0 && r.drive != state.current) {
        // Another drive's current directory changes; the working directory stays.
        state.drives[r.drive].curdir = r.rel;
        return NO_ERROR;
    }
    std::string host = r.host();
    if (chdir(host.c_str()) != 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    enteredDirectory(r.drive, r.rel, host);
    return NO_ERROR;
}
