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

#include <algorithm>
#include <bit>
#include <cstring>

namespace arj {

namespace {

static_assert(NUM_OFFSET_CODE <= NUM_LENGTH_CODE, "the offset code fits the side table");
static_assert(table_capacity(NUM_MAIN, MAIN_BITS) <= 0x10000,
              "every subtable position fits an entry's value");

// Returns the entries of `side_table` in use.
size_t read_side_lengths(Decoder &d, BitReader &r, unsigned n, unsigned count_bits, int special) {
    uint8_t *const side_lengths = d.side_lengths;
    const unsigned k = r.get(count_bits);
    std::memset(side_lengths, 0, sizeof d.side_lengths);
    if (k == 0) {
        build_single_symbol_table(int(n), r.get(count_bits), SIDE_BITS, d.side_table);
        return size_t(1) << SIDE_BITS;
    }
    for (unsigned i = 0; i < k;) {
        r.refill();
        unsigned len = r.peek(SIDE_LENGTH_BITS);
        if (len == SIDE_LENGTH_ESCAPE) {
            const unsigned ones = unsigned(std::countl_one(r.bitbuf << SIDE_LENGTH_BITS));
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
    return build_decode_table(int(n), side_lengths, SIDE_BITS, d.side_table,
                              table_capacity(NUM_LENGTH_CODE, SIDE_BITS));
}

// A block whose literals all have 8-bit codes and whose matches have none is a block of raw
// bytes: the canonical code of each byte is the byte itself, so its symbols are the stream's
// bytes as they stand (from any bit position). The writer sends data that do not compress so.
bool is_raw_block(const uint8_t *main_lengths) {
    for (int i = 0; i < 256; ++i)
        if (main_lengths[i] != 8) return false;
    for (int i = 256; i < NUM_MAIN; ++i)
        if (main_lengths[i] != 0) return false;
    return true;
}

void read_main_lengths(Decoder &d, BitReader &r) {
    uint8_t *const main_lengths = d.main_lengths;
    const unsigned k = r.get(MAIN_COUNT_BITS);
    if (k == 0) {
        build_single_symbol_table(NUM_MAIN, r.get(MAIN_COUNT_BITS), MAIN_BITS, d.tables.main);
        return;
    }
    std::memset(main_lengths, 0, sizeof d.main_lengths);
    for (unsigned i = 0; i < k;) {
        r.refill();
        const unsigned sym = decode_symbol(r, d.side_table, SIDE_BITS);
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
    build_decode_table(NUM_MAIN, main_lengths, MAIN_BITS, d.tables.main,
                       table_capacity(NUM_MAIN, MAIN_BITS));
    d.block_raw = k >= 256 && is_raw_block(main_lengths);
}

// The fast loop's margins: the most output of one round (two literals and the longest match),
// the most symbols it decodes, the block bytes that its two refills read at most, the most bits
// one symbol takes (a main code, an offset code and its further bits), and the block bytes that
// let it start.
constexpr int64_t FAST_OUTPUT = 2 + MAX_MATCH;
constexpr int32_t FAST_SYMBOLS = 3;
constexpr ptrdiff_t FAST_INPUT = 7 + 8;
constexpr int32_t SYMBOL_BITS = MAX_CODE_LENGTH + MAX_CODE_LENGTH + (NUM_OFFSET_CODE - 2);
constexpr ptrdiff_t FAST_START_INPUT = FAST_INPUT + 8;
static_assert(WINDOW_SLACK >= FAST_OUTPUT + COPY_OVERRUN,
              "a round and the copy overrun fit the slack");

// The offset of a match: an offset-code symbol j and, for j > 1, j - 1 further bits.
inline unsigned decode_offset(const Decoder &d, BitReader &r) {
    const unsigned j = decode_symbol(r, d.side_table, SIDE_BITS);
    if (!j) return 0;
    const unsigned extra = j - 1;
    // `extra` bits without a shift by 64 when there are none.
    const unsigned offset = (1u << extra) | unsigned((r.bitbuf >> (63 - extra)) >> 1);
    r.consume(extra);
    return offset;
}

// The offset code once more for the fast loop, each entry resolving a whole offset: the code and
// its further bits are taken in one shift, and the offset is the base plus the further bits,
// without a branch on the symbol. Layout (64 bits):
//   bits 0-7    as in a code table entry, the length now including the further bits
//   bits 8-13   64 - that length (mod 64): where the further bits end, counted from the bottom
//   bits 16-31  a mask of the further bits (for a subtable pointer: as in a code table entry)
//   bits 32-63  the offset of the symbol without further bits
void build_offset_table(Decoder &d, size_t used) {
    uint64_t *const offset_table = d.tables.offset;
    for (size_t i = 0; i < used; ++i) {
        const uint32_t e = d.side_table[i];
        if (e & ENTRY_FLAGS) {
            offset_table[i] = e;
            continue;
        }
        const unsigned j = entry_value(e);
        const unsigned extra = j ? j - 1 : 0;
        const unsigned total = (e & ENTRY_LENGTH_MASK) + extra;
        const uint64_t base = j ? 1u << extra : 0;
        offset_table[i] = base << 32 | uint64_t((1u << extra) - 1) << 16 |
                          uint64_t((64 - total) & 63) << 8 | total;
    }
}

// The fast loop. Each round decodes up to three symbols, the last of them a match or all three
// literals, and starts only below `stop`, where the round can neither reach the member's size
// nor run past the window's slack, while the block has three symbols left and the block buffer
// holds the bytes of two refills: the symbols it decodes and the bits it takes are exactly those of
// the symbol-by-symbol loop of `decode`, which takes over at those edges. A function of its own, so
// that the reader's fields live in registers throughout. Needs FAST_START_INPUT bytes in the
// block buffer and FAST_SYMBOLS in the block.
//
// One bound keeps both of the last two conditions: the symbols that may be decoded before either
// could fail, `budget`. The refill pointer stands at most 63 bits ahead of the bits taken, so
// after n symbols it has moved at most (SYMBOL_BITS * n + 63) / 8 bytes. Symbols are not counted
// one by one: a literal is one byte of output and a match of `len` bytes one symbol, so the
// symbols decoded are the output less `len - 1` for each match, and the bound is kept as the
// output position it allows, moved on by `len - 1` at each match.
//
// The entry of the next main symbol is looked up as soon as the bits of the one before are taken,
// before that symbol's byte is stored or its match copied, so the look-ups follow one another
// without waiting. A refill puts 64 stream bits into the register (of which it counts 56 to 63),
// and one round takes at most 16 + 31 bits after one: the look-up of the next main symbol always
// finds its 12 bits there. `count` is kept right in its low eight bits only: an entry's low byte
// is its length, and whole entries are subtracted.
[[gnu::always_inline]] inline uint8_t *decode_fast_body(const Decoder::Tables *t, BitReader &reader,
                                                        uint8_t *out, uint8_t *const stop,
                                                        uint32_t &symbols_left) {
    uint64_t buf = reader.bitbuf;
    unsigned count = reader.bitcount;
    const uint8_t *next = reader.next;
    const int32_t by_input = int32_t((8 * (reader.end - next - FAST_INPUT) - 63) / SYMBOL_BITS);
    const int32_t budget = std::min(int32_t(symbols_left) - FAST_SYMBOLS, by_input);
    const uintptr_t start = uintptr_t(out);
    // The output position at which `budget` symbols are exceeded, and the nearer of it and `stop`.
    uintptr_t by_symbols = start + uintptr_t(budget) + 1;
    uintptr_t bound = std::min(by_symbols, uintptr_t(stop));
    constexpr uint32_t LITERAL_LIMIT = 256u << ENTRY_VALUE_SHIFT;

    auto refill = [&] {
        uint64_t w;
        __builtin_memcpy(&w, next, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        buf |= w >> (count & 63);
        next += (~count >> 3) & 7; // (63 - count) / 8

        count |= 56;
    };
    auto take = [&](uint32_t e) {
        buf <<= e & 63;
        count -= e;
    };
    // Both tables through one base register: the loop needs every register it can get.
    asm("" : "+r"(t));
    auto main_entry = [&] { return t->main[buf >> (64 - MAIN_BITS)]; };

    refill();
    uint32_t e = main_entry();
    do {
        if (e < LITERAL_LIMIT) {
            // Literals, up to three: each takes at most 12 bits.
            take(e);
            uint32_t lit = e >> ENTRY_VALUE_SHIFT;
            e = main_entry();
            *out++ = uint8_t(lit);
            if (e < LITERAL_LIMIT) {
                take(e);
                lit = e >> ENTRY_VALUE_SHIFT;
                e = main_entry();
                *out++ = uint8_t(lit);
                if (e < LITERAL_LIMIT) {
                    take(e);
                    lit = e >> ENTRY_VALUE_SHIFT;
                    e = main_entry();
                    refill();
                    *out++ = uint8_t(lit);
                    continue;
                }
            }
            refill();
        }
        // Right after a refill: a match, or a code longer than the table.
        if (e & ENTRY_FLAGS) [[unlikely]] {
            if (e & ENTRY_INVALID) bad_code();
            e = subtable_entry(t->main, e, buf, MAIN_BITS);
            if (e < LITERAL_LIMIT) {
                take(e);
                const uint32_t lit = e >> ENTRY_VALUE_SHIFT;
                e = main_entry();
                refill();
                *out++ = uint8_t(lit);
                continue;
            }
        }
        take(e);
        const unsigned len = (e >> ENTRY_VALUE_SHIFT) - MATCH_SYMBOL_BASE;
        uint64_t oe = t->offset[buf >> (64 - SIDE_BITS)];
        if (oe & ENTRY_FLAGS) [[unlikely]] {
            if (oe & ENTRY_INVALID) bad_code();
            oe = t->offset[entry_value(uint32_t(oe)) +
                           unsigned((buf << SIDE_BITS) >> (64 - (oe & ENTRY_LENGTH_MASK)))];
        }
        const uint64_t saved = buf;
        take(uint32_t(oe));
        const unsigned offset =
            uint32_t(oe >> 32) + (uint32_t(saved >> ((oe >> 8) & 63)) & uint16_t(oe >> 16));
        e = main_entry();
        refill();
        out = copy_match(out, offset + 1, len);
        by_symbols += len - 1;
        bound = std::min(by_symbols, uintptr_t(stop));
    } while (uintptr_t(out) < bound);
    reader.bitbuf = buf;
    reader.bitcount = count & 63;
    reader.next = next;
    // Output less the extra bytes of the matches: by_symbols - start - budget - 1 of them.
    symbols_left -=
        uint32_t((uintptr_t(out) - start) - (by_symbols - start - uintptr_t(budget) - 1));
    return out;
}

[[gnu::noinline]] uint8_t *decode_fast_generic(const Decoder::Tables *t, BitReader &reader,
                                               uint8_t *out, uint8_t *const stop,
                                               uint32_t &symbols_left) {
    return decode_fast_body(t, reader, out, stop, symbols_left);
}

#if defined(__x86_64__)
// The same loop with the shifts that take their count from any register and leave the flags
// alone: the loop is mostly shifts by counts from table entries.
[[gnu::noinline, gnu::target("bmi,bmi2")]] uint8_t *
decode_fast_bmi2(const Decoder::Tables *t, BitReader &reader, uint8_t *out, uint8_t *const stop,
                 uint32_t &symbols_left) {
    return decode_fast_body(t, reader, out, stop, symbols_left);
}
#endif

uint8_t *decode_fast(const Decoder::Tables *t, BitReader &reader, uint8_t *out, uint8_t *const stop,
                     uint32_t &symbols_left) {
#if defined(__x86_64__)
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) return decode_fast_bmi2(t, reader, out, stop, symbols_left);
#endif
    return decode_fast_generic(t, reader, out, stop, symbols_left);
}

void read_block_head(Decoder &d, BitReader &r) {
    d.block_remaining = uint16_t(r.get(BLOCK_SIZE_BITS));
    read_side_lengths(d, r, NUM_LENGTH_CODE, SIDE_COUNT_BITS, ZERO_RUN_AFTER);
    d.block_raw = false;
    read_main_lengths(d, r);
    build_offset_table(d, read_side_lengths(d, r, NUM_OFFSET_CODE, SIDE_COUNT_BITS, -1));
}

inline uint64_t load_be64(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

inline void store_be64(uint8_t *p, uint64_t w) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    std::memcpy(p, &w, 8);
}

// Copies up to `want` symbols of a raw block to `out`, as far as the bytes in the reader's block
// reach, eight at a time; returns how many. The rest (the last bytes of the block buffer, bits
// made up past the data) the symbol-by-symbol loop decodes, with the same results.
size_t copy_raw(BitReader &r, uint8_t *out, size_t want) {
    if (r.made_up) return 0;
    size_t n = 0;
    while (r.bitcount >= 8 && n < want) {
        out[n++] = uint8_t(r.peek(8));
        r.consume(8);
    }
    if (r.bitcount >= 8 || n + 8 > want || r.end - r.next < 8) return n;
    // Fewer than eight bits are left in the register, and they end where `next` begins: each
    // eight bytes out are those bits and the first 64 - p bits of the next eight bytes in, whose
    // last p bits are left over.
    const unsigned p = r.bitcount;
    uint64_t carry = p ? r.bitbuf >> (64 - p) : 0;
    const uint64_t low = (uint64_t(1) << p) - 1;
    const uint8_t *next = r.next;
    while (n + 8 <= want && r.end - next >= 8) {
        const uint64_t w = load_be64(next);
        store_be64(out + n, p ? carry << (64 - p) | w >> p : w);
        carry = w & low;
        next += 8;
        n += 8;
    }
    r.next = next;
    r.bitbuf = p ? carry << (64 - p) : 0;
    return n;
}

} // namespace

void reset_decoder(Decoder &d) {
    d.block_remaining = 0;
    init_getbits(d);
}

bool decode(Decoder &d) {
    OutWindow &window = d.window;
    window.begin();
    reset_decoder(d);
    // The reader lives in a local so that its fields stay in registers; the block head reader
    // works on the decoder's reader, synchronised around the call.
    BitReader r = d.bits;
    uint8_t *out = window.start();
    uint8_t *const limit = window.limit();
    uint32_t left = 0; // symbols left in the block

    // The output of a block is bounded (MAX_BLOCK_SYMBOLS matches of MAX_MATCH bytes, even from
    // codes of no bits), and every block head takes bits: stopping at the first bit beyond the
    // data bounds the output and the time by the data, whatever `origsize` claims.
    for (int64_t remaining = d.origsize; remaining > 0;) {
        if (out >= limit) out = window.flush(d, out);
        r.refill();
        if (r.overrun()) break;
        if (left == 0) {
            d.bits = r;
            read_block_head(d, d.bits);
            r = d.bits;
            if (r.overrun()) break;
            left = d.block_remaining ? d.block_remaining : MAX_BLOCK_SYMBOLS;
            r.refill();
        }
        if (d.block_raw) {
            const size_t copied = copy_raw(
                r, out, size_t(std::min<int64_t>({int64_t(left), limit - out, remaining})));
            out += copied;
            left -= uint32_t(copied);
            remaining -= int64_t(copied);
            if (copied) continue;
        }
        if (left >= FAST_SYMBOLS && remaining > FAST_OUTPUT && r.end - r.next >= FAST_START_INPUT) {
            uint8_t *const begin = out;
            out = decode_fast(&d.tables, r, out,
                              out + std::min<int64_t>(limit - out, remaining - FAST_OUTPUT), left);
            remaining -= out - begin;
            continue;
        }
        --left;
        // At least 56 bits are here: a main symbol, an offset symbol and 15 offset bits.
        const unsigned sym = decode_symbol(r, d.tables.main, MAIN_BITS);
        if (sym < 256) {
            *out++ = uint8_t(sym);
            --remaining;
            continue;
        }
        const unsigned len = sym - MATCH_SYMBOL_BASE;
        out = copy_match(out, decode_offset(d, r) + 1, len);
        remaining -= len;
    }
    d.block_remaining = uint16_t(left);
    window.finish(d, out);
    d.bits = r;
    d.used = finish_getbits(d);
    return !r.overrun();
}

} // namespace arj
