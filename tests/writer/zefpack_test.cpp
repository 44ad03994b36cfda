// The archive commands of zefpack, run as a program: a, l, t and package, their output files,
// their refusals, and the layout of installer packages.
#include "writer_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace writertest {
namespace {

namespace fs = std::filesystem;

struct Result {
    // The exit status of the command, or -1 when it did not exit normally.
    int status;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than an error, so a missing path looks the same as an empty file.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts five input files with fixed contents into a scratch directory, runs zefpack there through
// the shell, and can tell what a run left behind. The tests use relative names throughout, so they
// depend on the scratch directory being the current one.
class ZefpackTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        ::setenv("SOURCE_DATE_EPOCH", "946684800", 1); // reproducible main headers
        // Drawn from 60 byte values instead of 256, so this file carries less than 6 bits per byte
        // and can be compressed, while installer.exe below is plain noise. The fixed seeds give
        // the same bytes in every run.
        testarj::writeFile("zefrin2.exe", randomBytes(3000, 1, 60));
        testarj::writeFile("files.lst", textBytes(400, 2));
        testarj::writeFile("readme.txt", textBytes(20000, 3));
        // A member of length zero, which each method has to carry through as well.
        testarj::writeFile("empty.dat", {});
        testarj::writeFile("installer.exe", randomBytes(5000, 4));
    }

    // Runs zefpack with the arguments (a shell word list) in the scratch directory.
    static Result zefpack(const std::string &args) {
        // The shell splits the arguments at blanks and expands them, so a name with a space would
        // need its own quoting. Both output streams go to files because std::system returns only a
        // status.
        const std::string cmd = std::string(ZEFPACK) + " " + args + " >stdout.txt 2>stderr.txt";
        const int raw = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code: on Linux an exit with 2 arrives as
        // 512, and WEXITSTATUS turns it back into 2. The value -1 matches none of the statuses the
        // tests expect.
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("stdout.txt"), slurp("stderr.txt")};
        // The captured output must be gone before a test calls leftovers(), which would otherwise
        // report both files.
        fs::remove("stdout.txt");
        fs::remove("stderr.txt");
        return r;
    }

    // Files in the scratch directory other than those the fixture made.
    std::vector<std::string> leftovers(const std::vector<std::string> &expected) const {
        // Looks at the top level only, and reports extra names, not expected ones that are
        // missing. The directory order is unspecified, so the tests compare the result with an
        // empty list.
        std::vector<std::string> extra;
        for (const auto &e : fs::directory_iterator(dir())) {
            const std::string n = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), n) == expected.end())
                extra.push_back(n);
        }
        return extra;
    }

    // Has to match the files written in SetUp: one added there but not here would show up as a
    // leftover in every test of a refusal.
    static const std::vector<std::string> &inputs() {
        static const std::vector<std::string> names = {"zefrin2.exe", "files.lst", "readme.txt",
                                                       "empty.dat", "installer.exe"};
        return names;
    }
};

// ---- a, l, t, x over every method ---------------------------------------------------------------

class ZefpackMethods : public ZefpackTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZefpackMethods, CreateListTestAndExtract) {
    const std::string m = "-m" + std::to_string(GetParam());
    // One input is given with a leading ./ and is still looked for as plain files.lst in the
    // listing and after extraction.
    ASSERT_EQ(zefpack("a " + m + " out.arj zefrin2.exe ./files.lst readme.txt empty.dat").status,
              0);

    const Result list = zefpack("l out.arj");
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char *name : {"zefrin2.exe", "files.lst", "readme.txt", "empty.dat"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name << "\n" << list.out;
    EXPECT_NE(list.out.find("4 files"), std::string::npos) << list.out;

    const Result test = zefpack("t out.arj");
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("4 members tested, all OK"), std::string::npos) << test.out;

    // Extracting into a directory of its own leaves the inputs untouched, so the comparison below
    // is between two separate files.
    fs::create_directory("x");
    ASSERT_EQ(zefpack("x out.arj x").status, 0);
    for (const char *name : {"zefrin2.exe", "files.lst", "readme.txt", "empty.dat"})
        EXPECT_EQ(testarj::readFile(std::string("x/") + name), testarj::readFile(name)) << name;
}

// Method 0 stores the data, so the uncompressed path goes through the same round trip as the
// compressing ones.
INSTANTIATE_TEST_SUITE_P(Methods, ZefpackMethods, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto &info) { return "m" + std::to_string(info.param); });

