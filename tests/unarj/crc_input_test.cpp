// The CRC register and table, and strict byte input from a stream.
#include "crc.h"
#include "extract.h"
#include "fixture.h"

namespace {

using namespace testarj;

TEST(Crc, TableEntries) {
    arj::build_crc_table();
    EXPECT_EQ(arj::crc_table_entry(0), 0x00000000u);
    EXPECT_EQ(arj::crc_table_entry(1), 0x77073096u);
    EXPECT_EQ(arj::crc_table_entry(128), 0xEDB88320u);
    EXPECT_EQ(arj::crc_table_entry(255), 0x2D02EF8Du);
}

TEST(Crc, CheckValues) {
    arj::build_crc_table();
    arj::crc = 0xFFFFFFFFu;
    arj::crc_add_bytes(nullptr, 0);
    EXPECT_EQ(~arj::crc, 0u) << "an empty block checks as 0";

    const std::string digits = "123456789";
    arj::crc = 0xFFFFFFFFu;
    arj::crc_add_bytes(reinterpret_cast<const uint8_t *>(digits.data()), digits.size());
    EXPECT_EQ(~arj::crc, 0xCBF43926u);
}

TEST(Crc, AgreesWithBitwiseCrcAtEveryLengthAndAlignment) {
    arj::build_crc_table();
    Bytes data(1100); // several rounds of the widest folding loop, and every kind of tail
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7);
    for (size_t start = 0; start < 9; ++start)
        for (size_t len = 0; start + len <= data.size(); len += 13) {
            arj::crc = 0xFFFFFFFFu;
            arj::crc_add_bytes(data.data() + start, len);
            ASSERT_EQ(~arj::crc, crc32(data.data() + start, len)) << start << "+" << len;
        }
}

TEST(Crc, PiecesGiveTheSameCheckAsTheWhole) {
    arj::build_crc_table();
    Bytes data(70000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 2654435761u) >> 13);
    const uint32_t whole = crc32(data);
    for (size_t piece : {1, 15, 16, 63, 64, 65, 127, 1000, 4096, 26624}) {
        arj::crc = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += piece)
            arj::crc_add_bytes(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(~arj::crc, whole) << piece;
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
    } catch (const arj::ExtractError &e) {
        EXPECT_STREQ(e.what(), "Can't read file or unexpected end of file");
    }
    std::fclose(f);
}

TEST_F(StrictInput, BlockReadFoldsOnlyWhatWasRead) {
    Bytes bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    FILE *f = open(bytes);
    arj::build_crc_table();
    arj::crc = 0xFFFFFFFFu;
    uint8_t buffer[43];
    arj::fetch_block_crc(buffer, sizeof buffer, f);
    EXPECT_EQ(~arj::crc, crc32(bytes));
    std::fclose(f);
}

} // namespace
