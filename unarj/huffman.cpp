// Building decoding tables from code lengths.
#include "huffman.h"

#include <cstring>

namespace arj {

void bad_code() {
    fail(M_BADTABLE);
}

namespace {

// Fills `n` entries (a power of two) with `e`, four at a time where it can.
inline void fill_entries(uint32_t *p, size_t n, uint32_t e) {
    if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            p[i] = e;
        return;
    }
    const uint32_t four[4] = {e, e, e, e};
    for (size_t i = 0; i < n; i += 4)
        std::memcpy(p + i, four, sizeof four);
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
    unsigned per_length[MAX_CODE_LENGTH + 1] = {};
    uint32_t kraft = 0;
    for (int s = 0; s < symbol_count; ++s) {
        const unsigned len = lengths[s];
        if (len > MAX_CODE_LENGTH) bad_code();
        if (len) {
            ++per_length[len];
            kraft += 1u << (MAX_CODE_LENGTH - len);
        }
    }
    if (kraft == 0) {
        build_single_symbol_table(0, 0, index_bits, lookup);
        return size_t(1) << index_bits;
    }
    if (kraft != 1u << MAX_CODE_LENGTH) bad_code(); // incomplete or over-subscribed

    // First code of each length, as a number of that many bits.
    uint32_t first_code[MAX_CODE_LENGTH + 2];
    first_code[1] = 0;
    for (unsigned len = 1; len <= MAX_CODE_LENGTH; ++len)
        first_code[len + 1] = (first_code[len] + per_length[len]) << 1;

    // Codes of up to `root` bits go straight into the table, in canonical order; the longer ones
    // are gathered, in the same order, and placed once their subtables are laid out.
    if (root > 12) bad_code(); // no table of the format is that wide
    uint32_t code[MAX_CODE_LENGTH + 2];
    std::memcpy(code, first_code, sizeof code);
    uint16_t long_symbol[NUM_MAIN];
    uint16_t long_code[NUM_MAIN];
    size_t long_count = 0;
    for (int s = 0; s < symbol_count; ++s) {
        const unsigned len = lengths[s];
        if (!len) continue;
        const uint32_t c = code[len]++;
        if (len <= root) {
            fill_entries(lookup + (size_t(c) << (root - len)), size_t(1) << (root - len),
                         make_entry(uint32_t(s), len));
        } else {
            if (long_count == NUM_MAIN) bad_code(); // more symbols than any code of the format
            long_symbol[long_count] = uint16_t(s);
            long_code[long_count++] = uint16_t(c);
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
