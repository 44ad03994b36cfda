// Bit input over memory or a block buffer, with the byte-wise reader's stream position kept exact.
#include "bitin.h"

#include "decode.h"
#include "environ.h"
#include "extract.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace arj {

BitInput::~BitInput() {
    std::free(block);
}

void BitInput::start(const MemberData &data, FILE *run_stream, uint32_t size) {
    static const uint8_t nothing = 0;
    memory = data.bytes;
    memory_size = data.bytes ? data.available : 0;
    fd = data.bytes ? -1 : data.fd;
    stream = data.bytes || data.fd >= 0 ? nullptr : run_stream;
    if (!memory && fd < 0 && !stream) memory = &nothing; // no source: every byte is missing
    data_start = data.offset;
    member_size = size;
    source_left = size;
    bytes_before = 0;
    filler_left = 0;
    base = nullptr;
    block_used = stream ? STREAM_INPUT_BLOCK : INPUT_BLOCK;
    if ((fd >= 0 || stream) && block_size < block_used) {
        std::free(std::exchange(block, nullptr));
        block = static_cast<uint8_t *>(malloc_msg(block_used));
        block_size = block_used;
    }
}

void BitInput::load(BitReader &r) {
    if (memory) {
        // The whole member at once; what the memory lacks is missing from the archive.
        const size_t have = memory_size < source_left ? memory_size : source_left;
        if (base) bytes_before += size_t(r.next - base);
        base = r.next = memory;
        r.end = memory + have;
        filler_left = source_left - have;
        source_left = 0;
        return;
    }
    const size_t keep = size_t(r.end - r.next);
    if (base) bytes_before += size_t(r.next - base);
    if (keep) std::memmove(block, r.next, keep);
    size_t want = block_used - keep;
    if (want > source_left) want = source_left;
    const uint64_t at = data_start + (member_size - source_left);
    const size_t got = stream ? file_read(block + keep, 1, want, stream)
                              : file_read_at(fd, block + keep, want, at);
    source_left -= uint32_t(want);
    if (got < want) {
        // The archive file ends inside the member: whatever remains of it is missing.
        filler_left = (want - got) + source_left;
        source_left = 0;
    }
    base = r.next = block;
    r.end = block + keep + got;
}

const uint8_t *BitInput::take(size_t want, size_t *got) {
    if (want > source_left) want = source_left;
    const uint64_t at = data_start + (member_size - source_left);
    if (memory) {
        const size_t offset = member_size - source_left;
        const size_t have = memory_size > offset ? memory_size - offset : 0;
        *got = want < have ? want : have;
        source_left -= uint32_t(want);
        return memory + (offset < memory_size ? offset : memory_size);
    }
    if (want > block_used) want = block_used;
    *got = stream ? file_read(block, 1, want, stream) : file_read_at(fd, block, want, at);
    source_left -= uint32_t(want);
    return block;
}

namespace {

uint64_t bits_used(const BitInput &in, const BitReader &r) {
    const uint64_t taken = in.bytes_before + uint64_t(r.next - in.base) + r.made_up;
    return taken * 8 - r.bitcount;
}

} // namespace

BitReader BitReader::refill_slow(BitReader r) {
    BitInput *in = r.input;
    if (in && r.end - r.next < 8 && in->source_left > 0) in->load(r);
    while (r.bitcount < 56) { // at most 63 bits, so that a refill never shifts by 64
        uint64_t byte;
        if (r.next < r.end) {
            byte = *r.next++;
        } else if (in && in->filler_left > 0) {
            // A truncated archive delivers the end-of-file value for each missing byte.
            byte = 0xFF;
            --in->filler_left;
            ++r.made_up;
        } else {
            byte = 0; // past the member's data
            ++r.made_up;
        }
        r.bitbuf |= byte << (56 - r.bitcount);
        r.bitcount += 8;
    }
    return r;
}

void init_getbits(Decoder &d) {
    BitInput &in = d.in;
    d.bits = BitReader{};
    d.bits.input = &in;
    in.base = nullptr;
    d.bits.refill();
}

void fillbuf(Decoder &d, int n) {
    d.bits.refill();
    d.bits.consume(unsigned(n));
}

uint16_t getbits(Decoder &d, int n) {
    return uint16_t(d.bits.get(unsigned(n)));
}

uint16_t bitbuf16(Decoder &d) {
    d.bits.refill();
    return uint16_t(d.bits.peek(16));
}

uint32_t finish_getbits(Decoder &d, unsigned extra_bits) {
    BitInput &in = d.in;
    uint64_t fetched = in.base ? (bits_used(in, d.bits) + extra_bits + 16 + 7) / 8 : 0;
    if (fetched > in.member_size) fetched = in.member_size;
    d.compsize = int32_t(in.member_size - fetched);
    // Where the archive file ended early, this lies behind its end, and the next read meets the
    // end of the file, as the byte-wise reader's would.
    if (in.stream) file_seek(in.stream, long(in.data_start + fetched), 0);
    return uint32_t(fetched);
}

} // namespace arj
