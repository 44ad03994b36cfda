// The unary-prefixed codes of method 4.
#include "method4.h"

#include <cassert>

namespace arjw {

void putMethod4Item(BitWriter &out, const Item &item) {
    if (!item.isMatch()) {
        out.put(item.sym, 1 + 8); // value 0: a single 0 bit, then the byte
        return;
    }
    const unsigned value = unsigned(item.length() - 2); // 1..254
    const int k = 31 - __builtin_clz(value + 1);        // 1..7
    const unsigned prefix = k < M4_LENGTH_PREFIX_MAX ? ((1u << k) - 1) << 1 : (1u << k) - 1;
    const unsigned prefix_bits = k < M4_LENGTH_PREFIX_MAX ? unsigned(k + 1) : unsigned(k);
    out.put(prefix, prefix_bits);
    out.put(value - ((1u << k) - 1), unsigned(k));

    const unsigned offset = item.offset;
    assert(offset < unsigned(MAX_DISTANCE_M4));
    int j = 0;
    while (j < M4_OFFSET_PREFIX_MAX && offset >= (1u << (M4_OFFSET_BASE_BITS + j + 1)) - 512)
        ++j;
    if (j < M4_OFFSET_PREFIX_MAX)
        out.put(((1u << j) - 1) << 1, unsigned(j + 1));
    else
        out.put((1u << j) - 1, unsigned(j));
    const unsigned base = (1u << (M4_OFFSET_BASE_BITS + j)) - 512;
    out.put(offset - base, unsigned(M4_OFFSET_BASE_BITS + j));
}

} // namespace arjw
