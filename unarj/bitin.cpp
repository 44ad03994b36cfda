// Bit input over a block buffer, with the byte-wise reader's stream position kept exact.
#include "bitin.h"

#include "environ.h"
#include "extract.h"
#include "header.h"

#include <cstring>

namespace arj {

BitReader bit_input;

namespace {

// Larger than the archive stream's buffer, so that the C library reads most of a block straight
// into it instead of through its own buffer.
constexpr size_t BLOCK = 1 << 20;
uint8_t block[BLOCK];

long data_start;       // archive position of the member's first data byte
uint32_t member_size;  // the member's compressed size at the start
uint32_t file_left;    // bytes of the member not yet read from the archive
uint64_t bytes_before; // member bytes taken in earlier blocks
uint64_t filler_left;  // bytes of the member that the archive file ended before

// Reads the next part of the member into the block, keeping unconsumed bytes at its front.
void load_block(BitReader &r) {
    const size_t keep = size_t(r.end - r.next);
    bytes_before += size_t(r.next - block);
    std::memmove(block, r.next, keep);
    size_t want = BLOCK - keep;
    if (want > file_left) want = file_left;
    const size_t got = file_read(block + keep, 1, want, arcfile);
    file_left -= uint32_t(want);
    if (got < want) {
        // The archive file ends inside the member: whatever remains of it is missing.
        filler_left = (want - got) + file_left;
        file_left = 0;
    }
    r.next = block;
    r.end = block + keep + got;
}

uint64_t bits_used(const BitReader &r) {
    const uint64_t taken = bytes_before + uint64_t(r.next - block) + r.made_up;
    return taken * 8 - r.count;
}

} // namespace

BitReader BitReader::refill_slow(BitReader r) {
    if (r.end - r.next < 8 && file_left > 0) load_block(r);
    while (r.count < 56) { // at most 63 bits, so that a refill never shifts by 64
        uint64_t byte;
        if (r.next < r.end) {
            byte = *r.next++;
        } else if (filler_left > 0) {
            // A truncated archive delivers the end-of-file value for each missing byte.
            byte = 0xFF;
            --filler_left;
            ++r.made_up;
        } else {
            byte = 0; // past the member's data
            ++r.made_up;
        }
        r.buf |= byte << (56 - r.count);
        r.count += 8;
    }
    return r;
}

void init_getbits() {
    data_start = file_tell(arcfile);
    member_size = compsize > 0 ? uint32_t(compsize) : 0;
    file_left = member_size;
    bytes_before = 0;
    filler_left = 0;
    bit_input = BitReader{};
    bit_input.next = bit_input.end = block;
    bit_input.refill();
}

void fillbuf(int n) {
    bit_input.refill();
    bit_input.consume(unsigned(n));
}

uint16_t getbits(int n) {
    return uint16_t(bit_input.get(unsigned(n)));
}

uint16_t bitbuf() {
    bit_input.refill();
    return uint16_t(bit_input.peek(16));
}

void finish_getbits(unsigned extra_bits) {
    uint64_t fetched = (bits_used(bit_input) + extra_bits + 16 + 7) / 8;
    if (fetched > member_size) fetched = member_size;
    compsize = int32_t(member_size - fetched);
    // Where the archive file ended early, this lies behind its end, and the next read meets the
    // end of the file, as the byte-wise reader's would.
    file_seek(arcfile, data_start + long(fetched), 0);
}

} // namespace arj
