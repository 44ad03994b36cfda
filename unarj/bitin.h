// Bit input: a member's compressed bytes as a stream of bits, most significant bit of each byte
// first, bounded by the member's compressed size; past that size the stream continues with zero
// bits, and bytes missing from a truncated archive read as 0xFF.
//
// Bits made up in either way are not the member's data: a decoder that takes one has run out of
// input (`overrun`), and the member is damaged whatever its size claims. Valid data never need
// them (their last code ends inside the member), so a decoder stops there, and its time and output
// stay bounded by the bytes the archive really holds.
//
// The bits pass through a 64-bit register filled from a block buffer, so a decoder pays one
// shift per code. The stream position is nevertheless that of a reader that fetches one byte at
// a time, only when its 16-bit look-ahead needs it: after a member, `finish_getbits` leaves the
// archive exactly `ceil((bits used + 16) / 8)` bytes (at most the compressed size) behind the
// member's first data byte, which is where the next header is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arj {

class BitReader {
  public:
    // Next unread bit at bit 63. Below the `count` valid bits the register holds either zeros or
    // the true stream bits that follow, never anything else.
    uint64_t buf = 0;
    unsigned count = 0;
    const uint8_t *next = nullptr; // next byte of the block not yet in `buf`
    const uint8_t *end = nullptr;  // end of the bytes in the block
    // Bytes supplied that the archive does not hold (0xFF filler, then zeros); they follow every
    // real byte of the member.
    uint64_t made_up = 0;

    // Whether a bit made up has been taken: the register's `count` bits are the last ones
    // supplied.
    inline bool overrun() const { return made_up * 8 > count; }

    // Makes at least 56 bits valid.
    inline void refill() {
        if (count <= 56) {
            if (end - next >= 8) {
                refill_fast();
            } else {
                *this = refill_slow(*this);
            }
        }
    }
    // The same without the test, where the block is known to hold 8 more bytes.
    inline void refill_fast() {
        uint64_t w;
        __builtin_memcpy(&w, next, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        buf |= w >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    // The next n bits (1 to 32) as a number, first bit most significant; needs n valid bits.
    inline uint32_t peek(unsigned n) const {
        return uint32_t(buf >> (64 - n));
    }
    inline void consume(unsigned n) {
        buf <<= n;
        count -= n;
    }
    // Takes n bits (0 to 32), refilling first.
    inline uint32_t get(unsigned n) {
        if (n == 0) return 0;
        refill();
        const uint32_t v = peek(n);
        consume(n);
        return v;
    }

    // Taken and returned by value, so that a reader held in a local keeps its fields in
    // registers: its address never escapes.
    [[gnu::noinline]] static BitReader refill_slow(BitReader r);
};

// The reader of the member being decoded. Decoders copy it into a local for their loops and
// store it back before they finish.
extern BitReader bit_input;

// Starts the member whose data begin at the archive's current position; `compsize` bytes.
void init_getbits();
// Discards n bits (0 to 16).
void fillbuf(int n);
// Takes n bits (0 to 16).
uint16_t getbits(int n);
// The next 16 bits, unconsumed.
uint16_t bitbuf();
// Places the archive stream where a byte-wise reader would stand after the bits used, plus
// `extra_bits` that the decoder took into a register of its own, and sets `compsize` to the
// bytes that reader would not have fetched.
void finish_getbits(unsigned extra_bits = 0);

} // namespace arj
