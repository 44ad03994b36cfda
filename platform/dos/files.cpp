// File handles, share modes and deletion of the Control Program layer, and the host-path
// resolution that the extractor's file layer uses.
//
// Share modes are kept with open-file-description locks on four marker bytes far beyond any real
// file data. Every handle holds a shared lock on the bytes of the access it has and of the access
// it denies others; an open conflicts when another handle holds the byte that denies what it
// wants, or the byte of an access it wants to deny. The new handle takes its locks first and
// checks second, so two opens racing each other can both fail but never both succeed. The locks
// belong to the open file description: they hold between handles of one process, between
// processes, and vanish when the handle is closed or its process ends.
#include "dosinternal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace dos {
namespace {

struct OpenFile {
    bool read;
    bool write;
};
std::map<int, OpenFile> handles; // keyed by the descriptor, which is the HFILE

constexpr off_t markerBase = off_t(0x7FFFFFFF00000000LL);
enum Marker { ACCESS_READ, ACCESS_WRITE, DENY_READ, DENY_WRITE, MARKERS };

bool lockMarker(int fd, Marker m) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = markerBase + m;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether a handle other than `fd`'s holds a lock within `count` markers from `first`.
bool othersHold(int fd, Marker first, int count = 1) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = markerBase + first;
    fl.l_len = count;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// Takes this handle's share locks; false on a conflict with another handle.
bool acquireShare(int fd, bool read, bool write, bool denyRead, bool denyWrite) {
    // A descriptor without read access cannot hold shared locks (a file the owner may write but
    // not read); such a handle takes part in the checks only.
    if (read || (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) {
        if (read) lockMarker(fd, ACCESS_READ);
        if (write) lockMarker(fd, ACCESS_WRITE);
        if (denyRead) lockMarker(fd, DENY_READ);
        if (denyWrite) lockMarker(fd, DENY_WRITE);
    }
    return !((read && othersHold(fd, DENY_READ)) || (write && othersHold(fd, DENY_WRITE)) ||
             (denyRead && othersHold(fd, ACCESS_READ)) ||
             (denyWrite && othersHold(fd, ACCESS_WRITE)));
}

// The size asked for at creation is reserved on the disk, so that a lack of room shows now.
APIRET reserve(int fd, ULONG size) {
    if (size == 0) return NO_ERROR;
    int e = posix_fallocate(fd, 0, off_t(size));
    if (e == EOPNOTSUPP || e == EINVAL) e = ftruncate(fd, off_t(size)) == 0 ? 0 : errno;
    return fromErrno(e);
}

// The path is resolved once, to the directory that holds the entry; from there on the entry is
// looked at and removed through that directory's descriptor (entries.cpp).
APIRET deleteFile(PCSZ pszFile) {
    Resolved r;
    if (APIRET rc = resolvePath(pszFile, Lookup::Name, &r)) return rc;
    if (hasWildcards(r.last)) return ERROR_INVALID_NAME;
    if (!r.exists) return ERROR_FILE_NOT_FOUND;
    if (r.last.empty()) return ERROR_ACCESS_DENIED;
    const int dir = open(r.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    const APIRET rc = deleteEntryAt(dir, r.last, nullptr);
    close(dir);
    return rc;
}

} // namespace

bool heldByOthers(int fd) {
    return othersHold(fd, ACCESS_READ, MARKERS);
}

bool deniesWritingAt(int dir, const std::string &name) {
    // Opened for reading only and without following a link: the entry is looked at, not used.
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st;
    const bool denied = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && othersHold(fd, DENY_WRITE);
    close(fd);
    return denied;
}

} // namespace dos

using namespace dos;

APIRET DosOpen(PCSZ pszFileName, PHFILE pHf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2) {
    if (!pHf || !pulAction || peaop2) return ERROR_INVALID_PARAMETER;
    const ULONG ifExists = fsOpenFlags & 0x0F, ifNew = fsOpenFlags & 0xF0;
    if ((fsOpenFlags & ~0xFFu) || ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
        ifNew > OPEN_ACTION_CREATE_IF_NEW || fsOpenFlags == 0)
        return ERROR_INVALID_PARAMETER;
    if (fsOpenMode & OPEN_FLAGS_DASD) return ERROR_INVALID_PARAMETER;
    const ULONG access = fsOpenMode & 0x07, share = fsOpenMode & 0x70;
    if (access > OPEN_ACCESS_READWRITE || share < OPEN_SHARE_DENYREADWRITE ||
        share > OPEN_SHARE_DENYNONE)
        return ERROR_INVALID_ACCESS;
    const bool read = access != OPEN_ACCESS_WRITEONLY, write = access != OPEN_ACCESS_READONLY;
    const bool denyRead = share == OPEN_SHARE_DENYREADWRITE || share == OPEN_SHARE_DENYREAD;
    const bool denyWrite = share == OPEN_SHARE_DENYREADWRITE || share == OPEN_SHARE_DENYWRITE;
    const int common = O_NOCTTY | ((fsOpenMode & OPEN_FLAGS_NOINHERIT) ? O_CLOEXEC : 0);

    // Two rounds: a file created by someone else between the look-up and our exclusive creation
    // is then found as existing.
    for (int round = 0; round < 2; ++round) {
        Resolved r;
        if (APIRET rc = resolvePath(pszFileName, Lookup::Name, &r)) return rc;
        if (r.last.empty()) return ERROR_ACCESS_DENIED;
        const std::string host = r.host();
        int fd;
        ULONG action;
        if (r.exists) {
            // Only regular files: a directory, a FIFO (whose open waits for a writer) or a device
            // is nothing to read a package from or write an archive to.
            if (!S_ISREG(r.st.st_mode)) return ERROR_ACCESS_DENIED;
            if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
            const bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
            if ((write || replace) && isReadOnly(r.st)) return ERROR_ACCESS_DENIED;
            if (replace && !write) return ERROR_ACCESS_DENIED;
            // Read access as well where permitted, so the handle can hold its share locks. The
            // file is not truncated here: that waits until the share check has passed.
            fd = write ? open(host.c_str(), O_RDWR | O_NONBLOCK | common) : -1;
            if (fd < 0)
                fd = open(host.c_str(), (write ? O_WRONLY : O_RDONLY) | O_NONBLOCK | common);
            if (fd < 0) return fromErrno(errno);
            // The entry may have changed since it was looked at.
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
                close(fd);
                return ERROR_ACCESS_DENIED;
            }
            action = replace ? FILE_TRUNCATED : FILE_EXISTED;
        } else {
            if (ifNew == OPEN_ACTION_FAIL_IF_NEW) return ERROR_OPEN_FAILED;
            if (hasWildcards(r.last)) return ERROR_INVALID_NAME;
            mode_t mode = (ulAttribute & FILE_READONLY) ? 0444 : 0666;
            fd = open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | common, mode);
            if (fd < 0 && errno == EEXIST && round == 0) continue;
            if (fd < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
            action = FILE_CREATED;
        }
        auto fail = [&](APIRET rc) {
            close(fd);
            if (action == FILE_CREATED) unlink(host.c_str());
            return rc;
        };
        if (!acquireShare(fd, read, write, denyRead, denyWrite))
            return fail(ERROR_SHARING_VIOLATION);
        if (action == FILE_TRUNCATED && ftruncate(fd, 0) != 0) return fail(fromErrno(errno));
        if (action != FILE_EXISTED)
            if (APIRET rc = reserve(fd, cbFile)) return fail(rc);
        handles[fd] = OpenFile{read, write};
        *pHf = HFILE(fd);
        *pulAction = action;
        return NO_ERROR;
    }
    return ERROR_SHARING_VIOLATION;
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
    auto h = handles.find(int(hFile));
    if (h == handles.end()) return ERROR_INVALID_HANDLE;
    int fd = h->first;
    off_t base;
    struct stat st;
    switch (method) {
    case FILE_BEGIN:
        base = 0;
        break;
    case FILE_CURRENT:
        base = lseek(fd, 0, SEEK_CUR);
        if (base < 0) return fromErrno(errno);
        break;
    case FILE_END:
        if (fstat(fd, &st) != 0) return fromErrno(errno);
        base = st.st_size;
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    // Positions are signed 32-bit on this interface: nothing before the start, nothing past 2 GiB.
    long long target = (long long)base + ib;
    if (target < 0) return ERROR_NEGATIVE_SEEK;
    if (target > 0x7FFFFFFFLL) return ERROR_SEEK;
    if (lseek(fd, off_t(target), SEEK_SET) < 0) return fromErrno(errno);
    if (ibActual) *ibActual = ULONG(target);
    return NO_ERROR;
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
    auto h = handles.find(int(hFile));
    if (h == handles.end()) return ERROR_INVALID_HANDLE;
    if (!pcbActual || (!pBuffer && cbRead)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    if (!h->second.read) return ERROR_ACCESS_DENIED;
    char *p = static_cast<char *>(pBuffer);
    ULONG done = 0;
    while (done < cbRead) {
        ssize_t n = read(h->first, p + done, cbRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fromErrno(errno);
        if (n == 0) break;
        done += ULONG(n);
    }
    *pcbActual = done;
    return NO_ERROR;
}

APIRET DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual) {
    auto h = handles.find(int(hFile));
    if (h == handles.end()) return ERROR_INVALID_HANDLE;
    if (!pcbActual || (!pBuffer && cbWrite)) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    if (!h->second.write) return ERROR_ACCESS_DENIED;
    const char *p = static_cast<const char *>(pBuffer);
    ULONG done = 0;
    while (done < cbWrite) {
        ssize_t n = write(h->first, p + done, cbWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *pcbActual = done;
            return done ? NO_ERROR : fromErrno(errno);
        }
        done += ULONG(n);
    }
    *pcbActual = done;
    return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
    auto h = handles.find(int(hFile));
    if (h == handles.end()) return ERROR_INVALID_HANDLE;
    int fd = h->first;
    handles.erase(h);
    // The descriptor is gone even when close reports an error; only the error is passed on.
    return close(fd) == 0 || errno == EINTR ? NO_ERROR : fromErrno(errno);
}

APIRET DosDelete(PCSZ pszFile) {
    return deleteFile(pszFile);
}

APIRET DosForceDelete(PCSZ pszFile) {
    return deleteFile(pszFile);
}

APIRET dos::newNameOf(PCSZ path, std::string *host, bool *exists) {
    host->clear();
    *exists = false;
    // One bare name in the current directory: a drive, separators or dot names could reach
    // elsewhere, so they are refused rather than parsed, as is a name no file system takes.
    std::string_view name = path;
    if (unwritableNameReason(name))
        return name.size() > bareNameMax ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME;
    std::string stored;
    // The layer's own temporary names are not for anyone else to write.
    if (dosIsReservedName(path)) return ERROR_ACCESS_DENIED;
    if (findName(".", name, &stored)) {
        // The entry itself counts, not what a link points to: a link is replaced, never
        // written through.
        struct stat st;
        if (lstat(stored.c_str(), &st) == 0 &&
            (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && isReadOnly(st))))
            return ERROR_ACCESS_DENIED;
        *host = stored;
        *exists = true;
    } else {
        *host = std::string(name);
    }
    return NO_ERROR;
}

APIRET dosHostPath(PCSZ path, DosHostMode mode, std::string *host) {
    if (!path || !host) return ERROR_INVALID_PARAMETER;
    host->clear();
    if (mode == DOS_HOST_NEWNAME) {
        bool exists;
        return newNameOf(path, host, &exists);
    }
    Resolved r;
    if (APIRET rc = resolvePath(path, Lookup::Name, &r)) return rc;
    *host = r.host();
    return NO_ERROR;
}

// ---------------------------------------------------------------------------------------------
// Replacements and copies through handles

namespace {
std::map<int, NewFile> replacements; // keyed by the descriptor

APIRET endReplacement(HFILE hFile, bool keep, PHFILE phRead = nullptr) {
    auto r = replacements.find(int(hFile));
    if (r == replacements.end()) return ERROR_INVALID_HANDLE;
    NewFile file = std::move(r->second);
    replacements.erase(r);
    const APIRET closed = DosClose(hFile);
    if (!keep || closed != NO_ERROR) {
        discardNewFile(file);
        return keep ? closed : NO_ERROR;
    }
    if (!phRead) return commitNewFile(file, nullptr);
    int fd = -1;
    if (APIRET rc = commitNewFile(file, &fd)) return rc;
    handles[fd] = OpenFile{true, false};
    *phRead = HFILE(fd);
    return NO_ERROR;
}
} // namespace

APIRET dosCreateReplacement(PCSZ pszFileName, ULONG cbFile, PHFILE pHf) {
    if (!pszFileName || !pHf) return ERROR_INVALID_PARAMETER;
    NewFile file;
    if (APIRET rc = createNewFile(pszFileName, &file, true)) return rc;
    // The handle is a descriptor of its own: the file keeps one until it is committed.
    const int fd = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        const int e = errno;
        discardNewFile(file);
        return fromErrno(e);
    }
    if (APIRET rc = reserve(fd, cbFile)) {
        close(fd);
        discardNewFile(file);
        return rc;
    }
    handles[fd] = OpenFile{false, true};
    replacements[fd] = std::move(file);
    *pHf = HFILE(fd);
    return NO_ERROR;
}

