// Folders held by their descriptors, and the removal of what an installation wrote: entries are
// found, read and removed through the descriptor of the folder that holds them, as the regular
// files they were and never through a link; folders are removed from the parent they really
// hang in. DosDelete and DosDeleteDir resolve their path once and then work the same way.
//
// What stays between a check and its act is the moment between fstatat and unlinkat: only a
// writer of that very folder could put another entry under the name then, and the removal still
// stays inside the folder. The destinations an installation works in admit no such writer but the
// user and root (dosCheckTrust).
#include "dosinternal.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace dos {
namespace {

std::set<int> folders; // the descriptors handed out as folder handles

int folderOf(HFILE h) {
    return folders.count(int(h)) ? int(h) : -1;
}

bool isBareName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        c = asciiUpper(c);
    return out;
}

bool same(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a directory for reading its names where permitted, else only to reach into it.
int openDirectoryAt(int at, const char *name, int flags) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    if (fd >= 0 || (errno != EACCES && errno != EPERM)) return fd;
    return openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
}

DOSENTRYID identityOf(const struct stat &st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_ctim.tv_sec) * 1000000000ull +
                static_cast<unsigned long long>(st.st_ctim.tv_nsec),
            ULONG(st.st_uid)};
}

bool operator==(const DOSENTRYID &a, const DOSENTRYID &b) {
    return a.device == b.device && a.inode == b.inode && a.changed == b.changed;
}

HFILE handOut(int fd) {
    folders.insert(fd);
    return HFILE(fd);
}

} // namespace

