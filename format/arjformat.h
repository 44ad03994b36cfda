// The ARJ archive format: the header frame and basic header layout, flags, host systems, file
// types and methods, and the constants of the compressed data (the LZ77 window and matches, the
// three codes of a methods 1 to 3 block, the unary codes of method 4). The extractor and the
// writer both take their numbers from here, so they cannot drift apart. All multi-byte fields
// are little-endian.
#pragma once

#include <cstdint>

namespace arjfmt {

// --- Header frame --------------------------------------------------------------------------------
// Marker 0x60 0xEA, basic header size N (0 ends the archive), N bytes of basic header, their
// CRC-32, then extended headers (size, data, check value) up to a size of 0.
constexpr unsigned HEADER_MARKER = 0xEA60;
constexpr unsigned HEADER_SIZE_MAX = 2600; // the largest N a reader accepts

// --- Basic header --------------------------------------------------------------------------------
// Fixed fields: first header size (the offset of the name), archiver version, minimum version,
// host system, flags, method, file type, reserved, time stamp, compressed size, original size,
// data CRC, entry position, attributes, host data. Then the name and the comment, each
// zero-terminated.
constexpr unsigned FIXED_FIELDS = 30;     // bytes of fixed fields, the usual first header size
constexpr unsigned STORED_NAME_MAX = 511; // bytes of a name that a reader keeps
static_assert(FIXED_FIELDS + STORED_NAME_MAX + 2 <= HEADER_SIZE_MAX,
              "a header with the longest name and an empty comment fits");

// Host systems. On a Unix host the attribute word holds the file's mode (permission bits).
constexpr uint8_t HOST_OS_UNIX = 2;
constexpr uint8_t HOST_OS_OWN = HOST_OS_UNIX; // the host system whose names need no translation

constexpr uint8_t FLAG_GARBLED = 0x01; // data enciphered with a password
constexpr uint8_t FLAG_PATHSYM = 0x10; // names stored with `PATHSYM_SEPARATOR` separators
constexpr char PATHSYM_SEPARATOR = '/';

constexpr uint8_t FILE_TYPE_BINARY = 0, FILE_TYPE_TEXT = 1, FILE_TYPE_MAIN = 2;

constexpr int METHOD_STORED = 0;
constexpr int MAX_METHOD = 4; // 1 to 3: Huffman-coded LZ77 blocks; 4: unary-coded LZ77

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
constexpr int SIDE_LENGTH_ESCAPE = (1 << SIDE_LENGTH_BITS) - 1;
constexpr int SIDE_LENGTH_ONES_MAX = 13; // one bits a reader counts; the bit after them is skipped
// The code-length code's 2-bit zero-run field follows its 3rd length.
constexpr int ZERO_RUN_AFTER = 3;
constexpr int ZERO_RUN_BITS = 2;
constexpr int SHORT_RUN_BITS = 4; // symbol 1: 3..18 zeros
constexpr int LONG_RUN_BITS = 9;  // symbol 2: 20..531 zeros
constexpr int SHORT_RUN_MIN = 3;
constexpr int LONG_RUN_MIN = 20;
constexpr int LENGTH_SYMBOL_BASE = 2; // symbols 3..18: the code lengths 1..16

static_assert(MATCH_SYMBOL_BASE + MAX_MATCH == NUM_MAIN - 1, "length symbols end the main code");
static_assert(NUM_MAIN < (1 << MAIN_COUNT_BITS), "main code count fits its field");
static_assert(NUM_LENGTH_CODE < (1 << SIDE_COUNT_BITS) && NUM_OFFSET_CODE < (1 << SIDE_COUNT_BITS),
              "side code counts fit their field");
static_assert(LENGTH_SYMBOL_BASE + MAX_CODE_LENGTH < NUM_LENGTH_CODE,
              "every code length has a symbol");
static_assert(MAX_DISTANCE - 1 < (1 << (NUM_OFFSET_CODE - 2)), "window offsets need symbols <= 15");
static_assert(MAX_BLOCK_SYMBOLS == 1 << BLOCK_SIZE_BITS, "0 in the size field stands for 65536");
static_assert(SHORT_RUN_MIN + (1 << SHORT_RUN_BITS) - 1 == LONG_RUN_MIN - 2,
              "a run of 19 zeros is a short run and one zero");

// --- Method 4 ------------------------------------------------------------------------------------
constexpr int M4_LENGTH_PREFIX_MAX = 7; // 7 one bits and no closing 0
constexpr int M4_OFFSET_PREFIX_MAX = 4; // 4 one bits and no closing 0
constexpr int M4_OFFSET_BASE_BITS = 9;
static_assert((1 << (M4_OFFSET_BASE_BITS + M4_OFFSET_PREFIX_MAX)) - 512 + (1 << 13) - 1 ==
                  MAX_DISTANCE_M4 - 1,
              "the longest method 4 offset");
static_assert(MAX_DISTANCE_M4 <= WINDOW_SIZE, "method 4 sources lie inside the window");

} // namespace arjfmt
