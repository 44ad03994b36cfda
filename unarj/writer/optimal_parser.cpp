// Match store, cost models and the backward dynamic programme of the near-optimal parser.
#include "optimal_parser.h"

#include "huffman_builder.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>

namespace arjw {
namespace {

// Method 4 code sizes in bits.
uint32_t m4LengthBits(int length) {
    const unsigned value = unsigned(length - 2); // 1..254
    const int k = 31 - __builtin_clz(value + 1); // prefix ones, 1..7
    return uint32_t((k < M4_LENGTH_PREFIX_MAX ? k + 1 : k) + k);
}

uint32_t m4OffsetBits(unsigned offset) {
    int k = 0;
    while (k < M4_OFFSET_PREFIX_MAX && offset >= (1u << (M4_OFFSET_BASE_BITS + k + 1)) - 512)
        ++k;
    return uint32_t((k < M4_OFFSET_PREFIX_MAX ? k + 1 : k) + M4_OFFSET_BASE_BITS + k);
}

constexpr uint32_t M4_LITERAL_BITS = 9;

} // namespace

OptimalParser::OptimalParser(InputWindow &input, const OptimalParams &params, int start)
    : input_(input), data_(input.data()), size_(input.end()), params_(params),
      finder_(params.method4 ? MAX_DISTANCE_M4 : MAX_DISTANCE), block_start_(start),
      group_start_(start) {
    lookAhead();
    for (int p = 0; p < start; ++p)
        finder_.skip(data_, p, std::min(MAX_MATCH, size_ - p), params_.nice_length,
                     params_.max_depth);
    // A member that fits the window at once needs no more room than it has positions.
    const size_t positions = size_t(input_.complete() ? std::min(size_, params_.max_block_bytes)
                                                      : params_.max_block_bytes);
    // Room for the matches of a whole block at a typical density; a block ends early when the
    // store runs full.
    matches_.resize(positions * 8 + BtMatchFinder::MAX_MATCHES);
    first_.assign(positions + 1, 0);
    cost_.resize(positions + 1);
    choice_len_.resize(positions);
    choice_offset_.resize(positions);
    if (params_.method4) setStaticModel();
}

// Makes the input of the next block present: the positions the match store may still take and
// the longest match from the last of them, keeping a window of history before the block.
void OptimalParser::lookAhead() {
    const int shift = input_.fill(block_start_ + params_.max_block_bytes + MAX_MATCH + 4,
                                  block_start_ - MAX_DISTANCE);
    size_ = input_.end();
    if (shift == 0) return;
    block_start_ -= shift;
    group_start_ -= shift;
    finder_.rebase(shift);
}

int OptimalParser::fillCache() {
    const int max_positions = params_.max_block_bytes;
    const size_t capacity = matches_.size() - BtMatchFinder::MAX_MATCHES;
    size_t used = first_[size_t(filled_)];
    while (filled_ < max_positions && block_start_ + filled_ < size_ && used <= capacity) {
        const int pos = block_start_ + filled_;
        const int max_len = std::min(MAX_MATCH, size_ - pos);
        Match *const found = &matches_[used];
        const int n =
            finder_.find(data_, pos, max_len, params_.nice_length, params_.max_depth, found);
        used += size_t(n);
        first_[size_t(++filled_)] = uint32_t(used);
        if (n > 0)
            splitter_.match(found[n - 1].length);
        else
            splitter_.literal(data_[pos]);

        if (n > 0 && found[n - 1].length >= params_.nice_length) {
            // Inside a long match only the match itself is worth considering: insert the
            // positions it covers without searching from them.
            const int end = pos + found[n - 1].length;
            while (block_start_ + filled_ < end && filled_ < max_positions) {
                const int p = block_start_ + filled_;
                finder_.skip(data_, p, std::min(MAX_MATCH, size_ - p), params_.nice_length,
                             params_.max_depth);
                first_[size_t(++filled_)] = uint32_t(used);
            }
        }
        if (!params_.method4 && splitter_.groupComplete()) {
            if (splitter_.endsBlock()) return std::exchange(group_start_, block_start_ + filled_);
            group_start_ = block_start_ + filled_;
        }
    }
    return block_start_ + filled_;
}

void OptimalParser::setModel(const uint8_t *main_lengths, const uint8_t *offset_lengths) {
    // A symbol the last path did not use would get a long code if it were used now.
    auto unused = [](const uint8_t *lengths, int n) {
        int longest = 0;
        for (int s = 0; s < n; ++s)
            longest = std::max<int>(longest, lengths[s]);
        return uint32_t(std::min(longest + 1, MAX_CODE_LENGTH)) * BIT;
    };
    const uint32_t main_unused = unused(main_lengths, NUM_MAIN);
    const uint32_t offset_unused = unused(offset_lengths, NUM_OFFSET_CODE);
    for (int s = 0; s < NUM_MAIN; ++s)
        main_cost_[s] = main_lengths[s] ? main_lengths[s] * BIT : main_unused;
    for (int j = 0; j < NUM_OFFSET_CODE; ++j)
        offset_cost_[j] = (offset_lengths[j] ? offset_lengths[j] * BIT : offset_unused) +
                          uint32_t(j > 1 ? j - 1 : 0) * BIT;
}

void OptimalParser::setStaticModel() {
    for (int s = 0; s < 256; ++s)
        main_cost_[s] = M4_LITERAL_BITS * BIT;
    for (int len = MIN_MATCH; len <= MAX_MATCH; ++len)
        main_cost_[len + MATCH_SYMBOL_BASE] = m4LengthBits(len) * BIT;
}

uint32_t OptimalParser::offsetCost(unsigned offset) const {
    return offset_cost_[offsetSymbol(offset)];
}

// The first model of a block: the code lengths of a greedy parse over the longest matches.
void OptimalParser::greedyModel(int n) {
    uint32_t main_freq[NUM_MAIN] = {};
    uint32_t offset_freq[NUM_OFFSET_CODE] = {};
    for (int i = 0; i < n;) {
        const uint32_t b = first_[size_t(i)], e = first_[size_t(i) + 1];
        const int len = b != e ? std::min<int>(matches_[e - 1].length, n - i) : 0;
        if (len >= MIN_MATCH) {
            ++main_freq[len + MATCH_SYMBOL_BASE];
            ++offset_freq[offsetSymbol(matches_[e - 1].offset)];
            i += len;
        } else {
            ++main_freq[data_[block_start_ + i]];
            ++i;
        }
    }
    uint8_t main_lengths[NUM_MAIN], offset_lengths[NUM_OFFSET_CODE];
    buildCodeLengths(main_freq, NUM_MAIN, MAX_CODE_LENGTH, main_lengths);
    buildCodeLengths(offset_freq, NUM_OFFSET_CODE, MAX_CODE_LENGTH, offset_lengths);
    setModel(main_lengths, offset_lengths);
}

// The model of the code lengths that the items of the last path would get.
void OptimalParser::modelFromItems() {
    uint32_t main_freq[NUM_MAIN] = {};
    uint32_t offset_freq[NUM_OFFSET_CODE] = {};
    for (const Item &it : items_) {
        ++main_freq[it.sym];
        if (it.isMatch()) ++offset_freq[offsetSymbol(it.offset)];
    }
    buildCodeLengths(main_freq, NUM_MAIN, MAX_CODE_LENGTH, main_lengths_);
    buildCodeLengths(offset_freq, NUM_OFFSET_CODE, MAX_CODE_LENGTH, offset_lengths_);
    setModel(main_lengths_, offset_lengths_);
}

template <bool Method4> void OptimalParser::findPath(int n) {
    const uint8_t *const in = data_ + block_start_;
    const Match *const store = matches_.data();
    cost_[size_t(n)] = 0;
    for (int i = n - 1; i >= 0; --i) {
        uint32_t best = main_cost_[in[i]] + cost_[size_t(i) + 1];
        int best_len = 1, best_offset = 0;
        const int limit = n - i; // matches end inside the block
        int len = MIN_MATCH;
        for (uint32_t m = first_[size_t(i)], e = first_[size_t(i) + 1]; m != e; ++m) {
            const Match match = store[m];
            const uint32_t oc =
                Method4 ? m4OffsetBits(match.offset) * BIT : offsetCost(match.offset);
            const int end = std::min<int>(match.length, limit);
            const uint32_t *const after = &cost_[size_t(i)];
            const uint32_t *const lc = &main_cost_[MATCH_SYMBOL_BASE];
            // The cheapest length of this match, without branches: which length wins is
            // unpredictable.
            uint32_t lowest = UINT32_MAX;
            int lowest_len = 0;
            for (; len <= end; ++len) {
                const uint32_t c = lc[len] + after[len];
                lowest_len = c < lowest ? len : lowest_len;
                lowest = c < lowest ? c : lowest;
            }
            if (lowest_len != 0 && lowest + oc < best) {
                best = lowest + oc;
                best_len = lowest_len;
                best_offset = match.offset;
            }
            if (end < match.length) break;
        }
        cost_[size_t(i)] = best;
        choice_len_[size_t(i)] = uint16_t(best_len);
        choice_offset_[size_t(i)] = uint16_t(best_offset);
    }
}

void OptimalParser::takePath(int n) {
    items_.clear();
    for (int i = 0; i < n;) {
        const int len = choice_len_[size_t(i)];
        if (len == 1)
            items_.push_back(Item::literal(data_[block_start_ + i]));
        else
            items_.push_back(Item::match(len, choice_offset_[size_t(i)]));
        i += len;
    }
}

// Drops the first n positions of the match store; the rest belong to the next block.
void OptimalParser::consume(int n) {
    const uint32_t base = first_[size_t(n)];
    std::copy(matches_.begin() + base, matches_.begin() + first_[size_t(filled_)],
              matches_.begin());
    for (int i = n; i <= filled_; ++i)
        first_[size_t(i - n)] = first_[size_t(i)] - base;
    filled_ -= n;
    block_start_ += n;
}

const std::vector<Item> &OptimalParser::nextBlock() {
    assert(!done());
    const int end = fillCache();
    int n = end - block_start_;
    if (params_.method4) {
        findPath<true>(n);
        takePath(n);
    } else {
        // Neighbouring blocks have similar statistics: a block after the first starts from the
        // code lengths of the one before and needs one pass less.
        int passes = params_.passes;
        if (first_block_) {
            first_block_ = false;
            greedyModel(n);
        } else {
            setModel(main_lengths_, offset_lengths_);
            passes = std::max(1, passes - 1);
        }
        for (int pass = 0; pass < passes; ++pass) {
            if (pass > 0) modelFromItems();
            findPath<false>(n);
            takePath(n);
        }
    }
    if (items_.size() > size_t(MAX_BLOCK_SYMBOLS)) {
        items_.resize(size_t(MAX_BLOCK_SYMBOLS));
        n = 0;
        for (const Item &it : items_)
            n += it.length();
    }
    if (!params_.method4)
        modelFromItems(); // the block's own code lengths, the next block's first model
    const bool all_taken = n == filled_;
    consume(n);
    if (all_taken || group_start_ < block_start_) {
        // The splitter's block is over; what remains in the store starts a fresh one.
        splitter_.reset();
        group_start_ = block_start_ + filled_;
    }
    lookAhead(); // for the next block, and so that done() knows whether input remains
    return items_;
}

} // namespace arjw
