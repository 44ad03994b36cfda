// A member's compressed stream on the caller's thread: its pieces (pieces.h) compressed in turn,
// their bits joined in order. The archive writer does the same on its threads (member_queue.h).
#include "arjwriter.h"
#include "bit_output.h"
#include "pieces.h"

#include <climits>

namespace arjw {

bool compressTo(MemberSource &source, int method, uint64_t limit, const Sink &sink) {
    if (method < 1 || method > MAX_METHOD)
        throw WriteError("no such compression method: " + std::to_string(method));
    if (source.size() > uint64_t(INT32_MAX))
        throw WriteError("member too large for the archive format");
    // The stream leaves piece by piece.
    std::vector<uint8_t> out;
    BitWriter bits(out);
    uint64_t passed = 0;
    auto reached = [&] { return passed + bits.bitCount() / 8 >= limit; };
    PieceReader reader(source, method);
    PieceInput piece;
    while (reader.next(piece)) {
        const PieceBits packed = compressPiece(piece, method);
        bits.putBits(packed.bytes.data(), packed.bits);
        if (reached()) return false;
        if (!out.empty()) sink(out.data(), out.size());
        passed += out.size();
        out.clear();
    }
    bits.finish();
    if (reached()) return false;
    if (!out.empty()) sink(out.data(), out.size());
    return true;
}

std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method,
                                             size_t limit) {
    SpanSource source(data);
    std::vector<uint8_t> out;
    out.reserve(std::min(limit, data.size() / 2 + 64));
    if (!compressTo(source, method, limit,
                    [&](const uint8_t *d, size_t n) { out.insert(out.end(), d, d + n); }))
        return std::nullopt;
    return out;
}

} // namespace arjw
