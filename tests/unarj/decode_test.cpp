// The decoders, against the format's byte examples and against a plain model of LZ77 output,
// with streams written here bit by bit: block heads with chosen codes, every distance class,
// window boundaries, and the corrupt inputs the decoders must contain.
#include "fixture.h"

#include <random>

namespace {

using namespace testarj;

constexpr unsigned W = 26624;

// One LZ77 item: a literal byte, or a match of `len` bytes from `offset` + 1 bytes back.
struct Item {
    bool literal;
    unsigned value; // the byte, or the match length
    unsigned offset = 0;
};
Item lit(uint8_t b) {
    return {true, b};
}
Item match(unsigned len, unsigned offset) {
    return {false, len, offset};
}

// The output the items mean: bytes before the first one read as zero, and a distance beyond the
// window reaches round a circular window of W bytes.
Bytes expand(const std::vector<Item> &items) {
    Bytes out;
    for (const Item &it : items) {
        if (it.literal) {
            out.push_back(uint8_t(it.value));
            continue;
        }
        const size_t dist = (size_t(it.offset) + 1 - 1) % W + 1;
        for (unsigned k = 0; k < it.value; ++k)
            out.push_back(out.size() >= dist ? out[out.size() - dist] : 0);
    }
    return out;
}

// Lengths of a complete code over `used` (at least two symbols): the shortest lengths in which
// they fit, some one bit shorter so the code is complete.
std::vector<uint8_t> flatLengths(unsigned symbols, const std::vector<unsigned> &used) {
    unsigned bits = 1;
    while ((1u << bits) < used.size())
        ++bits;
    const size_t shorter = (1u << bits) - used.size();
    std::vector<uint8_t> lengths(symbols, 0);
    for (size_t i = 0; i < used.size(); ++i)
        lengths[used[i]] = uint8_t(i < shorter ? bits - 1 : bits);
    return lengths;
}

std::vector<unsigned> range(unsigned from, unsigned to) {
    std::vector<unsigned> r;
    for (unsigned s = from; s < to; ++s)
        r.push_back(s);
    return r;
}

// Writes blocks of methods 1 to 3.
class BlockWriter {
  public:
    std::vector<uint8_t> length_code = flatLengths(19, range(0, 19));
    std::vector<uint8_t> main = flatLengths(510, range(0, 510));
    std::vector<uint8_t> offsets = flatLengths(17, range(0, 17));
    BitWriter w;

