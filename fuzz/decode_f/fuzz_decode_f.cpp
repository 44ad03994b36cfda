// Fuzz target: the method 4 decoder on arbitrary compressed bytes, in memory (what it must
// do: fuzzlayer::fuzzDecoder in member_data.h).
#include "member_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzlayer::fuzzDecoder(data, size, 4);
}
