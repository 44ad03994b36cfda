// Installer packages (pkglayout.h) as zefpack builds and reads them.
//
// The archive commands find the archive inside a package through the trailer, so the header
// search never has to scan the executable, whatever its size.
#pragma once

#include "pkglayout.h"

#include <array>
#include <cstdint>
#include <string>

namespace zefpack {

// The trailer of a package whose archive begins at byte `archive_offset`.
std::array<uint8_t, trailerSize> packageTrailer(uint32_t archive_offset);

// True when the last 12 bytes of a file of `file_size` bytes form a valid trailer: the first two
// fields add up to 0, the third is 0, and the archive offset leaves a non-empty archive between
// executable and trailer. Stores the offset.
bool parseTrailer(const uint8_t *trailer, uint64_t file_size, uint32_t &archive_offset);

// Where the extractor's header search starts in the file: the archive offset of a package, or 0
// for a plain archive (whose last bytes, the end-of-archive header, never form a trailer).
// False, with a message in `error`, when the file cannot be read.
bool findArchiveStart(const std::string &path, long &start, std::string &error);

} // namespace zefpack