    // A length of the code-length and offset codes: 3 bits, 7 continued by one bits and a 0.
    void sideLength(unsigned len) {
        if (len < 7) {
            w.put(len, 3);
            return;
        }
        w.put(7, 3);
        for (unsigned k = 7; k < len; ++k)
            w.bit(1);
        if (len < 20) w.bit(0);
    }
    void sideCode(const std::vector<uint8_t> &lens, int special) {
        size_t k = lens.size();
        while (k > 0 && lens[k - 1] == 0)
            --k;
        if (special >= 0 && k < size_t(special)) k = size_t(special);
        if (k == 0) k = lens.size(); // all zero: sent in full (a count of 0 means a single symbol)
        w.put(unsigned(k), 5);
        for (size_t i = 0; i < k; ++i) {
            sideLength(lens[i]);
            if (int(i) + 1 == special) w.put(0, 2); // no run of zero lengths
        }
    }
    void lengthSymbol(unsigned s) {
        const std::vector<uint32_t> codes = canonicalCodes(length_code);
        w.put(codes[s], length_code[s]);
    }
    void mainCode() {
        size_t k = main.size();
        while (k > 0 && main[k - 1] == 0)
            --k;
        w.put(unsigned(k), 9);
        for (size_t i = 0; i < k;) {
            if (main[i] != 0) {
                lengthSymbol(main[i++] + 2u);
                continue;
            }
            size_t run = 0;
            while (i + run < k && main[i + run] == 0)
                ++run;
            if (run >= 20) {
                run = std::min<size_t>(run, 531);
                lengthSymbol(2);
                w.put(unsigned(run - 20), 9);
            } else if (run >= 3) {
                run = std::min<size_t>(run, 18);
                lengthSymbol(1);
                w.put(unsigned(run - 3), 4);
            } else {
                run = 1;
                lengthSymbol(0);
            }
            i += run;
        }
    }
    void head(unsigned symbols) {
        w.put(symbols, 16);
        sideCode(length_code, 3);
        mainCode();
        sideCode(offsets, -1);
    }
    void item(const Item &it) {
        const std::vector<uint32_t> mc = canonicalCodes(main);
        if (it.literal) {
            w.put(mc[it.value], main[it.value]);
            return;
        }
        const unsigned sym = it.value + 253;
        w.put(mc[sym], main[sym]);
        const std::vector<uint32_t> oc = canonicalCodes(offsets);
        const unsigned j = it.offset == 0 ? 0 : unsigned(std::bit_width(it.offset));
        w.put(oc[j], offsets[j]);
        if (j > 1) w.put(it.offset - (1u << (j - 1)), j - 1);
    }
    // Items in blocks of at most `per_block` symbols each.
    void items(const std::vector<Item> &all, size_t per_block) {
        for (size_t i = 0; i < all.size(); i += per_block) {
            const size_t n = std::min(per_block, all.size() - i);
            head(unsigned(n & 0xFFFF));
            for (size_t k = i; k < i + n; ++k)
                item(all[k]);
        }
    }
};

// Writes method 4 items.
Bytes method4(const std::vector<Item> &items) {
    BitWriter w;
    for (const Item &it : items) {
        if (it.literal) {
            w.bit(0).put(it.value, 8);
            continue;
        }
        const unsigned v = it.value - 2;
        const unsigned k = unsigned(std::bit_width(v + 1)) - 1; // 2^k - 1 <= v
        for (unsigned i = 0; i < k; ++i)
            w.bit(1);
        if (k < 7) w.bit(0);
        w.put(v - ((1u << k) - 1), k);
        unsigned m = 0;
        while (m < 4 && it.offset >= (1u << (10 + m)) - 512)
            ++m;
        for (unsigned i = 0; i < m; ++i)
            w.bit(1);
        if (m < 4) w.bit(0);
        w.put(it.offset - ((1u << (9 + m)) - 512), 9 + m);
    }
    return w.bytes();
}

class Decode : public ExtractorTest {
  protected:
    // Extracts one member and returns its bytes; the error message goes to `err`.
    Bytes decoded(uint8_t method, const Bytes &packed, const Bytes &expected,
                  std::string *err = nullptr) {
        const std::string e = extract(packedArchive(method, packed, expected));
        if (err)
            *err = e;
        else
            EXPECT_EQ(e, "");
        return exists("out") ? contents("out") : Bytes{};
    }
};

TEST_F(Decode, ByteExamples) {
    for (uint8_t method : {1, 2, 3}) {
        EXPECT_EQ(decoded(method, {0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00}, bytesOf("AAA")),
                  bytesOf("AAA"));
        EXPECT_EQ(decoded(method,
                          {0x00, 0x02, 0x20, 0x04, 0x30, 0x10, 0xB6, 0x55, 0x40, 0x04, 0x80},
                          bytesOf("AAAA")),
                  bytesOf("AAAA"));
    }
    EXPECT_EQ(decoded(4, {0x20, 0xC0, 0x00}, bytesOf("AAAA")), bytesOf("AAAA"));
}

// Random literals, then matches of every distance class and many lengths, crossing the window's
// end and the output chunks many times.
std::vector<Item> variedItems(unsigned max_offset, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Item> items;
    for (int i = 0; i < 3000; ++i)
        items.push_back(lit(uint8_t(rng())));
    std::vector<unsigned> offsets{0,   1,   2,   3,    6,    7,    8,    15,   16,   255,
                                  256, 511, 512, 1535, 1536, 3583, 3584, 7679, 7680, 15871};
    if (max_offset > 15871) offsets.insert(offsets.end(), {16383, 16384, 26622, 26623});
    for (int round = 0; round < 40; ++round)
        for (unsigned off : offsets) {
            const unsigned len = 3 + rng() % 254;
            items.push_back(match(rng() % 8 ? len : 256, off));
            items.push_back(lit(uint8_t(rng())));
        }
    return items;
}

TEST_F(Decode, Methods1To3AgainstTheModel) {
    const std::vector<Item> items = variedItems(26623, 1);
    const Bytes expected = expand(items);
    ASSERT_GT(expected.size(), 3 * W);
    for (size_t per_block : {size_t(1), size_t(777), items.size()}) {
        BlockWriter b;
        b.items(items, per_block);
        EXPECT_EQ(decoded(1, b.w.bytes(), expected), expected) << per_block;
    }
}

TEST_F(Decode, Method4AgainstTheModel) {
    const std::vector<Item> items = variedItems(15871, 2);
    const Bytes expected = expand(items);
    EXPECT_EQ(decoded(4, method4(items), expected), expected);
}

// The watcher's `read` over packed members, whose data the bit input reads ahead in blocks and
// steps back from at each member's end: the counts still rise in steps of at least 64 KiB and end
// at the archive's size.
TEST_F(Decode, ReadProgressOverPackedDataRisesToTheTotal) {
    sideBySide = false;
    std::mt19937 rng(3);
    std::vector<Item> items;
    for (int i = 0; i < 300000; ++i)
        items.push_back(lit(uint8_t(rng())));
    const Bytes expected = expand(items);
    BlockWriter blocks;
    blocks.items(items, 5000);
    for (const auto &[method, packed] :
         {std::pair{uint8_t(1), blocks.w.bytes()}, std::pair{uint8_t(4), method4(items)}}) {
        Member a{.name = "a", .data = expected, .packed = packed, .method = method};
        Member b = a;
        b.name = "b";
        const Bytes arc = archive({a, b});
        writeFile("p.arj", arc);
        std::vector<arj::ReadProgress> seen;
        arj::setWatcher({.context = &seen, .read = [](const arj::ReadProgress &p, void *s) {
                             static_cast<std::vector<arj::ReadProgress> *>(s)->push_back(p);
                         }});
        const std::string err = run("p.arj");
        arj::setWatcher({});
        EXPECT_EQ(err, "") << int(method);
        ASSERT_GE(seen.size(), 2 + arc.size() / (256 * 1024)) << int(method);
        EXPECT_EQ(seen.front().done, 0u);
        EXPECT_EQ(seen.back().done, arc.size());
        for (size_t i = 1; i + 1 < seen.size(); ++i) {
            EXPECT_GE(seen[i].done, seen[i - 1].done + 64 * 1024) << int(method) << " " << i;
            EXPECT_LT(seen[i].done, arc.size()) << int(method) << " " << i;
            EXPECT_EQ(seen[i].total, arc.size());
        }
    }
}

TEST_F(Decode, Method4LongestLengthsAndOffsets) {
    std::vector<Item> items;
    for (int i = 0; i < 16000; ++i)
        items.push_back(lit(uint8_t(i * 37 + i / 251)));
    items.push_back(match(129, 7680));  // length bits 1111111 0000000, offset 1111 + 13 zeros
    items.push_back(match(256, 15871)); // seven ones twice, offset 17 ones
    const Bytes expected = expand(items);
    EXPECT_EQ(decoded(4, method4(items), expected), expected);
}

TEST_F(Decode, OutputSizesAroundTheWindow) {
    for (size_t size :
         {size_t(0), size_t(1), size_t(W - 1), size_t(W), size_t(W + 1), size_t(2 * W)}) {
        std::vector<Item> items;
        for (size_t i = 0; i < size; ++i)
            items.push_back(lit(uint8_t(i % 251)));
        const Bytes expected = expand(items);
        BlockWriter b;
        b.items(items, 50000);
        if (size == 0) b.w.put(0, 8); // the bit input looks ahead; the member has a byte for it
        EXPECT_EQ(decoded(2, b.w.bytes(), expected), expected) << size;
        EXPECT_EQ(decoded(4, method4(items), expected), expected) << size;
    }
}

TEST_F(Decode, BlockSizeZeroMeans65536Symbols) {
    std::vector<Item> items;
    for (size_t i = 0; i < 65536 + 10; ++i)
        items.push_back(lit(uint8_t(i * 13)));
    BlockWriter b;
    b.items(items, 65536); // the first head says 0
    const Bytes expected = expand(items);
    EXPECT_EQ(decoded(3, b.w.bytes(), expected), expected);
}

// A block whose literals all have 8-bit codes and that has no matches holds its bytes as they
// are: they come back from whatever bit the block's data begin at, across the largest block
// and the window's edges, up to the announced size, and as far as the data reach.
TEST_F(Decode, RawBlocksAtEveryBitPosition) {
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<Item> bytes;
    for (uint8_t b : data)
        bytes.push_back(lit(b));
    for (unsigned lead = 0; lead < 8; ++lead) {
        BlockWriter b;
        // `lead` literals of one bit each before, so that the raw data begin at another bit.
        std::vector<Item> items;
        for (unsigned i = 0; i < lead; ++i)
            items.push_back(lit(i % 2 ? 'a' : 'b'));
        if (lead) {
            b.main = std::vector<uint8_t>(510, 0);
            b.main['a'] = b.main['b'] = 1;
            b.items(items, lead);
        }
        b.main = std::vector<uint8_t>(510, 0);
        std::fill(b.main.begin(), b.main.begin() + 256, 8);
        b.items(bytes, 65536);
        items.insert(items.end(), bytes.begin(), bytes.end());
        const Bytes expected = expand(items);
        EXPECT_EQ(decoded(1, b.w.bytes(), expected), expected) << lead;

        // (The data behind the announced size are then read as the next header.)
        std::string err;
        const Bytes announced(expected.begin(), expected.end() - 777);
        EXPECT_EQ(decoded(1, b.w.bytes(), announced, &err), announced) << lead;

        Bytes cut = b.w.bytes();
        cut.resize(cut.size() - 5000);
        const Bytes got = decoded(1, cut, expected, &err);
        EXPECT_EQ(err, "Found     1 error(s)!") << lead;
        const size_t whole = expected.size() - 5000 - 8;
        ASSERT_GE(got.size(), whole) << lead;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(whole), expected.begin()))
            << lead;
    }
}

