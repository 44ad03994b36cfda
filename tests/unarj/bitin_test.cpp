// Bit input: bit order, the bound of the compressed size, truncated archives, and where the
// archive stream stands after a member.
#include "bitin.h"
#include "extract.h"
#include "fixture.h"
#include "header.h"

namespace {

using namespace testarj;

class BitInput : public ExtractorTest {
  protected:
    // Opens a file of `bytes` as the archive and starts a member of `size` bytes at offset 0.
    void start(const Bytes &bytes, int32_t size) {
        writeFile("in", bytes);
        arj::arcfile = std::fopen("in", "rb");
        arj::compsize = size;
        arj::init_getbits();
    }
    void TearDown() override {
        std::fclose(arj::arcfile);
        arj::arcfile = nullptr;
        ExtractorTest::TearDown();
    }
};

TEST_F(BitInput, MostSignificantBitFirst) {
    start({0xA5, 0x0F}, 2);
    EXPECT_EQ(arj::getbits(3), 5);
    EXPECT_EQ(arj::getbits(7), 20);
    EXPECT_EQ(arj::getbits(6), 15);
}

TEST_F(BitInput, NothingIsReadBeyondTheCompressedSize) {
    start({0xC3, 0x77, 0x88}, 1);
    EXPECT_EQ(arj::bitbuf(), 0xC300) << "the byte after the member is not a member bit";
    EXPECT_EQ(arj::getbits(16), 0xC300);
    EXPECT_EQ(arj::getbits(16), 0) << "past the member the stream is zero bits";
    arj::finish_getbits();
    EXPECT_EQ(arj::compsize, 0);
    EXPECT_EQ(std::fgetc(arj::arcfile), 0x77);
}

TEST_F(BitInput, EmptyMemberReadsZeros) {
    start({0x12, 0x34}, 0);
    EXPECT_EQ(arj::bitbuf(), 0);
    EXPECT_EQ(arj::getbits(9), 0);
    arj::finish_getbits();
    EXPECT_EQ(std::fgetc(arj::arcfile), 0x12);
}

TEST_F(BitInput, GetbitsZeroTakesNothing) {
    start({0x81, 0x42, 0x24}, 3);
    const uint16_t before = arj::bitbuf();
    EXPECT_EQ(arj::getbits(0), 0);
    EXPECT_EQ(arj::bitbuf(), before);
    EXPECT_EQ(arj::getbits(16), 0x8142);
}

TEST_F(BitInput, TruncatedArchiveReadsOneBits) {
    start({0x00}, 4); // four bytes announced, one present
    EXPECT_EQ(arj::getbits(8), 0x00);
    EXPECT_EQ(arj::getbits(16), 0xFFFF);
    EXPECT_EQ(arj::getbits(8), 0xFF);
    EXPECT_EQ(arj::getbits(8), 0x00) << "after the announced size the stream is zero bits";
}

// After a member the stream stands where a reader that fetches a byte only when its 16-bit
// look-ahead needs it would stand: ceil((bits used + 16) / 8), at most the member's size.
struct PositionCase {
    int32_t size;
    unsigned used;
    long expected;
};

class StreamPosition : public BitInput, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(StreamPosition, AfterMember) {
    const PositionCase c = GetParam();
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    start(bytes, c.size);
    for (unsigned left = c.used; left > 0;) {
        const unsigned n = left < 13 ? left : 13;
        arj::getbits(int(n));
        left -= n;
    }
    arj::finish_getbits();
    EXPECT_EQ(std::ftell(arj::arcfile), c.expected);
    EXPECT_EQ(arj::compsize, c.size - c.expected);
    EXPECT_EQ(std::fgetc(arj::arcfile), int(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamPosition,
                         ::testing::Values(PositionCase{10, 0, 2}, PositionCase{10, 1, 3},
                                           PositionCase{10, 8, 3}, PositionCase{10, 9, 4},
                                           PositionCase{10, 63, 10}, PositionCase{10, 64, 10},
                                           PositionCase{10, 200, 10}, PositionCase{90, 500, 65},
                                           PositionCase{1, 0, 1}));

} // namespace
