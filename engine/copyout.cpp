// The copy-out of the archive from the installer package into the temporary archive, in blocks
// of bounded size.
//
// The archive is L = (S - 12) - A bytes long for a package of S bytes whose trailer names the
// offset A (pkglayout.h); the arithmetic is 32-bit and wraps.
#include "instfile.h"

#include "doscalls.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

HFILE tempArchive = 0;

void closeTempArchive() {
    if (tempArchive) DosClose(tempArchive);
    tempArchive = 0;
}

namespace {

// The archive moves in blocks of this size at most, so memory does not grow with the package.
constexpr ULONG copyBlock = 1 << 20;
// The copy reports its progress after each step of this size.
constexpr ULONG progressStep = 16 << 20;

LONG store(LONG status) {
    installStatus = status;
    return status;
}

// 5, 12 and 32 mean the destination refuses the file; 112 that its drive is full.
LONG creationStatus(APIRET rc) {
    if (rc == ERROR_ACCESS_DENIED || rc == ERROR_INVALID_ACCESS || rc == ERROR_SHARING_VIOLATION)
        return INSTALL_WRITE_PROTECTED;
    return rc == ERROR_DISK_FULL ? INSTALL_DISK_FULL : INSTALL_WRITE;
}

} // namespace

LONG extractArchive(PCSZ installerPath, PCSZ archiveName) {
    closeTempArchive();
    HFILE package = 0;
    ULONG action = 0;
    if (DosOpen(installerPath, &package, &action, 0, FILE_ARCHIVED,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE | OPEN_FLAGS_NOINHERIT, nullptr))
        return store(INSTALL_OPEN);
    const LONG status = extractArchive(package, archiveName);
    DosClose(package);
    return status;
}

LONG extractArchive(HFILE package, PCSZ archiveName) {
    closeTempArchive();
    if (!package) return store(INSTALL_OPEN);
    void *buffer = nullptr;
    HFILE archive = 0;
    bool created = false;
    // Every failure removes the unfinished archive: the destination is left as it was. The
    // package stays open for its other readers.
    auto leave = [&](LONG status) {
        if (created) dosDiscardReplacement(archive);
        std::free(buffer);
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
    const LONG length = LONG(trailerPos - offset);
    if (length <= 0) return leave(INSTALL_FORMAT);

    const ULONG block = ULONG(length) < copyBlock ? ULONG(length) : copyBlock;
    buffer = std::malloc(block);
    if (!buffer) return leave(INSTALL_NO_MEMORY);
    ULONG pos = 0;
    if (DosSetFilePtr(package, LONG(offset), FILE_BEGIN, &pos)) return leave(store(INSTALL_SEEK));

    // The size is announced at creation, so a full disk is known before anything is written. The
    // archive is a new file under a temporary name until it is complete.
    if (APIRET rc = dosCreateReplacement(archiveName, ULONG(length), &archive))
        return leave(store(creationStatus(rc)));
    created = true;
    // In steps, so that the progress can be told; the kernel copies each step (or clones it).
    const InstallHooks &hooks = installHooks();
    if (hooks.copied) hooks.copied(0, uint64_t(length), hooks.context);
    ULONG copied = 0;
    APIRET rc = NO_ERROR;
    while (copied < ULONG(length) && rc == NO_ERROR) {
        const ULONG want = std::min<ULONG>(ULONG(length) - copied, progressStep);
        ULONG step = 0;
        rc = dosCopyFileData(package, archive, want, buffer, block, &step);
        copied += step;
        if (rc == NO_ERROR && step != want) break;
        if (hooks.copied) hooks.copied(copied, uint64_t(length), hooks.context);
        if (installCancelled()) return leave(store(INSTALL_CANCELLED));
    }
    if (rc == ERROR_READ_FAULT || (rc == NO_ERROR && copied != ULONG(length)))
        return leave(store(INSTALL_READ));
    if (rc) return leave(store(INSTALL_WRITE));
    created = false;
    // Kept open: the extractor reads what was written here, not what the name holds later.
    if (dosCommitReplacementKeep(archive, &tempArchive)) return leave(store(INSTALL_WRITE));
    return leave(INSTALL_OK);
}