TEST_F(Decode, TheLastMatchIsWrittenWhole) {
    std::vector<Item> items{lit('a'), lit('b'), match(200, 1)};
    const Bytes full = expand(items);
    Bytes announced(full.begin(), full.begin() + 10); // origsize 10, inside the match
    BlockWriter b;
    b.items(items, 100);
    std::string err;
    const Bytes got = decoded(1, b.w.bytes(), announced, &err);
    EXPECT_EQ(err, "Found     1 error(s)!") << "more bytes than announced fail the check";
    EXPECT_EQ(got, full);
}

// The archive stream stands where a byte-wise reader with 16 bits of look-ahead would: the
// 7-byte example uses 54 bits, so such a reader has fetched 9 bytes.
TEST_F(Decode, NextHeaderIsReadWhereTheBitInputStopped) {
    const Bytes example = {0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00};
    for (size_t slack : {0, 1, 2, 3}) {
        Bytes packed = example;
        packed.resize(example.size() + slack, 0);
        Member m{.name = "out", .data = bytesOf("AAA"), .packed = packed, .method = 1};
        Member next{.name = "next", .data = bytesOf("n")};
        const std::string err = extract(archive({m, next}));
        if (slack <= 2) {
            EXPECT_EQ(err, "") << slack;
            EXPECT_EQ(contents("next"), bytesOf("n"));
        } else {
            EXPECT_EQ(err, "Bad header") << "a byte-wise reader stops inside the member's data";
        }
    }
}