APIRET dosCommitReplacement(HFILE hFile) {
    return endReplacement(hFile, true);
}

APIRET dosDiscardReplacement(HFILE hFile) {
    return endReplacement(hFile, false);
}

APIRET dosCommitReplacementKeep(HFILE hFile, PHFILE phRead) {
    if (!phRead) return ERROR_INVALID_PARAMETER;
    return endReplacement(hFile, true, phRead);
}

FILE *dosOpenHandleStream(HFILE hFile) {
    auto h = handles.find(int(hFile));
    if (h == handles.end() || !h->second.read) return nullptr;
    const int fd = fcntl(h->first, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    FILE *stream = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!stream) close(fd);
    return stream;
}

namespace {

// Opens the host file `path` as a package (dosOpenPackage); ERROR_FILE_NOT_FOUND when there is
// none, which leaves errno as the open set it.
APIRET openHostPackage(const char *path, PHFILE pHf) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : fromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    if (!acquireShare(fd, true, false, false, false)) {
        close(fd);
        return ERROR_SHARING_VIOLATION;
    }
    handles[fd] = OpenFile{true, false};
    *pHf = HFILE(fd);
    return NO_ERROR;
}

} // namespace

APIRET dosOpenRunningProgram(PHFILE pHf) {
    if (!pHf) return ERROR_INVALID_PARAMETER;
    // The link opens the inode the kernel executes, whatever its name leads to by now.
    return openHostPackage("/proc/self/exe", pHf);
}