bool findNameAt(int dir, std::string_view name, std::string *stored) {
    if (!isBareName(name)) return false;
    const std::string exact(name);
    struct stat st;
    if (fstatat(dir, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        *stored = exact;
        return true;
    }
    // The name index of the directory, reached through the descriptor where /proc is there; the
    // name it gives is looked at through the descriptor again.
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    struct stat viaProc, here;
    if (stat(self.c_str(), &viaProc) == 0 && fstat(dir, &here) == 0 && same(viaProc, here)) {
        std::string found;
        if (!findName(self, name, &found)) return false;
        if (fstatat(dir, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        *stored = found;
        return true;
    }
    // Else one pass over the directory: of several names that differ only in case, the smallest.
    const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return false;
    DirPtr d(fdopendir(copy));
    if (!d) {
        close(copy);
        return false;
    }
    const std::string key = folded(name);
    bool found = false;
    while (const dirent *e = readdir(d.get())) {
        const std::string_view n = e->d_name;
        if (isBareName(n) && folded(n) == key && (!found || n < *stored)) {
            *stored = std::string(n);
            found = true;
        }
    }
    return found;
}

int removeIfSame(int dir, const char *name, const struct stat &st) {
    struct stat now;
    if (fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!same(now, st)) return ESTALE;
    return unlinkat(dir, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

APIRET deleteEntryAt(int dir, const std::string &name, const DOSENTRYID *id) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fromErrno(errno);
    if (id) {
        if (!S_ISREG(st.st_mode) || !(identityOf(st) == *id)) return ERROR_ACCESS_DENIED;
    } else if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && isReadOnly(st))) {
        return ERROR_ACCESS_DENIED;
    } else if (S_ISREG(st.st_mode)) {
        // A file in use cannot be deleted: its handles hold share locks, looked at on the file
        // itself, which must still be the entry looked at.
        const int fd =
            openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            struct stat opened;
            const bool used = fstat(fd, &opened) != 0 || !same(opened, st) || heldByOthers(fd);
            close(fd);
            if (used) return ERROR_SHARING_VIOLATION;
        }
    }
    const int e = removeIfSame(dir, name.c_str(), st);
    return e == ESTALE ? ERROR_ACCESS_DENIED : fromErrno(e);
}

namespace {

bool isEmptyDirectory(int parent, const char *name) {
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DirPtr d(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!d) {
        if (fd >= 0) close(fd);
        return true; // unreadable: rmdir decides
    }
    while (const dirent *e = readdir(d.get()))
        if (isBareName(e->d_name)) return false;
    return true;
}

// Puts whatever was renamed to `from` back under `to`.
void renameBack(int parent, const char *from, const char *to) {
    if (renameat2(parent, from, parent, to, RENAME_NOREPLACE) != 0 && errno == EEXIST)
        renameat2(parent, from, parent, to, RENAME_EXCHANGE);
}

} // namespace

APIRET removeDirectoryAt(int parent, const std::string &name, const struct stat *expected) {
    struct stat st;
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    if (expected && !same(st, *expected)) return ERROR_ACCESS_DENIED;
    if (!isEmptyDirectory(parent, name.c_str())) return ERROR_ACCESS_DENIED;
    // Between a look at a name and its removal another directory could take the name. So the
    // directory is first given a fresh name of our own, which nothing else refers to, and is
    // looked at and removed under it; something else moved there is put back.
    const std::string own = temporaryEntryName();
    int e = 0;
    if (renameat2(parent, name.c_str(), parent, own.c_str(), RENAME_NOREPLACE) != 0) {
        e = errno;
        if (e != EINVAL && e != ENOSYS) return fromErrno(e, ERROR_PATH_NOT_FOUND);
        e = removeIfSame(parent, name.c_str(), st); // a file system without such renames
    } else {
        struct stat moved;
        if (fstatat(parent, own.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !same(moved, st))
            e = ESTALE;
        else if (unlinkat(parent, own.c_str(), AT_REMOVEDIR) != 0)
            e = errno;
        if (e) renameBack(parent, own.c_str(), name.c_str());
    }
    if (e == ENOTEMPTY || e == EEXIST || e == ESTALE || e == EBUSY) return ERROR_ACCESS_DENIED;
    return fromErrno(e, ERROR_PATH_NOT_FOUND);
}

} // namespace dos

using namespace dos;

APIRET dosOpenFolder(PCSZ pszDir, PHFILE phDir) {
    if (!pszDir || !phDir) return ERROR_INVALID_PARAMETER;
    int fd;
    if (std::string_view(pszDir) == ".") {
        // The current directory itself, not whatever its name names now.
        fd = openDirectoryAt(AT_FDCWD, ".", 0);
    } else {
        Resolved r;
        if (APIRET rc = resolvePath(pszDir, Lookup::Name, &r)) return rc;
        if (!r.exists || !S_ISDIR(r.st.st_mode)) return ERROR_PATH_NOT_FOUND;
        fd = openDirectoryAt(AT_FDCWD, r.host().c_str(), 0);
    }
    if (fd < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    *phDir = handOut(fd);
    return NO_ERROR;
}

APIRET dosOpenFolderIn(HFILE hDir, PCSZ pszName, PHFILE phSub) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    if (!pszName || !phSub) return ERROR_INVALID_PARAMETER;
    std::string stored;
    if (!findNameAt(dir, pszName, &stored)) return ERROR_PATH_NOT_FOUND;
    const int fd = openDirectoryAt(dir, stored.c_str(), O_NOFOLLOW);
    if (fd < 0)
        return errno == ELOOP || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                  : fromErrno(errno, ERROR_PATH_NOT_FOUND);
    *phSub = handOut(fd);
    return NO_ERROR;
}

APIRET dosCloseFolder(HFILE hDir) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    folders.erase(dir);
    close(dir);
    return NO_ERROR;
}

APIRET dosFindEntryIn(HFILE hDir, PCSZ pszName, std::string *stored) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    if (!pszName || !stored) return ERROR_INVALID_PARAMETER;
    return findNameAt(dir, pszName, stored) ? NO_ERROR : ERROR_FILE_NOT_FOUND;
}