// Method 4's reader takes its bits through a 16-bit register of its own, and bits in that
// register count as read: the 3-byte example uses 22 bits and holds 7 more, so the byte-wise
// reader has fetched ceil((29 + 16) / 8) = 6 bytes.
TEST_F(Decode, Method4CountsTheBitsItsRegisterHolds) {
    for (size_t slack : {3, 4}) {
        Bytes packed = {0x20, 0xC0, 0x00};
        packed.resize(3 + slack, 0);
        Member m{.name = "out", .data = bytesOf("AAAA"), .packed = packed, .method = 4};
        Member next{.name = "next", .data = bytesOf("n")};
        const std::string err = extract(archive({m, next}));
        EXPECT_EQ(err, slack == 3 ? "" : "Bad header") << slack;
    }
}

// The missing bytes come in as 0xFF filler, whatever that decodes to; the run then ends where the
// next header should be, before the failed member is counted.
TEST_F(Decode, TruncatedDataEndsAtTheNextHeaderRead) {
    const std::vector<Item> items = variedItems(26623, 3);
    const Bytes expected = expand(items);
    BlockWriter b;
    b.items(items, 5000);
    Bytes packed = b.w.bytes();
    Member m{.name = "out", .data = expected, .packed = packed, .method = 1};
    Bytes arc = archive({m});
    arc.resize(arc.size() - 4 - packed.size() / 2); // cut inside the data
    const std::string err = extract(arc);
    EXPECT_EQ(err, "Can't read file or unexpected end of file");
}

