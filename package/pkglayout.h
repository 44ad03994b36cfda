// The installer package as the engine and zefpack both see it: the installer executable, the ARJ
// archive, then a 12-byte trailer of three little-endian 32-bit fields: the archive's file offset
// A, its negation -A, and 0. Also the fixed names of the files an installation handles,
// relative to the destination directory.
#pragma once

#include "languages.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The built-in product (product.h): its name, and its program's name in the destination.
inline constexpr char builtinProductName[] = "Zefrin/2";
inline constexpr char productProgramName[] = "zefrin2.exe";

// The package's numbers are 32-bit little-endian.
inline uint32_t getLe32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void setLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Fixed names, relative to the destination directory.
inline constexpr char tempArchiveName[] = "_os2zef.arj";
inline constexpr char cleanupListName[] = "files.lst";

// The clean-up list's entry codes (each language's, G and E, and D delete, K keeps; languages.h),
// as a text, and the longest line, without its line end, that the installer reads whole.
inline constexpr auto cleanupCodes = languages::cleanupCodes();
inline constexpr int cleanupLineMax = 1021;

inline constexpr unsigned trailerSize = 12;

// Fills the `trailerSize` bytes at `trailer` with the trailer of a package whose archive begins at
// byte `archiveOffset`.
void writeTrailer(uint8_t *trailer, uint32_t archiveOffset);

// True when the fields of the `trailerSize` bytes at `trailer` agree (the first two add up to 0 in
// 32 bits, the third is 0); stores the first, the archive offset. Whether that offset names a place
// in the file is for the caller to check against the file's size.
bool readTrailer(const uint8_t *trailer, uint32_t *archiveOffset);

// Every installer this project builds carries this text, directly followed by its version and a
// zero byte ("@(#)instzef installer 2.1"), so that a package can be told to start with one of
// its installers, and of which version. (The "@(#)" makes it a `what` string.)
inline constexpr char installerMarker[] = "@(#)instzef installer ";
inline constexpr size_t installerVersionMax = 16; // characters of the version

// The version that a marker in the `size` bytes at `data` names, or "" when they hold none. The
// version is 1 to `installerVersionMax` digits and dots, and a zero byte ends it, so the marker
// text alone (as a program that looks for it holds it) is no marker.
std::string installerVersionIn(const uint8_t *data, size_t size);
