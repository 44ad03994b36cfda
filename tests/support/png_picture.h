// PNG pictures by their chunks, for tests of what reads a picture's header: the signature, the
// header chunk for the size, the chunks asked for, the end. No picture data unless asked for.
#pragma once

#include "arj_builder.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline std::string pngBigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// One chunk: length, type, data and the CRC of type and data.
inline std::string pngChunk(const std::string &type, const std::string &data) {
    const std::string body = type + data;
    return pngBigEndian(uint32_t(data.size())) + body +
           pngBigEndian(
               testarj::crc32(reinterpret_cast<const uint8_t *>(body.data()), body.size()));
}

// A picture of `width` x `height` pixels (8-bit RGBA) with `chunks` (type, data) between its
// header and its end.
inline std::string pngPicture(uint32_t width, uint32_t height,
                              const std::vector<std::pair<std::string, std::string>> &chunks = {}) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += pngChunk("IHDR", pngBigEndian(width) + pngBigEndian(height) +
                                std::string("\x08\x06\x00\x00\x00", 5));
    for (const auto &[type, data] : chunks)
        png += pngChunk(type, data);
    return png + pngChunk("IEND", "");
}

} // namespace testsupport
