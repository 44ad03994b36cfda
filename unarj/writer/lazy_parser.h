// Fast parsing for methods 2 and 3: hash chains give the longest match at a position; method 2
// looks one position ahead before taking a match (lazy matching), method 3 takes the first match
// it finds (greedy). Blocks end where BlockSplitter sees the data change, or at
// MAX_BLOCK_SYMBOLS symbols.
#pragma once

#include "block_split.h"
#include "input_window.h"
#include "lzh_block.h"
#include "match_finder.h"

#include <cstdint>
#include <vector>

namespace arjw {

struct LazyParams {
    bool lazy = true;      // look one position ahead before taking a match
    int max_depth = 32;    // chain entries compared per search
    int nice_length = 128; // stop searching at a match this long
    int good_length = 32;  // with a match this long already, look ahead with a quarter depth
    int max_insert = 256;  // positions inside longer matches are not inserted into the chains
};

class LazyParser {
  public:
    // Parses the input from position `start` on; the bytes before it are history that matches
    // may reach back into.
    LazyParser(InputWindow &input, const LazyParams &params, int start = 0);

    bool done() const { return pos_ >= input_.end() && input_.complete() && pending_.empty(); }

    // Parses the next block; the items stay valid until the next call.
    const std::vector<Item> &nextBlock();

  private:
    int search(int pos, int best_len, int depth, int &offset);
    void emitLiteral(int pos);
    void emitMatch(int pos, int len, int offset);
    void insertUpTo(int end);
    void lookAhead();

    InputWindow &input_;
    const uint8_t *data_;
    int size_; // bytes of input held
    LazyParams params_;
    HcMatchFinder finder_;
    BlockSplitter splitter_;
    int pos_ = 0;               // next position to parse
    int inserted_ = 0;          // positions below this are in the chains (or were passed over)
    std::vector<Item> pending_; // parsed, not yet handed out; the splitter's group is at its end
    size_t group_start_ = 0;    // index in pending_ where the splitter's current group begins
    std::vector<Item> block_;
};

} // namespace arjw
