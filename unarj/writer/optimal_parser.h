// Near-optimal parsing: for a stretch of the member, every position's matches are found first
// (binary trees) and kept; then the cheapest path of literals and matches through the stretch is
// found backwards by dynamic programming over a cost model of bits per symbol.
//
// With an adaptive model (method 1) the model of the first block starts from the statistics of
// a greedy parse, that of later blocks from the code lengths of the block before; it is refined:
// each pass prices the symbols by the code lengths that the previous pass's path would get, and
// the path is found again. With a static model (method 4) the costs
// are the fixed sizes of the unary codes and one pass suffices.
//
// A block ends where the data change character (BlockSplitter), when the match store is full,
// or, after parsing, at MAX_BLOCK_SYMBOLS symbols; positions whose matches were found but that
// fall behind the block's end are kept for the next block.
#pragma once

#include "block_split.h"
#include "input_window.h"
#include "lzh_block.h"
#include "match_finder.h"

#include "uninitialized.h"

#include <cstdint>
#include <vector>

namespace arjw {

struct OptimalParams {
    bool method4 = false;  // static costs of method 4, its shorter offsets, no block splitting
    int max_depth = 32;    // binary tree nodes visited per position
    int nice_length = 128; // a match this long is taken without looking inside it
    int passes = 2;        // parses of the first block (adaptive model; later blocks one less)
    int max_block_bytes = 1 << 17;
};

class OptimalParser {
  public:
    // Parses the input from position `start` on; the bytes before it are history that matches
    // may reach back into.
    OptimalParser(InputWindow &input, const OptimalParams &params, int start = 0);

    bool done() const { return block_start_ >= input_.end() && input_.complete(); }

    // Parses the next block; the items stay valid until the next call. Not to be called once
    // done() holds.
    const std::vector<Item> &nextBlock();

  private:
    // Cost units per bit: unused symbols are priced in fractions of a bit.
    static constexpr uint32_t BIT = 16;

    void lookAhead();
    int fillCache(); // returns the end of the block, a position
    void greedyModel(int n);
    void modelFromItems();
    void setModel(const uint8_t *main_lengths, const uint8_t *offset_lengths);
    void setStaticModel();
    template <bool Method4> void findPath(int n);
    void takePath(int n);
    void consume(int n);
    uint32_t offsetCost(unsigned offset) const;

    InputWindow &input_;
    const uint8_t *data_;
    int size_; // bytes of input held
    OptimalParams params_;
    BtMatchFinder finder_;
    BlockSplitter splitter_;

    // Matches of the positions block_start_ .. block_start_ + filled_ - 1: those of position
    // block_start_ + i are matches_[first_[i] .. first_[i + 1]).
    int block_start_ = 0;
    bool first_block_ = true;
    int filled_ = 0;
    int group_start_ = 0;                // first position of the splitter's current group
    UninitializedVector<Match> matches_; // only the part a block fills is touched
    std::vector<uint32_t> first_;

    // Dynamic programming over a block of n positions: cost_[i] is the cheapest cost of
    // positions i..n-1, taken from i by a literal (choice_len_ 1) or a match.
    std::vector<uint32_t> cost_;
    std::vector<uint16_t> choice_len_;
    std::vector<uint16_t> choice_offset_;

    uint8_t main_lengths_[NUM_MAIN] = {};
    uint8_t offset_lengths_[NUM_OFFSET_CODE] = {};
    uint32_t main_cost_[NUM_MAIN] = {};
    uint32_t offset_cost_[NUM_OFFSET_CODE] = {}; // including the extra bits

    std::vector<Item> items_;
};

} // namespace arjw
