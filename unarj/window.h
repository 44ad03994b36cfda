// The decoders' output window: the dictionary that matches copy from, and the buffer of output
// not yet written.
//
// Layout of the one allocation per member:
//   [0, W)              history: the W bytes before the chunks being filled (zero before the
//                       member)
//   [W, (1+C)W)         C chunks of W bytes being filled; when they are full they go to
//                       `fwrite_txt_crc` as one block
//   [(1+C)W, +SLACK)    room for the match that crosses the last chunk's end and for the copy
//                       loop's overrun of up to 31 bytes
// with W = 26624, the window of the format. Output therefore leaves in blocks of C windows and
// one final shorter block, each written to the file by one call. After the chunks are written,
// the last W bytes move to the front; several chunks per move keep that copying small.
//
// A decoder keeps its window from member to member: the history reads as zeros at the start of
// every member, and only a member that has moved bytes into it costs clearing it again.
#pragma once

#include "extract.h"

#include <cstdint>
#include <cstring>

namespace arj {

constexpr unsigned WINDOW_SLACK = 512;
constexpr unsigned WINDOW_CHUNKS = 8;
constexpr unsigned COPY_OVERRUN = 31;
static_assert(WINDOW_SLACK >= MAX_MATCH + COPY_OVERRUN,
              "a match and the copy overrun fit behind a chunk");

struct Decoder;

class OutWindow {
  public:
    OutWindow() = default;
    ~OutWindow();
    OutWindow(const OutWindow &) = delete;
    OutWindow &operator=(const OutWindow &) = delete;

    // Readies the window for a member: made on first use, its history zero.
    void begin();
    uint8_t *start() const { return base_ + WINDOW_SIZE; }
    uint8_t *limit() const { return base_ + (1 + WINDOW_CHUNKS) * WINDOW_SIZE; }
    // Writes the full chunks and keeps the last W bytes as history; returns the new output
    // position.
    uint8_t *flush(Decoder &d, uint8_t *out);
    // Writes what the last chunk holds.
    void finish(Decoder &d, uint8_t *out);

  private:
    uint8_t *base_ = nullptr;
    bool history_used_ = false; // bytes of a member have moved into the history
};

inline void copy8(uint8_t *dst, const uint8_t *src) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

inline void copy16(uint8_t *dst, const uint8_t *src) {
    uint8_t v[16];
    std::memcpy(v, src, 16);
    std::memcpy(dst, v, 16);
}

// Copies a match of `len` bytes from `dist` bytes back (1 to 65536) to `out`; returns the new
// output position. May write up to 31 bytes beyond the match, which later output overwrites. A
// distance beyond the window (only corrupt data has one) reaches the byte that a circular window
// of W bytes holds there, so every source lies inside the history.
inline uint8_t *copy_match(uint8_t *out, unsigned dist, unsigned len) {
    if (dist > WINDOW_SIZE) [[unlikely]]
        dist = (dist - 1) % WINDOW_SIZE + 1;
    const uint8_t *src = out - dist;
    uint8_t *const end = out + len;
    if (dist >= 16) [[likely]] {
        // Sixteen bytes at a time; the source is never less than sixteen bytes behind, so every
        // piece reads bytes that are already final. Most matches are short: the first 32 bytes
        // go without a test, so that the match's length decides no branch.
        copy16(out, src);
        copy16(out + 16, src + 16);
        if (len > 32) [[unlikely]] {
            out += 32;
            src += 32;
            do {
                copy16(out, src);
                copy16(out + 16, src + 16);
                src += 32;
                out += 32;
            } while (out < end);
        }
    } else if (dist >= 8) {
        do {
            copy8(out, src);
            copy8(out + 8, src + 8);
            src += 16;
            out += 16;
        } while (out < end);
    } else if (dist == 1) {
        const uint64_t v = *src * 0x0101010101010101u;
        do {
            std::memcpy(out, &v, 8);
            std::memcpy(out + 8, &v, 8);
            out += 16;
        } while (out < end);
    } else {
        // A word from `dist` bytes back holds `dist` final bytes: advancing by `dist` repeats
        // the pattern correctly, the rest of each word is overwritten by the next.
        do {
            copy8(out, src);
            src += dist;
            out += dist;
        } while (out < end);
    }
    return end;
}

} // namespace arj
