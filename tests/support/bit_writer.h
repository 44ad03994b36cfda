// Test-only bit writer for hand-made compressed streams: bits most significant first, padded
// with zero bits to the byte boundary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testarj {

class BitWriter {
  public:
    // Appends the low `n` bits of `value`, most significant first.
    BitWriter &put(uint32_t value, unsigned n) {
        for (unsigned i = n; i-- > 0;)
            bit((value >> i) & 1);
        return *this;
    }
    // Appends bits written as a string of '0' and '1' (other characters are skipped).
    BitWriter &bits(const std::string &s) {
        for (char c : s)
            if (c == '0' || c == '1') bit(c == '1');
        return *this;
    }
    BitWriter &bit(bool b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
        ++used_;
        return *this;
    }
    std::vector<uint8_t> bytes() const { return bytes_; }
    size_t bitCount() const { return used_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

// Canonical codes for a set of lengths: by increasing length, within a length by symbol.
// codes[s] is the code of symbol s as a number of lengths[s] bits.
inline std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t> &lengths) {
    unsigned count[18] = {};
    for (uint8_t l : lengths)
        ++count[l];
    count[0] = 0;
    uint32_t next[18] = {};
    for (unsigned len = 1; len < 17; ++len)
        next[len + 1] = (next[len] + count[len]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

} // namespace testarj
