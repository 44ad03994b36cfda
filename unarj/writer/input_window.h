// The parsers' view of a member: a buffer of a bounded size that holds the bytes around the parse
// position, refilled from the member's source as parsing moves on, so that memory does not grow
// with the member.
//
// Positions are indices into the buffer. To make room, the buffer drops bytes from its front in
// multiples of the match finders' ring size, so that a position keeps its ring slot; everyone who
// keeps positions (parsers, match finders) subtracts the same amount.
#pragma once

#include "arjwriter.h"
#include "match_finder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace arjw {

class InputWindow {
  public:
    // Room for a window of history, the alignment of a slide, and the longest stretch a parser
    // looks ahead (a block of the optimal parser and a match).
    static constexpr int CAPACITY = 1 << 20;
    static constexpr int SLIDE_UNIT = mf::RING_SIZE;

    explicit InputWindow(MemberSource &source);
    // All of the input at once, held by the caller: nothing is copied and nothing slides.
    explicit InputWindow(std::span<const uint8_t> whole);

    const uint8_t *data() const { return data_; }
    // Bytes held: positions 0 .. end() - 1.
    int end() const { return end_; }
    // True once the member's last byte is held.
    bool complete() const { return complete_; }

    // Makes the bytes up to position `need` (exclusive) present, or all that remain; bytes before
    // `keep` may be dropped for that. Returns the amount by which every position went down (a
    // multiple of SLIDE_UNIT, often 0). `need` - `keep` must stay well below CAPACITY.
    int fill(int need, int keep);

  private:
    MemberSource *source_ = nullptr; // none for a whole input
    std::vector<uint8_t> buffer_;
    const uint8_t *data_;
    int end_ = 0;
    bool complete_ = false;
};

} // namespace arjw
