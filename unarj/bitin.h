// Bit input: a member's compressed bytes as a stream of bits, most significant bit of each byte
// first, bounded by the member's compressed size; past that size the stream continues with zero
// bits, and bytes missing from a truncated archive read as 0xFF.
//
// Bits made up in either way are not the member's data: a decoder that takes one has run out of
// input (`overrun`), and the member is damaged whatever its size claims. Valid data never need
// them (their last code ends inside the member), so a decoder stops there, and its time and output
// stay bounded by the bytes the archive really holds.
//
// The bits pass through a 64-bit register filled from memory: the member's bytes where the archive
// is in memory, else a block read from the file. A decoder pays one shift per code. The stream
// position is nevertheless that of a reader that fetches one byte at a time, only when its 16-bit
// look-ahead needs it: after a member, `finish_getbits` gives `ceil((bits used + 16) / 8)` bytes
// (at most the compressed size) as used, and the next header lies that far behind the member's
// first data byte.
#pragma once

#include "unarj.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace arj {

struct BitInput;
struct Decoder;

class BitReader {
  public:
    // Next unread bit at bit 63. Below the `bitcount` valid bits the register holds either zeros
    // or the true stream bits that follow, never anything else.
    uint64_t bitbuf = 0;
    unsigned bitcount = 0;
    const uint8_t *next = nullptr; // next byte of the block not yet in `bitbuf`
    const uint8_t *end = nullptr;  // end of the bytes in the block
    // Bytes supplied that the archive does not hold (0xFF filler, then zeros); they follow every
    // real byte of the member.
    uint64_t made_up = 0;
    BitInput *input = nullptr; // where the next block comes from; none: zeros

    // Whether a bit made up has been taken: the register's `bitcount` bits are the last ones
    // supplied.
    inline bool overrun() const { return made_up * 8 > bitcount; }

    // Makes at least 56 bits valid.
    inline void refill() {
        if (bitcount <= 56) {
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
        bitbuf |= w >> bitcount;
        next += (63 - bitcount) >> 3;
        bitcount |= 56;
    }
    // The next n bits (1 to 32) as a number, first bit most significant; needs n valid bits.
    inline uint32_t peek(unsigned n) const {
        return uint32_t(bitbuf >> (64 - n));
    }
    inline void consume(unsigned n) {
        bitbuf <<= n;
        bitcount -= n;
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

// Where a member's compressed bytes come from, and how far they have been read.
struct BitInput {
    // The source: bytes in memory, a range of a file read with pread (so that members of one
    // file can be read on several threads), or the run's own stream, standing at the data.
    const uint8_t *memory = nullptr;
    size_t memory_size = 0; // bytes of the member in memory; fewer where the archive ends early
    int fd = -1;
    FILE *stream = nullptr;
    uint64_t data_start = 0; // archive position of the member's first data byte

    uint32_t member_size = 0;      // the member's compressed size
    uint32_t source_left = 0;      // bytes of the member not yet taken from the source
    uint64_t bytes_before = 0;     // member bytes in blocks before the current one
    uint64_t filler_left = 0;      // bytes of the member that the archive ended before
    const uint8_t *base = nullptr; // first byte of the current block

    // The block buffer for files, made on first use and kept, and how much of it is read at once.
    uint8_t *block = nullptr;
    size_t block_size = 0;
    size_t block_used = 0;
    BitInput() = default;
    ~BitInput();
    BitInput(const BitInput &) = delete;
    BitInput &operator=(const BitInput &) = delete;

    // Sets the source for a member of `size` compressed bytes.
    void start(const MemberData &data, FILE *run_stream, uint32_t size);
    // Member bytes taken from the source so far.
    uint64_t taken() const { return member_size - source_left - filler_left; }
    // Reads the next part of the member into the block, keeping the reader's unconsumed bytes at
    // the block's front.
    void load(BitReader &r);
    // Up to `want` bytes of the member at once, for the stored copy: a pointer into memory or the
    // block; the count actually there is `*got` (fewer only where the archive ends early).
    const uint8_t *take(size_t want, size_t *got);
};

// Bytes read from a file at once: with pread, by a decoder of its own on each thread; from the
// run's own stream, larger, so that the C library reads most of it straight into the block
// (and a run on one thread makes the read calls it always made).
constexpr size_t INPUT_BLOCK = 128 * 1024;
constexpr size_t STREAM_INPUT_BLOCK = 1024 * 1024;

// Starts the member (the decoder's `compsize` bytes, from its input's source).
void init_getbits(Decoder &d);
// Discards n bits (0 to 16).
void fillbuf(Decoder &d, int n);
// Takes n bits (0 to 16).
uint16_t getbits(Decoder &d, int n);
// The next 16 bits, unconsumed.
uint16_t bitbuf16(Decoder &d);
// The compressed bytes a byte-wise reader would have fetched after the bits used, plus
// `extra_bits` that the decoder took into a register of its own; sets `compsize` to those it
// would not have fetched. The run's own stream is placed behind the bytes used.
uint32_t finish_getbits(Decoder &d, unsigned extra_bits = 0);

} // namespace arj
