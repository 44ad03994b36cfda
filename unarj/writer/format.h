// The archive format as the encoders see it: the shared constants, and the offset code symbol
// of an offset.
#pragma once

#include "arjformat.h"

#include <cstdint>

namespace arjw {

using namespace arjfmt;

// The offset code symbol of an offset (distance - 1) and its extra bits.
inline int offsetSymbol(unsigned offset) {
    return offset == 0 ? 0 : 32 - __builtin_clz(offset);
}

} // namespace arjw
