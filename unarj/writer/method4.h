// Method 4: LZ77 over the window without Huffman codes. Every item starts with a length value in
// a unary-prefixed code (0: a literal byte follows in 8 bits; v > 0: a match of v + 2 bytes whose
// offset follows in a second unary-prefixed code):
//
//   length value: k one bits (0..7), a closing 0 when k < 7, then k bits; value 2^k - 1 + bits
//   offset:       k one bits (0..4), a closing 0 when k < 4, then 9 + k bits;
//                 offset 2^(9 + k) - 512 + bits, 0..15871
//
// The sizes are fixed, so the optimal parser prices paths exactly.
#pragma once

#include "bit_output.h"
#include "lzh_block.h"

#include <cstddef>
#include <cstdint>

namespace arjw {

// Sends one item in the method 4 codes. Matches have offsets below MAX_DISTANCE_M4.
void putMethod4Item(BitWriter &out, const Item &item);

} // namespace arjw
