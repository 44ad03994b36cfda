// Building and sending the three codes of a block, then its symbols.
#include "lzh_block.h"

#include "huffman_builder.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace arjw {
namespace {

// A code ready to send: either a single symbol (no bits per use) or lengths and codes.
template <int N> struct Code {
    int single = -1; // the one symbol of a single-symbol code, else -1
    uint8_t length[N] = {};
    uint16_t bits[N] = {};

    void build(const uint32_t *freq) {
        int used = 0, last = 0;
        for (int s = 0; s < N; ++s)
            if (freq[s] != 0) {
                ++used;
                last = s;
            }
        if (used <= 1) {
            single = last; // with no symbol at all any value does: it is never decoded
            return;
        }
        buildCodeLengths(freq, N, MAX_CODE_LENGTH, length);
        assignCodes(length, N, bits);
    }

    void put(BitWriter &out, int sym) const { out.put(bits[sym], length[sym]); }

    int count() const { // positions up to the last used symbol
        int k = N;
        while (k > 0 && length[k - 1] == 0)
            --k;
        return k;
    }
};

// A length of the code-length or offset code: 3 bits, or 7 followed by (length - 7) one bits and
// a closing 0.
void putSideLength(BitWriter &out, int len) {
    if (len < SIDE_LENGTH_ESCAPE) {
        out.put(unsigned(len), SIDE_LENGTH_BITS);
    } else {
        out.put(SIDE_LENGTH_ESCAPE, SIDE_LENGTH_BITS);
        out.put(((1u << (len - SIDE_LENGTH_ESCAPE)) - 1) << 1,
                unsigned(len - SIDE_LENGTH_ESCAPE + 1));
    }
}

// Sends a side code (code-length or offset code). `zero_run_after` is the position after which
// the decoder reads a 2-bit zero run, or -1.
template <int N> void putSideCode(BitWriter &out, const Code<N> &code, int zero_run_after) {
    if (code.single >= 0) {
        out.put(0, SIDE_COUNT_BITS);
        out.put(unsigned(code.single), SIDE_COUNT_BITS);
        return;
    }
    const int k = code.count();
    out.put(unsigned(k), SIDE_COUNT_BITS);
    int i = 0;
    while (i < k) {
        putSideLength(out, code.length[i++]);
        if (i == zero_run_after) {
            int z = 0;
            while (z < (1 << ZERO_RUN_BITS) - 1 && i + z < k && code.length[i + z] == 0)
                ++z;
            out.put(unsigned(z), ZERO_RUN_BITS);
            i += z;
        }
    }
}

// The main code's lengths as code-length symbols; `extra` carries the run length bits.
struct LengthSymbol {
    uint8_t sym;
    uint16_t extra;
};

void zeroRun(std::vector<LengthSymbol> &out, int run) {
    while (run > 0) {
        if (run < SHORT_RUN_MIN) {
            out.push_back({0, 0});
            --run;
        } else if (run < SHORT_RUN_MIN + 16) {
            out.push_back({1, uint16_t(run - SHORT_RUN_MIN)});
            run = 0;
        } else if (run < LONG_RUN_MIN) { // 19: one longest short run and a single zero
            out.push_back({1, 15});
            run -= SHORT_RUN_MIN + 15;
        } else {
            const int n = std::min(run, LONG_RUN_MIN + (1 << LONG_RUN_BITS) - 1);
            out.push_back({2, uint16_t(n - LONG_RUN_MIN)});
            run -= n;
        }
    }
}

// The bits putSideCode sends.
template <int N> uint64_t sideCodeBits(const Code<N> &code, int zero_run_after) {
    if (code.single >= 0) return 2 * SIDE_COUNT_BITS;
    uint64_t bits = SIDE_COUNT_BITS;
    const int k = code.count();
    for (int i = 0; i < k;) {
        const int len = code.length[i++];
        bits += len < SIDE_LENGTH_ESCAPE ? SIDE_LENGTH_BITS : SIDE_LENGTH_BITS + len - 6;
        if (i == zero_run_after) {
            int z = 0;
            while (z < (1 << ZERO_RUN_BITS) - 1 && i + z < k && code.length[i + z] == 0)
                ++z;
            bits += ZERO_RUN_BITS;
            i += z;
        }
    }
    return bits;
}

// A block of raw bytes: every literal coded with 8 bits and no match, so that the canonical code
// of each byte is the byte itself and the symbols are the bytes as they are (decode.cpp copies
// such a block instead of decoding it). Its head: the symbol count; a code-length code of the one
// symbol for length 8, which takes no bits; 256 main positions, all read with that symbol; an
// offset code of one symbol.
constexpr uint64_t RAW_HEAD_BITS =
    BLOCK_SIZE_BITS + 2 * SIDE_COUNT_BITS + MAIN_COUNT_BITS + 2 * SIDE_COUNT_BITS;

constexpr uint64_t RAW_UNLESS_SAVED = 16;

void writeRawBlocks(BitWriter &out, const uint8_t *bytes, size_t n) {
    while (n > 0) {
        const size_t k = std::min(n, size_t(MAX_BLOCK_SYMBOLS));
        out.put(uint32_t(k) & 0xFFFF, BLOCK_SIZE_BITS);
        out.put(0, SIDE_COUNT_BITS);
        out.put(LENGTH_SYMBOL_BASE + 8, SIDE_COUNT_BITS);
        out.put(256, MAIN_COUNT_BITS);
        out.put(0, SIDE_COUNT_BITS);
        out.put(0, SIDE_COUNT_BITS);
        out.putBits(bytes, uint64_t(k) * 8);
        bytes += k;
        n -= k;
    }
}

} // namespace

