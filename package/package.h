// Installer packages (pkglayout.h) as zefpack builds and reads them.
//
// The archive commands find the archive inside a package through the trailer, so the header
// search never has to scan the executable, whatever its size.
#pragma once

#include "pkglayout.h"
#include "pkgsign.h"
#include "product.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zefpack {

// The trailer of a package whose archive begins at byte `archive_offset`.
std::array<uint8_t, trailerSize> packageTrailer(uint32_t archive_offset);

// An archive or package open for reading, and where the extractor's header search starts in it:
// the archive offset of a package, or 0 for a plain archive (whose last bytes, the end-of-archive
// header, never form a trailer).
struct ArchiveFile {
    FILE *file = nullptr;
    long start = 0;
};

// Opens a plain archive or a package by exactly the name given. Only a regular file is read: a
// FIFO, a device or a directory is refused at once, without waiting on it. False, with a message
// that names the path in `error`, when it cannot be opened or read.
bool openArchive(const std::string &path, ArchiveFile &archive, std::string &error);

// The version that the installer marker (pkglayout.h) names within the first `length` bytes of
// the open file `fd`, or "" when they hold none. Read with pread: the file's position stays.
std::string installerVersion(int fd, uint64_t length);

// The product block before the archive at `archiveOffset` of the file open as `fd` (read with
// pread); `absent` when the bytes before the archive end in no block footer.
ProductBlock readProductBlock(int fd, uint64_t archiveOffset);

// The product block of the package at `path`, found through its trailer (or, for a file without
// a trailer, as the uninstaller carries it: at its very end when `atEnd`); `absent` when there
// is none or the file cannot be read.
ProductBlock packageProductBlock(const std::string &path, bool atEnd = false);

// The SHA-256 of the archive of the package at `path` (from the archive offset up to the trailer);
// false when the file is no package or cannot be read.
bool packageArchiveDigest(const std::string &path, pkgsign::Digest &digest);

// Reads the public key file that `zefpack keygen` wrote; false with a message naming the file.
bool readPublicKeyFile(const std::string &path, pkgsign::PublicKey &key, std::string &error);

// What the file at `path` is when it is neither a regular file nor missing ("a directory",
// "a FIFO", "a device", "a socket"), else "".
std::string specialFileKind(const std::string &path);

} // namespace zefpack