// A member whose size claims more than its data can give: the decoder stops at the first bit
// beyond the data, the member fails its check like a member with a wrong CRC, the walk goes on
// with the next member, and the output is what the data decode to, not what the size claims.
struct Overclaim {
    const char *name;
    uint8_t method;
    Bytes packed;
    bool truncated;     // the archive file ends behind the data, which claim 2 GiB - 1 bytes
    size_t output_size; // what the data give before they run out
};

// The largest block that bits can buy: 65536 symbols of a single-symbol main code (the match of
// 256 bytes at offset 0), which take no bits each, after a head of 54 bits.
Bytes longestMatchesBlock() {
    BitWriter w;
    w.put(0, 16);            // 65536 symbols
    w.put(0, 5).put(0, 5);   // code-length code: the single symbol 0
    w.put(0, 9).put(509, 9); // main code: the single symbol 509, a match of 256 bytes
    w.put(0, 5).put(0, 5);   // offset code: the single symbol 0
    return w.bytes();
}

Bytes longestMatchesMethod4(size_t count) {
    std::vector<Item> items{lit('a')};
    for (size_t i = 0; i < count; ++i)
        items.push_back(match(256, 0));
    return method4(items);
}

const Overclaim overclaims[] = {
    {"NoData", 1, {}, false, 0},
    {"OneBlockOfBitlessMatches", 1, longestMatchesBlock(), false, 65536 * 256},
    {"TwoBlocksOfBitlessMatches", 1,
     [] {
         BitWriter w;
         for (int i = 0; i < 2; ++i)
             w.put(0, 16).put(0, 5).put(0, 5).put(0, 9).put(509, 9).put(0, 5).put(0, 5);
         return w.bytes();
     }(),
     false, 2 * 65536 * 256},
    // The item that runs past the data is the last: a literal from the padding and zero bits.
    {"Method4LongestMatches", 4, longestMatchesMethod4(10), false, 1 + 10 * 256 + 1},
    // The same from the padding and the first of the 0xFF filler.
    {"Method4CutShortByTheArchiveEnd", 4, longestMatchesMethod4(10), true, 1 + 10 * 256 + 1},
};

class OverclaimedSize : public ExtractorTest, public ::testing::WithParamInterface<Overclaim> {};

TEST_P(OverclaimedSize, EndsAtTheDataAsAFailedMember) {
    const Overclaim &c = GetParam();
    Member m{.name = "out", .data = bytesOf("x"), .packed = c.packed, .method = c.method};
    m.origsize = INT32_MAX;
    m.crc = 0;
    Member next = stored("next", "n");
    if (c.truncated) m.compsize = INT32_MAX;
    Bytes arc = archive(c.truncated ? std::vector<Member>{m} : std::vector<Member>{m, next});
    if (c.truncated) arc.resize(arc.size() - 4); // without the end of the archive
    const std::string err = extract(arc);
    if (c.truncated) {
        EXPECT_EQ(err, "Can't read file or unexpected end of file");
    } else {
        EXPECT_EQ(err, "Found     1 error(s)!");
        EXPECT_EQ(contents("next"), bytesOf("n"));
    }
    ASSERT_TRUE(exists("out"));
    EXPECT_EQ(std::filesystem::file_size(dir() / "out"), c.output_size);
}

