// CRC-32 of archive headers and member data: the reflected IEEE 802.3 check (polynomial
// 0xEDB88320, start 0xFFFFFFFF, final complement).
#pragma once

#include <cstddef>
#include <cstdint>

namespace arj {

// Folds `count` bytes into the CRC register `reg`, first byte first, and returns it. Users start
// a register at 0xFFFFFFFF and compare the stored check value with its complement. The extractor
// and the writer both take their check values from here, so the two sides cannot disagree.
uint32_t crc32_update(uint32_t reg, const uint8_t *data, size_t count);
// Table entry i of the byte-wise table (for checks of the table itself).
uint32_t crc_table_entry(unsigned i);

} // namespace arj
