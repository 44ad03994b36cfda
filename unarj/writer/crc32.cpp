// Slicing-by-8: table k holds the CRC of a byte followed by k zero bytes, so eight table look-ups
// fold eight input bytes at once.
#include "crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace arjw {
namespace {

using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[0][i] = r;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables tables = makeTables();
static_assert(tables[0][1] == 0x77073096u && tables[0][128] == 0xEDB88320u);

} // namespace

uint32_t crc32Update(uint32_t crc, const uint8_t *p, size_t size) {
    uint32_t c = ~crc;
    for (; size >= 8; p += 8, size -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
            tables[4][lo >> 24] ^ tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^
            tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
    }
    for (; size > 0; ++p, --size)
        c = tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace arjw
