// The clean-up after unpacking: the temporary archive goes, then every entry of the clean-up list
// by its code and the chosen language, then the list itself.
#include "fixture.h"
#include "instfile.h"

#include <sys/stat.h>

namespace enginetest {
namespace {

// The destination (C:'s root) holds the temporary archive and four files g.txt, e.txt, d.txt and
// k.txt besides what a case adds.
class Cleanup : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        for (const char *f : {"g.txt", "e.txt", "d.txt", "k.txt"})
            write(c() / f, f);
        write(c() / tempArchiveName, "arj");
        installStatus = untouched;
    }
    // Runs the clean-up and checks what every run must leave: result 0, no archive, no list,
    // installStatus untouched. Returns the names left in the destination.
    std::vector<std::string> run(LONG langId) {
        EXPECT_EQ(deleteObsoleteFiles(langId, tempArchiveName), INSTALL_OK);
        EXPECT_EQ(installStatus, untouched);
        auto left = names(c());
        EXPECT_EQ(std::count(left.begin(), left.end(), tempArchiveName), 0);
        return left;
    }
    using Names = std::vector<std::string>;
};

struct ListCase {
    const char *name;
    std::string list;
    LONG langId;
    std::vector<std::string> left; // besides the four files, those that stay
};

class CleanupList : public Cleanup, public ::testing::WithParamInterface<ListCase> {};

TEST_P(CleanupList, DeletesByCodeAndLanguage) {
    const ListCase &k = GetParam();
    write(c() / cleanupListName, k.list);
    write(c() / " lead.txt", "blank");
    write(c() / "lead.txt", "plain");
    auto expected = k.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(run(k.langId), expected);
}

const std::string codes = "Gg.txt\nEe.txt\nDd.txt\nKk.txt\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupList,
    ::testing::Values(ListCase{"German", codes, 0, {" lead.txt", "g.txt", "k.txt", "lead.txt"}},
                      ListCase{"English", codes, 1, {" lead.txt", "e.txt", "k.txt", "lead.txt"}},
                      ListCase{"OtherLanguage", codes, 2, {" lead.txt", "k.txt", "lead.txt"}},
                      ListCase{"NegativeLanguage", codes, -1, {" lead.txt", "k.txt", "lead.txt"}},
                      ListCase{"LowerCaseCodes",
                               "gg.txt\nee.txt\ndd.txt\nkk.txt\n",
                               2,
                               {" lead.txt", "d.txt", "e.txt", "g.txt", "k.txt", "lead.txt"}},
                      ListCase{"NameStartingWithBlank",
                               "D lead.txt\n",
                               0,
                               {"d.txt", "e.txt", "g.txt", "k.txt", "lead.txt"}},
                      ListCase{"LastLineWithoutLineEnd",
                               "Kk.txt\nDd.txt",
                               0,
                               {" lead.txt", "e.txt", "g.txt", "k.txt", "lead.txt"}},
                      ListCase{"CarriageReturnLineFeed",
                               "Dd.txt\r\nGg.txt\r\n",
                               1,
                               {" lead.txt", "e.txt", "k.txt", "lead.txt"}},
                      ListCase{"CodeAloneAndEmptyLines",
                               "D\n\nG\nE\r\n",
                               2,
                               {" lead.txt", "d.txt", "e.txt", "g.txt", "k.txt", "lead.txt"}},
                      ListCase{"SameFileTwiceThenMore",
                               "DD.TXT\nDd.txt\nEe.txt\n",
                               0,
                               {" lead.txt", "g.txt", "k.txt", "lead.txt"}},
                      ListCase{"EmptyList",
                               "",
                               0,
                               {" lead.txt", "d.txt", "e.txt", "g.txt", "k.txt", "lead.txt"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Cleanup, MissingListRemovesOnlyTheArchive) {
    EXPECT_EQ(run(0), (Names{"d.txt", "e.txt", "g.txt", "k.txt"}));
}

TEST_F(Cleanup, ListThatIsNoRegularFileIsPassedOverAtOnce) {
    ASSERT_EQ(::mkfifo((c() / "files.lst").c_str(), 0644), 0);
    EXPECT_EQ(run(0), (Names{"d.txt", "e.txt", "files.lst", "g.txt", "k.txt"}));
}

TEST_F(Cleanup, ListStoredInUpperCaseIsFound) {
    write(c() / "FILES.LST", "Dd.txt\n");
    EXPECT_EQ(run(0), (Names{"e.txt", "g.txt", "k.txt"}));
}

TEST_F(Cleanup, FileThatCannotBeDeletedIsSkipped) {
    write(c() / "ro.txt", "r");
    makeReadOnly(c() / "ro.txt");
    fs::create_directories(c() / "dir");
    write(c() / cleanupListName, "Dro.txt\nDdir\nDmissing\nDd.txt\n");
    EXPECT_EQ(run(0), (Names{"dir", "e.txt", "g.txt", "k.txt", "ro.txt"}));
}

TEST_F(Cleanup, NameWithDriveAndDirectoryDeletesThere) {
    write(d() / "Elsewhere" / "old.dll", "x");
    write(c() / cleanupListName, "DD:\\elsewhere\\OLD.DLL\n");
    run(0);
    EXPECT_FALSE(fs::exists(d() / "Elsewhere" / "old.dll"));
}

// Lines are read 1021 characters at a time.
TEST_F(Cleanup, LineOfExactly1021CharactersIsOneEntry) {
    // A code and a 1020-character relative name: four 250-character directories and a file.
    std::string name;
    for (char dir : {'p', 'q', 'r', 's'})
        name += std::string(250, dir) + "/";
    name += std::string(1020 - name.size(), 'f');
    ASSERT_EQ(name.size(), 1020u);
    write(c() / name, "deep");
    write(c() / cleanupListName, "D" + name + "\nDd.txt\n");
    run(0);
    EXPECT_FALSE(fs::exists(c() / name));
    EXPECT_FALSE(fs::exists(c() / "d.txt"));
}

TEST_F(Cleanup, LongerLineIsSkippedWholeAndTheNextLinesStillCount) {
    // Its remainder starts like an entry of its own, "Dd.txt"; it must not delete d.txt.
    write(c() / cleanupListName, "K" + std::string(1020, 'x') + "Dd.txt\nEe.txt\n" + "G" +
                                     std::string(3000, 'y') + "\nGg.txt");
    EXPECT_EQ(run(1), (Names{"d.txt", "e.txt", "k.txt"}));
}

} // namespace
} // namespace enginetest
