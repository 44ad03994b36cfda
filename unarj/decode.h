// The decoders. Each restores the current member (`compsize` bytes of data at the archive's
// position, `origsize` bytes of output) and hands the output to `fwrite_txt_crc` in blocks. Each
// returns false, with the output so far handed on, when the member's data ran out before its
// size was reached (they cannot be the member's: it is damaged); true otherwise.
#pragma once

#include <cstdint>

namespace arj {

// Methods 1 to 3: LZ77 with static Huffman codes sent per block.
bool decode();
// Method 4: LZ77 with unary-prefixed lengths and offsets, no Huffman codes.
bool decode_f();

// State of the methods 1 to 3 decoder, visible for tests.
extern uint16_t block_remaining;
void reset_decoder();

} // namespace arj
