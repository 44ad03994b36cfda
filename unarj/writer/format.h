// The constants of the compressed formats as the encoders see them: the LZ77 window and match
// lengths shared by all methods, the three codes of a methods 1 to 3 block, and the unary codes
// of method 4. The extractor's decoders define the same numbers on their side; the round-trip
// tests are what keeps the two in step.
#pragma once

#include <cstdint>

namespace arjw {

// --- LZ77, all methods ---------------------------------------------------------------------------
constexpr int WINDOW_SIZE = 26624; // dictionary of the decoders, 0x6800
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
// A match is sent as `offset` = distance - 1, so the decoder copies from offset + 1 bytes back.
// Methods 1 to 3 can express offsets up to 65535, but only the window holds the source bytes.
constexpr int MAX_DISTANCE = WINDOW_SIZE;
constexpr int MAX_DISTANCE_M4 = 15872; // largest method 4 offset is 15871

// --- Methods 1 to 3 block format -----------------------------------------------------------------
// Main code: symbols 0..255 are literal bytes, 256..509 match lengths 3..256 (length = symbol -
// 253).
constexpr int NUM_MAIN = 510;
constexpr int MATCH_SYMBOL_BASE = 256 - MIN_MATCH; // symbol = length + 253
// Code-length code: 0 one zero, 1 a run of 3..18 zeros (4 bits), 2 a run of 20..531 zeros (9 bits),
// 3..18 the lengths 1..16.
constexpr int NUM_LENGTH_CODE = 19;
// Offset code: symbol 0 is offset 0; symbol j > 0 covers 2^(j-1) .. 2^j - 1 with j - 1 extra bits.
constexpr int NUM_OFFSET_CODE = 17;
constexpr int MAX_CODE_LENGTH = 16;
constexpr int MAX_BLOCK_SYMBOLS = 65536; // the 16-bit size field holds 0 for 65536

// Header fields of a block, in bits.
constexpr int BLOCK_SIZE_BITS = 16;
constexpr int SIDE_COUNT_BITS = 5;  // count or single symbol of the code-length and offset codes
constexpr int MAIN_COUNT_BITS = 9;  // count or single symbol of the main code
constexpr int SIDE_LENGTH_BITS = 3; // a side code length; 7 opens a run of one bits
constexpr int ZERO_RUN_AFTER =
    3; // the code-length code's 2-bit zero-run field follows its 3rd length
constexpr int SHORT_RUN_BITS = 4; // symbol 1: 3..18 zeros
constexpr int LONG_RUN_BITS = 9;  // symbol 2: 20..531 zeros
constexpr int SHORT_RUN_MIN = 3;
constexpr int LONG_RUN_MIN = 20;

static_assert(MATCH_SYMBOL_BASE + MAX_MATCH == NUM_MAIN - 1, "length symbols end the main code");
static_assert(NUM_MAIN < (1 << MAIN_COUNT_BITS), "main code count fits its field");
static_assert(NUM_LENGTH_CODE < (1 << SIDE_COUNT_BITS) && NUM_OFFSET_CODE < (1 << SIDE_COUNT_BITS),
              "side code counts fit their field");
static_assert(2 + MAX_CODE_LENGTH < NUM_LENGTH_CODE, "every code length has a symbol");
static_assert(MAX_DISTANCE - 1 < (1 << (NUM_OFFSET_CODE - 2)), "window offsets need symbols <= 15");

// The offset code symbol of an offset (distance - 1) and its extra bits.
inline int offsetSymbol(unsigned offset) {
    return offset == 0 ? 0 : 32 - __builtin_clz(offset);
}

// --- Method 4 ------------------------------------------------------------------------------------
constexpr int M4_LENGTH_PREFIX_MAX = 7; // 7 one bits and no closing 0
constexpr int M4_OFFSET_PREFIX_MAX = 4; // 4 one bits and no closing 0
constexpr int M4_OFFSET_BASE_BITS = 9;
static_assert((1 << (M4_OFFSET_BASE_BITS + M4_OFFSET_PREFIX_MAX)) - 512 + (1 << 13) - 1 ==
                  MAX_DISTANCE_M4 - 1,
              "the longest method 4 offset");

} // namespace arjw
