// The clean-up after unpacking: the temporary archive goes, then every entry of the clean-up list
// by its code and the chosen language, then the list itself. The list is the one unpacked, read
// through what was written: never one that lay in the destination, nor what took its name since.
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
    // Writes the list as the extractor unpacks a member, kept for the clean-up as an install
    // keeps it.
    static void unpack(const char *name, const std::string &content) {
        ASSERT_EQ(dosKeepCommitted(cleanupListName), NO_ERROR);
        FILE *f = dosCreateReplacementStream(name, "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
        ASSERT_EQ(dosCloseStream(f), 0);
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
    unpack(cleanupListName, k.list);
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

// A list that the install did not unpack is never read, whatever it is; nothing but the archive
// goes, the list included.
TEST_F(Cleanup, ListFoundInTheDestinationIsNeverRead) {
    write(c() / "FILES.LST", "Dd.txt\nDe.txt\n");
    ASSERT_EQ(dosKeepCommitted(cleanupListName), NO_ERROR); // as an install without a list
    EXPECT_EQ(run(0), (Names{"FILES.LST", "d.txt", "e.txt", "g.txt", "k.txt"}));
    fs::remove(c() / "FILES.LST");
    ASSERT_EQ(::mkfifo((c() / "files.lst").c_str(), 0644), 0);
    EXPECT_EQ(run(0), (Names{"d.txt", "e.txt", "files.lst", "g.txt", "k.txt"}));
}

TEST_F(Cleanup, ListUnpackedInUpperCaseIsTaken) {
    unpack("FILES.LST", "Dd.txt\n");
    EXPECT_EQ(run(0), (Names{"e.txt", "g.txt", "k.txt"}));
}

// What takes the list's name after it was unpacked is neither read nor deleted: the entries are
// those written, and the other file stays.
TEST_F(Cleanup, ListReplacedAfterItsUnpackingIsReadAsWritten) {
    unpack(cleanupListName, "Dd.txt\n");
    write(c() / "other.lst", "De.txt\nDg.txt\n");
    fs::rename(c() / "other.lst", c() / cleanupListName);
    EXPECT_EQ(run(0), (Names{"e.txt", "files.lst", "g.txt", "k.txt"}));
    EXPECT_EQ(read(c() / cleanupListName), "De.txt\nDg.txt\n");
}

TEST_F(Cleanup, FileThatCannotBeDeletedIsSkipped) {
    write(c() / "ro.txt", "r");
    makeReadOnly(c() / "ro.txt");
    fs::create_directories(c() / "dir");
    unpack(cleanupListName, "Dro.txt\nDdir\nDmissing\nDd.txt\n");
    EXPECT_EQ(run(0), (Names{"dir", "e.txt", "g.txt", "k.txt", "ro.txt"}));
}

// The list deletes only within the destination, and says so of every name it refuses; the
// other entries are worked through.
struct OutsideCase {
    const char *name;
    std::string entry;  // the name in the list
    const char *reason; // in the line on standard error
};

class CleanupOutside : public Cleanup, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(CleanupOutside, IsRefusedWithALine) {
    const OutsideCase &k = GetParam();
    write(d() / "Elsewhere" / "old.dll", "x");
    write(c() / "sub" / "x", "x");
    testing::internal::CaptureStderr();
    unpack(cleanupListName, "D" + k.entry + "\nDd.txt\n");
    const auto left = run(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(d() / "Elsewhere" / "old.dll"));
    EXPECT_EQ(std::count(left.begin(), left.end(), "d.txt"), 0) << "the next entry still counts";
    EXPECT_NE(err.find("not deleting " + k.entry + " (files.lst): " + k.reason), std::string::npos)
        << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanupOutside,
    ::testing::Values(
        OutsideCase{"Drive", "D:\\elsewhere\\OLD.DLL", "it names a drive"},
        OutsideCase{"DriveRelative", "D:OLD.DLL", "it names a drive"},
        OutsideCase{"RootOfTheDrive", "\\..\\d\\Elsewhere\\old.dll", "it starts at a root"},
        OutsideCase{"HostPath", "/tmp/old.dll", "it starts at a root"},
        OutsideCase{"Up", "..\\d\\Elsewhere\\old.dll", "it climbs out of the destination with .."},
        OutsideCase{"UpFromBelow", "sub/../../d/Elsewhere/old.dll",
                    "it climbs out of the destination with .."},
        OutsideCase{"TheRecord", ".ZEFRIN2-installed", "it is the record of the installation"},
        OutsideCase{"TheLayersOwn", "sub\\.zeftmp-lock",
                    "the installer keeps that name for itself"}),
    [](const auto &info) { return std::string(info.param.name); });

// A name with folders reaches into the destination's own folders, never through a link: a link
// planted as a folder of the name leads nowhere, and named itself it is removed as an entry.
TEST_F(Cleanup, NameWithFoldersDeletesWithinAndFollowsNoLink) {
    write(c() / "Sub" / "Old.dll", "x");
    write(d() / "victim" / "old.dll", "precious");
    fs::create_directory_symlink(d() / "victim", c() / "link");
    unpack(cleanupListName, "Dsub\\old.dll\nDlink\\old.dll\nDlink\n");
    EXPECT_EQ(run(0), (Names{"Sub", "d.txt", "e.txt", "g.txt", "k.txt"}));
    EXPECT_FALSE(fs::exists(c() / "Sub" / "Old.dll"));
    EXPECT_EQ(read(d() / "victim" / "old.dll"), "precious");
}

// Lines are read 1021 characters at a time; an entry of exactly that length is one entry
// whatever its line end.
struct LongLineCase {
    const char *name;
    std::string before, lineEnd, after; // the list: before, the entry, its line end, after
};

class LongLine : public Cleanup, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(LongLine, OfExactly1021CharactersIsOneEntry) {
    const LongLineCase &k = GetParam();
    // A code and a 1020-character relative name: four 250-character directories and a file.
    std::string name;
    for (char dir : {'p', 'q', 'r', 's'})
        name += std::string(250, dir) + "/";
    name += std::string(1020 - name.size(), 'f');
    ASSERT_EQ(name.size(), 1020u);
    write(c() / name, "deep");
    unpack(cleanupListName, k.before + "D" + name + k.lineEnd + k.after);
    run(0);
    EXPECT_FALSE(fs::exists(c() / name));
    EXPECT_FALSE(fs::exists(c() / "d.txt"));
    EXPECT_TRUE(fs::exists(c() / "e.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LongLine,
    ::testing::Values(LongLineCase{"LineFeed", "", "\n", "Dd.txt\n"},
                      LongLineCase{"CarriageReturnLineFeed", "", "\r\n", "Dd.txt\r\n"},
                      LongLineCase{"LastLineEndingInCarriageReturn", "Dd.txt\r\n", "\r", ""},
                      LongLineCase{"LastLineWithoutLineEnd", "Dd.txt\n", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Cleanup, LongerLineIsSkippedWholeAndTheNextLinesStillCount) {
    // Its remainder starts like an entry of its own, "Dd.txt"; it must not delete d.txt.
    unpack(cleanupListName, "K" + std::string(1020, 'x') + "Dd.txt\nEe.txt\n" + "G" +
                                std::string(3000, 'y') + "\nGg.txt");
    EXPECT_EQ(run(1), (Names{"d.txt", "e.txt", "k.txt"}));
}

TEST_F(Cleanup, LongerLineWithCarriageReturnsIsSkippedWhole) {
    // A carriage return inside the line, right behind the first 1021 characters, does not end it.
    unpack(cleanupListName, "K" + std::string(1020, 'x') + "\rDd.txt\r\nEe.txt\r\n");
    EXPECT_EQ(run(1), (Names{"d.txt", "e.txt", "g.txt", "k.txt"}));
}

} // namespace
} // namespace enginetest
