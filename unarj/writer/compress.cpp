// A member's compressed stream: its pieces (pieces.h) compressed in turn or side by side, their
// bits joined in order.
#include "arjwriter.h"
#include "bit_output.h"
#include "pieces.h"

#include <climits>

namespace arjw {

bool compressTo(MemberSource &source, int method, uint64_t limit, const Sink &sink,
                PiecePool *pool) {
    if (method < 1 || method > MAX_METHOD)
        throw WriteError("no such compression method: " + std::to_string(method));
    if (source.size() > uint64_t(INT32_MAX))
        throw WriteError("member too large for the archive format");
    PiecePool alone(1);
    if (!pool) pool = &alone;
    // The stream leaves piece by piece; only the pieces under way are held.
    std::vector<uint8_t> out;
    BitWriter bits(out);
    uint64_t passed = 0;
    auto reached = [&] { return passed + bits.bitCount() / 8 >= limit; };
    std::deque<PiecePool::Ticket> under_way;
    bool over = false;
    auto takeOldest = [&] {
        const PieceBits piece = pool->take(under_way.front());
        under_way.pop_front();
        if (over) return;
        bits.putBits(piece.bytes.data(), piece.bits);
        over = reached();
        if (!out.empty() && !over) sink(out.data(), out.size());
        passed += out.size();
        out.clear();
    };
    PieceReader reader(source, method);
    PieceInput piece;
    while (!over && reader.next(piece)) {
        under_way.push_back(pool->submit(std::move(piece), method));
        while (under_way.size() >= pool->depth())
            takeOldest();
    }
    while (!under_way.empty())
        takeOldest();
    if (over) return false;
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
