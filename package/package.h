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
// The same for the file open as `fd`, which stays open (the stream reads a duplicate of it, so
// the file's position moves); `path` names it in messages.
bool openArchive(int fd, const std::string &path, ArchiveFile &archive, std::string &error);

// The version that the installer marker (pkglayout.h) names within the first `length` bytes of
// the open file `fd`, or "" when they hold none. Read with pread: the file's position stays.
std::string installerVersion(int fd, uint64_t length);

// Where the ELF executable at the start of the file open as `fd` ends, from its headers: the end
// of the furthest of its header tables, segments and sections (read with pread). 0 when the file
// does not begin with a little-endian ELF header, or its headers name more than the file holds.
uint64_t executableEnd(int fd);

// The fault of a block whose installer part is not the one it names.
inline constexpr char installerDigestMismatch[] =
    "the installer part does not match the SHA-256 in its product block";

// The product block before the archive at `archiveOffset` of the file open as `fd` (read with
// pread), found as product.h says: `absent` when nothing lies between the installer's end and
// the archive, `damaged` when what lies there is no whole block. With `atEnd` the offset is the
// file's end, as in an uninstaller, which has no trailer: then bytes behind the installer that end
// in no footer count as no block (they may be a package whose trailer is damaged, which the
// trailer's check reports). A valid block is checked against the rest of the package as well: its
// signature against the key it carries, and the installer part against its SHA-256 (without
// being `faultInBlock` then); either failing makes it damaged.
ProductBlock readProductBlock(int fd, uint64_t archiveOffset, bool atEnd = false);

// The product block of the package at `path`, found through its trailer (or, for a file without
// a trailer, as the uninstaller carries it: at its very end when `atEnd`); `absent` when there
// is none or the file cannot be read.
ProductBlock packageProductBlock(const std::string &path, bool atEnd = false);
// The same for the file open as `fd`.
ProductBlock packageProductBlock(int fd, bool atEnd = false);

// The SHA-256 of the archive of the package at `path` (from the archive offset up to the trailer);
// false when the file is no package or cannot be read.
bool packageArchiveDigest(const std::string &path, pkgsign::Digest &digest);
// The same for the file open as `fd`.
bool packageArchiveDigest(int fd, pkgsign::Digest &digest);

// Reads the public key file that `zefpack keygen` wrote; false with a message naming the file.
bool readPublicKeyFile(const std::string &path, pkgsign::PublicKey &key, std::string &error);

// What the file at `path` is when it is neither a regular file nor missing ("a directory",
// "a FIFO", "a device", "a socket"), else "".
std::string specialFileKind(const std::string &path);

} // namespace zefpack