void writeBlock(BitWriter &out, const Item *items, size_t count, const uint8_t *bytes) {
    assert(count >= 1 && count <= size_t(MAX_BLOCK_SYMBOLS));
    uint32_t main_freq[NUM_MAIN] = {};
    uint32_t offset_freq[NUM_OFFSET_CODE] = {};
    for (size_t i = 0; i < count; ++i) {
        ++main_freq[items[i].sym];
        if (items[i].isMatch()) ++offset_freq[offsetSymbol(items[i].offset)];
    }
    Code<NUM_MAIN> main_code;
    Code<NUM_OFFSET_CODE> offset_code;
    main_code.build(main_freq);
    offset_code.build(offset_freq);

    std::vector<LengthSymbol> lengths;
    Code<NUM_LENGTH_CODE> length_code;
    if (main_code.single < 0) {
        const int k = main_code.count();
        for (int i = 0; i < k;) {
            if (main_code.length[i] != 0) {
                lengths.push_back({uint8_t(main_code.length[i] + 2), 0});
                ++i;
                continue;
            }
            int run = 0;
            while (main_code.length[i + run] == 0) // ends before k: length[k - 1] is not 0
                ++run;
            zeroRun(lengths, run);
            i += run;
        }
        uint32_t length_freq[NUM_LENGTH_CODE] = {};
        for (const LengthSymbol &l : lengths)
            ++length_freq[l.sym];
        length_code.build(length_freq);
    } else {
        length_code.single = 0; // not used by the decoder
    }

    // Data that do not compress (a compressed file inside a member) go as raw bytes, unless the
    // codes save at least a 1/RAW_UNLESS_SAVED of the raw bits: raw bytes are copied where coded
    // ones are decoded one by one, many times slower.
    uint64_t coded = BLOCK_SIZE_BITS + sideCodeBits(length_code, ZERO_RUN_AFTER) +
                     sideCodeBits(offset_code, -1) + MAIN_COUNT_BITS;
    if (main_code.single >= 0)
        coded += MAIN_COUNT_BITS;
    else
        for (const LengthSymbol &l : lengths)
            coded += length_code.length[l.sym] + (l.sym == 1   ? SHORT_RUN_BITS
                                                  : l.sym == 2 ? LONG_RUN_BITS
                                                               : 0);
    size_t covered = 0;
    for (int s = 0; s < NUM_MAIN; ++s)
        if (main_freq[s]) coded += uint64_t(main_freq[s]) * main_code.length[s];
    for (int j = 0; j < NUM_OFFSET_CODE; ++j)
        if (offset_freq[j])
            coded += uint64_t(offset_freq[j]) * (offset_code.length[j] + (j > 1 ? j - 1 : 0));
    for (size_t i = 0; i < count; ++i)
        covered += size_t(items[i].length());
    const uint64_t raw = (covered + MAX_BLOCK_SYMBOLS - 1) / MAX_BLOCK_SYMBOLS * RAW_HEAD_BITS +
                         uint64_t(covered) * 8;
    if (bytes && coded > raw - raw / RAW_UNLESS_SAVED) return writeRawBlocks(out, bytes, covered);

    out.put(uint32_t(count) & 0xFFFF, BLOCK_SIZE_BITS);
    putSideCode(out, length_code, ZERO_RUN_AFTER);
    if (main_code.single >= 0) {
        out.put(0, MAIN_COUNT_BITS);
        out.put(unsigned(main_code.single), MAIN_COUNT_BITS);
    } else {
        out.put(unsigned(main_code.count()), MAIN_COUNT_BITS);
        for (const LengthSymbol &l : lengths) {
            length_code.put(out, l.sym);
            if (l.sym == 1)
                out.put(l.extra, SHORT_RUN_BITS);
            else if (l.sym == 2)
                out.put(l.extra, LONG_RUN_BITS);
        }
    }
    putSideCode(out, offset_code, -1);

    for (size_t i = 0; i < count; ++i) {
        const Item it = items[i];
        main_code.put(out, it.sym);
        if (it.isMatch()) {
            const int j = offsetSymbol(it.offset);
            offset_code.put(out, j);
            if (j > 1) out.put(it.offset - (1u << (j - 1)), unsigned(j - 1));
        }
    }
}

} // namespace arjw