APIRET dosReadEntryIn(HFILE hDir, PCSZ pszName,
                      BOOL (*take)(const void *data, ULONG length, void *context), void *context,
                      DOSENTRYID *pId) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    if (!pszName || !take || !pId) return ERROR_INVALID_PARAMETER;
    std::string stored;
    if (!findNameAt(dir, pszName, &stored)) return ERROR_FILE_NOT_FOUND;
    // Looked at before it is opened, so that no device or FIFO is opened at all, and after, so
    // that what is read is the entry looked at.
    struct stat named, st;
    if (fstatat(dir, stored.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return fromErrno(errno);
    if (!S_ISREG(named.st_mode)) return ERROR_ACCESS_DENIED;
    const int fd =
        openat(dir, stored.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : fromErrno(errno);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !same(st, named)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    APIRET rc = readWhole(fd, take, context);
    close(fd);
    if (rc) return rc;
    *pId = identityOf(st);
    return NO_ERROR;
}

APIRET dos::readWhole(int fd, BOOL (*take)(const void *data, ULONG length, void *context),
                      void *context) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ERROR_READ_FAULT;
        if (n == 0) return NO_ERROR;
        if (!take(buffer, ULONG(n), context)) return ERROR_BUFFER_OVERFLOW;
    }
}

APIRET dosDeleteEntryIn(HFILE hDir, PCSZ pszName, const DOSENTRYID *pId) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    if (!pszName) return ERROR_INVALID_PARAMETER;
    std::string stored;
    if (!findNameAt(dir, pszName, &stored)) return ERROR_FILE_NOT_FOUND;
    return deleteEntryAt(dir, stored, pId);
}

APIRET dos::folderEntryOf(HFILE hDir, int *parent, std::string *name) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    struct stat self, up;
    if (fstat(dir, &self) != 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    const int above = openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (above < 0) return ERROR_ACCESS_DENIED;
    const int copy = fstat(above, &up) == 0 && !same(up, self)
                         ? openat(above, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    DirPtr d(copy >= 0 ? fdopendir(copy) : nullptr);
    if (!d && copy >= 0) close(copy);
    name->clear();
    while (d && name->empty())
        if (const dirent *e = readdir(d.get())) {
            struct stat st;
            if (isBareName(e->d_name) && e->d_ino == self.st_ino &&
                fstatat(above, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same(st, self))
                *name = e->d_name;
        } else {
            break;
        }
    if (name->empty()) {
        close(above);
        return ERROR_ACCESS_DENIED;
    }
    *parent = above;
    return NO_ERROR;
}

APIRET dosDeleteFolder(HFILE hDir) {
    const int dir = folderOf(hDir);
    if (dir < 0) return ERROR_INVALID_HANDLE;
    struct stat self, up;
    if (fstat(dir, &self) != 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    // The folder it hangs in now, whatever it was called when it was opened.
    const int parent = openat(dir, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return ERROR_ACCESS_DENIED;
    if (fstat(parent, &up) != 0 || same(up, self)) { // a root hangs in nothing
        close(parent);
        return ERROR_ACCESS_DENIED;
    }
    const int copy = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirPtr d(copy >= 0 ? fdopendir(copy) : nullptr);
    if (!d) {
        if (copy >= 0) close(copy);
        close(parent);
        return ERROR_ACCESS_DENIED;
    }
    // The name whose entry is this folder (the inode of the listing only narrows the look), looked
    // for again while something keeps renaming it.
    APIRET rc = ERROR_ACCESS_DENIED;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name;
        for (int pass = 0; pass < 2 && name.empty(); ++pass) {
            rewinddir(d.get());
            while (const dirent *e = readdir(d.get())) {
                if (!isBareName(e->d_name) || (pass == 0 && e->d_ino != self.st_ino)) continue;
                struct stat st;
                if (fstatat(parent, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same(st, self)) {
                    name = e->d_name;
                    break;
                }
            }
        }
        if (name.empty()) break;
        rc = removeDirectoryAt(parent, name, &self);
        struct stat now;
        // Done, or failed for the folder itself (not empty, say) rather than for a rename.
        if (rc == NO_ERROR || fstat(dir, &now) != 0 || now.st_nlink == 0 ||
            !isEmptyDirectory(dir, "."))
            break;
    }
    close(parent);
    return rc;
}

ULONG dosQueryProcessUser() {
    return ULONG(geteuid());
}
