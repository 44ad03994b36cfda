// The package trailer: its bytes for a given archive offset, and which trailers read back.
#include "pkglayout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using Bytes = std::array<uint8_t, trailerSize>;

// One trailer as raw bytes. Rejected cases leave the offset out, and the test does not look at it
// for them.
struct TrailerCase {
    std::string name;
    Bytes bytes;
    bool valid;
    uint32_t offset; // when valid
};

class TrailerTest : public testing::TestWithParam<TrailerCase> {};

// Checks both directions with the same bytes: an accepted trailer must give its offset, and
// writing that offset must reproduce the trailer byte for byte.
TEST_P(TrailerTest, ReadsTheFieldsAndWritesTheSameBytes) {
    const TrailerCase &c = GetParam();
    // A marker value that no case uses as its offset, so a store by a rejected read would show.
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

// The bytes form three little-endian 32-bit fields: the offset, its negation modulo 2^32, and
// zero. For 0x12345678 the negation is 0xEDCBA988, stored as 88 A9 CB ED; for 0xFFFFFFFF it wraps
// to 1. The wrong negation ends in 87, which is the bitwise complement, one too small. The last
// case has a correct negation (0x10 and 0xFFFFFFF0) and fails by a single bit in its final byte.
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

// The names are spelled out here as literals, so changing a constant fails the test until the new
// name is entered on purpose.
TEST(FixedNames, AreTheInstallationsFileNames) {
    EXPECT_STREQ(tempArchiveName, "_os2zef.arj");
    EXPECT_STREQ(productProgramName, "zefrin2.exe");
    EXPECT_STREQ(cleanupListName, "files.lst");
}

// The installer marker: the text, a version of digits and dots, a zero byte. The text alone (as
// zefpack holds it to look for it) names no version.
struct MarkerCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    std::string name;
    std::string bytes;
    std::string version; // "" when there is no marker
};

class InstallerMarker : public testing::TestWithParam<MarkerCase> {};

// The size is passed along with the bytes because the cases contain zero bytes, at which a plain C
// string would end.
TEST_P(InstallerMarker, NamesTheVersion) {
    const std::string &b = GetParam().bytes;
    EXPECT_EQ(installerVersionIn(reinterpret_cast<const uint8_t *>(b.data()), b.size()),
              GetParam().version);
}

using namespace std::string_literals;
// The s suffix keeps the zero bytes inside the literals. "\x7f" stands apart from "ELF" because
// the E would otherwise be read as another hex digit. A version needs its zero byte within the
// given size, and may have 16 characters but not 17. A text without a version does not end the
// search: the later marker with 3.0.1 is still found.
INSTANTIATE_TEST_SUITE_P(
    Markers, InstallerMarker,
    testing::Values(MarkerCase{"InTheMiddle",
                               "\x7f"
                               "ELF...@(#)instzef installer 2.1\0..."s,
                               "2.1"},
                    MarkerCase{"TextAlone", "@(#)instzef installer \0"s, ""},
                    MarkerCase{"VersionWithoutEnd", "@(#)instzef installer 2.1"s, ""},
                    MarkerCase{"NotAVersion", "@(#)instzef installer 2.1b\0"s, ""},
                    MarkerCase{"VersionTooLong", "@(#)instzef installer 12345678901234567\0"s, ""},
                    MarkerCase{"LongestVersion", "@(#)instzef installer 1234567890123456\0"s,
                               "1234567890123456"},
                    MarkerCase{"SecondOneCounts",
                               "@(#)instzef installer \0@(#)instzef installer 3.0.1\0"s, "3.0.1"},
                    MarkerCase{"None", "MZ just a program"s, ""}),
    [](const testing::TestParamInfo<MarkerCase> &info) { return info.param.name; });

} // namespace
