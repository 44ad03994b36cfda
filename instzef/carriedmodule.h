// How the installer carries its desktop back ends: each module's file compressed as one member's
// data stream (method 1 of the archive format, decoded by the installer's own extractor), behind
// a header of 16 bytes, little-endian: the magic "ZMOD", the size of the module's file, the size
// of the compressed stream and the CRC-32 of the file. The build writes it
// (compress_module), the installer unpacks it into memory before it loads the module; the
// modules are most of the installer's size and shrink to about a third.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace carried {

constexpr char magic[4] = {'Z', 'M', 'O', 'D'};
constexpr size_t headerSize = 16;
constexpr int method = 1;

// The module's file from a carried form `bytes`; nothing when the form is damaged (the header,
// the stream or the check value).
std::optional<std::vector<uint8_t>> unpack(const uint8_t *bytes, size_t size);

} // namespace carried
