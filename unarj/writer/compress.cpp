// The compressors of methods 1 to 4: a parser per method feeding the block writer (methods 1 to
// 3) or the unary codes (method 4). The method numbers trade size for speed: 1 parses
// near-optimally with refined costs, 2 matches lazily, 3 greedily with short searches.
#include "arjwriter.h"
#include "bit_output.h"
#include "lazy_parser.h"
#include "lzh_block.h"
#include "method4.h"
#include "optimal_parser.h"

#include <climits>

namespace arjw {
namespace {

constexpr OptimalParams METHOD1 = {
    .method4 = false, .max_depth = 32, .nice_length = 64, .passes = 2, .max_block_bytes = 1 << 17};
constexpr LazyParams METHOD2 = {
    .lazy = true, .max_depth = 96, .nice_length = 128, .good_length = 16, .max_insert = 256};
constexpr LazyParams METHOD3 = {
    .lazy = false, .max_depth = 16, .nice_length = 32, .good_length = 0, .max_insert = 32};
constexpr OptimalParams METHOD4 = {
    .method4 = true, .max_depth = 24, .nice_length = 96, .passes = 1, .max_block_bytes = 1 << 17};

} // namespace

bool compressTo(MemberSource &source, int method, uint64_t limit, const Sink &sink) {
    if (method < 1 || method > MAX_METHOD)
        throw WriteError("no such compression method: " + std::to_string(method));
    if (source.size() > uint64_t(INT32_MAX))
        throw WriteError("member too large for the archive format");
    // The stream leaves block by block; only the block being written is held.
    std::vector<uint8_t> out;
    BitWriter bits(out);
    uint64_t passed = 0;
    auto reached = [&] { return passed + bits.bitCount() / 8 >= limit; };
    auto pass = [&] {
        if (!out.empty()) sink(out.data(), out.size());
        passed += out.size();
        out.clear();
    };
    InputWindow input(source);
    if (method == 1 || method == 4) {
        OptimalParser parser(input, method == 1 ? METHOD1 : METHOD4);
        while (!parser.done()) {
            const std::vector<Item> &items = parser.nextBlock();
            if (method == 1)
                writeBlock(bits, items.data(), items.size());
            else
                for (const Item &it : items)
                    putMethod4Item(bits, it);
            if (reached()) return false;
            pass();
        }
    } else {
        LazyParser parser(input, method == 2 ? METHOD2 : METHOD3);
        while (!parser.done()) {
            const std::vector<Item> &items = parser.nextBlock();
            writeBlock(bits, items.data(), items.size());
            if (reached()) return false;
            pass();
        }
    }
    bits.finish();
    if (reached()) return false;
    pass();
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
