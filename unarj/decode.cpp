// Decoder for methods 1 to 3.
//
// Format notes. The data are blocks; each starts with a head:
//   16 bits  number of main-code symbols in the block (0 means 65536)
//   the code-length code (19 symbols), the main code (510 symbols), the offset code (17 symbols)
// and continues with that many main-code symbols. Symbols 0-255 are literal bytes; 256-509 are
// matches of 3 to 256 bytes (symbol - 253), followed by an offset-code symbol j and, for j > 1,
// j - 1 further bits: offset 0 for j = 0, else 2^(j-1) + those bits. A match copies from
// offset + 1 bytes back, byte by byte, so overlapping matches repeat.
//
// Code-length code and offset code: a 5-bit count k; k = 0 is followed by a 5-bit symbol that
// is the whole code (it takes no bits). Otherwise k lengths of 3 bits each, where 7 continues
// with one bits that each add 1, closed by a 0 bit (at most 13 one bits; after 13 the next bit
// is taken unexamined). The code-length code has a 2-bit run of zero lengths after its third
// length. The main code: a 9-bit count (0: a 9-bit single symbol follows), then k positions
// read with the code-length code: 0 one zero length, 1 a 4-bit run of 3-18 zeros, 2 a 9-bit run
// of 20-531 zeros, 3-18 the lengths 1-16.
//
// Untrusted input: counts larger than the symbol count and zero runs past the last symbol only
// describe absent symbols and are ignored; a non-zero length for a position that does not exist,
// a length above 16 and any set that is not a complete code are refused as "Bad Huffman code".
// Offsets larger than the window reach into it circularly.
#include "decode.h"

#include "bitin.h"
#include "header.h"
#include "huffman.h"
#include "window.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace arj {

