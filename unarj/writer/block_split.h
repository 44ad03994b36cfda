// Where to end a methods 1 to 3 block: a block pays for its three codes once, so it should run
// as long as one set of codes suits its data, and end where the data change character (text
// followed by a program image, a table after prose).
//
// The parsers report each literal and match they see. Observations are gathered in groups; at
// the end of each group its mix of observation types is compared with the mix of the block so
// far. A clear difference ends the block before the group; otherwise the group joins the block.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace arjw {

class BlockSplitter {
  public:
    static constexpr uint32_t GROUP = 512;          // observations per comparison
    static constexpr uint32_t MIN_BLOCK = 8 * 1024; // observations before a block may end

    void literal(uint8_t byte) { observe(byte >> 5); } // 8 classes of byte values
    void match(int length) { observe(8 + (length >= 9)); }

    // True when a group is complete and should be judged with `endsBlock`.
    bool groupComplete() const { return group_count_ >= GROUP; }

    // Judges the complete group: true when it differs enough from the block so far that the
    // block should end before it. The group then starts the next block's observations;
    // otherwise it joins the current block.
    bool endsBlock() {
        bool split = false;
        if (block_count_ >= MIN_BLOCK) {
            // Sum of |p_block(t) - p_group(t)|, scaled by both counts to stay in integers; it
            // lies between 0 and 2.
            uint64_t delta = 0;
            for (int t = 0; t < TYPES; ++t)
                delta += uint64_t(std::llabs(int64_t(block_[t]) * group_count_ -
                                             int64_t(group_[t]) * block_count_));
            const uint64_t scale = uint64_t(block_count_) * group_count_;
            split = delta * 100 > scale * THRESHOLD_PERCENT;
        }
        if (split) {
            for (int t = 0; t < TYPES; ++t)
                block_[t] = group_[t];
            block_count_ = group_count_;
        } else {
            for (int t = 0; t < TYPES; ++t)
                block_[t] += group_[t];
            block_count_ += group_count_;
        }
        for (uint32_t &g : group_)
            g = 0;
        group_count_ = 0;
        return split;
    }

    // Forgets everything: the next observation starts a new block.
    void reset() { *this = BlockSplitter(); }

  private:
    static constexpr int TYPES = 10;
    static constexpr uint64_t THRESHOLD_PERCENT = 80;

    void observe(int type) {
        ++group_[type];
        ++group_count_;
    }

    uint32_t block_[TYPES] = {};
    uint32_t group_[TYPES] = {};
    uint32_t block_count_ = 0;
    uint32_t group_count_ = 0;
};

} // namespace arjw
