// The copy-out of the archive from an installer package into the temporary archive: the trailer,
// the read and write errors, and what becomes of an archive already in the destination.
#include "arj_builder.h"
#include "fixture.h"
#include "instfile.h"
#include "other_process.h"

#include <sys/wait.h>

namespace enginetest {
namespace {

using testarj::Bytes;

// Bytes that can be recomputed from size and seed, so tests can compare whole archives. The term i
// >> 8 shifts the sequence by one every 256 bytes, as i * 7 alone would repeat there: with seed 1,
// b[0] is 1 and b[256] is 2. A block copied from the wrong place therefore shows.
Bytes pattern(size_t size, uint8_t seed) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

// Executable bytes, archive bytes and a trailer of the three fields given.
Bytes withTrailer(size_t exeSize, size_t archiveSize, uint32_t first, uint32_t second,
                  uint32_t third) {
    // The fields are written as given and never checked against the sizes, which is what lets the
    // bad packages contradict themselves.
    Bytes out = pattern(exeSize, 1);
    Bytes arc = pattern(archiveSize, 2);
    out.insert(out.end(), arc.begin(), arc.end());
    testarj::put32(out, first);
    testarj::put32(out, second);
    testarj::put32(out, third);
    return out;
}

// The destination is C:'s root (the current directory); packages lie on D:.
class CopyOut : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        // A marker value, so that a test can tell whether extractArchive stored a status or left
        // the variable alone.
        installStatus = untouched;
    }
    // The file has one fixed name, so a second call in a test replaces the first package. It lies
    // on D: to keep listings of C: free of everything but the archive.
    std::string package(const Bytes &bytes) {
        fs::path p = d() / "install.exe";
        write(p, bytes);
        return p.string();
    }
    fs::path temp() const { return c() / tempArchiveName; }
};

// The first field is the executable's size, 82790 = 0x00014366, the second its negation
// 0xFFFEBC9A, both stored low byte first; the third is zero. The total is 82790 + 287232 + 12 =
// 370034.
TEST_F(CopyOut, TrailerExampleGivesTheArchiveBetweenExecutableAndTrailer) {
    const Bytes exe = pattern(82790, 3), arc = pattern(287232, 4);
    const Bytes pkg = testarj::package(exe, arc);
    ASSERT_EQ(pkg.size(), 370034u);
    const Bytes trailer(pkg.end() - 12, pkg.end());
    EXPECT_EQ(trailer, (Bytes{0x66, 0x43, 0x01, 0x00, 0x9A, 0xBC, 0xFE, 0xFF, 0, 0, 0, 0}));

    EXPECT_EQ(extractArchive(package(pkg).c_str(), tempArchiveName), INSTALL_OK);
    EXPECT_EQ(testarj::readFile(temp().string()), arc);
    EXPECT_EQ(installStatus, untouched);
}

// The earlier archive is longer than the new one, 1000 bytes against 100, so an overwrite without
// truncation would leave a tail and fail the comparison. The directory entry keeps its upper-case
// name.
TEST_F(CopyOut, ExistingArchiveIsReplacedWhateverItsCase) {
    write(c() / "_OS2ZEF.ARJ", std::string(1000, 'o'));
    const Bytes arc = pattern(100, 5);
    EXPECT_EQ(
        extractArchive(package(testarj::package(pattern(50, 6), arc)).c_str(), tempArchiveName),
        INSTALL_OK);
    EXPECT_EQ(names(c()), std::vector<std::string>{"_OS2ZEF.ARJ"});
    EXPECT_EQ(testarj::readFile((c() / "_OS2ZEF.ARJ").string()), arc);
}

// A trailer that contradicts itself or the file's size gives 160, which is only returned; a
// failure with 140 is stored in installStatus too.
struct BadPackage {
    const char *name;
    Bytes bytes;
    LONG status;
    bool stored; // whether installStatus takes the code
};

class BadPackages : public CopyOut, public ::testing::WithParamInterface<BadPackage> {};

TEST_P(BadPackages, FailWithoutCreatingTheArchive) {
    const BadPackage &k = GetParam();
    EXPECT_EQ(extractArchive(package(k.bytes).c_str(), tempArchiveName), k.status);
    EXPECT_EQ(installStatus, k.stored ? k.status : untouched);
    EXPECT_FALSE(fs::exists(temp()));
}

