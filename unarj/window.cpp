// The decoders' output window.
#include "window.h"

#include <cstdlib>

namespace arj {

OutWindow::OutWindow() {
    const size_t size = (1 + WINDOW_CHUNKS) * WINDOW_SIZE + WINDOW_SLACK;
    base_ = static_cast<uint8_t *>(malloc_msg(size));
    // The history before the member's first byte reads as zeros. The chunks need nothing: matches
    // use only bytes already decoded, and only decoded bytes go out.
    std::memset(base_, 0, WINDOW_SIZE);
}

OutWindow::~OutWindow() {
    std::free(base_);
}

uint8_t *OutWindow::flush(uint8_t *out) {
    for (unsigned c = 0; c < WINDOW_CHUNKS; ++c)
        fwrite_txt_crc(start() + c * WINDOW_SIZE, WINDOW_SIZE);
    const size_t over = size_t(out - limit());
    std::memmove(base_, limit() - WINDOW_SIZE, WINDOW_SIZE + over);
    return out - WINDOW_CHUNKS * WINDOW_SIZE;
}

void OutWindow::finish(uint8_t *out) {
    for (uint8_t *chunk = start(); chunk < out; chunk += WINDOW_SIZE) {
        const size_t n = size_t(out - chunk);
        fwrite_txt_crc(chunk, n < WINDOW_SIZE ? n : WINDOW_SIZE);
    }
}

} // namespace arj
