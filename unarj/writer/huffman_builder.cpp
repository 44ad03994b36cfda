// Package-merge ("coin collector") construction of optimal length-limited codes.
//
// Think of every used symbol as a coin of its frequency at each of the levels 1..L (L the length
// limit). At the deepest level the list holds the symbols, lightest first; each higher level
// merges the symbols with the pairs ("packages") formed from the list below. Taking the 2n - 2
// lightest items of level 1 and following the packages down, a symbol's code length is the number
// of levels at which it was taken. At every level only a prefix of the list is ever taken, and
// the symbols in that prefix are the lightest ones, so it is enough to record per level which items
// are symbols and to count them.
#include "huffman_builder.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace arjw {

void buildCodeLengths(const uint32_t *freq, int symbol_count, int max_length, uint8_t *lengths) {
    std::vector<int> used;
    for (int s = 0; s < symbol_count; ++s) {
        lengths[s] = 0;
        if (freq[s] != 0) used.push_back(s);
    }
    const int n = int(used.size());
    if (n == 0) return;
    if (n <= 2) {
        for (int s : used)
            lengths[s] = 1;
        return;
    }
    assert(max_length < 31 && (1 << max_length) >= n);
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return freq[a] < freq[b]; });

    // Level lists, deepest first. Only the 2n - 2 lightest items of a list can ever be taken.
    const int cap = 2 * n - 2;
    const size_t ucap = static_cast<size_t>(cap);
    std::vector<uint64_t> weight(ucap), next_weight(ucap);
    std::vector<uint8_t> is_symbol(static_cast<size_t>(max_length) * ucap);
    std::vector<int> list_size(static_cast<size_t>(max_length));

    int size = n;
    for (int i = 0; i < n; ++i) {
        weight[size_t(i)] = freq[used[size_t(i)]];
        is_symbol[size_t(max_length - 1) * size_t(cap) + size_t(i)] = 1;
    }
    list_size[size_t(max_length - 1)] = size;
    for (int level = max_length - 2; level >= 0; --level) {
        uint8_t *flags = &is_symbol[size_t(level) * size_t(cap)];
        const int packages = size / 2;
        int s = 0, p = 0, out = 0;
        while (out < cap && (s < n || p < packages)) {
            const uint64_t pw =
                p < packages ? weight[size_t(2 * p)] + weight[size_t(2 * p + 1)] : 0;
            // Symbols go first on equal weight: it keeps lengths short for the lighter items.
            if (p >= packages || (s < n && freq[used[size_t(s)]] <= pw)) {
                next_weight[size_t(out)] = freq[used[size_t(s++)]];
                flags[out++] = 1;
            } else {
                next_weight[size_t(out)] = pw;
                flags[out++] = 0;
                ++p;
            }
        }
        size = out;
        list_size[size_t(level)] = size;
        weight.swap(next_weight);
    }

    int take = cap;
    for (int level = 0; level < max_length && take > 0; ++level) {
        assert(take <= list_size[size_t(level)]);
        const uint8_t *flags = &is_symbol[size_t(level) * size_t(cap)];
        int symbols = 0;
        for (int i = 0; i < take; ++i)
            symbols += flags[i];
        for (int i = 0; i < symbols; ++i)
            ++lengths[used[size_t(i)]];
        take = 2 * (take - symbols);
    }
}

void assignCodes(const uint8_t *lengths, int symbol_count, uint16_t *codes) {
    unsigned count[18] = {};
    for (int s = 0; s < symbol_count; ++s)
        ++count[lengths[s]];
    count[0] = 0;
    unsigned next[18] = {};
    for (int len = 1; len <= 17; ++len)
        next[len] = (next[len - 1] + count[len - 1]) << 1;
    for (int s = 0; s < symbol_count; ++s)
        codes[s] = lengths[s] ? uint16_t(next[lengths[s]]++) : 0;
}

} // namespace arjw
