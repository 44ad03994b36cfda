// The engine's path routines: preparing and creating the destination, changing to it, the saved
// current directory and joining file names; with the status each routine keeps.
#include "fixture.h"
#include "instfile.h"

#include <cstring>
#include <memory>

namespace enginetest {
namespace {

// C: is current in its directory "work", D:'s current directory is "dd". C: holds a file FILE
// and a directory Existing.
class PathsTest : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        makeDriveTree();
        write(c() / "FILE", "f");
        installStatus = untouched;
    }
    // '@' in a path stands for the scratch directory.
    std::string expand(std::string path) const {
        if (size_t at = path.find('@'); at != std::string::npos)
            path.replace(at, 1, base().string());
        return path;
    }
    // Every directory below the scratch directory, relative to it.
    std::vector<std::string> directories() const {
        std::vector<std::string> out;
        for (auto &e : fs::recursive_directory_iterator(base()))
            if (e.is_directory()) out.push_back(fs::relative(e.path(), base()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// preparePath and ensurePath, as the install sequence runs them

struct DestinationCase {
    const char *name;
    const char *dest;     // as typed
    const char *prepared; // after preparePath
    LONG status;          // of ensurePath (or preparePath)
    LONG stored;          // installStatus afterwards
    const char *created;  // the directory that appears, or ""
};

class Destination : public PathsTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(Destination, IsPreparedCheckedAndCreated) {
    const DestinationCase &k = GetParam();
    char dest[256];
    std::snprintf(dest, sizeof dest, "%s", expand(k.dest).c_str());
    const auto before = directories();
    LONG status = preparePath(dest);
    if (status == INSTALL_OK) status = ensurePath(dest);
    EXPECT_STREQ(dest, expand(k.prepared).c_str());
    EXPECT_EQ(status, k.status);
    EXPECT_EQ(installStatus, k.stored);
    auto expected = before;
    if (*k.created) {
        expected.push_back(k.created);
        std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(directories(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Destination,
    ::testing::Values(
        DestinationCase{"TrailingBackslashRemoved", "C:\\ZEFRIN\\", "C:\\ZEFRIN", 0, 100,
                        "c/ZEFRIN"},
        DestinationCase{"OnlyOneBackslashRemoved", "C:\\ZEFRIN\\\\", "C:\\ZEFRIN\\", 0, 100,
                        "c/ZEFRIN"},
        DestinationCase{"TrailingSlashRemoved", "@/c/zef/", "@/c/zef", 0, 100, "c/zef"},
        DestinationCase{"DriveRootKept", "C:\\", "C:\\", 0, 0, ""},
        DestinationCase{"DriveRootWithSlashKept", "d:/", "d:/", 0, 0, ""},
        DestinationCase{"HostRootKept", "/", "/", 0, 0, ""},
        DestinationCase{"RootOfTheCurrentDriveKept", "\\", "\\", 0, 0, ""},
        DestinationCase{"BareDrive", "C:", "C:", 120, 0, ""},
        DestinationCase{"UnknownDrive", "Q:\\ZEFRIN", "Q:\\ZEFRIN", 115, 115, ""},
        DestinationCase{"UnknownDriveLowerCase", "q:\\zefrin", "q:\\zefrin", 115, 115, ""},
        DestinationCase{"NoLetterBeforeColon", "1:\\ZEFRIN", "1:\\ZEFRIN", 115, 115, ""},
        DestinationCase{"MissingParent", "C:\\NEU\\ZEFRIN", "C:\\NEU\\ZEFRIN", 112, 112, ""},
        DestinationCase{"FileInTheWay", "C:\\file", "C:\\file", 112, 112, ""},
        DestinationCase{"Empty", "", "", 112, 112, ""},
        DestinationCase{"ExistingInOtherCase", "c:\\EXISTING", "c:\\EXISTING", 0, 0, ""},
        DestinationCase{"Relative", "Zef", "Zef", 0, 100, "c/work/Zef"},
        DestinationCase{"DriveRelative", "D:Zef", "D:Zef", 0, 100, "d/dd/Zef"},
        DestinationCase{"HostPath", "@/d/Host", "@/d/Host", 0, 100, "d/Host"},
        DestinationCase{"WildcardMatchingADirectory", "C:\\EXIST*", "C:\\EXIST*", 0, 0, ""},
        DestinationCase{"WildcardMatchingNothing", "C:\\NEW*", "C:\\NEW*", 112, 112, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PathsTest, EmptyPathIsReadNoFurtherThanItsTerminator) {
    // Exactly the terminator: a read beyond it leaves the block (shown by the sanitizer build).
    std::unique_ptr<char[]> empty(new char[1]{'\0'});
    EXPECT_EQ(preparePath(empty.get()), INSTALL_OK);
    EXPECT_EQ(empty[0], '\0');
}

TEST_F(PathsTest, NullPathIsInvalid) {
    EXPECT_EQ(preparePath(nullptr), INSTALL_INVALID_PATH);
    EXPECT_EQ(checkFileExists(nullptr, 1), INSTALL_INVALID_PATH);
    EXPECT_EQ(checkDriveExists(nullptr), INSTALL_OK);
    EXPECT_EQ(installStatus, untouched);
}

TEST_F(PathsTest, FileSearchFindsProgramInAnyCase) {
    write(c() / "work" / "ZEFRIN2.EXE", "p");
    EXPECT_EQ(checkFilesExist(), INSTALL_OK);
    EXPECT_EQ(installStatus, untouched);
    EXPECT_EQ(checkFileExists("Existing", 0), INSTALL_NOT_FOUND); // a directory is no file
    EXPECT_EQ(installStatus, INSTALL_NOT_FOUND);
}

// ---------------------------------------------------------------------------------------------
// changeDir

struct ChangeCase {
    const char *name;
    const char *path;
    LONG status;     // also what installStatus holds afterwards
    ULONG disk;      // current drive afterwards
    const char *cwd; // working directory afterwards, below the scratch directory
};

class ChangeDir : public PathsTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeDir, SwitchesDriveThenDirectory) {
    const ChangeCase &k = GetParam();
    EXPECT_EQ(changeDir(expand(k.path).c_str()), k.status);
    EXPECT_EQ(installStatus, k.status == 0 ? untouched : k.status);
    ULONG disk = 0, map = 0;
    DosQueryCurrentDisk(&disk, &map);
    EXPECT_EQ(disk, k.disk);
    EXPECT_EQ(fs::current_path(), base() / k.cwd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeDir,
    ::testing::Values(ChangeCase{"EmptyChangesNothing", "", 0, 3, "c/work"},
                      ChangeCase{"BareDriveOnlySwitches", "d:", 0, 4, "d/dd"},
                      ChangeCase{"DriveAndDirectory", "D:\\OTHER", 0, 4, "d/other"},
                      // '/' separates behind a drive as '\' does: not a host path there.
                      ChangeCase{"DriveAndSlash", "D:/OTHER", 0, 4, "d/other"},
                      ChangeCase{"DriveRootSlash", "D:/", 0, 4, "d"},
                      ChangeCase{"DriveSlashMissing", "C:/missing", 210, 3, "c/work"},
                      ChangeCase{"DriveRelative", "C:..\\existing", 0, 3, "c/Existing"},
                      ChangeCase{"HostPath", "@/d/other", 0, 4, "d/other"},
                      ChangeCase{"UnknownDrive", "Q:\\x", 200, 3, "c/work"},
                      ChangeCase{"MissingDirectory", "C:\\missing", 210, 3, "c/work"},
                      ChangeCase{"DriveStaysSwitched", "D:\\missing", 210, 4, "d/dd"},
                      ChangeCase{"NoLetterBeforeColon", "1:\\x", 210, 3, "c/work"},
                      ChangeCase{"Wildcard", "C:\\EXIST*", 210, 3, "c/work"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// getCurrentDir

TEST_F(PathsTest, CurrentDirIsDriveColonBackslashDirectory) {
    char buf[256];
    EXPECT_EQ(getCurrentDir(buf, sizeof buf), INSTALL_OK);
    EXPECT_STREQ(buf, "C:\\work");
    EXPECT_EQ(getCurrentDir(buf, 8), INSTALL_OK); // exactly room for it
    EXPECT_EQ(installStatus, untouched);

    ASSERT_EQ(changeDir("D:\\"), INSTALL_OK);
    EXPECT_EQ(getCurrentDir(buf, sizeof buf), INSTALL_OK);
    EXPECT_STREQ(buf, "D:\\");
}

TEST_F(PathsTest, CurrentDirFailures) {
    char buf[256];
    EXPECT_EQ(getCurrentDir(buf, 7), INSTALL_CURRENT_DIR); // "C:\work" does not fit
    EXPECT_EQ(installStatus, INSTALL_CURRENT_DIR);
    installStatus = untouched;
    EXPECT_EQ(getCurrentDir(buf, 3), INSTALL_CURRENT_DIR);
    EXPECT_EQ(installStatus, INSTALL_CURRENT_DIR);
    installStatus = untouched;
    fs::current_path(base()); // outside every drive
    EXPECT_EQ(getCurrentDir(buf, sizeof buf), INSTALL_CURRENT_DIR);
    EXPECT_EQ(installStatus, INSTALL_CURRENT_DIR);
}

// ---------------------------------------------------------------------------------------------
// buildFilename

struct FilenameCase {
    const char *name;
    const char *directory;
    const char *file;
    ULONG size;
    LONG status;
    const char *result;
};

class BuildFilename : public ::testing::TestWithParam<FilenameCase> {};

TEST_P(BuildFilename, JoinsWithOneBackslash) {
    const FilenameCase &k = GetParam();
    installStatus = untouched;
    char buf[64];
    std::memset(buf, 'x', sizeof buf);
    ASSERT_LE(k.size, sizeof buf);
    EXPECT_EQ(buildFilename(buf, k.directory, k.file, k.size), k.status);
    EXPECT_STREQ(buf, k.result);
    EXPECT_EQ(installStatus, untouched);
    // Nothing is written beyond the size given.
    for (size_t i = k.size; i < sizeof buf; ++i)
        ASSERT_EQ(buf[i], 'x') << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildFilename,
    ::testing::Values(
        FilenameCase{"Directory", "C:\\ZEFRIN", "zefrin2.exe", 64, 0, "C:\\ZEFRIN\\zefrin2.exe"},
        FilenameCase{"BareDrive", "C:", "zefrin2.exe", 64, 0, "C:zefrin2.exe"},
        FilenameCase{"DriveRoot", "C:\\", "zefrin2.exe", 64, 0, "C:\\zefrin2.exe"},
        FilenameCase{"HostDirectory", "/opt/zef/", "zefrin2.exe", 64, 0, "/opt/zef/zefrin2.exe"},
        FilenameCase{"EmptyDirectory", "", "zefrin2.exe", 64, 0, "zefrin2.exe"},
        FilenameCase{"NoDirectory", nullptr, "zefrin2.exe", 64, 0, "zefrin2.exe"},
        FilenameCase{"EmptyFileKeepsDirectory", "C:\\ZEFRIN", "", 64, 120, "C:\\ZEFRIN\\"},
        FilenameCase{"NoFile", "C:\\ZEFRIN", nullptr, 64, 120, "C:\\ZEFRIN\\"},
        FilenameCase{"ExactlyFits", "C:\\Z", "ab", 8, 0, "C:\\Z\\ab"},
        FilenameCase{"OneTooLong", "C:\\Z", "abc", 8, 120, ""},
        FilenameCase{"DirectoryTooLong", "C:\\ZEFRIN", "a", 5, 120, ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace enginetest
