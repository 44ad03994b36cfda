// Fuzz target: the method 4 decoder on arbitrary compressed bytes, in memory. The first three
// bytes claim the original size (member_data.h); the decoder must deliver exactly that many bytes
// or end with an extractor error, and leave the stream within the member's data.
#include "decode.h"
#include "member_data.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < fuzzlayer::SIZE_BYTES) return 0;
    const int32_t origsize = fuzzlayer::claimedSize(data);
    data += fuzzlayer::SIZE_BYTES;
    size -= fuzzlayer::SIZE_BYTES;
    fuzzlayer::runOnMemberData(data, size, origsize, [&] {
        arj::run_decoded = 0;
        arj::decode_f();
        if (arj::run_decoded != uint64_t(origsize)) std::abort();
        if (arj::file_tell(arj::arcfile) > long(size)) std::abort();
    });
    return 0;
}
