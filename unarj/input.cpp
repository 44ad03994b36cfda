// Strict input from a stream: single bytes and little-endian integers, where the end of the file
// is a fatal error, and a block read that feeds the CRC register.
#include "crc.h"
#include "environ.h"
#include "extract.h"

namespace arj {

int fetch_byte(FILE *f) {
    const int c = std::getc(f);
    if (c == EOF) fail(M_CANTREAD);
    return c & 0xFF;
}

unsigned fetch_word_le(FILE *f) {
    const unsigned lo = unsigned(fetch_byte(f));
    const unsigned hi = unsigned(fetch_byte(f));
    return lo | (hi << 8);
}

uint32_t fetch_dword_le(FILE *f) {
    const uint32_t lo = fetch_word_le(f);
    const uint32_t hi = fetch_word_le(f);
    return lo | (hi << 16);
}

void fetch_block_crc(uint32_t &crc, uint8_t *buffer, size_t count, FILE *f) {
    // A short read is left to the caller's next strict read, which meets the end of the file.
    const size_t got = file_read(buffer, 1, count, f);
    crc = crc32_update(crc, buffer, got);
}

} // namespace arj
