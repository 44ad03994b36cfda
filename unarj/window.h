// The decoders' output window: the dictionary that matches copy from, and the buffer of output
// not yet written.
//
// Layout of the one allocation per member:
//   [0, W)              history: the W bytes before the chunks being filled (zero before the
//                       member)
//   [W, (1+C)W)         C chunks of W bytes being filled; when they are full each goes to
//                       `fwrite_txt_crc` as one block
//   [(1+C)W, +SLACK)    room for the match that crosses the last chunk's end and for the copy
//                       loop's overrun of up to 7 bytes
// with W = 26624, the window of the format. Output therefore leaves in blocks of exactly W bytes
// and one final shorter block. After the chunks are written, the last W bytes move to the front;
// several chunks per move keep that copying small.
#pragma once

#include "extract.h"

#include <cstdint>
#include <cstring>

namespace arj {

constexpr unsigned WINDOW_SLACK = 512;
constexpr unsigned WINDOW_CHUNKS = 4;
static_assert(WINDOW_SLACK >= MAX_MATCH + 8, "a match and the copy overrun fit behind a chunk");

class OutWindow {
  public:
    OutWindow();
    ~OutWindow();
    OutWindow(const OutWindow &) = delete;
    OutWindow &operator=(const OutWindow &) = delete;

    uint8_t *start() const { return base_ + WINDOW_SIZE; }
    uint8_t *limit() const { return base_ + (1 + WINDOW_CHUNKS) * WINDOW_SIZE; }
    // Writes the full chunks and keeps the last W bytes as history; returns the new output
    // position.
    uint8_t *flush(uint8_t *out);
    // Writes what the last chunk holds.
    void finish(uint8_t *out);

  private:
    uint8_t *base_;
};

// Copies a match of `len` bytes from `dist` bytes back (1 to 65536) to `out`; returns the new
// output position. A distance beyond the window (only corrupt data has one) reaches the byte
// that a circular window of W bytes holds there, so every source lies inside the history.
inline uint8_t *copy_match(uint8_t *out, unsigned dist, unsigned len) {
    if (dist > WINDOW_SIZE) dist = (dist - 1) % WINDOW_SIZE + 1;
    const uint8_t *src = out - dist;
    uint8_t *const end = out + len;
    if (dist >= 8) {
        // Eight bytes at a time; the source is never less than eight bytes behind, so every
        // chunk reads bytes that are already final.
        do {
            uint64_t v;
            std::memcpy(&v, src, 8);
            std::memcpy(out, &v, 8);
            src += 8;
            out += 8;
        } while (out < end);
    } else if (dist == 1) {
        std::memset(out, *src, len);
    } else {
        do
            *out++ = *src++;
        while (out < end);
    }
    return end;
}

} // namespace arj
