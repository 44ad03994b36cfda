// The clean-up list as the installer reads it and zefpack checks it: lines, entry codes, names,
// line ends, the longest line, and which codes delete in which language.
#include "cleanuplist.h"
#include "pkglayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One expected entry of a parsed list. It owns its name, and the defaulted comparison lets a whole
// vector of entries be checked in one expectation, order and count included.
struct Entry {
    char code;
    std::string name;
    bool overlong;
    bool operator==(const Entry &) const = default;
};

struct ListCase {
    const char *name;
    std::string list;
    std::vector<Entry> entries;
};

// Runs the parser over the list's bytes and copies each entry out. The line numbers are checked
// here, counting from 1 without a gap, so the cases need not state them.
std::vector<Entry> parsed(const std::string &list) {
    std::vector<Entry> out;
    size_t line = 0;
    for (const CleanupEntry &e :
         parseCleanupList({reinterpret_cast<const uint8_t *>(list.data()), list.size()})) {
        EXPECT_EQ(e.line, ++line);
        out.push_back({e.code, std::string(e.name), e.overlong});
    }
    return out;
}

class CleanupList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CleanupList, GivesTheEntriesInOrder) {
    EXPECT_EQ(parsed(GetParam().list), GetParam().entries);
}

const std::string longest(size_t(cleanupLineMax) - 1, 'n'); // with its code, the longest line

// An empty line still yields an entry, with code 0, which keeps the line numbers in step. The list
// with a zero byte is built with its length, 6, as a plain literal would end at "Dab". The longest
// line is accepted with "\r\n" behind it, so line ends do not count towards cleanupLineMax. One
// more 'n' makes the entry overlong: its code stays but its name is empty, and the next line is
// read as usual.
INSTANTIATE_TEST_SUITE_P(
    Lists, CleanupList,
    ::testing::Values(
        ListCase{"Empty", "", {}},
        ListCase{"CodesAndNames",
                 "Ereadme.en\nGreadme.de\nDold\nKkeep\n",
                 {{'E', "readme.en", false},
                  {'G', "readme.de", false},
                  {'D', "old", false},
                  {'K', "keep", false}}},
        ListCase{"LastLineWithoutLineEnd", "Da\nDb", {{'D', "a", false}, {'D', "b", false}}},
        ListCase{
            "CarriageReturnsBeforeLineEnds", "Da\r\nDb\r", {{'D', "a", false}, {'D', "b", false}}},
        ListCase{"BlanksAreKept", "D name \nD", {{'D', " name ", false}, {'D', "", false}}},
        ListCase{"EmptyLine", "\nDa\n", {{'\0', "", false}, {'D', "a", false}}},
        ListCase{"ZeroByteEndsTheName", std::string("Dab\0c\n", 6), {{'D', "ab", false}}},
        ListCase{
            "LongestLine", "D" + longest + "\r\nDx", {{'D', longest, false}, {'D', "x", false}}},
        ListCase{"LongerLineDeletesNothing",
                 "D" + longest + "n\nDx",
                 {{'D', "", true}, {'D', "x", false}}}),
    [](const auto &info) { return std::string(info.param.name); });

// 'G' spares its file under language 0 and 'E' under language 1; language 7 stands for the rest,
// where both delete. Codes are case-sensitive: 'd' deletes nothing, nor does the 0 of an empty
// line.
TEST(CleanupCodes, DeleteByLanguage) {
    struct Case {
        char code;
        bool german, english, other; // deletes with language 0, 1 and 7
    };
    for (const Case &c : {Case{'G', false, true, true}, Case{'E', true, false, true},
                          Case{'D', true, true, true}, Case{'K', false, false, false},
                          Case{'d', false, false, false}, Case{'\0', false, false, false}}) {
        EXPECT_EQ(cleanupDeletes(c.code, 0), c.german) << c.code;
        EXPECT_EQ(cleanupDeletes(c.code, 1), c.english) << c.code;
        EXPECT_EQ(cleanupDeletes(c.code, 7), c.other) << c.code;
    }
}

} // namespace
