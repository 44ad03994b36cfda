// The Control Program layer on POSIX: drive table and current directories, path resolution with
// case-insensitive names, search attributes, directory creation, file handles with share modes,
// deletion and program start.
#include "fixture.h"
#include "other_process.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace enginetest {
namespace {

std::string currentDir(ULONG drive) {
    char buf[CCHMAXPATH];
    ULONG len = sizeof buf;
    APIRET rc = DosQueryCurrentDir(drive, buf, &len);
    return rc ? "error " + std::to_string(rc) : std::string(buf);
}

ULONG currentDisk() {
    ULONG disk = 0, map = 0;
    DosQueryCurrentDisk(&disk, &map);
    return disk;
}

std::string hostOf(const std::string &path, DosHostMode mode = DOS_HOST_PATH) {
    std::string host;
    APIRET rc = dosHostPath(path.c_str(), mode, &host);
    return rc ? "error " + std::to_string(rc) : host;
}

// ---------------------------------------------------------------------------------------------
// Drive table and current directories

using DriveTable = DrivesTest;

TEST_F(DriveTable, EnvironmentMapsOneBitPerWellFormedEntry) {
    std::string table = "C=" + c().string() + ";d=" + d().string() + ";bad;1=/tmp;E=relative;F=;G" +
                        base().string();
    ::setenv("INSTZEF_DRIVES", table.c_str(), 1);
    dosResetDrives();
    ULONG disk = 0, map = 0;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
    EXPECT_EQ(map, (1u << 2) | (1u << 3));
    EXPECT_EQ(disk, 3u);
}

TEST_F(DriveTable, EmptyTableLeavesOnlyHostPaths) {
    ::setenv("INSTZEF_DRIVES", "", 1);
    dosResetDrives();
    write(c() / "Here.txt", "h");
    ULONG disk = 99, map = 99;
    EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), ERROR_INVALID_DRIVE);
    EXPECT_EQ(map, 0u);
    EXPECT_EQ(disk, 0u);
    EXPECT_EQ(hostOf("HERE.TXT"), (c() / "Here.txt").string());
    EXPECT_EQ(hostOf((c() / "here.txt").string()), (c() / "Here.txt").string());
    EXPECT_EQ(hostOf("C:\\here.txt"), "error 15");
    EXPECT_EQ(hostOf("\\here.txt"), "error 15");
}

