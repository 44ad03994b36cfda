// The installer package as the engine and zefpack both see it: the installer executable, the ARJ
// archive, then a 12-byte trailer of three little-endian 32-bit fields: the archive's file offset
// A, its negation -A, and 0. Also the fixed names of the files an installation handles,
// relative to the destination directory.
#pragma once

#include <cstdint>

// Fixed names, relative to the destination directory.
inline constexpr char tempArchiveName[] = "_os2zef.arj";
inline constexpr char productProgramName[] = "zefrin2.exe";
inline constexpr char cleanupListName[] = "files.lst";

inline constexpr unsigned trailerSize = 12;

// Fills the `trailerSize` bytes at `trailer` with the trailer of a package whose archive begins at
// byte `archiveOffset`.
void writeTrailer(uint8_t *trailer, uint32_t archiveOffset);

// True when the fields of the `trailerSize` bytes at `trailer` agree (the first two add up to 0 in
// 32 bits, the third is 0); stores the first, the archive offset. Whether that offset names a place
// in the file is for the caller to check against the file's size.
bool readTrailer(const uint8_t *trailer, uint32_t *archiveOffset);
