// Bit output for the compressed streams: bits go out most significant first, bytes in order, the
// way the extractor's bit input takes them. A stream ends padded with zero bits to the next byte
// boundary and no further: the extractor reads the next header right behind the last byte that
// holds a used bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace arjw {

class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t> &out) : out_(out) {}

    // Appends the low `bits` bits of `value`, highest first. 0 <= bits <= 32; the bits of
    // `value` above them must be 0.
    void put(uint32_t value, unsigned bits) {
        acc_ = (acc_ << bits) | value; // at most 31 pending bits: fits 64
        pending_ += bits;
        if (pending_ >= 32) {
            pending_ -= 32;
            const uint32_t word = uint32_t(acc_ >> pending_);
            const uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                                  uint8_t(word)};
            out_.insert(out_.end(), b, b + 4);
        }
    }

    // Appends the first `bits` bits of `bytes` (most significant first in each byte).
    void putBits(const uint8_t *bytes, uint64_t bits) {
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(uint8_t(acc_ >> pending_));
        }
        const size_t whole = size_t(bits / 8);
        if (pending_ == 0) {
            out_.insert(out_.end(), bytes, bytes + whole);
        } else {
            // Each byte out is the bits still pending and the high bits of the next byte in.
            const unsigned p = pending_;
            const unsigned low = (1u << p) - 1;
            unsigned carry = unsigned(acc_) & low;
            const size_t at = out_.size();
            out_.resize(at + whole);
            uint8_t *const o = out_.data() + at;
            for (size_t i = 0; i < whole; ++i) {
                o[i] = uint8_t(carry << (8 - p) | unsigned(bytes[i]) >> p);
                carry = bytes[i] & low;
            }
            acc_ = carry;
        }
        if (const unsigned rest = unsigned(bits % 8)) put(bytes[whole] >> (8 - rest), rest);
    }

    // Pads with zero bits to a byte boundary and writes out everything pending.
    void finish() {
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(uint8_t(acc_ >> pending_));
        }
        if (pending_ > 0) out_.push_back(uint8_t(acc_ << (8 - pending_)));
        pending_ = 0;
        acc_ = 0;
    }

    // Bits written so far, including those pending.
    uint64_t bitCount() const { return uint64_t(out_.size()) * 8 + pending_; }

  private:
    std::vector<uint8_t> &out_;
    uint64_t acc_ = 0;
    unsigned pending_ = 0; // bits in the low end of acc_ not yet in out_
};

} // namespace arjw