TEST_F(DriveTable, DefaultIsHomeAsCAndRootAsZ) {
    const char *oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    fs::create_directories(base() / "home" / "x");
    ::setenv("HOME", (base() / "home").c_str(), 1);
    ::unsetenv("INSTZEF_DRIVES");
    fs::current_path(base() / "home" / "x");
    dosResetDrives();
    ULONG disk = 0, map = 0;
    DosQueryCurrentDisk(&disk, &map);
    EXPECT_EQ(map, (1u << 2) | (1u << 25));
    EXPECT_EQ(disk, 3u);
    EXPECT_EQ(currentDir(0), "x");

    // Outside the home directory the working directory belongs to Z:.
    fs::current_path(base());
    std::string expected = base().string().substr(1);
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(currentDisk(), 26u);
    EXPECT_EQ(currentDir(0), expected);
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(DriveTable, WorkingDirectoryOutsideEveryDriveCannotBeQueried) {
    fs::current_path(base());
    EXPECT_EQ(currentDir(0), "error " + std::to_string(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(currentDir(4), ""); // other drives still answer
}

TEST_F(DriveTable, EachDriveKeepsItsOwnCurrentDirectory) {
    fs::create_directories(c() / "one");
    fs::create_directories(d() / "Two" / "three");
    ASSERT_EQ(DosSetCurrentDir("ONE"), NO_ERROR);
    EXPECT_EQ(fs::current_path(), c() / "one");

    // Another drive's directory changes without moving the working directory.
    ASSERT_EQ(DosSetCurrentDir("D:\\two\\THREE"), NO_ERROR);
    EXPECT_EQ(fs::current_path(), c() / "one");
    EXPECT_EQ(currentDir(4), "Two\\three");

    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(fs::current_path(), d() / "Two" / "three");
    EXPECT_EQ(currentDisk(), 4u);
    EXPECT_EQ(currentDir(0), "Two\\three");
    EXPECT_EQ(currentDir(3), "one");

    ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
    EXPECT_EQ(fs::current_path(), c() / "one");
}

TEST_F(DriveTable, DefaultDiskFallsBackToRootOfAVanishedDirectory) {
    fs::create_directories(d() / "gone");
    ASSERT_EQ(DosSetCurrentDir("D:\\gone"), NO_ERROR);
    fs::remove(d() / "gone");
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(fs::current_path(), d());
    EXPECT_EQ(currentDir(0), "");
    for (ULONG bad : {0u, 5u, 27u})
        EXPECT_EQ(DosSetDefaultDisk(bad), ERROR_INVALID_DRIVE) << bad;
}

TEST_F(DriveTable, HostPathIsTheSameFileFromAnyDriveAndMakesItsDriveCurrent) {
    write(c() / "Alpha" / "beta.txt", "x");
    fs::create_directories(d() / "Two");
    const std::string host = (c() / "Alpha" / "beta.txt").string();
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(hostOf(host), host);

    ASSERT_EQ(DosSetCurrentDir((d() / "two").c_str()), NO_ERROR);
    EXPECT_EQ(fs::current_path(), d() / "Two");
    EXPECT_EQ(currentDisk(), 4u);
    EXPECT_EQ(currentDir(0), "Two");
    ASSERT_EQ(DosSetCurrentDir((c() / "ALPHA").c_str()), NO_ERROR);
    EXPECT_EQ(currentDisk(), 3u);
    EXPECT_EQ(currentDir(0), "Alpha");
}

TEST_F(DriveTable, CurrentDirectoryThatDoesNotFitTellsTheSizeNeeded) {
    fs::create_directories(c() / "abcdef");
    ASSERT_EQ(DosSetCurrentDir("abcdef"), NO_ERROR);
    char buf[4];
    ULONG len = sizeof buf;
    EXPECT_EQ(DosQueryCurrentDir(0, buf, &len), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(len, 7u);
}

// ---------------------------------------------------------------------------------------------
// Path resolution

struct PathCase {
    const char *name;
    std::string path;     // '@' stands for the scratch directory
    std::string expected; // host path below the scratch directory, or "error N"
};

class PathResolution : public DrivesTest, public ::testing::WithParamInterface<PathCase> {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        write(c() / "Alpha" / "Beta.txt", "b");
        fs::create_directories(c() / "sub");
        write(d() / "Dir" / "file", "f");
        write(c() / "Same", "exact");
        write(c() / "SAME", "upper");
        write(c() / "a\\b" / "pkg", "named with a backslash");
        write(c() / "A" / "B" / "PKG", "named by separators");
        ASSERT_EQ(DosSetCurrentDir("D:\\Dir"), NO_ERROR);
        ASSERT_EQ(DosSetCurrentDir("sub"), NO_ERROR);
    }
};

TEST_P(PathResolution, ResolvesToTheStoredEntry) {
    const PathCase &p = GetParam();
    std::string path = p.path;
    if (size_t at = path.find('@'); at != std::string::npos) path.replace(at, 1, base().string());
    std::string expected =
        p.expected.rfind("error", 0) == 0 ? p.expected : (base() / p.expected).string();
    EXPECT_EQ(hostOf(path), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathResolution,
    ::testing::Values(
        PathCase{"DriveAbsolute", "C:\\ALPHA\\beta.TXT", "c/Alpha/Beta.txt"},
        PathCase{"ForwardSlashes", "c:/alpha/beta.txt", "c/Alpha/Beta.txt"},
        PathCase{"RootOfCurrentDrive", "\\alpha\\BETA.txt", "c/Alpha/Beta.txt"},
        PathCase{"RelativeToCurrentDirectory", "..\\Alpha\\beta.txt", "c/Alpha/Beta.txt"},
        PathCase{"DotDotStopsAtTheDriveRoot", "C:\\..\\..\\.\\alpha", "c/Alpha"},
        PathCase{"DriveRelative", "D:FILE", "d/Dir/file"},
        PathCase{"OtherDriveAbsolute", "d:\\DIR\\File", "d/Dir/file"},
        PathCase{"BareDriveIsItsCurrentDirectory", "D:", "d/Dir"},
        PathCase{"HostPath", "@/c/ALPHA/beta.txt", "c/Alpha/Beta.txt"},
        PathCase{"HostPathWithBackslashes", "@\\c\\alpha\\beta.txt", "c/Alpha/Beta.txt"},
        PathCase{"HostPathNamingAnEntryWithABackslash", "@/c/a\\b/pkg", "c/a\\b/pkg"},
        PathCase{"HostPathWithBackslashesAsWrittenOtherwise", "@/c/a\\b\\pkg", "c/A/B/PKG"},
        PathCase{"DrivePathWithBackslashesSeparates", "C:\\a\\b\\pkg", "c/A/B/PKG"},
        PathCase{"MissingLastComponentAsWritten", "C:\\alpha\\New.Txt", "c/Alpha/New.Txt"},
        PathCase{"ExactCaseWins", "C:\\Same", "c/Same"},
        PathCase{"OtherwiseSmallestName", "C:\\same", "c/SAME"},
        PathCase{"MissingDirectory", "C:\\nope\\x", "error 3"},
        PathCase{"FileUsedAsDirectory", "C:\\alpha\\beta.txt\\x", "error 3"},
        PathCase{"UnmappedDrive", "Q:\\x", "error 15"},
        PathCase{"NoLetterBeforeColon", "1:\\x", "error 15"}, PathCase{"Empty", "", "error 3"}),
    [](const auto &info) { return std::string(info.param.name); });

// A directory is read once for its names and then kept current; whatever changes it between two
// look-ups, from this process outside the layer or from another, the next look-up sees.
struct ChangeCase {
    const char *name;
    std::vector<std::string> before;  // entries of C:\dir before the first look-up
    std::string first, firstFound;    // the first look-up and the entry it finds ("": none)
    std::vector<std::string> changes; // +NAME create, !NAME create in another process,
                                      // >NAME move in from D:, -NAME remove
    std::string lookup, found;
};

class NameChanges : public DrivesTest, public ::testing::WithParamInterface<ChangeCase> {
  protected:
    // The stored name that `name` resolves to in C:\dir, or "" when there is none.
    std::string stored(const std::string &name) {
        const std::string host = hostOf("C:\\dir\\" + name);
        return fs::exists(host) ? fs::path(host).filename().string() : "";
    }
};

TEST_P(NameChanges, NextLookUpSeesThem) {
    const ChangeCase &k = GetParam();
    const fs::path dir = c() / "dir";
    fs::create_directories(dir);
    for (const std::string &n : k.before)
        write(dir / n, n);
    EXPECT_EQ(stored(k.first), k.firstFound);
    // Changes within one clock tick can leave the directory's time as it was.
    const auto time = fs::last_write_time(dir);
    for (const std::string &change : k.changes) {
        const std::string n = change.substr(1);
        switch (change[0]) {
        case '+':
            write(dir / n, n);
            break;
        case '!':
            ASSERT_EQ(std::system(("echo > '" + (dir / n).string() + "'").c_str()), 0);
            break;
        case '>':
            write(d() / n, n);
            fs::rename(d() / n, dir / n);
            break;
        case '-':
            fs::remove(dir / n);
            break;
        }
    }
    fs::last_write_time(dir, time);
    EXPECT_EQ(stored(k.lookup), k.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameChanges,
    ::testing::Values(
        ChangeCase{"Created", {"a"}, "x", "", {"+README"}, "readme", "README"},
        ChangeCase{"CreatedByAnotherProcess", {"a"}, "x", "", {"!README"}, "readme", "README"},
        ChangeCase{"MovedIn", {"a"}, "x", "", {">README"}, "readme", "README"},
        ChangeCase{"ManyCreated", {}, "x", "", {"+a", "+b", "+Ab", "+c"}, "AB", "Ab"},
        ChangeCase{"Removed", {"README"}, "readme", "README", {"-README"}, "readme", ""},
        ChangeCase{
            "RemovedVariantLeavesTheOther", {"ABC", "Abc"}, "abc", "ABC", {"-ABC"}, "abc", "Abc"},
        ChangeCase{"SmallerVariantAdded", {"Abc"}, "abc", "Abc", {"+ABC"}, "abc", "ABC"},
        ChangeCase{"RemovedAndCreatedInOtherCase",
                   {"Readme"},
                   "README",
                   "Readme",
                   {"-Readme", "!readMe"},
                   "README",
                   "readMe"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DrivesTest, DirectoryReplacedOrOneOfManyIsReadAgain) {
    // More directories than are kept read, each looked up, then changed and looked up again.
    std::vector<fs::path> dirs;
    for (int i = 0; i < 12; ++i) {
        dirs.push_back(c() / ("dir" + std::to_string(i)));
        write(dirs.back() / "Old", "o");
        EXPECT_EQ(hostOf("C:\\dir" + std::to_string(i) + "\\OLD"), (dirs.back() / "Old").string());
    }
    for (int i = 0; i < 12; ++i) {
        write(dirs[i] / "New", "n");
        EXPECT_EQ(hostOf("C:\\dir" + std::to_string(i) + "\\NEW"), (dirs[i] / "New").string());
    }
    // A directory removed and made anew under its name is another directory.
    fs::remove_all(dirs[0]);
    write(dirs[0] / "Other", "o");
    EXPECT_EQ(hostOf("C:\\dir0\\OTHER"), (dirs[0] / "Other").string());
    EXPECT_EQ(hostOf("C:\\dir0\\OLD"), (dirs[0] / "OLD").string());
}

TEST_F(DrivesTest, NewNameStaysOneComponentOfTheCurrentDirectory) {
    write(c() / "zefrin2.exe", "old");
    write(c() / "ro.txt", "r");
    makeReadOnly(c() / "ro.txt");
    fs::create_directories(c() / "Dir");
    EXPECT_EQ(hostOf("ZEFRIN2.EXE", DOS_HOST_NEWNAME), "zefrin2.exe");
    EXPECT_EQ(hostOf("New.Txt", DOS_HOST_NEWNAME), "New.Txt");
    for (const char *refused : {"", ".", "..", "a/b", "a\\b", "C:x", "..\\x", "*.txt", "a?"})
        EXPECT_EQ(hostOf(refused, DOS_HOST_NEWNAME), "error 123") << refused;
    EXPECT_EQ(hostOf("RO.TXT", DOS_HOST_NEWNAME), "error 5");
    EXPECT_EQ(hostOf("dir", DOS_HOST_NEWNAME), "error 5");
}

// ---------------------------------------------------------------------------------------------
// Search

struct SearchCase {
    const char *name;
    const char *pattern;
    ULONG mask;
    const char *found; // stored name, or null when nothing may match
    ULONG attributes;
};

class Search : public DrivesTest, public ::testing::WithParamInterface<SearchCase> {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        fs::create_directories(c() / "Sub");
        fs::create_directories(c() / ".hdir");
        write(c() / "file.txt", "1234");
        write(c() / "ro.txt", "r");
        makeReadOnly(c() / "ro.txt");
        write(c() / ".hid", "h");
    }
};

constexpr ULONG dirMask =
    MUST_HAVE_DIRECTORY | FILE_DIRECTORY | FILE_ARCHIVED | FILE_HIDDEN | FILE_READONLY;
constexpr ULONG fileMask = FILE_ARCHIVED | FILE_HIDDEN | FILE_READONLY;

TEST_P(Search, MatchesNameAndAttributes) {
    const SearchCase &s = GetParam();
    HDIR h = HDIR_SYSTEM;
    FILEFINDBUF3 entry{};
    ULONG count = 1;
    APIRET rc = DosFindFirst(s.pattern, &h, s.mask, &entry, sizeof entry, &count, FIL_STANDARD);
    DosFindClose(h);
    if (!s.found) {
        EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
        EXPECT_EQ(count, 0u);
        return;
    }
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(entry.achName, s.found);
    EXPECT_EQ(entry.cchName, std::strlen(s.found));
    EXPECT_EQ(entry.attrFile, s.attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    ::testing::Values(
        SearchCase{"Directory", "sub", dirMask, "Sub", FILE_DIRECTORY},
        SearchCase{"DirectoryNotAFile", "SUB", fileMask, nullptr, 0},
        SearchCase{"File", "FILE.TXT", fileMask, "file.txt", FILE_ARCHIVED},
        SearchCase{"FileNotADirectory", "file.txt", dirMask, nullptr, 0},
        SearchCase{"ReadOnly", "C:\\RO.txt", fileMask, "ro.txt", FILE_ARCHIVED | FILE_READONLY},
        SearchCase{"Hidden", ".HID", fileMask, ".hid", FILE_ARCHIVED | FILE_HIDDEN},
        SearchCase{"HiddenNotAllowed", ".hid", FILE_ARCHIVED, nullptr, 0},
        SearchCase{"HiddenDirectory", ".hdir", dirMask, ".hdir", FILE_DIRECTORY | FILE_HIDDEN},
        SearchCase{"MustBeReadOnly", "*.txt", MUST_HAVE_READONLY | fileMask, "ro.txt",
                   FILE_ARCHIVED | FILE_READONLY},
        SearchCase{"StarFindsDirectory", "s*", dirMask, "Sub", FILE_DIRECTORY},
        SearchCase{"StarTakesSmallestName", "*.TXT", fileMask, "file.txt", FILE_ARCHIVED},
        SearchCase{"QuestionMark", "?O.TXT", fileMask, "ro.txt", FILE_ARCHIVED | FILE_READONLY},
        SearchCase{"StarDotStarMatchesUndotted", "*.*", dirMask, ".hdir",
                   FILE_DIRECTORY | FILE_HIDDEN},
        SearchCase{"NoMatch", "zz*", dirMask, nullptr, 0},
        SearchCase{"RootIsNoEntry", "C:\\", dirMask, nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Search, FileSizeAndSmallBuffer) {
    HDIR h = HDIR_CREATE;
    FILEFINDBUF3 entry{};
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("file.txt", &h, fileMask, &entry, sizeof entry, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_NE(h, HDIR_CREATE);
    EXPECT_EQ(entry.cbFile, 4u);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
    EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE);
    h = HDIR_SYSTEM;
    EXPECT_EQ(DosFindFirst("file.txt", &h, fileMask, &entry, 30, &count, FIL_STANDARD),
              ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosFindFirst("file.txt", &h, fileMask, &entry, sizeof entry, &count, 2),
              ERROR_INVALID_LEVEL);
    count = 1;
    EXPECT_EQ(DosFindFirst("C:\\nope\\x", &h, fileMask, &entry, sizeof entry, &count, 1),
              ERROR_PATH_NOT_FOUND);
}

TEST_F(DrivesTest, CreateDirMakesOneLevel) {
    EXPECT_EQ(DosCreateDir("C:\\New", nullptr), NO_ERROR);
    EXPECT_TRUE(fs::is_directory(c() / "New"));
    EXPECT_EQ(DosCreateDir("C:\\NEW", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCreateDir("C:\\a\\b", nullptr), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(DosCreateDir("C:\\x*", nullptr), ERROR_INVALID_NAME);
    EXPECT_EQ(DosCreateDir("C:\\", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(names(c()), std::vector<std::string>{"New"});
}

// ---------------------------------------------------------------------------------------------
// Files

constexpr ULONG createOrReplace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
constexpr ULONG openExisting = OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG writeDenyWrite = OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE;
constexpr ULONG readDenyNone = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE;

APIRET openFile(const char *name, ULONG flags, ULONG mode, HFILE *h, ULONG size = 0,
                ULONG *action = nullptr) {
    ULONG a = 0;
    APIRET rc = DosOpen(name, h, &a, size, FILE_NORMAL, flags, mode, nullptr);
    if (action) *action = a;
    return rc;
}

TEST_F(DrivesTest, CreationReservesTheAnnouncedSizeAndReplacesInAnyCase) {
    HFILE h;
    ULONG action;
    ASSERT_EQ(openFile("C:\\Data.Bin", createOrReplace, writeDenyWrite, &h, 1000, &action),
              NO_ERROR);
    EXPECT_EQ(action, FILE_CREATED);
    EXPECT_EQ(fs::file_size(c() / "Data.Bin"), 1000u);
    ULONG written;
    EXPECT_EQ(DosWrite(h, "abc", 3, &written), NO_ERROR);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(DosClose(h), NO_ERROR);

    ASSERT_EQ(openFile("DATA.BIN", createOrReplace, writeDenyWrite, &h, 2, &action), NO_ERROR);
    EXPECT_EQ(action, FILE_TRUNCATED);
    EXPECT_EQ(DosWrite(h, "xy", 2, &written), NO_ERROR);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(names(c()), std::vector<std::string>{"Data.Bin"});
    EXPECT_EQ(read(c() / "Data.Bin"), "xy");
}

TEST_F(DrivesTest, OpenRefusals) {
    write(c() / "ro.txt", "keep");
    makeReadOnly(c() / "ro.txt");
    fs::create_directories(c() / "Dir");
    HFILE h;
    EXPECT_EQ(openFile("ro.txt", openExisting, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, &h),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(openFile("RO.TXT", createOrReplace, writeDenyWrite, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(read(c() / "ro.txt"), "keep");
    EXPECT_EQ(openFile("dir", openExisting, readDenyNone, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openFile("missing", openExisting, readDenyNone, &h), ERROR_OPEN_FAILED);
    EXPECT_EQ(openFile("ro.txt", OPEN_ACTION_CREATE_IF_NEW, readDenyNone, &h), ERROR_OPEN_FAILED);
    EXPECT_EQ(openFile("new", createOrReplace, 3 | OPEN_SHARE_DENYNONE, &h), ERROR_INVALID_ACCESS);
    EXPECT_EQ(openFile("new", createOrReplace, OPEN_ACCESS_WRITEONLY, &h), ERROR_INVALID_ACCESS);
    EXPECT_EQ(openFile("new*", createOrReplace, writeDenyWrite, &h), ERROR_INVALID_NAME);
    EXPECT_EQ(openFile("Q:\\new", createOrReplace, writeDenyWrite, &h), ERROR_INVALID_DRIVE);
    EXPECT_FALSE(fs::exists(c() / "new"));

    // A read-only file still opens for reading.
    ASSERT_EQ(openFile("ro.txt", openExisting, readDenyNone, &h), NO_ERROR);
    char buf[8];
    ULONG got = 0;
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
    EXPECT_EQ(std::string(buf, got), "keep");
    EXPECT_EQ(DosWrite(h, "x", 1, &got), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
}

TEST_F(DrivesTest, OnlyRegularFilesOpenAndNothingWaits) {
    ASSERT_EQ(::mkfifo((c() / "fifo").c_str(), 0644), 0);
    HFILE h;
    EXPECT_EQ(openFile("fifo", openExisting, readDenyNone, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openFile("FIFO", createOrReplace, writeDenyWrite, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openFile("/dev/null", openExisting, readDenyNone, &h), ERROR_ACCESS_DENIED);
    EXPECT_EQ(dosOpenReadStream("fifo"), nullptr);
    EXPECT_EQ(dosOpenReadStream("/dev/zero"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Replacements and copies

TEST_F(DrivesTest, ReplacementTakesItsNameOnlyWhenCommitted) {
    write(c() / "Target.Dat", "old");
    HFILE h;
    ASSERT_EQ(dosCreateReplacement("TARGET.DAT", 5, &h), NO_ERROR);
    ULONG written;
    EXPECT_EQ(DosWrite(h, "new", 3, &written), NO_ERROR);
    EXPECT_EQ(read(c() / "Target.Dat"), "old") << "the name keeps its file until the commit";
    // Beside the new file's name of its own stands its writer's lock, which the file's name
    // carries, until the commit.
    const std::vector<std::string> meanwhile = names(c());
    ASSERT_EQ(meanwhile.size(), 3u) << "the new file has a name of its own meanwhile";
    EXPECT_EQ(meanwhile[1].rfind(meanwhile[0] + "-", 0), 0u) << meanwhile[0] << " " << meanwhile[1];
    EXPECT_EQ(dosCommitReplacement(h), NO_ERROR);
    EXPECT_EQ(names(c()), std::vector<std::string>{"Target.Dat"});
    EXPECT_EQ(read(c() / "Target.Dat"), std::string("new\0\0", 5)) << "the reserved size stays";

    ASSERT_EQ(dosCreateReplacement("target.dat", 0, &h), NO_ERROR);
    EXPECT_EQ(DosWrite(h, "gone", 4, &written), NO_ERROR);
    EXPECT_EQ(dosDiscardReplacement(h), NO_ERROR);
    EXPECT_EQ(names(c()), std::vector<std::string>{"Target.Dat"});
    EXPECT_EQ(read(c() / "Target.Dat"), std::string("new\0\0", 5));
    EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
}

struct CopyCase {
    const char *name;
    ULONG size;   // bytes in the source after its file pointer
    ULONG asked;  // bytes asked for
    ULONG buffer; // size of the copy buffer
    bool otherFs; // the target lies on another file system (a tmpfs)
};

class CopyData : public DrivesTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyData, CopiesFromPointerToPointer) {
    const CopyCase &k = GetParam();
    std::optional<SmallFileSystem> other;
    fs::path target = c() / "target";
    if (k.otherFs) {
        other.emplace(base() / "tmpfs", 4096);
        if (!other->mounted()) GTEST_SKIP() << "mounting a file system needs root";
        target = other->path() / "target";
    }
    std::string data(7 + k.size, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + (i >> 9));
    write(c() / "source", data);
    HFILE from, to;
    ULONG action, pos;
    ASSERT_EQ(openFile("source", openExisting, readDenyNone, &from), NO_ERROR);
    ASSERT_EQ(DosOpen(target.c_str(), &to, &action, 0, FILE_NORMAL, createOrReplace, writeDenyWrite,
                      nullptr),
              NO_ERROR);
    ASSERT_EQ(DosSetFilePtr(from, 7, FILE_BEGIN, &pos), NO_ERROR);
    ULONG written;
    ASSERT_EQ(DosWrite(to, "head", 4, &written), NO_ERROR);
    std::vector<char> buffer(k.buffer);
    ULONG copied = 0;
    EXPECT_EQ(dosCopyFileData(from, to, k.asked, buffer.data(), k.buffer, &copied), NO_ERROR);
    const ULONG expected = std::min(k.size, k.asked);
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(DosSetFilePtr(from, 0, FILE_CURRENT, &pos), NO_ERROR);
    EXPECT_EQ(pos, 7 + expected);
    EXPECT_EQ(DosClose(from), NO_ERROR);
    EXPECT_EQ(DosClose(to), NO_ERROR);
    EXPECT_EQ(read(target), "head" + data.substr(7, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyData,
    ::testing::Values(CopyCase{"Large", 3u << 20, 3u << 20, 65536, false},
                      CopyCase{"SourceEndsFirst", 1000, 5000, 64, false},
                      CopyCase{"PartOfTheSource", 100000, 4321, 7, false},
                      CopyCase{"AcrossFileSystems", 1u << 20, 1u << 20, 4093, true},
                      CopyCase{"AcrossFileSystemsShort", 5000, 9000, 4096, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DrivesTest, CopyTellsAFailedReadFromAFailedWrite) {
    write(c() / "source", "abc");
    HFILE from, to;
    ULONG action, copied;
    char buffer[16];
    ASSERT_EQ(openFile("source", openExisting, OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, &from),
              NO_ERROR);
    ASSERT_EQ(openFile("target", createOrReplace, writeDenyWrite, &to, 0, &action), NO_ERROR);
    EXPECT_EQ(dosCopyFileData(from, to, 3, buffer, sizeof buffer, &copied), ERROR_READ_FAULT);
    EXPECT_EQ(dosCopyFileData(to, to, 3, buffer, sizeof buffer, &copied), ERROR_READ_FAULT);
    HFILE reader;
    ASSERT_EQ(openFile("source", openExisting, readDenyNone, &reader), NO_ERROR);
    EXPECT_EQ(dosCopyFileData(reader, reader, 3, buffer, sizeof buffer, &copied),
              ERROR_ACCESS_DENIED);
    for (HFILE h : {from, to, reader})
        DosClose(h);
}

// The hold belongs to the directory, whatever name it is entered by: a second holder waits until
// the first lets go.
TEST_F(DrivesTest, SecondHoldWaitsForTheFirst) {
    fs::create_directories(c() / "Dest");
    HFILE theirs = 0;
    testsupport::OtherProcess holder(
        [&] {
            return DosSetCurrentDir("C:\\Dest") == NO_ERROR &&
                   dosHoldDirectory(&theirs) == NO_ERROR;
        },
        [&] { return dosReleaseDirectory(theirs) == NO_ERROR; });
    ASSERT_TRUE(holder.holding());

    ASSERT_EQ(DosSetCurrentDir("C:\\DEST"), NO_ERROR);
    std::atomic<bool> held{false};
    HFILE mine = 0;
    std::thread second([&] {
        EXPECT_EQ(dosHoldDirectory(&mine), NO_ERROR);
        held = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(held) << "held while the first holder still holds";
    EXPECT_TRUE(holder.release());
    second.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(dosReleaseDirectory(mine), NO_ERROR);
    EXPECT_EQ(dosReleaseDirectory(mine), ERROR_INVALID_HANDLE);
}

TEST_F(DrivesTest, FilePointerStaysWithinTheFile) {
    write(c() / "digits", "0123456789");
    HFILE h;
    ASSERT_EQ(openFile("digits", openExisting, readDenyNone, &h), NO_ERROR);
    ULONG pos = 99, got = 0;
    EXPECT_EQ(DosSetFilePtr(h, -12, FILE_END, &pos), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(DosSetFilePtr(h, -1, FILE_BEGIN, &pos), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(pos, 99u);
    EXPECT_EQ(DosSetFilePtr(h, -4, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(DosSetFilePtr(h, -2, FILE_CURRENT, &pos), NO_ERROR);
    EXPECT_EQ(pos, 4u);
    char buf[10];
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
    EXPECT_EQ(std::string(buf, got), "456789");
    EXPECT_EQ(DosSetFilePtr(h, 0x7FFFFFFF, FILE_END, &pos), ERROR_SEEK);
    EXPECT_EQ(DosSetFilePtr(h, 0, 7, &pos), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DosClose(h), NO_ERROR);

    ASSERT_EQ(openFile("out", createOrReplace, writeDenyWrite, &h), NO_ERROR);
    EXPECT_EQ(DosRead(h, buf, 1, &got), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

struct ShareCase {
    const char *name;
    ULONG first;  // open mode of the handle that holds the file
    ULONG second; // open mode of the next open
    APIRET expected;
};

class ShareModes : public DrivesTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareModes, SecondOpenMeetsTheFirstHandlesShareMode) {
    const ShareCase &s = GetParam();
    write(c() / "shared", "data");
    HFILE first, second;
    ASSERT_EQ(openFile("shared", openExisting, s.first, &first), NO_ERROR);
    EXPECT_EQ(openFile("SHARED", openExisting, s.second, &second), s.expected);
    if (s.expected == NO_ERROR) DosClose(second);
    DosClose(first);
    // Once the first handle is gone, nothing stands in the way.
    ASSERT_EQ(openFile("shared", openExisting, s.second, &second), NO_ERROR);
    DosClose(second);
}

constexpr ULONG R = OPEN_ACCESS_READONLY, W = OPEN_ACCESS_WRITEONLY, RW = OPEN_ACCESS_READWRITE;
constexpr ULONG DRW = OPEN_SHARE_DENYREADWRITE, DW = OPEN_SHARE_DENYWRITE, DR = OPEN_SHARE_DENYREAD,
                DN = OPEN_SHARE_DENYNONE;

INSTANTIATE_TEST_SUITE_P(
    Cases, ShareModes,
    ::testing::Values(ShareCase{"WriterDeniesSecondWriter", W | DW, W | DW, 32},
                      ShareCase{"WriterDeniesWriterThatSharesAll", W | DW, RW | DN, 32},
                      ShareCase{"WriterLetsReaderIn", W | DW, R | DN, 0},
                      ShareCase{"ReaderRefusesOneWhoDeniesWriting", RW | DN, R | DW, 32},
                      ShareCase{"ReaderLetsOneWhoDeniesWritingIn", R | DN, W | DW, 0},
                      ShareCase{"ExclusiveDeniesReader", R | DRW, R | DN, 32},
                      ShareCase{"DenyReadDeniesReader", W | DR, R | DN, 32},
                      ShareCase{"DenyReadLetsWriterIn", R | DR, W | DN, 0},
                      ShareCase{"ReadersTogether", R | DN, R | DN, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DrivesTest, RefusedReplaceLeavesTheHoldersDataAlone) {
    // Another installer writing the same file; it holds it until told to end.
    testsupport::OtherProcess holder([] {
        HFILE h;
        ULONG written;
        return openFile("held.arj", createOrReplace, writeDenyWrite, &h) == NO_ERROR &&
               DosWrite(h, "holder", 6, &written) == NO_ERROR;
    });
    ASSERT_TRUE(holder.holding());
    HFILE h;
    EXPECT_EQ(openFile("HELD.ARJ", createOrReplace, writeDenyWrite, &h, 100),
              ERROR_SHARING_VIOLATION);
    EXPECT_EQ(DosDelete("held.arj"), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(read(c() / "held.arj"), "holder");
    holder.release();

    ASSERT_EQ(openFile("HELD.ARJ", createOrReplace, writeDenyWrite, &h), NO_ERROR);
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

TEST_F(DrivesTest, DeleteTakesFilesOnly) {
    write(c() / "Victim.TXT", "v");
    write(c() / "ro", "r");
    makeReadOnly(c() / "ro");
    fs::create_directories(c() / "dir");
    write(c() / "star", "s");
    EXPECT_EQ(DosDelete("victim.txt"), NO_ERROR);
    EXPECT_EQ(DosDelete("victim.txt"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("RO"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosForceDelete("dir"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosDelete("st*"), ERROR_INVALID_NAME);
    EXPECT_EQ(DosDelete("C:\\nope\\x"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(names(c()), (std::vector<std::string>{"dir", "ro", "star"}));
}

// ---------------------------------------------------------------------------------------------
// Sessions

STARTDATA startData(PCSZ program, char *objectBuffer, ULONG size) {
    STARTDATA sd{};
    sd.Length = 60;
    sd.PgmName = program;
    sd.PgmInputs = "";
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    sd.SessionType = SSF_TYPE_PM;
    sd.ObjectBuffer = objectBuffer;
    sd.ObjectBuffLen = size;
    return sd;
}

TEST_F(DrivesTest, StartedProgramRunsInASessionOfItsOwn) {
    // The program reports its process and session ids, its argument count and an inherited
    // variable into its working directory, the folder that holds it, then ends.
    write(c() / "Prog" / "Start.Sh", "#!/bin/sh\n"
                                     "set -- $(cat /proc/$$/stat) \"$#\"\n"
                                     "echo \"$1 $6 $ZEF_MARK\" > report.tmp\n"
                                     "mv report.tmp report\n");
    ::setenv("ZEF_MARK", "inherited", 1);
    char object[100] = "";
    STARTDATA sd = startData("C:\\PROG\\start.sh", object, sizeof object);
    ULONG session = 0;
    PID pid = 0;
    ASSERT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
    EXPECT_EQ(session, pid);
    EXPECT_TRUE((fs::status(c() / "Prog" / "Start.Sh").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    // The program is not waited for; wait for its report here.
    for (int i = 0; i < 500 && !fs::exists(c() / "Prog" / "report"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read(c() / "Prog" / "report"),
              std::to_string(pid) + " " + std::to_string(pid) + " inherited\n");
    ::unsetenv("ZEF_MARK");
}

TEST_F(DrivesTest, FailedStartNamesTheProgram) {
    write(c() / "garbage.exe", std::string("\x01\x02\x03\x04", 4));
    fs::create_directories(c() / "dir");
    struct Case {
        const char *program;
        APIRET expected;
    } cases[] = {{"missing.exe", ERROR_FILE_NOT_FOUND},
                 {"GARBAGE.EXE", ERROR_BAD_EXE_FORMAT},
                 {"dir", ERROR_ACCESS_DENIED},
                 {"Q:\\x.exe", ERROR_INVALID_DRIVE}};
    for (const Case &k : cases) {
        char object[100] = "";
        STARTDATA sd = startData(k.program, object, sizeof object);
        ULONG session = 0;
        PID pid = 0;
        EXPECT_EQ(DosStartSession(&sd, &session, &pid), k.expected) << k.program;
        EXPECT_STREQ(object, k.program);
    }
}

} // namespace
} // namespace enginetest
