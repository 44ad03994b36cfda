// The decoders' output window.
#include "window.h"

#include "decode.h"

#include <cstdlib>

namespace arj {

OutWindow::~OutWindow() {
    std::free(base_);
}

void OutWindow::begin() {
    if (!base_) {
        const size_t size = (1 + WINDOW_CHUNKS) * WINDOW_SIZE + WINDOW_SLACK;
        base_ = static_cast<uint8_t *>(malloc_msg(size));
        history_used_ = true;
    }
    // The history before the member's first byte reads as zeros. The chunks need nothing: matches
    // use only bytes already decoded, and only decoded bytes go out.
    if (history_used_) std::memset(base_, 0, WINDOW_SIZE);
    history_used_ = false;
}

uint8_t *OutWindow::flush(Decoder &d, uint8_t *out) {
    fwrite_txt_crc(d, start(), WINDOW_CHUNKS * WINDOW_SIZE);
    const size_t over = size_t(out - limit());
    std::memmove(base_, limit() - WINDOW_SIZE, WINDOW_SIZE + over);
    history_used_ = true;
    return out - WINDOW_CHUNKS * WINDOW_SIZE;
}

void OutWindow::finish(Decoder &d, uint8_t *out) {
    if (out > start()) fwrite_txt_crc(d, start(), size_t(out - start()));
}

} // namespace arj
