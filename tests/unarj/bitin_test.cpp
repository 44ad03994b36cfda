// Bit input: bit order, the bound of the compressed size, truncated archives, and where the
// archive stream stands after a member, from each kind of source.
#include "bitin.h"
#include "decode.h"
#include "fixture.h"

#include <memory>

namespace {

using namespace testarj;

// Where the member's bytes come from: the run's stream, a file read with pread, memory.
enum class Source { Stream, File, Memory };

class BitInput : public ExtractorTest {
  protected:
    // Opens a file of `bytes` as the archive and starts a member of `size` bytes at offset 0.
    void start(const Bytes &bytes, int32_t size, Source source = Source::Stream) {
        writeFile("in", bytes);
        bytes_ = bytes;
        file_ = std::fopen("in", "rb");
        arj::MemberData data;
        if (source == Source::File) data.fd = ::fileno(file_);
        if (source == Source::Memory) {
            data.bytes = bytes_.data();
            data.available = bytes_.size();
        }
        d_->compsize = size;
        d_->in.start(data, file_, uint32_t(size));
        arj::init_getbits(*d_);
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
        ExtractorTest::TearDown();
    }
    uint16_t getbits(int n) { return arj::getbits(*d_, n); }
    uint16_t bitbuf() { return arj::bitbuf16(*d_); }
    uint32_t finish() { return arj::finish_getbits(*d_); }

    std::unique_ptr<arj::Decoder> d_ = std::make_unique<arj::Decoder>();
    FILE *file_ = nullptr;
    Bytes bytes_;
};

TEST_F(BitInput, MostSignificantBitFirst) {
    start({0xA5, 0x0F}, 2);
    EXPECT_EQ(getbits(3), 5);
    EXPECT_EQ(getbits(7), 20);
    EXPECT_EQ(getbits(6), 15);
}

TEST_F(BitInput, NothingIsReadBeyondTheCompressedSize) {
    start({0xC3, 0x77, 0x88}, 1);
    EXPECT_EQ(bitbuf(), 0xC300) << "the byte after the member is not a member bit";
    EXPECT_EQ(getbits(16), 0xC300);
    EXPECT_EQ(getbits(16), 0) << "past the member the stream is zero bits";
    EXPECT_EQ(finish(), 1u);
    EXPECT_EQ(d_->compsize, 0);
    EXPECT_EQ(std::fgetc(file_), 0x77);
}

TEST_F(BitInput, EmptyMemberReadsZeros) {
    start({0x12, 0x34}, 0);
    EXPECT_EQ(bitbuf(), 0);
    EXPECT_EQ(getbits(9), 0);
    EXPECT_EQ(finish(), 0u);
    EXPECT_EQ(std::fgetc(file_), 0x12);
}

TEST_F(BitInput, GetbitsZeroTakesNothing) {
    start({0x81, 0x42, 0x24}, 3);
    const uint16_t before = bitbuf();
    EXPECT_EQ(getbits(0), 0);
    EXPECT_EQ(bitbuf(), before);
    EXPECT_EQ(getbits(16), 0x8142);
}

TEST_F(BitInput, TruncatedArchiveReadsOneBits) {
    for (Source source : {Source::Stream, Source::File, Source::Memory}) {
        start({0x00}, 4, source); // four bytes announced, one present
        EXPECT_EQ(getbits(8), 0x00);
        EXPECT_EQ(getbits(16), 0xFFFF);
        EXPECT_EQ(getbits(8), 0xFF);
        EXPECT_EQ(getbits(8), 0x00) << "after the announced size the stream is zero bits";
        std::fclose(std::exchange(file_, nullptr));
    }
}

// After a member the stream stands where a reader that fetches a byte only when its 16-bit
// look-ahead needs it would stand: ceil((bits used + 16) / 8), at most the member's size.
// Every source gives the same count; the run's own stream is left standing there.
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
    for (Source source : {Source::Stream, Source::File, Source::Memory}) {
        start(bytes, c.size, source);
        for (unsigned left = c.used; left > 0;) {
            const unsigned n = left < 13 ? left : 13;
            getbits(int(n));
            left -= n;
        }
        EXPECT_EQ(long(finish()), c.expected) << int(source);
        EXPECT_EQ(d_->compsize, c.size - c.expected);
        if (source == Source::Stream) {
            EXPECT_EQ(std::ftell(file_), c.expected);
            EXPECT_EQ(std::fgetc(file_), int(c.expected));
        }
        std::fclose(std::exchange(file_, nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamPosition,
                         ::testing::Values(PositionCase{10, 0, 2}, PositionCase{10, 1, 3},
                                           PositionCase{10, 8, 3}, PositionCase{10, 9, 4},
                                           PositionCase{10, 63, 10}, PositionCase{10, 64, 10},
                                           PositionCase{10, 200, 10}, PositionCase{90, 500, 65},
                                           PositionCase{1, 0, 1}));

} // namespace