// With umask 022 a new file gets 0666 & ~022 = 0644. The input's 0750 has the execute bits 0110,
// which makes 0754; 0640 has none, so that file stays 0644. Copying the whole mode would give 0750
// and 0640 instead.
TEST_F(ZefpackTest, ExtractedFilesKeepTheExecutePermissionOfTheirInputs) {
    fs::permissions("zefrin2.exe", fs::perms(0750));
    fs::permissions("readme.txt", fs::perms(0640));
    // The child process inherits the umask, so it is fixed here to keep the expected modes
    // independent of the environment.
    const mode_t saved = ::umask(022);
    ASSERT_EQ(zefpack("a out.arj zefrin2.exe readme.txt").status, 0);
    fs::create_directory("x");
    const Result x = zefpack("x out.arj x");
    ::umask(saved);
    // Checked only after the umask is restored, because a failing ASSERT returns from the test at
    // once.
    ASSERT_EQ(x.status, 0) << x.err;
    // Created as the umask allows, with the inputs' execute bits added.
    EXPECT_EQ(fs::status("x/zefrin2.exe").permissions(), fs::perms(0754));
    EXPECT_EQ(fs::status("x/readme.txt").permissions(), fs::perms(0644));
}

TEST_F(ZefpackTest, TextOptionMarksMembersAsText) {
    // The method is a separate word here, while the test over all methods joins it to -m; both
    // spellings have to work.
    ASSERT_EQ(zefpack("a -t -m 3 out.arj readme.txt").status, 0);
    const Extracted x = run(testarj::readFile("out.arj"), arj::CMD_LIST);
    ASSERT_EQ(x.members.size(), 1u);
    EXPECT_EQ(x.members[0].file_type, 1);
    EXPECT_EQ(x.members[0].method, 3);
}

TEST_F(ZefpackTest, ReplacesAnExistingArchive) {
    ASSERT_EQ(zefpack("a out.arj readme.txt files.lst").status, 0);
    // The second run names fewer files, so members kept from the first archive would show in the
    // list of names.
    ASSERT_EQ(zefpack("a out.arj files.lst").status, 0);
    const Extracted x = run(testarj::readFile("out.arj"), arj::CMD_LIST);
    ASSERT_EQ(x.names, std::vector<std::string>{"files.lst"});
}

// ---- Refusals
// -------------------------------------------------------------------------------------

TEST_F(ZefpackTest, MissingInputNamesTheFileAndLeavesNoOutput) {
    // The good input comes first, so a run that starts writing before it meets the missing file
    // must clean up after itself.
    const Result r = zefpack("a out.arj readme.txt missing.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

TEST_F(ZefpackTest, FailedRunKeepsTheOldArchive) {
    ASSERT_EQ(zefpack("a out.arj readme.txt").status, 0);
    const Bytes before = testarj::readFile("out.arj");
    // A directory exists but cannot be packed as a file, which makes the run fail differently from
    // a missing name.
    fs::create_directory("adir");
    const Result r = zefpack("a out.arj files.lst adir");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("adir"), std::string::npos) << r.err;
    EXPECT_EQ(testarj::readFile("out.arj"), before);
    std::vector<std::string> expected = inputs();
    // The old archive and the directory now belong here; a temporary file of the failed run would
    // still be reported.
    expected.insert(expected.end(), {"out.arj", "adir"});
    EXPECT_EQ(leftovers(expected), std::vector<std::string>{});
}

TEST_F(ZefpackTest, NameWithNothingLeftIsRefused) {
    // The command line is well formed, so the refusal is status 1, not the 2 of a usage error.
    const Result r = zefpack("a out.arj ..");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists("out.arj"));
}

