// The writer's layers one at a time: bit output, the length-limited code builder, canonical
// codes, the match finders, names and time stamps, the method 4 item codes, and single blocks of
// the methods 1 to 3 format (pinned to hand-checked streams, and through the extractor at the
// limits of the format).
#include "writer_fixture.h"

#include "bit_output.h"
#include "huffman_builder.h"
#include "lzh_block.h"
#include "match_finder.h"
#include "method4.h"

#include <algorithm>
#include <numeric>
#include <queue>

namespace writertest {
namespace {

using arjw::Item;

// ---- Bit output ---------------------------------------------------------------------------------

struct BitCase {
    const char *name;
    std::vector<std::pair<uint32_t, unsigned>> fields; // value, width
    Bytes expected;
};

class BitWriterTest : public ::testing::TestWithParam<BitCase> {};

TEST_P(BitWriterTest, WritesMostSignificantBitFirstAndPadsToAByte) {
    Bytes out;
    arjw::BitWriter w(out);
    for (auto [value, bits] : GetParam().fields)
        w.put(value, bits);
    w.finish();
    EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitWriterTest,
    ::testing::Values(BitCase{"nothing", {}, {}}, BitCase{"one_bit_padded", {{1, 1}}, {0x80}},
                      // The bit input reads 5 (3 bits), 20 (7 bits), 15 (6 bits) from A5 0F.
                      BitCase{"fields_across_bytes", {{5, 3}, {20, 7}, {15, 6}}, {0xA5, 0x0F}},
                      BitCase{"zero_width_writes_nothing", {{0, 0}, {0xAB, 8}, {0, 0}}, {0xAB}},
                      BitCase{"full_words",
                              {{0xDEADBEEF, 32}, {0x1234, 16}, {1, 1}},
                              {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x80}},
                      BitCase{"odd_widths_beyond_a_word",
                              {{0x1FFFF, 17}, {0, 13}, {3, 2}, {1, 3}},
                              {0xFF, 0xFF, 0x80, 0x03, 0x20}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Length-limited codes -----------------------------------------------------------------------

// Size in bits of the symbols coded with these lengths.
uint64_t codedSize(const std::vector<uint32_t> &freq, const std::vector<uint8_t> &len) {
    uint64_t total = 0;
    for (size_t s = 0; s < freq.size(); ++s)
        total += uint64_t(freq[s]) * len[s];
    return total;
}

// Size in bits with an optimal code of unlimited length (Huffman's merging, by a heap).
uint64_t unlimitedHuffmanSize(const std::vector<uint32_t> &freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
    for (uint32_t f : freq)
        if (f) heap.push(f);
    if (heap.size() < 2) return heap.empty() ? 0 : heap.top();
    uint64_t total = 0;
    while (heap.size() > 1) {
        const uint64_t a = heap.top();
        heap.pop();
        const uint64_t b = heap.top();
        heap.pop();
        total += a + b; // every merge adds one bit to each symbol below it
        heap.push(a + b);
    }
    return total;
}

struct CodeCase {
    const char *name;
    std::vector<uint32_t> freq;
    int limit;
};

std::vector<uint32_t> fibonacci(int n) {
    std::vector<uint32_t> f = {1, 1};
    while (int(f.size()) < n)
        f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    return f;
}

std::vector<uint32_t> withZeros(std::vector<uint32_t> f) {
    for (size_t i = 0; i < f.size(); i += 3)
        f[i] = 0;
    return f;
}

class CodeLengthTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeLengthTest, CompleteWithinTheLimitAndNoLargerThanNeeded) {
    const CodeCase &c = GetParam();
    std::vector<uint8_t> len(c.freq.size(), 99);
    arjw::buildCodeLengths(c.freq.data(), int(c.freq.size()), c.limit, len.data());

    uint64_t kraft = 0; // in units of 2^-limit
    int used = 0;
    for (size_t s = 0; s < c.freq.size(); ++s) {
        if (c.freq[s] == 0) {
            EXPECT_EQ(len[s], 0) << "symbol " << s;
            continue;
        }
        ++used;
        ASSERT_GE(len[s], 1) << "symbol " << s;
        ASSERT_LE(len[s], c.limit) << "symbol " << s;
        kraft += uint64_t(1) << (c.limit - len[s]);
    }
    if (used >= 2) {
        EXPECT_EQ(kraft, uint64_t(1) << c.limit) << "the extractor accepts only complete codes";
    }

    const uint64_t unlimited = unlimitedHuffmanSize(c.freq);
    if (used >= 2) {
        EXPECT_GE(codedSize(c.freq, len), unlimited);
    }
    // Where the limit does not bind, the result is an optimal code.
    std::vector<uint8_t> free_len(c.freq.size());
    arjw::buildCodeLengths(c.freq.data(), int(c.freq.size()), 30, free_len.data());
    if (*std::max_element(free_len.begin(), free_len.end()) <= c.limit && used >= 2) {
        EXPECT_EQ(codedSize(c.freq, len), unlimited);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeLengthTest,
    ::testing::Values(CodeCase{"none", {0, 0, 0}, 16}, CodeCase{"single", {0, 7, 0}, 16},
                      CodeCase{"two", {3, 0, 9}, 16}, CodeCase{"three_equal", {5, 5, 5}, 16},
                      CodeCase{"skewed", {1000, 1, 1, 2, 3, 50, 7}, 16},
                      CodeCase{"fibonacci_unlimited", fibonacci(20), 30},
                      CodeCase{"fibonacci_limited_to_16", fibonacci(30), 16},
                      CodeCase{"fibonacci_main_code_with_gaps", withZeros(fibonacci(40)), 16},
                      CodeCase{"all_510_equal", std::vector<uint32_t>(510, 1), 16},
                      CodeCase{"all_510_fibonacci_like",
                               [] {
                                   std::vector<uint32_t> f(510);
                                   for (size_t i = 0; i < f.size(); ++i)
                                       f[i] = i < 30 ? fibonacci(30)[i] : 1;
                                   return f;
                               }(),
                               16},
                      CodeCase{"tight_limit", {1, 1, 2, 4, 8, 16, 32, 64}, 3}),
    [](const auto &info) { return std::string(info.param.name); });

// Against every assignment of lengths 1..limit that satisfies Kraft's inequality.
TEST(CodeLengthOptimality, MatchesExhaustiveSearchUnderATightLimit) {
    const int limit = 4;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint32_t> freq(7);
        for (uint32_t &f : freq)
            f = 1 + rng() % (seed % 2 ? 1000 : 10);
        uint64_t best = UINT64_MAX;
        std::vector<uint8_t> len(freq.size(), 1);
        for (;;) {
            uint32_t kraft = 0;
            for (uint8_t l : len)
                kraft += 1u << (limit - l);
            if (kraft <= (1u << limit)) best = std::min(best, codedSize(freq, len));
            size_t i = 0;
            while (i < len.size() && len[i] == limit)
                len[i++] = 1;
            if (i == len.size()) break;
            ++len[i];
        }
        std::vector<uint8_t> got(freq.size());
        arjw::buildCodeLengths(freq.data(), int(freq.size()), limit, got.data());
        EXPECT_EQ(codedSize(freq, got), best) << "seed " << seed;
    }
}

TEST(CanonicalCodes, ShorterFirstThenBySymbol) {
    const uint8_t lengths[] = {2, 0, 1, 2};
    uint16_t codes[4];
    arjw::assignCodes(lengths, 4, codes);
    EXPECT_EQ(codes[2], 0b0);
    EXPECT_EQ(codes[0], 0b10);
    EXPECT_EQ(codes[3], 0b11);

    // Lengths 1..9, 9: codes 0, 10, 110, ..., 111111110, 111111111.
    const uint8_t ladder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9};
    uint16_t ladder_codes[10];
    arjw::assignCodes(ladder, 10, ladder_codes);
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(ladder_codes[s], ((1u << ladder[s]) - 1) & ~1u) << "symbol " << s;
    EXPECT_EQ(ladder_codes[9], 0x1FF);
}

// ---- Match finders ----------------------------------------------------------------------------

// The longest match at pos within `max_distance` bytes back, by trying every distance.
arjw::Match longestByBruteForce(const Bytes &d, int pos, int max_distance) {
    arjw::Match best{0, 0};
    const int max_len = std::min<int>(arjw::MAX_MATCH, int(d.size()) - pos);
    for (int dist = 1; dist <= std::min(pos, max_distance); ++dist) {
        int len = 0;
        while (len < max_len && d[size_t(pos - dist + len)] == d[size_t(pos + len)])
            ++len;
        if (len > best.length) best = {uint16_t(len), uint16_t(dist - 1)};
    }
    return best;
}

struct FinderCase {
    const char *name;
    Bytes data;
    int max_distance;
};

class MatchFinderTest : public ::testing::TestWithParam<FinderCase> {};

// Every reported match is real and in reach; with an unlimited search the longest one (from 4
// bytes on, where the trees are exact) is the longest there is.
TEST_P(MatchFinderTest, BinaryTreesReportRealMatchesAndTheLongest) {
    const Bytes &d = GetParam().data;
    const int max_distance = GetParam().max_distance;
    arjw::BtMatchFinder finder(max_distance);
    arjw::Match found[arjw::BtMatchFinder::MAX_MATCHES];
    for (int pos = 0; pos < int(d.size()); ++pos) {
        const int max_len = std::min<int>(arjw::MAX_MATCH, int(d.size()) - pos);
        const int n = finder.find(d.data(), pos, max_len, arjw::MAX_MATCH, 1 << 20, found);
        int prev_len = 0, prev_offset = -1;
        for (int k = 0; k < n; ++k) {
            const int len = found[k].length, dist = found[k].offset + 1;
            ASSERT_GT(len, prev_len) << "pos " << pos;
            ASSERT_GT(int(found[k].offset), prev_offset) << "pos " << pos;
            ASSERT_GE(len, arjw::MIN_MATCH);
            ASSERT_LE(len, max_len);
            ASSERT_LE(dist, std::min(pos, max_distance)) << "pos " << pos;
            ASSERT_TRUE(
                std::equal(d.begin() + pos - dist, d.begin() + pos - dist + len, d.begin() + pos))
                << "pos " << pos << " len " << len << " dist " << dist;
            prev_len = len;
            prev_offset = found[k].offset;
        }
        const arjw::Match truth = longestByBruteForce(d, pos, max_distance);
        if (truth.length >= 4 && max_len >= 4) {
            ASSERT_EQ(n > 0 ? found[n - 1].length : 0, truth.length) << "pos " << pos;
        }
    }
}

TEST_P(MatchFinderTest, HashChainsFindTheLongest) {
    const Bytes &d = GetParam().data;
    const int max_distance = GetParam().max_distance;
    arjw::HcMatchFinder finder(max_distance);
    for (int pos = 0; pos + 4 <= int(d.size()); ++pos) {
        const int max_len = std::min<int>(arjw::MAX_MATCH, int(d.size()) - pos);
        int offset = -1;
        const int len = finder.longest(d.data(), pos, max_len, arjw::MAX_MATCH, 1 << 20,
                                       arjw::MIN_MATCH - 1, offset);
        const arjw::Match truth = longestByBruteForce(d, pos, max_distance);
        ASSERT_EQ(len, truth.length >= arjw::MIN_MATCH ? truth.length : arjw::MIN_MATCH - 1)
            << "pos " << pos;
        if (len >= arjw::MIN_MATCH) {
            ASSERT_TRUE(std::equal(d.begin() + pos - offset - 1, d.begin() + pos - offset - 1 + len,
                                   d.begin() + pos));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchFinderTest,
    ::testing::Values(FinderCase{"small_alphabet", randomBytes(3000, 1, 3), arjw::MAX_DISTANCE},
                      FinderCase{"text", textBytes(4000, 2), arjw::MAX_DISTANCE},
                      FinderCase{"run_of_one_byte", Bytes(700, 'x'), arjw::MAX_DISTANCE},
                      FinderCase{"short_window", randomBytes(3000, 3, 4), 300},
                      FinderCase{"period_beyond_window", periodic(2500, 1000, 4), 900}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Names and time stamps ----------------------------------------------------------------------

TEST(StoredName, DropsLeadingSlashesAndDotComponents) {
    const std::pair<const char *, const char *> cases[] = {
        {"zefrin2.exe", "zefrin2.exe"},
        {"docs/readme.txt", "docs/readme.txt"},
        {"/abs/path/f", "abs/path/f"},
        {"../../etc/passwd", "etc/passwd"},
        {"a/./b//c", "a/b/c"},
        {"a/../b", "a/b"},
        {"dir\\name.txt", "dir\\name.txt"},
        {"..a/b..", "..a/b.."},
    };
    for (auto [path, stored] : cases)
        EXPECT_EQ(arjw::storedName(path), stored) << path;
    for (const char *empty : {"", "/", "..", "./../.", "//"})
        EXPECT_THROW(arjw::storedName(empty), arjw::WriteError) << empty;
}

TEST(DosTime, PacksLocalTimeAndClampsTheYears) {
    std::tm t{};
    t.tm_year = 99, t.tm_mon = 9, t.tm_mday = 30, t.tm_hour = 18, t.tm_min = 33, t.tm_sec = 10;
    EXPECT_EQ(arjw::dosTime(t), 0x275E9425u); // 1999-10-30 18:33:10
    t.tm_sec = 11;
    EXPECT_EQ(arjw::dosTime(t), 0x275E9425u) << "two-second resolution";
    t.tm_year = 70;
    EXPECT_EQ(arjw::dosTime(t), 0x00210000u) << "before 1980: 1980-01-01";
    t.tm_year = 300;
    EXPECT_EQ(arjw::dosTime(t) >> 25, 127u) << "after 2107: 2107";
}

// ---- Method 4 codes -----------------------------------------------------------------------------

Bytes method4Stream(const std::vector<Item> &items) {
    Bytes out;
    arjw::BitWriter w(out);
    for (const Item &it : items)
        arjw::putMethod4Item(w, it);
    w.finish();
    return out;
}

TEST(Method4Codes, LiteralThenShortestMatch) {
    // 0 01000001 (literal 'A'), 100 (length value 1: 3 bytes), 0 000000000 (offset 0), padding.
    EXPECT_EQ(method4Stream({Item::literal('A'), Item::match(3, 0)}), (Bytes{0x20, 0xC0, 0x00}));
}

TEST(Method4Codes, LongestPrefixesHaveNoClosingBit) {
    // Length 256 (value 254): 1111111 1111111; offset 15871: 1111 1111111111111.
    EXPECT_EQ(method4Stream({Item::match(256, 15871)}), (Bytes{0xFF, 0xFF, 0xFF, 0xFE}));
    // Length 129 (value 127): 1111111 0000000; offset 7680: 1111 0000000000000.
    EXPECT_EQ(method4Stream({Item::match(129, 7680)}), (Bytes{0xFE, 0x03, 0xC0, 0x00}));
    // Length 4 (value 2): 10 1; offset 512: 10 0000000000; offset 511: 0 111111111.
    EXPECT_EQ(method4Stream({Item::match(4, 512), Item::match(3, 511)}),
              (Bytes{0xB0, 0x01, 0x1F, 0xF0}));
}

// ---- Blocks of methods 1 to 3 -------------------------------------------------------------------

Bytes blockStream(const std::vector<Item> &items) {
    Bytes out;
    arjw::BitWriter w(out);
    arjw::writeBlock(w, items.data(), items.size());
    w.finish();
    return out;
}

TEST(BlockFormat, ThreeSingleSymbolCodes) {
    // Size 3; code-length code count 0 and symbol 0; main code count 0 and symbol 0x41; offset
    // code count 0 and symbol 0; the symbols take no bits.
    const std::vector<Item> items(3, Item::literal('A'));
    EXPECT_EQ(blockStream(items), (Bytes{0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00}));
}

TEST(BlockFormat, TwoSymbolsWithZeroRunsInTheMainCode) {
    // Size 2; code-length code of 4 positions (0, 0, 1, empty zero run, 1); main code of 257
    // positions (65 zeros, length 1 for 'A', 190 zeros, length 1 for the match of 3); offset
    // code the single symbol 0; then the one-bit codes 0 and 1. 78 bits: 10 bytes, padded to
    // the byte and no further.
    EXPECT_EQ(blockStream({Item::literal('A'), Item::match(3, 0)}),
              (Bytes{0x00, 0x02, 0x20, 0x04, 0x30, 0x10, 0xB6, 0x55, 0x40, 0x04}));
}

// Whether `needle` stands in `hay` at some bit position.
bool holdsAtSomeBit(const Bytes &hay, const Bytes &needle) {
    for (unsigned shift = 0; shift < 8; ++shift) {
        Bytes shifted(hay.size() > 0 ? hay.size() - 1 : 0);
        for (size_t i = 0; i < shifted.size(); ++i)
            shifted[i] = uint8_t(hay[i] << shift | (shift ? hay[i + 1] >> (8 - shift) : 0));
        if (std::search(shifted.begin(), shifted.end(), needle.begin(), needle.end()) !=
            shifted.end())
            return true;
    }
    return false;
}

// Data that do not compress inside a member go as raw bytes: the block's literals all get 8-bit
// codes and the bytes stand in the stream as they are; data that compress never do.
TEST(BlockFormat, IncompressibleDataGoAsRawBytes) {
    const Bytes noise = randomBytes(300000, 5);
    const Bytes text = textBytes(100000, 6);
    const Bytes packed = arjw::compress(concat({text, noise, text}), 1).value();
    EXPECT_TRUE(holdsAtSomeBit(packed, Bytes(noise.begin() + 150000, noise.begin() + 150400)));
    EXPECT_FALSE(holdsAtSomeBit(packed, Bytes(text.begin() + 50000, text.begin() + 50064)));
    EXPECT_LT(packed.size(), text.size() + noise.size()) << "the text still compresses";
}

class BlockRoundTrip : public ExtractorRunTest {
  protected:
    // Sends the items as one block of a method 1 member and extracts it.
    void expectDecodes(const std::vector<Item> &items) {
        Bytes original;
        for (const Item &it : items) {
            if (!it.isMatch()) {
                original.push_back(uint8_t(it.sym));
                continue;
            }
            const size_t from = original.size() - it.offset - 1;
            for (int k = 0; k < it.length(); ++k)
                original.push_back(original[from + size_t(k)]);
        }
        testarj::Member m;
        m.name = "block.bin";
        m.data = original;
        m.method = 1;
        m.packed = blockStream(items);
        const Extracted x = run(testarj::archive({m}), arj::CMD_EXTRACT);
        ASSERT_EQ(x.error, "");
        ASSERT_EQ(x.outcomes, std::vector<arj::MemberOutcome>{arj::MEMBER_OK});
        EXPECT_EQ(testarj::readFile("block.bin"), original);
    }
};

TEST_F(BlockRoundTrip, LargestBlockSendsSizeZero) {
    std::vector<Item> items;
    std::mt19937 rng(5);
    for (int i = 0; i < arjw::MAX_BLOCK_SYMBOLS; ++i)
        items.push_back(i < 4 || rng() % 4 ? Item::literal(uint8_t('a' + rng() % 20))
                                           : Item::match(3 + int(rng() % 254), int(rng() % 4)));
    expectDecodes(items);
}

TEST_F(BlockRoundTrip, OneBelowTheLargestBlock) {
    std::vector<Item> items;
    for (int i = 0; i < arjw::MAX_BLOCK_SYMBOLS - 1; ++i)
        items.push_back(Item::literal(uint8_t(i * 7)));
    expectDecodes(items);
}

// Fibonacci frequencies would need codes of more than 16 bits without the limit.
TEST_F(BlockRoundTrip, SkewedStatisticsNeedTheLengthLimit) {
    std::vector<Item> items;
    const std::vector<uint32_t> f = fibonacci(21);
    for (size_t s = 0; s < f.size(); ++s)
        for (uint32_t k = 0; k < f[s]; ++k)
            items.push_back(Item::literal(uint8_t(s)));
    ASSERT_LE(items.size(), size_t(arjw::MAX_BLOCK_SYMBOLS));
    std::shuffle(items.begin(), items.end(), std::mt19937(6));
    // Matches at every offset class, with the same skew over the lengths.
    for (int j = 0; j <= 14; ++j)
        for (int k = 0; k < 1 << (14 - j); k += 64)
            items.push_back(Item::match(3 + j, j == 0 ? 0 : (1 << (j - 1)) + k % (1 << (j - 1))));
    std::vector<Item> head(20000, Item::literal('z'));
    head.insert(head.end(), items.begin(), items.end());
    head.resize(std::min(head.size(), size_t(arjw::MAX_BLOCK_SYMBOLS)));
    expectDecodes(head);
}

TEST_F(BlockRoundTrip, CodeLengthCodeWithZeroRunAfterItsThirdLength) {
    // Sixteen literals 0, 10, .., 150 equally often: main code lengths all 4 (code-length
    // symbol 6) with runs of 9 zeros (symbol 1) between them, so the code-length code has
    // lengths at positions 1 and 6 only and sends positions 3 to 5 as a zero run of 3.
    std::vector<Item> items;
    for (int k = 0; k < 8; ++k)
        for (int v = 0; v < 160; v += 10)
            items.push_back(Item::literal(uint8_t(v)));
    std::shuffle(items.begin(), items.end(), std::mt19937(7));
    expectDecodes(items);
}

} // namespace
} // namespace writertest
