// Building decoding tables from code lengths.
#include "huffman.h"

#include <algorithm>
#include <cstring>

namespace arj {

void bad_code() {
    fail(M_BADTABLE);
}

namespace {

// Fills `n` entries (a power of two) with `e`, four or sixteen at a time where it can.
inline void fill_entries(uint32_t *p, size_t n, uint32_t e) {
    if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            p[i] = e;
        return;
    }
    const uint32_t four[4] = {e, e, e, e};
    if (n < 16) {
        for (size_t i = 0; i < n; i += 4)
            std::memcpy(p + i, four, sizeof four);
        return;
    }
    for (size_t i = 0; i < n; i += 16) {
        std::memcpy(p + i, four, sizeof four);
        std::memcpy(p + i + 4, four, sizeof four);
        std::memcpy(p + i + 8, four, sizeof four);
        std::memcpy(p + i + 12, four, sizeof four);
    }
}

} // namespace

void build_single_symbol_table(int symbol_count, unsigned symbol, int index_bits,
                               uint32_t *lookup) {
    // Length 0: the symbol takes no bits.
    fill_entries(lookup, size_t(1) << index_bits,
                 symbol < unsigned(symbol_count) ? make_entry(symbol, 0) : ENTRY_NO_CODE);
}

size_t build_decode_table(int symbol_count, const uint8_t *lengths, int index_bits,
                          uint32_t *lookup, size_t lookup_capacity) {
    const unsigned root = unsigned(index_bits);
    if (root > 12 || symbol_count > NUM_MAIN) bad_code(); // no code of the format is that large
    // Symbols per length, and the symbols sorted by length (in symbol order within a length):
    // the canonical order of their codes. Lengths up to 31 are counted, so that a length above 16
    // is refused after the count instead of during it.
    unsigned per_length[32] = {};
    unsigned longest = 0;
    for (int s = 0; s < symbol_count; ++s) {
        ++per_length[lengths[s] & 31];
        longest = std::max(longest, unsigned(lengths[s]));
    }
    if (longest > MAX_CODE_LENGTH) bad_code();
    uint32_t kraft = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len)
        kraft += per_length[len] << (MAX_CODE_LENGTH - len);
    if (kraft == 0) {
        build_single_symbol_table(0, 0, index_bits, lookup);
        return size_t(1) << index_bits;
    }
    if (kraft != 1u << MAX_CODE_LENGTH) bad_code(); // incomplete or over-subscribed

    unsigned start[MAX_CODE_LENGTH + 2];
    start[0] = 0;
    for (unsigned len = 0; len <= MAX_CODE_LENGTH; ++len)
        start[len + 1] = start[len] + per_length[len];
    uint16_t sorted[NUM_MAIN];
    {
        unsigned at[MAX_CODE_LENGTH + 1];
        std::memcpy(at, start, sizeof at);
        for (int s = 0; s < symbol_count; ++s)
            sorted[at[lengths[s]]++] = uint16_t(s);
    }

    // First code of each length, as a number of that many bits.
    uint32_t first_code[MAX_CODE_LENGTH + 2];
    first_code[1] = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len)
        first_code[len + 1] = (first_code[len] + per_length[len]) << 1;

    // Codes of up to `root` bits go straight into the table: those of one length lie side by side,
    // a run of 2^(root - len) entries each. The longer ones are gathered, in the same order, and
    // placed once their subtables are laid out.
    for (unsigned len = 1; len <= root; ++len) {
        const size_t run = size_t(1) << (root - len);
        uint32_t *p = lookup + (size_t(first_code[len]) << (root - len));
        for (unsigned i = start[len]; i < start[len + 1]; ++i, p += run)
            fill_entries(p, run, make_entry(sorted[i], len));
    }
    uint16_t long_symbol[NUM_MAIN];
    uint16_t long_code[NUM_MAIN];
    size_t long_count = 0;
    for (unsigned len = root + 1; len <= MAX_CODE_LENGTH; ++len) {
        uint32_t c = first_code[len];
        for (unsigned i = start[len]; i < start[len + 1]; ++i) {
            long_symbol[long_count] = sorted[i];
            long_code[long_count++] = uint16_t(c++);
        }
    }
    size_t next_free = size_t(1) << root;
    if (long_count == 0) return next_free;

    // Subtable sizes: the longest code below each direct prefix.
    uint8_t sub_bits[1u << 12];
    std::memset(sub_bits, 0, size_t(1) << root);
    uint16_t prefixes[1u << 12]; // direct entries that continue in a subtable
    size_t prefix_count = 0;
    for (size_t i = 0; i < long_count; ++i) {
        const unsigned len = lengths[long_symbol[i]];
        const uint32_t prefix = uint32_t(long_code[i]) >> (len - root);
        if (!sub_bits[prefix]) prefixes[prefix_count++] = uint16_t(prefix);
        if (sub_bits[prefix] < len - root) sub_bits[prefix] = uint8_t(len - root);
    }
    uint16_t sub_base[1u << 12];
    for (size_t i = 0; i < prefix_count; ++i) {
        const uint32_t prefix = prefixes[i];
        sub_base[prefix] = uint16_t(next_free);
        lookup[prefix] = ENTRY_SUBTABLE | make_entry(uint32_t(next_free), sub_bits[prefix]);
        next_free += size_t(1) << sub_bits[prefix];
    }
    if (next_free > lookup_capacity)
        bad_code(); // cannot happen for a complete code; kept as the last line of defence

    for (size_t i = 0; i < long_count; ++i) {
        const unsigned len = lengths[long_symbol[i]];
        const uint32_t c = long_code[i];
        const uint32_t prefix = c >> (len - root);
        const unsigned sb = sub_bits[prefix];
        const uint32_t rest = c & ((1u << (len - root)) - 1);
        fill_entries(lookup + sub_base[prefix] + (size_t(rest) << (sb - (len - root))),
                     size_t(1) << (sb - (len - root)), make_entry(long_symbol[i], len));
    }
    return next_free;
}

} // namespace arj
