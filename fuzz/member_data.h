// What the per-layer fuzz targets share: bytes put before one layer of the extractor in memory,
// each layer with a context of its own (a decoder, or a run's context), as the archive walk sets
// them up for a binary member that is tested (checked, not written). Errors are expected;
// crashes, sanitizer reports and hangs are not.
#pragma once

#include "arjformat.h"
#include "decode.h"
#include "environ.h"
#include "extract.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzzlayer {

// The largest original size a target decodes, so that a run stays short.
constexpr int32_t ORIGSIZE_MAX = 1 << 20;

// The original size that the first three bytes of an input claim (little-endian, below
// ORIGSIZE_MAX); the rest are the member's compressed bytes.
constexpr size_t SIZE_BYTES = 3;
inline int32_t claimedSize(const uint8_t *data) {
    return int32_t(data[0] | data[1] << 8 | data[2] << 16) & (ORIGSIZE_MAX - 1);
}

// The member's data in memory.
inline arj::MemberData inMemory(const uint8_t *data, size_t size) {
    arj::MemberData m;
    m.bytes = data;
    m.available = size;
    return m;
}

// Runs `layer` with `data` as the archive stream of a run's context, standing at its start.
// False after an extractor error.
template <class Layer> bool runOnArchive(const uint8_t *data, size_t size, Layer layer) {
    arj::Context ctx;
    ctx.command = arj::CMD_TEST;
    ctx.arcfile = arj::file_open_memory(data, size);
    if (!ctx.arcfile) return false;
    ctx.fFileIsOpen = 1;
    try {
        layer(ctx);
    } catch (const arj::Fatal &) {
        return false;
    }
    return true;
}

// A member of `method` with the input of a decoder target: three bytes of claimed size, then the
// compressed bytes. It must deliver the claimed size (the last match may run past it, by less
// than one match; the CRC then fails the member), stop short when the data run out, or end with
// an extractor error, and use no more than the member's data. A decoder used for another member
// before decodes it the same.
inline int fuzzDecoder(const uint8_t *data, size_t size, uint16_t method) {
    if (size < SIZE_BYTES) return 0;
    arj::Header h;
    h.method = method;
    h.origsize = claimedSize(data);
    data += SIZE_BYTES;
    size -= SIZE_BYTES;
    h.compsize = int32_t(size);
    static arj::Decoder used_before; // kept from input to input, as a thread keeps it
    arj::Decoder fresh;
    arj::DecodeResult results[2];
    uint64_t decoded[2];
    arj::Decoder *decoders[2] = {&fresh, &used_before};
    for (int i = 0; i < 2; ++i) {
        results[i] = arj::decode_member(*decoders[i], h, inMemory(data, size), nullptr, {});
        decoded[i] = decoders[i]->decoded;
        const uint64_t claimed = uint64_t(h.origsize);
        const arj::DecodeResult &r = results[i];
        if (decoded[i] >= claimed + arjfmt::MAX_MATCH) std::abort();
        if (r.whole && !r.fatal && decoded[i] < claimed) std::abort();
        if (r.used > size) std::abort();
    }
    if (decoded[0] != decoded[1] || results[0].crc != results[1].crc ||
        results[0].used != results[1].used || results[0].whole != results[1].whole ||
        (results[0].fatal == nullptr) != (results[1].fatal == nullptr))
        std::abort();
    return 0;
}

} // namespace fuzzlayer