// The file size minus the first field minus the 12 trailer bytes must leave a positive length:
// EmptyArchive gives 112 - 100 - 12 = 0 and OffsetBeyondArchive 162 - 200 - 12 = -50.
// NegativeOffset has fields that do negate each other, so it gets past that check and ends with
// 140 instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPackages,
    ::testing::Values(
        BadPackage{"WrongNegation", withTrailer(100, 50, 100, uint32_t(-99), 0), 160, false},
        BadPackage{"ThirdFieldSet", withTrailer(100, 50, 100, uint32_t(-100), 1), 160, false},
        BadPackage{"EmptyArchive", withTrailer(100, 0, 100, uint32_t(-100), 0), 160, false},
        BadPackage{"OffsetBeyondArchive", withTrailer(100, 50, 200, uint32_t(-200), 0), 160, false},
        BadPackage{"OnlyATrailer", withTrailer(0, 0, 0, 0, 0), 160, false},
        // -2^31 is its own negation; the 32-bit length wraps negative instead of asking for
        // 2 GiB.
        BadPackage{"MostNegativeOffset", withTrailer(100, 50, 0x80000000u, 0x80000000u, 0), 160,
                   false},
        BadPackage{"NegativeOffset", withTrailer(100, 50, uint32_t(-5), 5, 0), 140, true},
        BadPackage{"ShorterThanATrailer", Bytes{1, 2, 3, 4, 5}, 140, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CopyOut, MissingPackageIs130) {
    EXPECT_EQ(extractArchive((d() / "nothing.exe").c_str(), tempArchiveName), INSTALL_OPEN);
    EXPECT_EQ(installStatus, INSTALL_OPEN);
    EXPECT_FALSE(fs::exists(temp()));
}

TEST_F(CopyOut, ReadOnlyArchiveOrDirectoryInTheWayIs170) {
    const std::string pkg = package(testarj::package(pattern(10, 1), pattern(20, 2)));
    write(c() / "_os2zef.ARJ", "old");
    makeReadOnly(c() / "_os2zef.ARJ");
    EXPECT_EQ(extractArchive(pkg.c_str(), tempArchiveName), INSTALL_WRITE_PROTECTED);
    EXPECT_EQ(installStatus, INSTALL_WRITE_PROTECTED);
    EXPECT_EQ(read(c() / "_os2zef.ARJ"), "old");

    // Reset, so that the second half cannot pass on the status stored by the first.
    installStatus = untouched;
    fs::create_directories(d() / "dest" / "_OS2ZEF.arj");
    // Setting D:'s directory does not yet move the process there; making D:, number 4, the default
    // disk does.
    ASSERT_EQ(DosSetCurrentDir("D:\\dest"), NO_ERROR);
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    EXPECT_EQ(extractArchive(pkg.c_str(), tempArchiveName), INSTALL_WRITE_PROTECTED);
    EXPECT_EQ(installStatus, INSTALL_WRITE_PROTECTED);
}

// The archive of 100 * 1024 bytes does not fit, so the failure comes after the destination was
// found writable, and the partly made file has to be gone afterwards.
TEST_F(CopyOut, FullFileSystemIs180AndLeavesNoArchive) {
    SmallFileSystem small(base() / "small", 64);
    if (!small.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    ASSERT_EQ(DosSetCurrentDir(small.path().c_str()), NO_ERROR);
    const std::string pkg = package(testarj::package(pattern(10, 1), pattern(100 * 1024, 2)));
    EXPECT_EQ(extractArchive(pkg.c_str(), tempArchiveName), INSTALL_DISK_FULL);
    EXPECT_EQ(installStatus, INSTALL_DISK_FULL);
    EXPECT_FALSE(fs::exists(small.path() / tempArchiveName));
    // Leaves the small file system before it goes out of scope, as one that holds a working
    // directory is busy.
    fs::current_path(c());
}

TEST_F(CopyOut, ReadOnlyFileSystemIs170) {
    SmallFileSystem cdrom(base() / "cdrom", 64, true);
    if (!cdrom.mounted()) GTEST_SKIP() << "mounting a read-only file system needs root";
    ASSERT_EQ(DosSetCurrentDir(cdrom.path().c_str()), NO_ERROR);
    const std::string pkg = package(testarj::package(pattern(10, 1), pattern(20, 2)));
    EXPECT_EQ(extractArchive(pkg.c_str(), tempArchiveName), INSTALL_WRITE_PROTECTED);
    EXPECT_EQ(installStatus, INSTALL_WRITE_PROTECTED);
    fs::current_path(c());
}

TEST_F(CopyOut, SecondInstallerMeetsTheFirstOnesArchive) {
    const std::string pkg = package(testarj::package(pattern(10, 1), pattern(20, 2)));
    // The first installer: it has created the temporary archive and is still writing it.
    testsupport::OtherProcess first([] {
        // The handle is left open on purpose: the share mode that keeps others from writing lasts
        // as long as it does.
        HFILE h;
        ULONG action, written;
        return DosOpen(tempArchiveName, &h, &action, 0, FILE_NORMAL,
                       OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                       OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_NOINHERIT,
                       nullptr) == NO_ERROR &&
               DosWrite(h, "first", 5, &written) == NO_ERROR;
    });
    // Without this check the copy-out could run before the other process has its file, and nothing
    // would stand in its way.
    ASSERT_TRUE(first.holding());
    EXPECT_EQ(extractArchive(pkg.c_str(), tempArchiveName), INSTALL_WRITE_PROTECTED);
    EXPECT_EQ(installStatus, INSTALL_WRITE_PROTECTED);
    // A refused open must not truncate: the five bytes of the first installer are still there.
    EXPECT_EQ(read(temp()), "first");
    first.release();
}

} // namespace
} // namespace enginetest
