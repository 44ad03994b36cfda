// CRC-32, table-driven. Slicing by eight: eight tables let the loop fold eight bytes per step
// with independent look-ups, which is what makes checking the data nearly free next to decoding.
#include "crc.h"

#include <cstring>

namespace arj {

uint32_t crc;

namespace {
// tables[0] is the classic byte-wise table; tables[k][i] is the CRC of byte i followed by k
// zero bytes, so eight bytes can be folded at once.
uint32_t tables[8][256];
} // namespace

void build_crc_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        tables[0][i] = r;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
}

uint32_t crc_table_entry(unsigned i) { return tables[0][i & 0xFF]; }

void crc_add_bytes(const uint8_t *data, size_t count) {
    uint32_t c = crc;
    for (; count >= 8; data += 8, count -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, data, 4);
        std::memcpy(&hi, data + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
            tables[4][lo >> 24] ^ tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^
            tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
    }
    for (; count > 0; ++data, --count)
        c = tables[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    crc = c;
}

} // namespace arj
