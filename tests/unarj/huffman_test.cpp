// Decoding tables: canonical code assignment, long codes through subtables, and the refusal of
// length sets that form no code.
#include "fixture.h"
#include "huffman.h"

#include <random>

namespace {

using namespace testarj;

// Decodes symbols from `bytes` (padded so the reader never leaves memory).
class TableReader {
  public:
    explicit TableReader(Bytes bytes) : bytes_(std::move(bytes)) {
        bytes_.resize(bytes_.size() + 16, 0);
        r_.next = bytes_.data();
        r_.end = bytes_.data() + bytes_.size();
    }
    unsigned decode(const uint32_t *table, unsigned bits) {
        r_.refill();
        return arj::decode_symbol(r_, table, bits);
    }
    uint64_t remaining() const { return r_.bitbuf; }

  private:
    Bytes bytes_;
    arj::BitReader r_;
};

// Writes the symbols with the canonical codes of `lengths`, then decodes them back.
void roundTrip(const std::vector<uint8_t> &lengths, unsigned bits,
               const std::vector<unsigned> &symbols) {
    std::vector<uint32_t> table(arj::table_capacity(unsigned(lengths.size()), bits));
    arj::build_decode_table(int(lengths.size()), lengths.data(), int(bits), table.data(),
                            table.size());
    const std::vector<uint32_t> codes = canonicalCodes(lengths);
    BitWriter w;
    for (unsigned s : symbols)
        w.put(codes[s], lengths[s]);
    w.put(0x5A5, 12); // a marker after the codes: each code took exactly its length
    TableReader reader(w.bytes());
    for (unsigned s : symbols)
        ASSERT_EQ(reader.decode(table.data(), bits), s);
    EXPECT_EQ(reader.remaining() >> 52, 0x5A5u);
}

std::string refusal(const std::vector<uint8_t> &lengths, unsigned bits) {
    std::vector<uint32_t> table(arj::table_capacity(unsigned(lengths.size()), bits));
    try {
        arj::build_decode_table(int(lengths.size()), lengths.data(), int(bits), table.data(),
                                table.size());
    } catch (const arj::Fatal &e) {
        return e.format;
    }
    return "";
}

TEST(Huffman, ShortCodesDecodeDirectly) {
    roundTrip({1, 2, 2}, 8, {0, 1, 2, 2, 1, 0});
}

TEST(Huffman, CodesLongerThanTheTableContinueInSubtables) {
    roundTrip({1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 8, {9, 8, 7, 0, 1, 9, 2, 3, 4, 5, 6});
    std::vector<uint8_t> deep(510, 0); // lengths 1 to 16 and a second 16: the longest chain
    for (unsigned s = 0; s < 16; ++s)
        deep[s * 30] = uint8_t(s + 1);
    deep[509] = 16;
    roundTrip(deep, 12, {509, 450, 0, 30, 330, 360, 390, 420, 509});
}

TEST(Huffman, RandomCompleteCodes) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 200; ++round) {
        const unsigned n = round % 3 == 0 ? 510 : round % 3 == 1 ? 19 : 17;
        const unsigned bits = n == 510 ? 12 : 8;
        // Split random leaves of a complete tree until it has up to n leaves.
        std::vector<uint8_t> depths{0};
        const unsigned leaves = 2 + rng() % (n - 1);
        while (depths.size() < leaves) {
            const size_t i = rng() % depths.size();
            if (depths[i] >= 16) continue;
            ++depths[i];
            depths.push_back(depths[i]);
        }
        std::vector<uint8_t> lengths(n, 0);
        std::vector<unsigned> order(n);
        for (unsigned s = 0; s < n; ++s)
            order[s] = s;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<unsigned> symbols;
        for (size_t i = 0; i < depths.size(); ++i) {
            lengths[order[i]] = depths[i];
            symbols.push_back(order[i]);
        }
        std::shuffle(symbols.begin(), symbols.end(), rng);
        roundTrip(lengths, bits, symbols);
    }
}

struct RefusedSet {
    const char *name;
    std::vector<uint8_t> lengths;
};

class HuffmanRefusal : public ::testing::TestWithParam<RefusedSet> {};

TEST_P(HuffmanRefusal, BadHuffmanCode) {
    EXPECT_EQ(refusal(GetParam().lengths, 8), "Bad Huffman code");
}

INSTANTIATE_TEST_SUITE_P(Sets, HuffmanRefusal,
                         ::testing::Values(RefusedSet{"Incomplete", {1, 2}},
                                           RefusedSet{"SingleSymbol", {0, 1, 0}},
                                           RefusedSet{"OverSubscribedTwice", {1, 1, 1, 1}},
                                           RefusedSet{"OverSubscribedByOne", {1, 1, 2}},
                                           RefusedSet{"LengthAboveSixteen", {1, 2, 17, 17}},
                                           RefusedSet{"LengthTwenty", {1, 20}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Huffman, AllZeroLengthsBuildATableThatDecodesNothing) {
    std::vector<uint8_t> lengths(19, 0);
    std::vector<uint32_t> table(arj::table_capacity(19, 8));
    arj::setErrFunc(arj::throwError);
    arj::build_decode_table(19, lengths.data(), 8, table.data(), table.size());
    TableReader reader({0x00, 0xFF});
    EXPECT_THROW(reader.decode(table.data(), 8), arj::Fatal);
}

TEST(Huffman, SingleSymbolTakesNoBits) {
    std::vector<uint32_t> table(256);
    arj::build_single_symbol_table(17, 16, 8, table.data());
    TableReader reader({0xAB, 0xCD});
    EXPECT_EQ(reader.decode(table.data(), 8), 16u);
    EXPECT_EQ(reader.decode(table.data(), 8), 16u);
    EXPECT_EQ(reader.remaining() >> 48, 0xABCDu) << "no bits were taken";

    arj::build_single_symbol_table(17, 17, 8, table.data()); // no such symbol
    arj::setErrFunc(arj::throwError);
    EXPECT_THROW(reader.decode(table.data(), 8), arj::Fatal);
}

} // namespace
