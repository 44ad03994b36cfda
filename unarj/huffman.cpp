// Building decoding tables from code lengths.
#include "huffman.h"

#include <cstring>

namespace arj {

void bad_code() {
    error(M_BADTABLE, "");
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

    // Subtable sizes: the longest code below each direct prefix.
    uint8_t sub_bits[1u << 12];
    if (root > 12) bad_code(); // no table of the format is that wide
    std::memset(sub_bits, 0, size_t(1) << root);
    uint16_t prefixes[1u << 12]; // direct entries that continue in a subtable
    size_t prefix_count = 0;
    uint32_t code[MAX_CODE_LENGTH + 2];
    std::memcpy(code, first_code, sizeof code);
    for (int s = 0; s < symbol_count; ++s) {
        const unsigned len = lengths[s];
        if (len > root) {
            const uint32_t prefix = code[len]++ >> (len - root);
            if (!sub_bits[prefix]) prefixes[prefix_count++] = uint16_t(prefix);
            if (sub_bits[prefix] < len - root) sub_bits[prefix] = uint8_t(len - root);
        }
    }
    uint16_t sub_base[1u << 12];
    size_t next_free = size_t(1) << root;
    for (size_t i = 0; i < prefix_count; ++i) {
        const uint32_t prefix = prefixes[i];
        sub_base[prefix] = uint16_t(next_free);
        lookup[prefix] = ENTRY_SUBTABLE | make_entry(uint32_t(next_free), sub_bits[prefix]);
        next_free += size_t(1) << sub_bits[prefix];
    }
    if (next_free > lookup_capacity)
        bad_code(); // cannot happen for a complete code; kept as the last line of defence

    std::memcpy(code, first_code, sizeof code);
    for (int s = 0; s < symbol_count; ++s) {
        const unsigned len = lengths[s];
        if (!len) continue;
        const uint32_t c = code[len]++;
        const uint32_t entry = make_entry(uint32_t(s), len);
        size_t start, count;
        if (len <= root) {
            start = size_t(c) << (root - len);
            count = size_t(1) << (root - len);
        } else {
            const uint32_t prefix = c >> (len - root);
            const unsigned sb = sub_bits[prefix];
            const uint32_t rest = c & ((1u << (len - root)) - 1);
            start = sub_base[prefix] + (size_t(rest) << (sb - (len - root)));
            count = size_t(1) << (sb - (len - root));
        }
        fill_entries(lookup + start, count, entry);
    }
    return next_free;
}

} // namespace arj
