// CRC-32 of member data and headers, the check value the extractor compares: the one module
// both sides use, seen with the complemented start and end of a finished check value.
#pragma once

#include "crc.h"

#include <cstddef>
#include <cstdint>

namespace arjw {

// Continues a CRC over more bytes: start with crc32Update(0, ...) for a fresh check value.
inline uint32_t crc32Update(uint32_t crc, const uint8_t *data, size_t size) {
    return ~arj::crc32_update(~crc, data, size);
}

inline uint32_t crc32(const uint8_t *data, size_t size) {
    return crc32Update(0, data, size);
}

} // namespace arjw