TEST_F(ZefpackTest, UsageErrorsExitWithStatus2) {
    // In turn: missing archive or inputs, a method above 4, an unknown option, no archive to list,
    // one argument too many, and package without one or both of its required options or with a bad
    // method. The named inputs exist, so the status comes from the command line alone.
    for (const char *args :
         {"a", "a out.arj", "a -m5 out.arj readme.txt", "a -x out.arj readme.txt", "l", "t a b",
          "package zefrin2.exe", "package -o p zefrin2.exe",
          "package --installer installer.exe zefrin2.exe",
          "package -o p --installer installer.exe -m 9 zefrin2.exe"})
        EXPECT_EQ(zefpack(args).status, 2) << args;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

TEST_F(ZefpackTest, ListAndTestReportArchiveErrors) {
    testarj::writeFile("junk.arj", textBytes(1000, 9));
    // A file that is no archive and a file that does not exist both end with 8, unlike the 1 given
    // for unusable inputs.
    const Result list = zefpack("l junk.arj");
    EXPECT_EQ(list.status, 8);
    EXPECT_NE(list.err.find("junk.arj"), std::string::npos) << list.err;
    const Result test = zefpack("t nosuch.arj");
    EXPECT_EQ(test.status, 8);
    EXPECT_NE(test.err.find("nosuch.arj"), std::string::npos) << test.err;
}

TEST_F(ZefpackTest, TestFindsDamagedData) {
    // Stored data keeps the damage to a single byte of the member, so it is the checksum that
    // reveals it. In a compressed stream the same flip could upset the decoding itself.
    ASSERT_EQ(zefpack("a -m0 out.arj files.lst readme.txt").status, 0);
    Bytes arc = testarj::readFile("out.arj");
    arc[arc.size() - 100] ^= 0x20; // inside readme.txt's stored data
    testarj::writeFile("out.arj", arc);
    const Result r = zefpack("t out.arj");
    EXPECT_EQ(r.status, 8);
    // The intact member before the damaged one is still reported, and the CRC error appears on
    // standard output with it.
    EXPECT_NE(r.out.find("files.lst"), std::string::npos);
    EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
}

// ---- Packages -----------------------------------------------------------------------------------

Bytes trailer(uint32_t offset) {
    // Three 32-bit words: the archive's offset, its negation modulo 2^32, and zero. For the
    // 5000-byte installer these are 0x1388, 0xFFFFEC78 and 0; the first two add up to zero.
    Bytes t;
    testarj::put32(t, offset);
    testarj::put32(t, 0u - offset);
    testarj::put32(t, 0);
    return t;
}

TEST_F(ZefpackTest, PackageIsInstallerThenArchiveThenTrailer) {
    fs::create_directory("ref");
    // The reference archive has the package's file name, inputs, order and method, and SetUp fixes
    // the header time, so the two archives can be compared byte for byte.
    ASSERT_EQ(zefpack("a -m2 ref/setup.exe zefrin2.exe files.lst readme.txt").status, 0);
    const Result r =
        zefpack("package -o setup.exe --installer installer.exe -m 2 zefrin2.exe files.lst "
                "readme.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes exe = testarj::readFile("installer.exe");
    const Bytes archive = testarj::readFile("ref/setup.exe");
    EXPECT_EQ(testarj::readFile("setup.exe"),
              concat({exe, archive, trailer(uint32_t(exe.size()))}));
}

TEST_F(ZefpackTest, ProgramNameIsMatchedWithoutCase) {
    fs::rename("zefrin2.exe", "ZEFRIN2.EXE");
    EXPECT_EQ(zefpack("package -o setup.exe --installer installer.exe ZEFRIN2.EXE").status, 0);
}

TEST_F(ZefpackTest, PackageWithoutTheProgramIsRefused) {
    // The program lies in the scratch directory but is not among the arguments, and only the
    // arguments count.
    const Result r = zefpack("package -o setup.exe --installer installer.exe files.lst readme.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zefrin2.exe"), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

TEST_F(ZefpackTest, PackageWithMissingInstallerIsRefused) {
    const Result r = zefpack("package -o setup.exe --installer nosuch.exe zefrin2.exe");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nosuch.exe"), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

// The header search alone would not reach an archive this far into the file; the trailer does.
class ZefpackPackages : public ZefpackTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ZefpackPackages, ListTestAndExtractFindTheArchiveThroughTheTrailer) {
    // Replaces the fixture's installer. Its size is also the offset at which the archive begins,
    // so the parameter moves the archive through the file.
    testarj::writeFile("installer.exe", randomBytes(GetParam(), 5));
    ASSERT_EQ(zefpack("package -o setup --installer installer.exe zefrin2.exe files.lst").status,
              0);
    const Result list = zefpack("l setup");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("2 files"), std::string::npos) << list.out;
    const Result test = zefpack("t setup");
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    fs::create_directory("x");
    const Result x = zefpack("x setup x");
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(testarj::readFile("x/zefrin2.exe"), testarj::readFile("zefrin2.exe"));
    EXPECT_EQ(testarj::readFile("x/files.lst"), testarj::readFile("files.lst"));
}

// The sizes run from an archive starting at offset 1 to one starting 600000 bytes in.
INSTANTIATE_TEST_SUITE_P(InstallerSizes, ZefpackPackages,
                         ::testing::Values(size_t(1), size_t(82790), size_t(600000)),
                         [](const auto &info) { return "exe_" + std::to_string(info.param); });

} // namespace
} // namespace writertest