INSTANTIATE_TEST_SUITE_P(Decode, OverclaimedSize, ::testing::ValuesIn(overclaims),
                         [](const auto &info) { return std::string(info.param.name); });

// Corrupt code descriptions.
TEST_F(Decode, CodeLengthsAboveSixteenAreRefused) {
    for (unsigned len : {17u, 20u}) {
        BlockWriter b;
        b.w.put(1, 16);
        b.w.put(4, 5); // four code-length code lengths: 1, len, 1, (zero run 0), 1
        b.sideLength(1);
        b.sideLength(len);
        b.sideLength(1);
        b.w.put(0, 2);
        b.sideLength(1);
        b.w.put(0, 16);
        std::string err;
        decoded(1, b.w.bytes(), bytesOf("x"), &err);
        EXPECT_EQ(err, "Bad Huffman code") << len;
    }
}

TEST_F(Decode, CountsBeyondTheSymbolsAreHarmlessWhenTheyHoldZeros) {
    BlockWriter b;
    b.w.put(2, 16);
    // Code-length code: 31 positions (19 symbols), all beyond the 19th zero.
    b.w.put(31, 5);
    for (unsigned i = 0; i < 31; ++i) {
        b.sideLength(i < 19 ? b.length_code[i] : 0);
        if (i == 2) b.w.put(0, 2);
    }
    // Main code: 511 positions, the last a zero run that carries far past 510.
    b.w.put(511, 9);
    const std::vector<uint32_t> lc = canonicalCodes(b.length_code);
    b.main.assign(510, 0);
    b.main['x'] = 1;
    b.main['y'] = 1;
    for (unsigned i = 0; i < 'x'; ++i)
        b.w.put(lc[0], b.length_code[0]);
    b.w.put(lc[3], b.length_code[3]);
    b.w.put(lc[3], b.length_code[3]);
    b.w.put(lc[2], b.length_code[2]).put(511, 9); // 531 zeros
    b.w.put(0, 5).put(0, 5);                      // offset code: the single symbol 0
    b.w.put(0, 1).put(1, 1);                      // 'x', 'y'
    EXPECT_EQ(decoded(1, b.w.bytes(), bytesOf("xy")), bytesOf("xy"));
}

TEST_F(Decode, NonZeroLengthsBeyondTheSymbolsAreRefused) {
    BlockWriter b;
    b.w.put(1, 16);
    b.w.put(20, 5); // offset-sized count against 19 symbols
    for (unsigned i = 0; i < 20; ++i) {
        b.sideLength(i < 19 ? b.length_code[i] : 3);
        if (i == 2) b.w.put(0, 2);
    }
    b.w.put(0, 32);
    std::string err;
    decoded(1, b.w.bytes(), bytesOf("x"), &err);
    EXPECT_EQ(err, "Bad Huffman code");
}

struct SingleSymbolCase {
    const char *name;
    unsigned main_symbol;   // 9 bits
    unsigned offset_symbol; // 5 bits
    bool refused;
};

class SingleSymbols : public Decode, public ::testing::WithParamInterface<SingleSymbolCase> {};

