// The package trailer: its bytes for a given archive offset, and which trailers read back.
#include "pkglayout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using Bytes = std::array<uint8_t, trailerSize>;

struct TrailerCase {
    std::string name;
    Bytes bytes;
    bool valid;
    uint32_t offset; // when valid
};

class TrailerTest : public testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerTest, ReadsTheFieldsAndWritesTheSameBytes) {
    const TrailerCase &c = GetParam();
    uint32_t offset = 0xDEADBEEF;
    EXPECT_EQ(readTrailer(c.bytes.data(), &offset), c.valid);
    if (!c.valid) {
        EXPECT_EQ(offset, 0xDEADBEEFu) << "a rejected trailer stores nothing";
        return;
    }
    EXPECT_EQ(offset, c.offset);
    Bytes written{};
    writeTrailer(written.data(), c.offset);
    EXPECT_EQ(written, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, TrailerTest,
    testing::Values(
        TrailerCase{"OffsetZero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
        TrailerCase{"LittleEndian",
                    {0x78, 0x56, 0x34, 0x12, 0x88, 0xA9, 0xCB, 0xED, 0, 0, 0, 0},
                    true,
                    0x12345678},
        TrailerCase{
            "NegationWraps", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0}, true, 0xFFFFFFFF},
        TrailerCase{
            "NegationWrong", {0x78, 0x56, 0x34, 0x12, 0x87, 0xA9, 0xCB, 0xED, 0, 0, 0, 0}, false},
        TrailerCase{"NegationMissing", {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        TrailerCase{
            "ThirdFieldNotZero", {0x10, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80}, false}),
    [](const testing::TestParamInfo<TrailerCase> &info) { return info.param.name; });

TEST(FixedNames, AreTheInstallationsFileNames) {
    EXPECT_STREQ(tempArchiveName, "_os2zef.arj");
    EXPECT_STREQ(productProgramName, "zefrin2.exe");
    EXPECT_STREQ(cleanupListName, "files.lst");
}

} // namespace
