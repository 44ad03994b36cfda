// The copy-out of the archive from the installer package into the temporary archive.
//
// The archive is L = (S - 12) - A bytes long for a package of S bytes whose trailer names the
// offset A (pkglayout.h); the arithmetic is 32-bit and wraps.
#include "instfile.h"

#include "doscalls.h"

#include <cstdint>
#include <cstdlib>

namespace {

LONG store(LONG status) {
    installStatus = status;
    return status;
}

// Reads the archive out of the package into a fresh block of *length bytes.
LONG readArchive(PCSZ installerPath, void **buffer, LONG *length) {
    HFILE package = 0;
    ULONG action = 0;
    if (DosOpen(installerPath, &package, &action, 0, FILE_ARCHIVED,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr))
        return store(INSTALL_OPEN);
    auto leave = [package](LONG status) {
        DosClose(package);
        return status;
    };

    ULONG trailerPos = 0;
    if (DosSetFilePtr(package, -LONG(trailerSize), FILE_END, &trailerPos))
        return leave(store(INSTALL_SEEK));
    uint8_t trailer[trailerSize] = {};
    ULONG got = 0;
    if (DosRead(package, trailer, trailerSize, &got) || got != ULONG(trailerSize))
        return leave(store(INSTALL_READ));
    uint32_t offset = 0;
    if (!readTrailer(trailer, &offset)) return leave(INSTALL_FORMAT);
    const LONG archiveLength = LONG(trailerPos - offset);
    if (archiveLength <= 0) return leave(INSTALL_FORMAT);

    void *block = std::malloc(size_t(archiveLength));
    if (!block) return leave(INSTALL_NO_MEMORY);
    ULONG pos = 0;
    if (DosSetFilePtr(package, LONG(offset), FILE_BEGIN, &pos)) {
        std::free(block);
        return leave(store(INSTALL_SEEK));
    }
    if (DosRead(package, block, ULONG(archiveLength), &got) || got != ULONG(archiveLength)) {
        std::free(block);
        return leave(store(INSTALL_READ));
    }
    DosClose(package);
    *buffer = block;
    *length = archiveLength;
    return INSTALL_OK;
}

} // namespace

LONG extractArchive(PCSZ installerPath, PCSZ archiveName) {
    void *buffer = nullptr;
    LONG length = 0;
    if (LONG status = readArchive(installerPath, &buffer, &length)) return status;

    // The size is announced at creation, so a full disk is known before anything is written.
    HFILE archive = 0;
    ULONG action = 0;
    APIRET rc =
        DosOpen(archiveName, &archive, &action, ULONG(length), FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
    if (rc) {
        std::free(buffer);
        if (rc == ERROR_ACCESS_DENIED || rc == ERROR_INVALID_ACCESS ||
            rc == ERROR_SHARING_VIOLATION)
            return store(INSTALL_WRITE_PROTECTED);
        return store(rc == ERROR_DISK_FULL ? INSTALL_DISK_FULL : INSTALL_WRITE);
    }
    ULONG written = 0;
    rc = DosWrite(archive, buffer, ULONG(length), &written);
    std::free(buffer);
    if (rc || written != ULONG(length)) {
        DosClose(archive);
        return store(INSTALL_WRITE);
    }
    if (DosClose(archive)) return store(INSTALL_WRITE);
    return INSTALL_OK;
}
