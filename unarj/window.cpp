// The decoders' output window.
#include "window.h"

#include <cstdlib>

namespace arj {

OutWindow::OutWindow() {
    const size_t size = 2 * WINDOW_SIZE + WINDOW_SLACK;
    base_ = static_cast<uint8_t *>(malloc_msg(size));
    // The history before the member's first byte reads as zeros.
    std::memset(base_, 0, size);
}

OutWindow::~OutWindow() { std::free(base_); }

uint8_t *OutWindow::flush(uint8_t *out) {
    fwrite_txt_crc(start(), WINDOW_SIZE);
    const size_t over = size_t(out - limit());
    std::memmove(base_, start(), WINDOW_SIZE + over);
    return out - WINDOW_SIZE;
}

void OutWindow::finish(uint8_t *out) {
    if (out > start())
        fwrite_txt_crc(start(), size_t(out - start()));
}

} // namespace arj