TEST_P(SingleSymbols, OutOfRangeSymbolsFailWhenUsed) {
    const SingleSymbolCase c = GetParam();
    BlockWriter b;
    b.w.put(3, 16).put(0, 5).put(0, 5);    // code-length code: single symbol 0
    b.w.put(0, 9).put(c.main_symbol, 9);   // main code: one symbol, no bits
    b.w.put(0, 5).put(c.offset_symbol, 5); // offset code: one symbol, no bits
    b.w.put(0, 8);
    const std::vector<Item> items =
        c.main_symbol < 256
            ? std::vector<Item>{lit(uint8_t(c.main_symbol)), lit(uint8_t(c.main_symbol)),
                                lit(uint8_t(c.main_symbol))}
            : std::vector<Item>{match(c.main_symbol - 253, 0)};
    const Bytes expected = expand(items);
    std::string err;
    const Bytes got = decoded(1, b.w.bytes(), expected, &err);
    if (c.refused) {
        EXPECT_EQ(err, "Bad Huffman code");
    } else {
        EXPECT_EQ(err, "");
        EXPECT_EQ(got, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, SingleSymbols,
                         ::testing::Values(SingleSymbolCase{"UnusedOffsetOutOfRange", 'q', 31,
                                                            false},
                                           SingleSymbolCase{"MatchWithOffsetZero", 256, 0, false},
                                           SingleSymbolCase{"MainSymbol510", 510, 0, true},
                                           SingleSymbolCase{"MainSymbol511", 511, 0, true},
                                           SingleSymbolCase{"UsedOffsetOutOfRange", 300, 17, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// An offset code of one symbol takes no bits for the symbol, only the offset's further bits; in a
// member long enough for the decoder's fast loop, whose offset entries take code and further bits
// in one step.
struct SingleOffsetCase {
    const char *name;
    unsigned symbol; // the offset code's only symbol
};

class SingleOffsetSymbol : public Decode, public ::testing::WithParamInterface<SingleOffsetCase> {};

TEST_P(SingleOffsetSymbol, TakesOnlyTheFurtherBits) {
    const unsigned j = GetParam().symbol;
    std::mt19937 rng(j + 7);
    std::vector<Item> items;
    for (int i = 0; i < 4000; ++i) {
        items.push_back(lit(uint8_t(rng())));
        const unsigned low = j == 0 ? 0 : 1u << (j - 1);
        const unsigned offset = j <= 1 ? low : low + unsigned(rng() % low);
        items.push_back(match(3 + rng() % 40, offset));
    }
    BlockWriter b;
    b.w.put(unsigned(items.size()), 16);
    b.sideCode(b.length_code, 3);
    b.mainCode();
    b.w.put(0, 5).put(j, 5);
    const std::vector<uint32_t> mc = canonicalCodes(b.main);
    for (const Item &it : items) {
        const unsigned sym = it.literal ? it.value : it.value + 253;
        b.w.put(mc[sym], b.main[sym]);
        if (!it.literal && j > 1) b.w.put(it.offset - (1u << (j - 1)), j - 1);
    }
    b.w.put(0, 16);
    const Bytes expected = expand(items);
    EXPECT_EQ(decoded(1, b.w.bytes(), expected), expected);
}

INSTANTIATE_TEST_SUITE_P(Symbols, SingleOffsetSymbol,
                         ::testing::Values(SingleOffsetCase{"OffsetZero", 0},
                                           SingleOffsetCase{"OffsetOne", 1},
                                           SingleOffsetCase{"OneFurtherBit", 2},
                                           SingleOffsetCase{"EightFurtherBits", 9},
                                           SingleOffsetCase{"FifteenFurtherBits", 16}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Decode, EmptyOffsetCodeFailsOnlyWhenAMatchNeedsIt) {
    for (bool with_match : {false, true}) {
        BlockWriter b;
        b.offsets.assign(17, 0);
        std::vector<Item> items{lit('a'), lit('b'), lit('c')};
        if (with_match) items.push_back(match(3, 0));
        b.head(unsigned(items.size()));
        for (const Item &it : items) {
            if (it.literal)
                b.item(it);
            else // main symbol only; the offset code has no symbols
                b.w.put(canonicalCodes(b.main)[256], b.main[256]);
        }
        b.w.put(0, 16);
        std::string err;
        const Bytes expected = expand(items);
        decoded(1, b.w.bytes(), expected, &err);
        EXPECT_EQ(err, with_match ? "Bad Huffman code" : "");
    }
}

TEST_F(Decode, OffsetsBeyondTheWindowStayInsideIt) {
    std::mt19937 rng(4);
    std::vector<Item> items;
    for (int i = 0; i < 30000; ++i)
        items.push_back(lit(uint8_t(rng())));
    for (unsigned off : {26624u, 26625u, 40000u, 53247u, 53248u, 65535u}) {
        items.push_back(match(100, off));
        items.push_back(lit('z'));
    }
    items.insert(items.begin(), match(50, 65535)); // before any output: reads zeros
    const Bytes expected = expand(items);
    BlockWriter b;
    b.items(items, 1000);
    EXPECT_EQ(decoded(1, b.w.bytes(), expected), expected);
}

} // namespace
