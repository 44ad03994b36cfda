// CRC-32 of member data and headers (reflected, polynomial 0xEDB88320, start 0xFFFFFFFF, final
// complement), the check value the extractor compares. Eight bytes per step, so that checking
// large members costs little next to compressing them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arjw {

// Continues a CRC over more bytes: start with crc32Update(0, ...) for a fresh check value.
uint32_t crc32Update(uint32_t crc, const uint8_t *data, size_t size);

inline uint32_t crc32(const uint8_t *data, size_t size) {
    return crc32Update(0, data, size);
}

} // namespace arjw
