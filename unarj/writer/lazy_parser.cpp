// Greedy and lazy parsing over hash chains.
#include "lazy_parser.h"

#include <algorithm>
#include <cassert>

namespace arjw {
namespace {

// A 3-byte match far back costs about as much as its three literals.
constexpr int TOO_FAR_FOR_3 = 4096;
// Input a parse step may look at: the lazy look moves on while the matches it finds grow (at most
// MAX_MATCH positions), then a match from there and the 4 bytes that insertion hashes behind it.
constexpr int LOOK_AHEAD = 2 * MAX_MATCH + 8;

} // namespace

LazyParser::LazyParser(InputWindow &input, const LazyParams &params, int start)
    : input_(input), data_(input.data()), size_(input.end()), params_(params),
      finder_(MAX_DISTANCE), pos_(start) {
    pending_.reserve(size_t(MAX_BLOCK_SYMBOLS) + BlockSplitter::GROUP + 2);
    lookAhead();
    insertUpTo(start);
}

// Makes the input ahead of the parse position present, keeping a window of history behind it.
void LazyParser::lookAhead() {
    const int shift = input_.fill(pos_ + LOOK_AHEAD, pos_ - MAX_DISTANCE);
    size_ = input_.end();
    if (shift == 0) return;
    pos_ -= shift;
    inserted_ -= shift;
    finder_.rebase(shift);
}

// Inserts pos (needs 4 bytes) and searches there for a match longer than best_len.
int LazyParser::search(int pos, int best_len, int depth, int &offset) {
    inserted_ = pos + 1;
    const int max_len = std::min(MAX_MATCH, size_ - pos);
    int len = finder_.longest(data_, pos, max_len, params_.nice_length, depth, best_len, offset);
    if (len == MIN_MATCH && offset >= TOO_FAR_FOR_3) len = MIN_MATCH - 1;
    return len;
}

void LazyParser::insertUpTo(int end) {
    end = std::min(end, size_ - 3);
    for (int p = inserted_; p < end; ++p)
        finder_.insert(data_, p);
    inserted_ = std::max(inserted_, end);
}

void LazyParser::emitLiteral(int pos) {
    pending_.push_back(Item::literal(data_[pos]));
    splitter_.literal(data_[pos]);
}

void LazyParser::emitMatch(int pos, int len, int offset) {
    pending_.push_back(Item::match(len, offset));
    splitter_.match(len);
    if (len <= params_.max_insert)
        insertUpTo(pos + len);
    else
        inserted_ = pos + len;
}

const std::vector<Item> &LazyParser::nextBlock() {
    assert(!done());
    // Parse until a block is complete: the splitter ends it before its latest group, or the
    // block reaches the symbol limit (two items may be added per step).
    bool split = false;
    size_t block_end = 0;
    for (;;) {
        if (pos_ + LOOK_AHEAD > size_) lookAhead();
        if (pos_ >= size_ || pending_.size() + 2 > size_t(MAX_BLOCK_SYMBOLS)) break;
        int offset = 0;
        int len = size_ - pos_ >= 4 ? search(pos_, MIN_MATCH - 1, params_.max_depth, offset) : 0;
        if (len < MIN_MATCH) {
            emitLiteral(pos_++);
        } else {
            // Method 2: while the next position offers a longer match, send a literal instead.
            while (params_.lazy && len < params_.nice_length && size_ - (pos_ + 1) >= 4 &&
                   pending_.size() + 2 < size_t(MAX_BLOCK_SYMBOLS)) {
                const int depth =
                    len >= params_.good_length ? params_.max_depth / 4 : params_.max_depth;
                int next_offset = 0;
                const int next_len = search(pos_ + 1, len, depth, next_offset);
                if (next_len <= len) break;
                emitLiteral(pos_++);
                len = next_len;
                offset = next_offset;
            }
            emitMatch(pos_, len, offset);
            pos_ += len;
        }
        if (splitter_.groupComplete()) {
            if (splitter_.endsBlock()) {
                split = true;
                block_end = group_start_;
                group_start_ = pending_.size();
                break;
            }
            group_start_ = pending_.size();
        }
    }
    if (!split) { // everything parsed so far
        block_end = pending_.size();
        splitter_.reset();
        group_start_ = 0;
    } else {
        group_start_ -= block_end;
    }
    block_.assign(pending_.begin(), pending_.begin() + ptrdiff_t(block_end));
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(block_end));
    lookAhead(); // so that done() knows whether input remains
    return block_;
}

} // namespace arjw
