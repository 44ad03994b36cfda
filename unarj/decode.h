// The decoders and their state. A `Decoder` holds everything one member's decoding needs: the
// member's sizes and CRC register, its bit input, the tables of methods 1 to 3 and the window. It
// is made once per thread and kept from member to member; decoders share nothing, so members can
// be decoded on several threads at once.
//
// Each decoder restores the member (`compsize` bytes of data from the bit input's source,
// `origsize` bytes of output) and hands the output to `fwrite_txt_crc` in blocks. Each returns
// false, with the output so far handed on, when the member's data ran out before its size was
// reached (they cannot be the member's: it is damaged); true otherwise. Errors are thrown as
// `Fatal` (extract.h).
#pragma once

#include "bitin.h"
#include "extract.h"
#include "huffman.h"
#include "window.h"

#include <cstddef>
#include <cstdint>

namespace arj {

constexpr unsigned MAIN_BITS = 12;
constexpr unsigned SIDE_BITS = 8;

// Where decoded bytes go: false when they could not be written.
struct Sink {
    bool (*write)(const uint8_t *data, size_t length, void *context) = nullptr;
    void *context = nullptr;
};

// Thrown by a decoder's block hook to abandon the member.
struct Cancelled {};

struct Decoder {
    // ---- The member ----
    int32_t compsize = 0; // compressed bytes a byte-wise reader has not fetched yet
    int32_t origsize = 0; // bytes to produce
    uint32_t crc = 0;     // CRC register of the decoded data
    uint64_t decoded = 0; // bytes handed on so far
    uint32_t used = 0;    // compressed bytes used, once the member is done (finish_getbits)
    Sink sink;
    // Called after each block handed on (for progress); may throw Cancelled.
    void (*on_block)(Decoder &d, void *context) = nullptr;
    void *on_block_context = nullptr;

    // ---- Bit input (bitin.h) ----
    BitReader bits;
    BitInput in;

    // ---- Methods 1 to 3 (decode.cpp) ----
    uint16_t block_remaining = 0; // main-code symbols left in the current block
    bool block_raw = false;       // its literals all have 8 bits and it has no matches
    uint8_t main_lengths[NUM_MAIN] = {};
    // First the code-length code, then the offset code of the same block.
    uint8_t side_lengths[NUM_LENGTH_CODE] = {};
    // The main code's table and the offset table of the fast loop side by side, so that one base
    // address serves both.
    struct Tables {
        uint32_t main[table_capacity(NUM_MAIN, MAIN_BITS)];
        uint64_t offset[table_capacity(NUM_LENGTH_CODE, SIDE_BITS)];
    } tables;
    uint32_t side_table[table_capacity(NUM_LENGTH_CODE, SIDE_BITS)];

    // ---- Output ----
    OutWindow window;
};

// The sink that writes to a member's output file (masking text from other systems to 7 bits);
// an empty sink for none.
Sink file_sink(FILE *f, const Header &h);

// Folds the bytes into the decoder's CRC and hands them to its sink ("Can't write file. Disk
// full?" when the sink fails).
void fwrite_txt_crc(Decoder &d, const uint8_t *data, size_t length);

// Method 0: copies the member's `compsize` bytes to the output; ends with `compsize` at 0. A
// member of at least STORED_VIEW_FROM bytes read from a file (not the run's stream) is copied from
// a view of the archive's pages (environ.h), one copy instead of two.
constexpr uint64_t STORED_VIEW_FROM = 1 << 20;
void copy_stored(Decoder &d);
// Methods 1 to 3: LZ77 with static Huffman codes sent per block.
bool decode(Decoder &d);
// Method 4: LZ77 with unary-prefixed lengths and offsets, no Huffman codes.
bool decode_f(Decoder &d);
// Starts a member of methods 1 to 3.
void reset_decoder(Decoder &d);

// What decoding one member came to.
struct DecodeResult {
    bool whole = false;          // the data held the member's output
    uint32_t crc = 0;            // CRC-32 of the output (the register's complement)
    uint32_t used = 0;           // compressed bytes used, as a byte-wise reader takes them
    const char *fatal = nullptr; // a fatal error's format (its value is the empty string)
    bool cancelled = false;      // abandoned by the block hook
};
// Decodes the member of header `h` from `data` (or the run's stream `run_stream`, standing at
// its data) into `sink`. Nothing of `d` is shared with other decoders.
DecodeResult decode_member(Decoder &d, const Header &h, const MemberData &data, FILE *run_stream,
                           const Sink &sink);

} // namespace arj
