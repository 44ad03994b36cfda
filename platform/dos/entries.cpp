// Removal of what an installation wrote: entries read and deleted only as the regular files they
// were, never through a link, and empty directories.
#include "dosinternal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace dos;

namespace {

// Shared front half of reading and deleting: `*host` is set only on success, and wildcards or an
// empty last component are refused before existence is considered.
APIRET resolveExisting(PCSZ path, std::string *host) {
    Resolved r;
    if (!path) return ERROR_INVALID_PARAMETER;
    if (APIRET rc = resolvePath(path, Lookup::Name, &r)) return rc;
    if (hasWildcards(r.last) || r.last.empty()) return ERROR_INVALID_NAME;
    if (!r.exists) return ERROR_FILE_NOT_FOUND;
    *host = r.host();
    return NO_ERROR;
}

} // namespace

// Feeds the file to `take` in order, piece by piece. On ERROR_READ_FAULT earlier pieces have
// already been delivered, and `*pId` is written only after the end was reached; an empty file
// yields an id without a call.
APIRET dosReadEntry(PCSZ pszFileName, void (*take)(const void *data, ULONG length, void *context),
                    void *context, DOSENTRYID *pId) {
    if (!take || !pId) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = resolveExisting(pszFileName, &host)) return rc;
    // O_NONBLOCK keeps a FIFO from stalling the open until fstat can reject it.
    const int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : fromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ERROR_ACCESS_DENIED;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return ERROR_READ_FAULT;
        }
        if (n == 0) break;
        // The buffer is reused by the next read, so `take` must finish with or copy the bytes
        // before returning.
        take(buffer, ULONG(n), context);
    }
    close(fd);
    *pId = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return NO_ERROR;
}

// Deletes only while the name still leads to the device and inode that dosReadEntry reported.
APIRET dosDeleteEntry(PCSZ pszFileName, const DOSENTRYID *pId) {
    if (!pId) return ERROR_INVALID_PARAMETER;
    std::string host;
    if (APIRET rc = resolveExisting(pszFileName, &host)) return rc;
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return fromErrno(errno);
    if (!S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_dev) != pId->device ||
        static_cast<unsigned long long>(st.st_ino) != pId->inode)
        return ERROR_ACCESS_DENIED;
    if (unlink(host.c_str()) != 0) return fromErrno(errno);
    return NO_ERROR;
}
