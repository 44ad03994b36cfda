// The parsers' sliding view of a member.
#include "input_window.h"

#include <cassert>
#include <cstring>

namespace arjw {

static_assert(InputWindow::CAPACITY >= 4 * (MAX_DISTANCE + InputWindow::SLIDE_UNIT),
              "a slide frees most of the buffer");

InputWindow::InputWindow(MemberSource &source)
    : source_(&source), buffer_(size_t(CAPACITY)), data_(buffer_.data()) {}

InputWindow::InputWindow(std::span<const uint8_t> whole)
    : data_(whole.data()), end_(int(whole.size())), complete_(true) {
    assert(whole.size() <= size_t(INT32_MAX / 2));
}

int InputWindow::fill(int need, int keep) {
    if (need <= end_ || complete_) return 0;
    const int shift = keep > 0 ? keep / SLIDE_UNIT * SLIDE_UNIT : 0;
    if (shift > 0) {
        std::memmove(buffer_.data(), buffer_.data() + shift, size_t(end_ - shift));
        end_ -= shift;
    }
    assert(need - shift <= CAPACITY);
    while (end_ < CAPACITY) {
        const size_t n = source_->read(buffer_.data() + end_, size_t(CAPACITY - end_));
        if (n == 0) {
            complete_ = true;
            break;
        }
        end_ += int(n);
    }
    return shift;
}

} // namespace arjw
