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

std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method,
                                             size_t limit, const Progress &progress) {
    if (method < 1 || method > MAX_METHOD)
        throw WriteError("no such compression method: " + std::to_string(method));
    if (data.size() > size_t(INT32_MAX))
        throw WriteError("member too large for the archive format");
    const int size = int(data.size());
    std::vector<uint8_t> out;
    out.reserve(std::min(limit, data.size() / 2 + 64));
    BitWriter bits(out);
    size_t done = 0;
    const auto report = [&](const std::vector<Item> &items) {
        if (!progress) return;
        for (const Item &it : items)
            done += size_t(it.length());
        progress(done);
    };
    if (method == 1 || method == 4) {
        OptimalParser parser(data.data(), size, method == 1 ? METHOD1 : METHOD4);
        while (!parser.done()) {
            const std::vector<Item> &items = parser.nextBlock();
            if (method == 1)
                writeBlock(bits, items.data(), items.size());
            else
                for (const Item &it : items)
                    putMethod4Item(bits, it);
            if (bits.bitCount() >= uint64_t(limit) * 8) return std::nullopt;
            report(items);
        }
    } else {
        LazyParser parser(data.data(), size, method == 2 ? METHOD2 : METHOD3);
        while (!parser.done()) {
            const std::vector<Item> &items = parser.nextBlock();
            writeBlock(bits, items.data(), items.size());
            if (bits.bitCount() >= uint64_t(limit) * 8) return std::nullopt;
            report(items);
        }
    }
    bits.finish();
    if (out.size() >= limit) return std::nullopt;
    return out;
}

} // namespace arjw
