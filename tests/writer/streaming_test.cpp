// Members read in pieces and larger than the parsers' input window: the window slides under the
// match finders, the stream does not depend on how the source hands out its bytes, members that
// do not compress are stored over what was written of them, and a source that ends early is
// refused.
#include "writer_fixture.h"

#include "input_window.h"

#include <algorithm>
#include <cstring>

namespace writertest {
namespace {

// Hands out a member in pieces of at most `piece` bytes; may end `missing` bytes early.
class PieceSource : public arjw::MemberSource {
  public:
    PieceSource(const Bytes &data, size_t piece, size_t missing = 0)
        : data_(data), piece_(piece), missing_(missing) {}
    uint64_t size() const override { return data_.size(); }
    size_t read(uint8_t *buffer, size_t capacity) override {
        const size_t n = std::min({capacity, piece_, data_.size() - missing_ - done_});
        std::memcpy(buffer, data_.data() + done_, n);
        done_ += n;
        return n;
    }
    void rewind() override { done_ = 0; }

  private:
    const Bytes &data_;
    size_t piece_;
    size_t missing_;
    size_t done_ = 0;
};

// An archive in memory, rewritable like a file.
class MemoryOutput : public arjw::ArchiveOutput {
  public:
    void write(const uint8_t *data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
    }
    uint64_t position() const override { return bytes.size(); }
    void rewrite(uint64_t offset, const uint8_t *data, size_t size) override {
        ASSERT_LE(offset + size, bytes.size());
        std::memcpy(bytes.data() + offset, data, size);
    }
    void truncate(uint64_t offset) override {
        ASSERT_LE(offset, bytes.size());
        bytes.resize(size_t(offset));
    }
    Bytes bytes;
};

Bytes compressed(arjw::MemberSource &source, int method) {
    Bytes out;
    EXPECT_TRUE(arjw::compressTo(source, method, UINT64_MAX, [&](const uint8_t *d, size_t n) {
        out.insert(out.end(), d, d + n);
    }));
    return out;
}

// Three times the input window: text, then random bytes repeated at the greatest distance the
// methods 1 to 3 reach, then text again, so that matches reach back across every slide.
const Bytes &largeMember() {
    static const Bytes data = [] {
        const size_t third = size_t(arjw::InputWindow::CAPACITY);
        return concat(
            {textBytes(third, 41), periodic(third, arjw::WINDOW_SIZE, 42), textBytes(third, 43)});
    }();
    return data;
}

class Streaming : public ExtractorRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(Streaming, LargeMemberComesBackWhateverThePieces) {
    const int method = GetParam();
    const Bytes &data = largeMember();
    PieceSource whole(data, SIZE_MAX), small(data, 4099);
    const Bytes packed = compressed(whole, method);
    EXPECT_EQ(compressed(small, method), packed) << "the stream depends on the pieces";

    MemoryOutput out;
    arjw::ArchiveWriter w(out, "TEST.ARJ", 0x275E9425);
    PieceSource source(data, 777);
    const arjw::MemberResult r = w.add({.name = "large.bin", .method = method}, source);
    w.finish();
    EXPECT_EQ(r.method, method);
    EXPECT_EQ(r.compsize, packed.size());
    EXPECT_EQ(r.crc, testarj::crc32(data));
    const Extracted x = run(out.bytes, arj::CMD_EXTRACT);
    ASSERT_EQ(x.error, "");
    ASSERT_EQ(x.outcomes, std::vector<arj::MemberOutcome>{arj::MEMBER_OK});
    EXPECT_TRUE(testarj::readFile("large.bin") == data);
}

// Random bytes repeated a whole window back: after every slide the match finders must still see
// the repeats. Lost history would cost a period of literals per slide, so the large member must
// cost no more per period than a member the window holds at once.
class StreamingRepeats : public ::testing::TestWithParam<int> {};

TEST_P(StreamingRepeats, RepeatsAcrossSlidesAreFound) {
    const int method = GetParam();
    const size_t period = arjw::WINDOW_SIZE, capacity = size_t(arjw::InputWindow::CAPACITY);
    auto cost = [&](size_t n) {
        const Bytes data = periodic(n, period, 44);
        PieceSource source(data, 65536);
        return compressed(source, method).size();
    };
    const size_t held = cost(capacity / 2), large = cost(3 * capacity);
    const double per_period = double(held - period) / double(capacity / 2 - period) * period;
    const double expected = double(period) + (3.0 * capacity / period - 1) * per_period;
    EXPECT_LT(double(large), expected + period / 2.0) << "repeats missed after a slide";
}

INSTANTIATE_TEST_SUITE_P(Methods, Streaming, ::testing::Values(1, 2, 3, 4),
                         [](const auto &info) { return "m" + std::to_string(info.param); });
// Method 4 does not reach a window back.
INSTANTIATE_TEST_SUITE_P(Methods, StreamingRepeats, ::testing::Values(1, 2, 3),
                         [](const auto &info) { return "m" + std::to_string(info.param); });

TEST_F(ExtractorRunTest, MemberThatDoesNotPayIsStoredOverItsCompressedStart) {
    const Bytes noise = randomBytes(size_t(arjw::InputWindow::CAPACITY) + 5000, 45);
    const Bytes text = textBytes(50000, 46);
    MemoryOutput out;
    arjw::ArchiveWriter w(out, "TEST.ARJ", 0x275E9425);
    PieceSource noise_source(noise, 1000), text_source(text, 1000);
    const arjw::MemberResult stored = w.add({.name = "noise.bin", .method = 1}, noise_source);
    const arjw::MemberResult packed = w.add({.name = "text.txt", .method = 1}, text_source);
    w.finish();
    EXPECT_EQ(stored.method, 0);
    EXPECT_EQ(stored.compsize, noise.size());
    EXPECT_EQ(packed.method, 1);

    // The same through a plain sink, which sees every member complete: the same bytes.
    EXPECT_EQ(writeArchive({{.name = "noise.bin", .data = noise, .method = 1},
                            {.name = "text.txt", .data = text, .method = 1}}),
              out.bytes);

    const Extracted x = run(out.bytes, arj::CMD_EXTRACT);
    ASSERT_EQ(x.error, "");
    EXPECT_EQ(x.outcomes, (std::vector<arj::MemberOutcome>{arj::MEMBER_OK, arj::MEMBER_OK}));
    EXPECT_EQ(testarj::readFile("noise.bin"), noise);
    EXPECT_EQ(testarj::readFile("text.txt"), text);
}

TEST(StreamingErrors, SourceThatEndsBeforeItsSizeIsRefused) {
    const Bytes data = textBytes(30000, 47);
    for (int method : {0, 1, 3}) {
        MemoryOutput out;
        arjw::ArchiveWriter w(out, "TEST.ARJ", 0);
        PieceSource source(data, 4096, 100);
        EXPECT_THROW(w.add({.name = "short.txt", .method = method}, source), arjw::WriteError)
            << "method " << method;
    }
}

} // namespace
} // namespace writertest
