// The conversions between the installer's code pages, UTF-8 and the characters the back ends
// show: well-formed UTF-8 only, host texts that keep every character, and cuts between
// characters.
#include "cpconv.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row for DecodeUtf8. wellFormed is the result expected of decodeUtf8 and also decides whether
// the decoded text is encoded again. name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct Utf8Case {
    const char *name;
    std::string bytes;
    bool wellFormed;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream &operator<<(std::ostream &out, const Utf8Case &c) {
    return out << c.name;
}

class DecodeUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8, TakesWellFormedTextOnly) {
    std::u32string text;
    EXPECT_EQ(cp::decodeUtf8(GetParam().bytes, text), GetParam().wellFormed);
    // A rejected input has no text worth encoding, so the round trip is checked for accepted input
    // alone.
    if (GetParam().wellFormed) {
        EXPECT_EQ(cp::encodeUtf8(text), GetParam().bytes);
    }
}

// The rejected rows each break one rule: C0 AF would spell "/" (0x2F) in two bytes, ED A0 80 would
// give U+D800, and F4 90 80 80 would give 0x110000, one above the last character. The literal
// "\x9A" "BER" is split because a hex escape would otherwise swallow B and E as digits.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeUtf8,
                         ::testing::Values(Utf8Case{"ascii", "C:\\ZEFRIN", true},
                                           Utf8Case{"twoBytes", "M\xC3\xBCll", true},
                                           Utf8Case{"threeBytes", "Zefrin\xE2\x82\xAC", true},
                                           Utf8Case{"fourBytes", "\xF0\x9F\x98\x80", true},
                                           Utf8Case{"codePage850",
                                                    "C:\\\x9A"
                                                    "BER",
                                                    false},
                                           Utf8Case{"overlongSlash", "\xC0\xAF", false},
                                           Utf8Case{"surrogate", "\xED\xA0\x80", false},
                                           Utf8Case{"aboveUnicode", "\xF4\x90\x80\x80", false},
                                           Utf8Case{"cutShort", "M\xC3", false},
                                           Utf8Case{"lonelyContinuation", "\x80", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The byte 9A cannot start a UTF-8 character, so that text is read as code page 850, where it is
// U+00DC.
TEST(HostText, UsesUtf8AndReadsOtherBytesAsCodePage850) {
    EXPECT_EQ(cp::fromHostText("C:\\Zefrin\xE2\x82\xAC"), U"C:\\Zefrin\u20AC");
    EXPECT_EQ(cp::fromHostText("C:\\\x9A"
                               "BER"),
              U"C:\\\u00DCBER");
    EXPECT_EQ(cp::fromHostText(nullptr), U"");
    EXPECT_EQ(cp::toHostText(U"/home/u/\u5B89\u88C5", 255), "/home/u/\xE5\xAE\x89\xE8\xA3\x85");
}

// The limit counts bytes: 3 for "C:\", 2 for U+00DC and 3 for U+20AC, 8 in all. Limits 4 and 7
// each fall one byte short of the next character, which is then left out whole.
TEST(HostText, IsCutBeforeACharacterThatDoesNotFit) {
    const std::u32string text = U"C:\\\u00DC\u20AC";
    EXPECT_EQ(cp::toHostText(text, 3), "C:\\");
    EXPECT_EQ(cp::toHostText(text, 4), "C:\\");
    EXPECT_EQ(cp::toHostText(text, 5), "C:\\\xC3\x9C");
    EXPECT_EQ(cp::toHostText(text, 7), "C:\\\xC3\x9C");
    EXPECT_EQ(cp::toHostText(text, 8), "C:\\\xC3\x9C\xE2\x82\xAC");
}

TEST(CodePage850, CharactersItLacksBecomeQuestionMarks) {
    // Only the program's own texts take this way; names the user types never do.
    EXPECT_EQ(cp::fromUnicode(cp::CodePage::cp850, U"\u00DC\u20AC"), "\x9A?");
}

} // namespace