APIRET dosOpenPackage(PCSZ pszFileName, PHFILE pHf) {
    if (!pszFileName || !pHf) return ERROR_INVALID_PARAMETER;
    // A host path that names the file as it is (the installer's own path always does) is opened
    // at once, without the look-up of names in other cases that DosOpen makes.
    if (pszFileName[0] == '/') {
        const APIRET rc = openHostPackage(pszFileName, pHf);
        if (rc != ERROR_FILE_NOT_FOUND) return rc;
    }
    ULONG action = 0;
    return DosOpen(pszFileName, pHf, &action, 0, FILE_NORMAL,
                   OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr);
}

int dosHostDescriptor(HFILE hFile) {
    return handles.count(int(hFile)) ? int(hFile) : -1;
}

APIRET dosCopyFileData(HFILE hFrom, HFILE hTo, ULONG cbCopy, PVOID pBuffer, ULONG cbBuffer,
                       PULONG pcbActual) {
    auto from = handles.find(int(hFrom)), to = handles.find(int(hTo));
    if (from == handles.end() || to == handles.end()) return ERROR_INVALID_HANDLE;
    if (!pcbActual || !pBuffer || cbBuffer == 0) return ERROR_INVALID_PARAMETER;
    *pcbActual = 0;
    if (!from->second.read) return ERROR_READ_FAULT;
    if (!to->second.write) return ERROR_ACCESS_DENIED;
    const int in = from->first, out = to->first;
    ULONG done = 0;
    bool kernel = true;
    while (done < cbCopy) {
        if (kernel) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, cbCopy - done, 0);
            if (n > 0) {
                done += ULONG(n);
                continue;
            }
            if (n == 0) break; // the end of the source
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
                *pcbActual = done;
                return fromErrno(errno);
            }
            // Not across these file systems, or a fault that the plain copy tells apart.
            kernel = false;
            continue;
        }
        const ULONG want = std::min(cbBuffer, cbCopy - done);
        ssize_t got = read(in, pBuffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *pcbActual = done;
            return ERROR_READ_FAULT;
        }
        if (got == 0) break;
        ULONG written = 0;
        if (APIRET rc = DosWrite(hTo, pBuffer, ULONG(got), &written); rc || written != ULONG(got)) {
            *pcbActual = done + written;
            return rc ? rc : ERROR_DISK_FULL;
        }
        done += ULONG(got);
    }
    *pcbActual = done;
    return NO_ERROR;
}
