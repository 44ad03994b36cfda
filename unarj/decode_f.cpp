// Decoder for method 4.
//
// Format notes. Every item starts with a length value: k one bits (0 to 7), a 0 bit unless k is
// 7, then k value bits; the value is 2^k - 1 plus those bits. Value 0 is a literal, whose 8 bits
// follow; any other value is a match of value + 2 bytes (3 to 256), followed by its offset: m
// one bits (0 to 4), a 0 bit unless m is 4, then 9 + m value bits; the offset is
// 2^(9+m) - 512 plus those bits (0 to 15871). A match copies from offset + 1 bytes back.
//
// The bit stream is the same as for methods 1 to 3. The format's reference reader takes its
// bits through a 16-bit register of its own, refilled whole when it runs short; bits in that
// register count as read from the archive. `fcount` follows that register's fill, so that the
// archive stands where that reader would leave it after the member.
#include "decode.h"

#include <algorithm>
#include <bit>

namespace arj {

namespace {

// The register's fill after taking `j` bits one at a time (refilled to 16 when empty).
constexpr unsigned take_single_bits(unsigned fcount, unsigned j) {
    return j <= fcount ? fcount - j : 16 - (j - fcount);
}

// The register's fill after taking `w` bits at once (refilled to 16 when short).
constexpr unsigned take_bits(unsigned fcount, unsigned w) {
    return (fcount < w ? 16 : fcount) - w;
}

// The register's fill after a whole item, for every fill before it: a literal is one bit and
// eight bits; a match with k prefix bits of length and m of offset takes its prefixes bit by
// bit and its value bits at once.
struct FillTables {
    uint8_t literal[17];
    uint8_t match[8][5][17];
    // After n literals; from three on, every fill has reached the same value.
    uint8_t literals[4][17];
    constexpr FillTables() : literal(), match(), literals() {
        for (unsigned f = 0; f <= 16; ++f) {
            literal[f] = uint8_t(take_bits(take_single_bits(f, 1), 8));
            literals[0][f] = uint8_t(f);
            for (unsigned k = 1; k <= 7; ++k)
                for (unsigned m = 0; m <= 4; ++m) {
                    unsigned g = take_single_bits(f, k < 7 ? k + 1 : 7);
                    g = take_bits(g, k);
                    g = take_single_bits(g, m < 4 ? m + 1 : 4);
                    match[k][m][f] = uint8_t(take_bits(g, 9 + m));
                }
        }
        for (unsigned n = 1; n < 4; ++n)
            for (unsigned f = 0; f <= 16; ++f)
                literals[n][f] = literal[literals[n - 1][f]];
    }
    constexpr bool literals_settle_after_three() const {
        for (unsigned f = 0; f <= 16; ++f)
            if (literal[literals[3][f]] != literals[3][f] || literals[3][f] != literals[3][0])
                return false;
        return true;
    }
};
constexpr FillTables fill;
static_assert(fill.literals_settle_after_three());

// Most literals one round of the fast loop takes: 9 bits each of the 56 a refill gives.
constexpr unsigned FAST_LITERALS = 6;
// The fast loop's margins: the most output of one round (six literals and a match), and the
// block bytes its two refills read.
constexpr int64_t FAST_OUTPUT = FAST_LITERALS + MAX_MATCH;
constexpr ptrdiff_t FAST_INPUT = 7 + 8;
static_assert(FAST_LITERALS <= FAST_OUTPUT && FAST_LITERALS * 9 <= 56);
static_assert(WINDOW_SLACK >= FAST_OUTPUT + COPY_OVERRUN,
              "a round and the copy overrun fit the slack");

// A match whose first bit has been seen: the length value's prefix of k one bits (at most 7)
// and its value bits, then the offset's prefix of m one bits (at most 4) and its 9 + m value
// bits; at most 14 + 17 bits. Updates the fill of the reference reader's register.
[[gnu::always_inline]] inline uint8_t *copy_next_match(BitReader &r, uint8_t *out,
                                                       unsigned &fcount) {
    unsigned k = unsigned(std::countl_one(r.bitbuf));
    if (k >= 7) {
        k = 7;
        r.consume(7);
    } else {
        r.consume(k + 1);
    }
    const unsigned len = (1u << k) - 1 + r.peek(k) + 2;
    r.consume(k);

    unsigned m = unsigned(std::countl_one(r.bitbuf));
    if (m >= 4) {
        m = 4;
        r.consume(4);
    } else {
        r.consume(m + 1);
    }
    const unsigned width = 9 + m;
    const unsigned offset = (1u << width) - 512 + r.peek(width);
    r.consume(width);
    fcount = fill.match[k][m][fcount];
    return copy_match(out, offset + 1, len);
}

// The number of literals at the head of `bits` (up to six): a literal is a 0 bit and eight more,
// so the items' first bits lie nine apart. Found without a branch per literal.
inline unsigned leading_literals(uint64_t bits) {
    constexpr uint64_t FIRST_BITS = 0x8040201008040000u; // bits 63, 54, 45, 36, 27 and 18
    const uint64_t heads = bits & FIRST_BITS;
    const unsigned zeros = heads ? unsigned(std::countl_zero(heads)) : 64;
    const unsigned n = zeros * 57 >> 9; // zeros / 9 for the multiples of 9 up to 63; 7 for 64
    return n < FAST_LITERALS ? n : FAST_LITERALS;
}
static_assert(FAST_LITERALS == 6, "FIRST_BITS marks six literals");

// The fast loop. Each round decodes up to six literals and, unless there were six, the match that
// follows them; it starts only below `stop`, where it can neither reach the member's size nor run
// past the window's slack, and where the block buffer holds the bytes of two refills: it decodes
// and takes exactly what the item-by-item loop of `decode_f` would, which takes over at those
// edges. A function of its own, so that the reader's fields live in registers throughout.
[[gnu::always_inline]] inline uint8_t *
decode_f_fast_body(BitReader &reader, uint8_t *out, uint8_t *const stop, unsigned &reference_fill) {
    BitReader r = reader;
    unsigned fcount = reference_fill;
    const uint8_t *const in_stop = r.end - FAST_INPUT;
    do {
        r.refill_fast();
        const unsigned n = leading_literals(r.bitbuf);
        // Six bytes whatever n is: those past the literals are overwritten later.
#pragma GCC unroll 6
        for (unsigned i = 0; i < FAST_LITERALS; ++i)
            out[i] = uint8_t(r.bitbuf >> (55 - 9 * i));
        out += n;
        r.consume(9 * n);
        fcount = fill.literals[n < 3 ? n : 3][fcount];
        if (n == FAST_LITERALS) continue;
        r.refill_fast();
        out = copy_next_match(r, out, fcount);
    } while (out < stop && r.next <= in_stop);
    reader = r;
    reference_fill = fcount;
    return out;
}

[[gnu::noinline]] uint8_t *decode_f_fast_generic(BitReader &reader, uint8_t *out,
                                                 uint8_t *const stop, unsigned &reference_fill) {
    return decode_f_fast_body(reader, out, stop, reference_fill);
}

#if defined(__x86_64__)
// The same loop with the shifts that take their count from any register and leave the flags
// alone.
[[gnu::noinline, gnu::target("bmi,bmi2")]] uint8_t *
decode_f_fast_bmi2(BitReader &reader, uint8_t *out, uint8_t *const stop, unsigned &reference_fill) {
    return decode_f_fast_body(reader, out, stop, reference_fill);
}
#endif

uint8_t *decode_f_fast(BitReader &reader, uint8_t *out, uint8_t *const stop,
                       unsigned &reference_fill) {
#if defined(__x86_64__)
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    if (bmi2) return decode_f_fast_bmi2(reader, out, stop, reference_fill);
#endif
    return decode_f_fast_generic(reader, out, stop, reference_fill);
}

} // namespace

bool decode_f(Decoder &d) {
    OutWindow &window = d.window;
    window.begin();
    init_getbits(d);
    BitReader r = d.bits;
    unsigned fcount = 0;
    uint8_t *out = window.start();
    uint8_t *const limit = window.limit();

    // Every item takes at least 9 bits for at most MAX_MATCH bytes: stopping at the first bit
    // beyond the data bounds the output and the time by the data, whatever `origsize` claims.
    for (int64_t remaining = d.origsize; remaining > 0;) {
        if (out >= limit) out = window.flush(d, out);
        r.refill(); // at least 56 bits: six literals, or one match (at most 14 + 17 bits)
        if (r.overrun()) break;
        if (remaining > FAST_OUTPUT && r.end - r.next >= FAST_INPUT) {
            uint8_t *const begin = out;
            out = decode_f_fast(
                r, out, out + std::min<int64_t>(limit - out, remaining - FAST_OUTPUT), fcount);
            remaining -= out - begin;
            continue;
        }
        if (!(r.bitbuf >> 63)) {
            // Literals: a 0 bit and the byte. Runs of them go without refilling.
            do {
                *out++ = uint8_t(r.bitbuf >> 55);
                r.consume(9);
                fcount = fill.literal[fcount];
            } while (--remaining > 0 && r.bitcount >= 9 && !(r.bitbuf >> 63) && !r.overrun());
            continue;
        }
        const uint8_t *const before = out;
        out = copy_next_match(r, out, fcount);
        remaining -= out - before;
    }
    window.finish(d, out);
    d.bits = r;
    d.used = finish_getbits(d, fcount);
    return !r.overrun();
}

} // namespace arj
