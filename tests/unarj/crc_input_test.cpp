// The CRC register and table, and strict byte input from a stream.
#include "crc.h"
#include "extract.h"
#include "fixture.h"

namespace {

using namespace testarj;

TEST(Crc, TableEntries) {
    EXPECT_EQ(arj::crc_table_entry(0), 0x00000000u);
    EXPECT_EQ(arj::crc_table_entry(1), 0x77073096u);
    EXPECT_EQ(arj::crc_table_entry(128), 0xEDB88320u);
    EXPECT_EQ(arj::crc_table_entry(255), 0x2D02EF8Du);
}

TEST(Crc, CheckValues) {
    EXPECT_EQ(~arj::crc32_update(0xFFFFFFFFu, nullptr, 0), 0u) << "an empty block checks as 0";

    const std::string digits = "123456789";
    EXPECT_EQ(~arj::crc32_update(0xFFFFFFFFu, reinterpret_cast<const uint8_t *>(digits.data()),
                                 digits.size()),
              0xCBF43926u);
}

TEST(Crc, AgreesWithBitwiseCrcAtEveryLengthAndAlignment) {
    Bytes data(1100); // several rounds of the widest folding loop, and every kind of tail
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7);
    for (size_t start = 0; start < 9; ++start)
        for (size_t len = 0; start + len <= data.size(); len += 13) {
            ASSERT_EQ(~arj::crc32_update(0xFFFFFFFFu, data.data() + start, len),
                      crc32(data.data() + start, len))
                << start << "+" << len;
        }
}

TEST(Crc, PiecesGiveTheSameCheckAsTheWhole) {
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 2654435761u) >> 13);
    const uint32_t whole = crc32(data);
    for (size_t piece : {1, 15, 16, 63, 64, 65, 127, 1000, 4096, 26624}) {
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += piece)
            reg = arj::crc32_update(reg, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(~reg, whole) << piece;
    }
}

class StrictInput : public ExtractorTest {
  protected:
    FILE *open(const Bytes &bytes) {
        writeFile("in", bytes);
        return std::fopen("in", "rb");
    }
};

TEST_F(StrictInput, LittleEndianWords) {
    FILE *f = open({0x60, 0xEA, 0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(arj::fetch_word_le(f), 0xEA60u);
    EXPECT_EQ(arj::fetch_dword_le(f), 0x04030201u);
    std::fclose(f);
}

TEST_F(StrictInput, EndOfFileIsFatal) {
    FILE *f = open({1, 2, 3});
    try {
        arj::fetch_dword_le(f);
        FAIL() << "three bytes made a double word";
    } catch (const arj::Fatal &e) {
        EXPECT_STREQ(e.format, "Can't read file or unexpected end of file");
    }
    std::fclose(f);
}

TEST_F(StrictInput, BlockReadFoldsOnlyWhatWasRead) {
    Bytes bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    FILE *f = open(bytes);
    uint32_t reg = 0xFFFFFFFFu;
    uint8_t buffer[43];
    arj::fetch_block_crc(reg, buffer, sizeof buffer, f);
    EXPECT_EQ(~reg, crc32(bytes));
    std::fclose(f);
}

} // namespace
