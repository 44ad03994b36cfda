// What the per-layer fuzz targets share: bytes put before one layer of the extractor in memory,
// with the module state as the archive walk leaves it for a binary member that is tested (checked,
// not written). Errors are expected; crashes, sanitizer reports and hangs are not.
#pragma once

#include "arjformat.h"
#include "crc.h"
#include "decode.h"
#include "environ.h"
#include "extract.h"
#include "header.h"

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

// Runs `layer` with `data` as the archive stream, standing at the member's first data byte.
// False after an extractor error (which has closed the stream).
template <class Layer>
bool runOnMemberData(const uint8_t *data, size_t size, int32_t origsize, Layer layer) {
    arj::setErrFunc(arj::throwError);
    arj::build_crc_table();
    arj::arcfile = arj::file_open_memory(data, size);
    if (!arj::arcfile) return false;
    arj::fFileIsOpen = 1;
    arj::outfile = nullptr;
    arj::command = arj::CMD_TEST;
    arj::compsize = int32_t(size);
    arj::origsize = origsize;
    arj::file_type = arj::FILE_TYPE_BINARY;
    arj::stored_name[0] = '\0';
    arj::crc = 0xFFFFFFFFu;
    try {
        layer();
    } catch (const arj::ExtractError &) {
        return false;
    }
    arj::file_close(arj::arcfile);
    arj::arcfile = nullptr;
    arj::fFileIsOpen = 0;
    return true;
}

// One decoder (`decode` or `decode_f`) on an input of a decoder target: three bytes of claimed
// size, then the compressed bytes. It must deliver the claimed size (the last match may run past
// it, by less than one match; the CRC then fails the member), stop short when the data run out,
// or end with an extractor error, and leave the stream within the member's data.
inline int fuzzDecoder(const uint8_t *data, size_t size, bool (*decoder)()) {
    if (size < SIZE_BYTES) return 0;
    const int32_t origsize = claimedSize(data);
    data += SIZE_BYTES;
    size -= SIZE_BYTES;
    runOnMemberData(data, size, origsize, [&] {
        arj::run_decoded = 0;
        const bool whole = decoder();
        const uint64_t claimed = uint64_t(origsize);
        if (arj::run_decoded >= claimed + arjfmt::MAX_MATCH ||
            (whole && arj::run_decoded < claimed))
            std::abort();
        if (arj::file_tell(arj::arcfile) > long(size)) std::abort();
    });
    return 0;
}

} // namespace fuzzlayer
