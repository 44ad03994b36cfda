// Match finders over a member's bytes. Positions are byte indices into the parsers' input;
// a match is reported as its length and its offset (distance - 1), as the formats send it.
//
// BtMatchFinder keeps, per 4-byte hash, a binary tree of earlier positions ordered by the bytes
// that follow them, newest at the root; inserting a position walks the tree once and reports
// matches of strictly increasing length on the way. It finds (nearly) every useful match and is
// what the optimal parsers use. A separate table remembers the latest position of each 3-byte
// hash for matches of the minimum length.
//
// HcMatchFinder keeps hash chains (newest first) and returns only the longest match within a
// search depth: fast, for the lazy and greedy parsers.
//
// Both index their arrays by position modulo a power of two above the window, so a slot is
// reused only after its position has left the window.
#pragma once

#include "format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace arjw {

struct Match {
    uint16_t length; // MIN_MATCH .. MAX_MATCH
    uint16_t offset; // distance - 1
};

namespace mf {

constexpr int RING_ORDER = 15;
constexpr int RING_SIZE = 1 << RING_ORDER;
constexpr int RING_MASK = RING_SIZE - 1;
static_assert(RING_SIZE >= MAX_DISTANCE, "a slot may only be reused outside the window");
constexpr int32_t NO_POSITION = -0x40000000; // below every cutoff

inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The first four bytes at p as a number in which byte k is bits 8k..8k+7, whatever the machine.
inline uint32_t loadSequence(const uint8_t *p) {
    uint32_t v = load32(p);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

template <int Order> inline uint32_t hashBytes(uint32_t sequence) {
    return (sequence * 0x1E35A7BDu) >> (32 - Order);
}

// Length of the common prefix of a and b, known to be at least `len`, at most `max_len`. Both
// a + max_len and b + max_len lie within the member.
inline int commonLength(const uint8_t *a, const uint8_t *b, int len, int max_len) {
    while (len + 8 <= max_len) {
        const uint64_t x = load64(a + len) ^ load64(b + len);
        if (x != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return len + (std::countr_zero(x) >> 3);
            else
                return len + (std::countl_zero(x) >> 3);
        }
        len += 8;
    }
    while (len < max_len && a[len] == b[len])
        ++len;
    return len;
}

// Moves stored positions down by `shift` after the input they index moved down as much;
// positions that fall below 0 left the input and are forgotten.
inline void rebasePositions(std::vector<int32_t> &positions, int32_t shift) {
    for (int32_t &p : positions)
        p = p >= shift ? p - shift : NO_POSITION;
}

} // namespace mf

class BtMatchFinder {
  public:
    static constexpr int HASH4_ORDER = 16;
    static constexpr int HASH3_ORDER = 15;
    // Matches one call can report: lengths rise strictly, so at most one per length.
    static constexpr int MAX_MATCHES = MAX_MATCH - MIN_MATCH + 1;

    explicit BtMatchFinder(int max_distance)
        : max_distance_(max_distance), head4_(size_t(1) << HASH4_ORDER, mf::NO_POSITION),
          head3_(size_t(1) << HASH3_ORDER, mf::NO_POSITION), child_(2 * mf::RING_SIZE) {}

    // Inserts position `pos` and stores in `out` the matches found there, lengths rising and
    // offsets rising; returns their number. `max_len` = min(MAX_MATCH, bytes left from pos); below
    // 4 nothing is inserted or found. The walk stops at `nice_len` or after `max_depth` nodes.
    int find(const uint8_t *in, int pos, int max_len, int nice_len, int max_depth, Match *out) {
        return advance<true>(in, pos, max_len, nice_len, max_depth, out);
    }

    // Inserts position `pos` without reporting matches (inside a match that was already taken).
    void skip(const uint8_t *in, int pos, int max_len, int nice_len, int max_depth) {
        advance<false>(in, pos, max_len, nice_len, max_depth, nullptr);
    }

    // The input moved down by `shift`, a multiple of the ring size (see InputWindow).
    void rebase(int32_t shift) {
        mf::rebasePositions(head4_, shift);
        mf::rebasePositions(head3_, shift);
        mf::rebasePositions(child_, shift);
    }

