// Fuzz target: the methods 1 to 3 decoder on arbitrary compressed bytes, in memory. The first
// three bytes claim the original size (member_data.h); the decoder must deliver that many
// bytes (the last match may run past them), stop short when the data run out, or end with an
// extractor error, and leave the stream within the member's data.
#include "arjformat.h"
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
        // The last match may run past the claimed size (the CRC then fails the member), by less
        // than one match; a decoder that did not run out of data delivers the claimed size.
        const bool whole = arj::decode();
        const uint64_t claimed = uint64_t(origsize);
        if (arj::run_decoded >= claimed + arjfmt::MAX_MATCH ||
            (whole && arj::run_decoded < claimed))
            std::abort();
        if (arj::file_tell(arj::arcfile) > long(size)) std::abort();
    });
    return 0;
}
