// CRC-32 of archive headers and member data: the reflected IEEE 802.3 check (polynomial
// 0xEDB88320, start 0xFFFFFFFF, final complement).
#pragma once

#include <cstddef>
#include <cstdint>

namespace arj {

// The running CRC register. Users set it to 0xFFFFFFFF, fold bytes in with `crc_add_bytes` and
// compare the stored check value with its complement.
extern uint32_t crc;

// Prepares the check; done at the start of every extraction run.
void build_crc_table();
// Folds `count` bytes into `crc`, first byte first.
void crc_add_bytes(const uint8_t *data, size_t count);
// The same for any register: returns `reg` with the bytes folded in. The writer's check values
// come from here too, so the two sides cannot disagree.
uint32_t crc32_update(uint32_t reg, const uint8_t *data, size_t count);
// Table entry i of the byte-wise table (for checks of the table itself).
uint32_t crc_table_entry(unsigned i);

} // namespace arj