namespace {

constexpr unsigned MAIN_BITS = 12;
constexpr unsigned SIDE_BITS = 8;

uint8_t main_lengths[NUM_MAIN];
uint32_t main_table[table_capacity(NUM_MAIN, MAIN_BITS)];
// First the code-length code, then the offset code of the same block.
uint8_t side_lengths[NUM_LENGTH_CODE];
uint32_t side_table[table_capacity(NUM_LENGTH_CODE, SIDE_BITS)];
static_assert(NUM_OFFSET_CODE <= NUM_LENGTH_CODE, "the offset code fits the side table");
static_assert(table_capacity(NUM_MAIN, MAIN_BITS) <= 0x10000,
              "every subtable position fits an entry's value");

void read_side_lengths(BitReader &r, unsigned n, unsigned count_bits, int special) {
    const unsigned k = r.get(count_bits);
    std::memset(side_lengths, 0, sizeof side_lengths);
    if (k == 0) {
        build_single_symbol_table(int(n), r.get(count_bits), SIDE_BITS, side_table);
        return;
    }
    for (unsigned i = 0; i < k;) {
        r.refill();
        unsigned len = r.peek(SIDE_LENGTH_BITS);
        if (len == SIDE_LENGTH_ESCAPE) {
            const unsigned ones = unsigned(std::countl_one(r.buf << SIDE_LENGTH_BITS));
            len += ones < SIDE_LENGTH_ONES_MAX ? ones : SIDE_LENGTH_ONES_MAX;
            // The field, the one bits and the bit that ends them.
            r.consume(len - (SIDE_LENGTH_ESCAPE - SIDE_LENGTH_BITS - 1));
        } else {
            r.consume(SIDE_LENGTH_BITS);
        }
        if (i < n)
            side_lengths[i] = uint8_t(len);
        else if (len)
            bad_code();
        ++i;
        if (int(i) == special) i += r.get(ZERO_RUN_BITS); // a run of zero lengths
    }
    build_decode_table(int(n), side_lengths, SIDE_BITS, side_table,
                       table_capacity(NUM_LENGTH_CODE, SIDE_BITS));
}

void read_main_lengths(BitReader &r) {
    const unsigned k = r.get(MAIN_COUNT_BITS);
    if (k == 0) {
        build_single_symbol_table(NUM_MAIN, r.get(MAIN_COUNT_BITS), MAIN_BITS, main_table);
        return;
    }
    std::memset(main_lengths, 0, sizeof main_lengths);
    for (unsigned i = 0; i < k;) {
        r.refill();
        const unsigned sym = decode_symbol(r, side_table, SIDE_BITS);
        if (sym == 0) {
            i += 1;
        } else if (sym == 1) {
            i += r.get(SHORT_RUN_BITS) + SHORT_RUN_MIN;
        } else if (sym == 2) {
            i += r.get(LONG_RUN_BITS) + LONG_RUN_MIN;
        } else {
            if (i >= NUM_MAIN) bad_code();
            main_lengths[i++] = uint8_t(sym - LENGTH_SYMBOL_BASE);
        }
    }
    build_decode_table(NUM_MAIN, main_lengths, MAIN_BITS, main_table,
                       table_capacity(NUM_MAIN, MAIN_BITS));
}

// The fast loop's margins: the most output of one round (two literals and the longest match),
// the most symbols it decodes, and the block bytes that its two refills read at most.
constexpr int64_t FAST_OUTPUT = 2 + MAX_MATCH;
constexpr uint32_t FAST_SYMBOLS = 3;
constexpr ptrdiff_t FAST_INPUT = 7 + 8;
static_assert(WINDOW_SLACK >= FAST_OUTPUT + 16, "a round and the copy overrun fit the slack");

// The offset of a match: an offset-code symbol j and, for j > 1, j - 1 further bits.
inline unsigned decode_offset(BitReader &r) {
    const unsigned j = decode_symbol(r, side_table, SIDE_BITS);
    if (!j) return 0;
    const unsigned extra = j - 1;
    // `extra` bits without a shift by 64 when there are none.
    const unsigned offset = (1u << extra) | unsigned((r.buf >> (63 - extra)) >> 1);
    r.consume(extra);
    return offset;
}

// The fast loop. Each round decodes up to three symbols, the last of them a match or all three
// literals, and starts only below `stop`, where the round can neither reach the member's size
// nor run past the window's slack, while the block has three symbols left and the block buffer
// holds the bytes of two refills: the symbols it decodes and the bits it takes are exactly those of
// the symbol-by-symbol loop of `decode`, which takes over at those edges. A function of its own, so
// that the reader's fields live in registers throughout.
[[gnu::noinline]] uint8_t *decode_fast(BitReader &reader, uint8_t *out, uint8_t *const stop,
                                       uint32_t &symbols_left) {
    BitReader r = reader;
    uint32_t left = symbols_left;
    const uint8_t *const in_stop = r.end - FAST_INPUT;
    do {
        // 56 bits: a main code, an offset code and 15 offset bits take at most 47.
        r.refill_fast();
        unsigned sym = decode_symbol(r, main_table, MAIN_BITS);
        --left;
        if (sym < 256) {
            *out++ = uint8_t(sym);
            // Two more main codes fit the 40 bits left.
            sym = decode_symbol(r, main_table, MAIN_BITS);
            --left;
            if (sym < 256) {
                *out++ = uint8_t(sym);
                sym = decode_symbol(r, main_table, MAIN_BITS);
                --left;
                if (sym < 256) {
                    *out++ = uint8_t(sym);
                    continue;
                }
            }
            r.refill_fast();
        }
        out = copy_match(out, decode_offset(r) + 1, sym - MATCH_SYMBOL_BASE);
    } while (out < stop && r.next <= in_stop && left >= FAST_SYMBOLS);
    reader = r;
    symbols_left = left;
    return out;
}

void read_block_head(BitReader &r) {
    block_remaining = uint16_t(r.get(BLOCK_SIZE_BITS));
    read_side_lengths(r, NUM_LENGTH_CODE, SIDE_COUNT_BITS, ZERO_RUN_AFTER);
    read_main_lengths(r);
    read_side_lengths(r, NUM_OFFSET_CODE, SIDE_COUNT_BITS, -1);
}

} // namespace

uint16_t block_remaining;

void reset_decoder() {
    block_remaining = 0;
    init_getbits();
}

void decode() {
    OutWindow window;
    reset_decoder();
    // The reader lives in a local so that its fields stay in registers; the block head reader
    // works on the module's reader, synchronised around the call.
    BitReader r = bit_input;
    uint8_t *out = window.start();
    uint8_t *const limit = window.limit();
    uint32_t left = 0; // symbols left in the block

    for (int64_t remaining = origsize; remaining > 0;) {
        if (out >= limit) out = window.flush(out);
        r.refill();
        if (left == 0) {
            bit_input = r;
            read_block_head(bit_input);
            r = bit_input;
            left = block_remaining ? block_remaining : MAX_BLOCK_SYMBOLS;
            r.refill();
        }
        if (left >= FAST_SYMBOLS && remaining > FAST_OUTPUT && r.end - r.next >= FAST_INPUT) {
            uint8_t *const begin = out;
            out = decode_fast(r, out, out + std::min<int64_t>(limit - out, remaining - FAST_OUTPUT),
                              left);
            remaining -= out - begin;
            continue;
        }
        --left;
        // At least 56 bits are here: a main symbol, an offset symbol and 15 offset bits.
        const unsigned sym = decode_symbol(r, main_table, MAIN_BITS);
        if (sym < 256) {
            *out++ = uint8_t(sym);
            --remaining;
            continue;
        }
        const unsigned len = sym - MATCH_SYMBOL_BASE;
        out = copy_match(out, decode_offset(r) + 1, len);
        remaining -= len;
    }
    block_remaining = uint16_t(left);
    window.finish(out);
    bit_input = r;
    finish_getbits();
}

} // namespace arj
