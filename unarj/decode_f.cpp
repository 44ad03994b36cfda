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

#include "bitin.h"
#include "header.h"
#include "window.h"

#include <bit>

namespace arj {

namespace {

// The register's fill after taking `j` bits one at a time (refilled to 16 when empty).
inline void take_single_bits(unsigned &fcount, unsigned j) {
    fcount = j <= fcount ? fcount - j : 16 - (j - fcount);
}

// The register's fill after taking `w` bits at once (refilled to 16 when short).
inline void take_bits(unsigned &fcount, unsigned w) {
    if (fcount < w)
        fcount = 16;
    fcount -= w;
}

} // namespace

void decode_f() {
    OutWindow window;
    init_getbits();
    BitReader r = bit_input;
    unsigned fcount = 0;
    uint8_t *out = window.start();
    uint8_t *const limit = window.limit();

    for (int64_t remaining = origsize; remaining > 0;) {
        if (out >= limit)
            out = window.flush(out);
        r.refill(); // one item takes at most 14 + 17 bits
        unsigned k = unsigned(std::countl_one(r.buf));
        if (k >= 7) {
            k = 7;
            r.consume(7);
            take_single_bits(fcount, 7);
        } else {
            r.consume(k + 1);
            take_single_bits(fcount, k + 1);
        }
        if (k == 0) {
            *out++ = uint8_t(r.peek(8));
            r.consume(8);
            take_bits(fcount, 8);
            --remaining;
            continue;
        }
        const unsigned len = (1u << k) - 1 + r.peek(k) + 2;
        r.consume(k);
        take_bits(fcount, k);

        unsigned m = unsigned(std::countl_one(r.buf));
        if (m >= 4) {
            m = 4;
            r.consume(4);
            take_single_bits(fcount, 4);
        } else {
            r.consume(m + 1);
            take_single_bits(fcount, m + 1);
        }
        const unsigned width = 9 + m;
        const unsigned offset = (1u << width) - 512 + r.peek(width);
        r.consume(width);
        take_bits(fcount, width);

        out = copy_match(out, offset + 1, len);
        remaining -= len;
    }
    window.finish(out);
    bit_input = r;
    finish_getbits(fcount);
}

} // namespace arj