  private:
    template <bool Report>
    int advance(const uint8_t *in, int pos, int max_len, int nice_len, int depth, Match *out) {
        if (max_len < 4) return 0;
        const uint8_t *const cur = in + pos;
        const int32_t cutoff = pos - max_distance_;
        const uint32_t seq = mf::loadSequence(cur);
        int count = 0;
        int best = MIN_MATCH - 1;

        const uint32_t h3 = mf::hashBytes<HASH3_ORDER>(seq & 0xFFFFFF);
        const int32_t c3 = head3_[h3];
        head3_[h3] = pos;
        if (Report && c3 >= cutoff && ((mf::loadSequence(in + c3) ^ seq) & 0xFFFFFF) == 0) {
            out[count++] = Match{uint16_t(MIN_MATCH), uint16_t(pos - c3 - 1)};
            best = MIN_MATCH;
        }

        const uint32_t h4 = mf::hashBytes<HASH4_ORDER>(seq);
        int32_t node = head4_[h4];
        head4_[h4] = pos;
        // The new position becomes the root; the old tree is split into the nodes whose strings
        // sort below it (they hang on its left) and above it (on its right).
        int32_t *pending_lt = &child_[2 * size_t(pos & mf::RING_MASK)];
        int32_t *pending_gt = pending_lt + 1;
        if (node < cutoff) {
            *pending_lt = *pending_gt = mf::NO_POSITION;
            return count;
        }
        nice_len = std::min(nice_len, max_len);
        int len_lt = 0, len_gt = 0; // common length with the last node put on each side
        int len = 0;                // known common length with `node`: min(len_lt, len_gt)
        for (;;) {
            const uint8_t *const m = in + node;
            if (m[len] == cur[len]) {
                len = mf::commonLength(m, cur, len + 1, max_len);
                if (Report && len > best) {
                    best = len;
                    const uint16_t offset = uint16_t(pos - node - 1);
                    while (count > 0 && out[count - 1].offset >= offset)
                        --count; // a longer match at least as near serves the shorter lengths
                    out[count++] = Match{uint16_t(len), offset};
                }
                if (len >= nice_len) {
                    // `node` is replaced by the new position: it adopts node's subtrees.
                    const int32_t *children = &child_[2 * size_t(node & mf::RING_MASK)];
                    *pending_lt = children[0];
                    *pending_gt = children[1];
                    return count;
                }
            }
            int32_t *children = &child_[2 * size_t(node & mf::RING_MASK)];
            if (m[len] < cur[len]) {
                *pending_lt = node;
                pending_lt = &children[1];
                node = *pending_lt;
                len_lt = len;
            } else {
                *pending_gt = node;
                pending_gt = &children[0];
                node = *pending_gt;
                len_gt = len;
            }
            len = std::min(len_lt, len_gt);
            if (node < cutoff || --depth == 0) {
                *pending_lt = *pending_gt = mf::NO_POSITION;
                return count;
            }
        }
    }

    int max_distance_;
    std::vector<int32_t> head4_;
    std::vector<int32_t> head3_;
    std::vector<int32_t> child_; // per ring slot: left (smaller) and right (larger) subtree
};

class HcMatchFinder {
  public:
    static constexpr int HASH_ORDER = 15;

    explicit HcMatchFinder(int max_distance)
        : max_distance_(max_distance), head_(size_t(1) << HASH_ORDER, mf::NO_POSITION),
          prev_(mf::RING_SIZE, mf::NO_POSITION) {}

    // Inserts `pos` and returns the length of the longest match there that is longer than
    // `best_len` (or `best_len` if none), storing its offset. Needs 4 bytes at pos. Compares at
    // most `max_depth` chain entries and stops at `nice_len`.
    int longest(const uint8_t *in, int pos, int max_len, int nice_len, int max_depth, int best_len,
                int &offset) {
        const uint8_t *const cur = in + pos;
        const uint32_t seq = mf::loadSequence(cur) & 0xFFFFFF;
        const uint32_t h = mf::hashBytes<HASH_ORDER>(seq);
        int32_t node = head_[h];
        head_[h] = pos;
        prev_[size_t(pos & mf::RING_MASK)] = node;
        if (best_len >= max_len) return best_len;
        const int32_t cutoff = pos - max_distance_;
        nice_len = std::min(nice_len, max_len);
        for (; node >= cutoff && max_depth-- > 0; node = prev_[size_t(node & mf::RING_MASK)]) {
            const uint8_t *const m = in + node;
            // The byte that would make the match longer decides most candidates at once.
            if (m[best_len] != cur[best_len] || ((mf::loadSequence(m) ^ seq) & 0xFFFFFF) != 0)
                continue;
            const int len = mf::commonLength(m, cur, 3, max_len);
            if (len > best_len) {
                best_len = len;
                offset = pos - node - 1;
                if (len >= nice_len) break;
            }
        }
        return best_len;
    }

    // Inserts `pos` without searching. Needs 4 bytes at pos.
    void insert(const uint8_t *in, int pos) {
        const uint32_t h = mf::hashBytes<HASH_ORDER>(mf::loadSequence(in + pos) & 0xFFFFFF);
        prev_[size_t(pos & mf::RING_MASK)] = head_[h];
        head_[h] = pos;
    }

    // The input moved down by `shift`, a multiple of the ring size (see InputWindow).
    void rebase(int32_t shift) {
        mf::rebasePositions(head_, shift);
        mf::rebasePositions(prev_, shift);
    }

  private:
    int max_distance_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
};

} // namespace arjw
