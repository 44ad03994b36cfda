// The archive commands of zefpack, run as a program: a, l, t, x and package, their output files,
// their refusals, and the layout of installer packages.
#include "run_program.h"
#include "writer_fixture.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace writertest {
namespace {

namespace fs = std::filesystem;

using Result = testsupport::RunResult;

class ZefpackTest : public ExtractorRunTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first: the files below are written under relative names and
        // must land in the directory that dir() returns.
        ExtractorRunTest::SetUp();
        ::setenv("SOURCE_DATE_EPOCH", "946684800", 1); // reproducible main headers
        // The five names written here must match inputs(). A file added here alone would show up
        // as a leftover in the tests that expect none.
        testarj::writeFile("zefrin2.exe", randomBytes(3000, 1, 60));
        testarj::writeFile("files.lst", textBytes(400, 2));
        testarj::writeFile("readme.txt", textBytes(20000, 3));
        // A member of zero length, so that each method also meets input with nothing to compress.
        testarj::writeFile("empty.dat", {});
        // It must carry the marker, because `package` refuses an installer without one. With 5000
        // random bytes and 26 of marker the file is 5026 bytes long.
        testarj::writeFile("installer.exe", installer(randomBytes(5000, 4)));
    }

    // An executable that carries the marker of this project's installers, version 2.1.
    static Bytes installer(Bytes program) {
        // The NUL is added by hand because a std::string built from a literal leaves the literal's
        // own terminator out. The marker is thus 25 characters and a NUL, 26 bytes.
        const std::string marker = std::string("@(#)instzef installer 2.1") + '\0';
        // The marker goes into the middle, so finding it takes a search of the file: 5000 bytes
        // put it at offset 2500, a single byte at offset 0. `program` is a copy, so the caller's
        // bytes stay as they were.
        program.insert(program.begin() + program.size() / 2, marker.begin(), marker.end());
        return program;
    }

    // Runs zefpack with the arguments (separated by spaces) in the scratch directory.
    static Result zefpack(const std::string &args) {
        return testsupport::runProgram(ZEFPACK, testsupport::userInstall(testsupport::words(args)));
    }
    static Result zefpack(const std::vector<std::string> &args) {
        return testsupport::runProgram(ZEFPACK, testsupport::userInstall(args));
    }

    // Files in the scratch directory other than those the fixture made.
    std::vector<std::string> leftovers(const std::vector<std::string> &expected) const {
        // Looks at the top level of the directory, where folders and hidden temporary files count
        // too. The order of the result is that of the directory, which is unspecified, so a test
        // that expects several names sorts them first.
        std::vector<std::string> extra;
        for (const auto &e : fs::directory_iterator(dir())) {
            const std::string n = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), n) == expected.end())
                extra.push_back(n);
        }
        return extra;
    }

    static const std::vector<std::string> &inputs() {
        // The names SetUp() writes. Tests that add files of their own copy this list and extend it
        // before they call leftovers().
        static const std::vector<std::string> names = {"zefrin2.exe", "files.lst", "readme.txt",
                                                       "empty.dat", "installer.exe"};
        return names;
    }
};

// ---- a, l, t, x over every method ---------------------------------------------------------------

class ZefpackMethods : public ZefpackTest, public ::testing::WithParamInterface<int> {};

// One round trip per method: the members are written, listed, tested and extracted, and the
// extracted bytes are compared with the inputs. A fault in just one of the four commands therefore
// shows at its own step.
TEST_P(ZefpackMethods, CreateListTestAndExtract) {
    const std::string m = "-m" + std::to_string(GetParam());
    // files.lst is given with a leading ./ on purpose: it must still come out as x/files.lst, like
    // an input given by its plain name.
    ASSERT_EQ(zefpack("a " + m + " out.arj zefrin2.exe ./files.lst readme.txt empty.dat").status,
              0);

    const Result list = zefpack("l out.arj");
    EXPECT_EQ(list.status, 0) << list.err;
    // The search proves that the name is printed somewhere. The count in the summary below is what
    // rules out extra members.
    for (const char *name : {"zefrin2.exe", "files.lst", "readme.txt", "empty.dat"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name << "\n" << list.out;
    EXPECT_NE(list.out.find("4 files"), std::string::npos) << list.out;

    const Result test = zefpack("t out.arj");
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_NE(test.out.find("4 members tested, all OK"), std::string::npos) << test.out;

    fs::create_directory("x");
    ASSERT_EQ(zefpack("x out.arj x").status, 0);
    for (const char *name : {"zefrin2.exe", "files.lst", "readme.txt", "empty.dat"})
        EXPECT_EQ(testarj::readFile(std::string("x/") + name), testarj::readFile(name)) << name;
}

// 0 to 4 is the whole range the program accepts; the command line cases below show that 5 is
// refused.
INSTANTIATE_TEST_SUITE_P(Methods, ZefpackMethods, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto &info) { return "m" + std::to_string(info.param); });

// Threads change how fast, not what: the same package byte for byte whatever -j says, with a
// member large enough to be compressed in pieces side by side.
TEST_F(ZefpackTest, PackageIsTheSameForEveryNumberOfThreads) {
    // 2.5 MiB, or 2621440 bytes, far more than the other inputs, so that there is work to share
    // out between threads.
    testarj::writeFile("large.txt", textBytes(5 * 1024 * 1024 / 2, 5));
    std::vector<Bytes> packages;
    // The empty entry gives no -j at all and so covers the default number of threads.
    for (const char *jobs : {"-j1", "-j2", "-j3", ""}) {
        const Result r = zefpack(std::string("package -o setup --installer installer.exe ") + jobs +
                                 " zefrin2.exe readme.txt large.txt");
        ASSERT_EQ(r.status, 0) << jobs << r.err;
        // The package is read into memory at once, because the next round writes to the same name.
        packages.push_back(testarj::readFile("setup"));
    }
    // The first entry was made with -j1, so the single-threaded result is the measure for the
    // others.
    for (size_t i = 1; i < packages.size(); ++i)
        EXPECT_TRUE(packages[i] == packages[0]) << i;
    // Equal packages could still be equally wrong. Extracting the last one shows that the pieces
    // of the large member decode to the original text.
    fs::create_directory("x");
    ASSERT_EQ(zefpack("x setup x").status, 0);
    EXPECT_TRUE(testarj::readFile("x/large.txt") == testarj::readFile("large.txt"));
}

TEST_F(ZefpackTest, ExtractedFilesKeepTheExecutePermissionOfTheirInputs) {
    fs::permissions("zefrin2.exe", fs::perms(0750));
    fs::permissions("readme.txt", fs::perms(0640));
    const mode_t saved = ::umask(022);
    ASSERT_EQ(zefpack("a out.arj zefrin2.exe readme.txt").status, 0);
    fs::create_directory("x");
    const Result x = zefpack("x out.arj x");
    ::umask(saved);
    ASSERT_EQ(x.status, 0) << x.err;
    // Created as the umask allows, with execute bits for all when the owner could execute it.
    EXPECT_EQ(fs::status("x/zefrin2.exe").permissions(), fs::perms(0755)) << "recorded as 0755";
    EXPECT_EQ(fs::status("x/readme.txt").permissions(), fs::perms(0644));
}

TEST_F(ZefpackTest, TextOptionMarksMembersAsText) {
    ASSERT_EQ(zefpack("a -t -m 3 out.arj readme.txt").status, 0);
    // The archive is read through the extractor code in this process rather than through `zefpack
    // l`, which gives access to header fields such as the file type.
    const Extracted x = run(testarj::readFile("out.arj"), arj::CMD_LIST);
    ASSERT_EQ(x.members.size(), 1u);
    // In the ARJ format file type 1 stands for text and 0 for binary.
    EXPECT_EQ(x.members[0].file_type, 1);
    EXPECT_EQ(x.members[0].method, 3);
}

TEST_F(ZefpackTest, ReplacesAnExistingArchive) {
    ASSERT_EQ(zefpack("a out.arj readme.txt files.lst").status, 0);
    // `a` makes a new archive and does not add to the old one: after this run readme.txt must be
    // gone, although the first run had stored it.
    ASSERT_EQ(zefpack("a out.arj files.lst").status, 0);
    const Extracted x = run(testarj::readFile("out.arj"), arj::CMD_LIST);
    ASSERT_EQ(x.names, std::vector<std::string>{"files.lst"});
}

// ---- Refusals -----------------------------------------------------------------------------------

TEST_F(ZefpackTest, MissingInputNamesTheFileAndLeavesNoOutput) {
    // The readable input comes first, so the failure is not simply that of an unusable first
    // argument. No archive with just readme.txt in it may remain.
    const Result r = zefpack("a out.arj readme.txt missing.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
    // Compared with the full list of inputs, so a forgotten temporary file fails the test as well
    // as an unfinished out.arj.
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

TEST_F(ZefpackTest, FailedRunKeepsTheOldArchive) {
    ASSERT_EQ(zefpack("a out.arj readme.txt").status, 0);
    const Bytes before = testarj::readFile("out.arj");
    fs::create_directory("adir");
    // An empty folder has no file to give and is refused. files.lst before it is a good input, so
    // the old archive must survive a run that had something to store.
    const Result r = zefpack("a out.arj files.lst adir");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("adir"), std::string::npos) << r.err;
    // Compared byte for byte: the old archive must be untouched, not merely present.
    EXPECT_EQ(testarj::readFile("out.arj"), before);
    std::vector<std::string> expected = inputs();
    // Both were made by this test. A third name would be something the failed run left.
    expected.insert(expected.end(), {"out.arj", "adir"});
    EXPECT_EQ(leftovers(expected), std::vector<std::string>{});
}

TEST_F(ZefpackTest, NameWithNothingLeftIsRefused) {
    const Result r = zefpack("a out.arj ..");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists("out.arj"));
}

TEST_F(ZefpackTest, UsageErrorsExitWithStatus2) {
    for (const char *args :
         {"a", "a out.arj", "a -m5 out.arj readme.txt", "a -x out.arj readme.txt", "l", "t a b",
          "package zefrin2.exe", "package --installer installer.exe zefrin2.exe",
          "package -o p --installer installer.exe -m 9 zefrin2.exe"})
        EXPECT_EQ(zefpack(args).status, 2) << args;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

TEST_F(ZefpackTest, ListAndTestReportArchiveErrors) {
    testarj::writeFile("junk.arj", textBytes(1000, 9));
    const Result list = zefpack("l junk.arj");
    // Status 8 covers both troubles with the archive: here a file that opens but holds no archive,
    // below a name that cannot be opened.
    EXPECT_EQ(list.status, 8);
    EXPECT_NE(list.err.find("junk.arj"), std::string::npos) << list.err;
    const Result test = zefpack("t nosuch.arj");
    EXPECT_EQ(test.status, 8);
    EXPECT_NE(test.err.find("nosuch.arj"), std::string::npos) << test.err;
}

TEST_F(ZefpackTest, TestFindsDamagedData) {
    // Method 0 stores the bytes as they are, so a changed byte spoils the checksum and nothing
    // else. With a compressed member the decoder itself might stumble first.
    ASSERT_EQ(zefpack("a -m0 out.arj files.lst readme.txt").status, 0);
    Bytes arc = testarj::readFile("out.arj");
    // readme.txt is the last member and 20000 bytes long, with little after it but the end mark,
    // so 100 bytes back from the end is well inside its data. The XOR flips a single bit, which a
    // CRC-32 is sure to notice.
    arc[arc.size() - 100] ^= 0x20; // inside readme.txt's stored data
    testarj::writeFile("out.arj", arc);
    const Result r = zefpack("t out.arj");
    EXPECT_EQ(r.status, 8);
    // The undamaged member is still reported, which shows that the output covers more than the
    // failure.
    EXPECT_NE(r.out.find("files.lst"), std::string::npos);
    EXPECT_NE(r.out.find("CRC error"), std::string::npos) << r.out;
}

// ---- The command line ---------------------------------------------------------------------------

std::string firstLine(const std::string &text) {
    // Without a line end find() gives npos and substr() returns the whole text. Empty output gives
    // an empty line, which the cases for silent runs rely on.
    return text.substr(0, text.find('\n'));
}

// One command line with the exit status and the first output line it must give. `name` becomes
// part of the test's name, so it has to be unique and made of letters and digits.
struct CommandLine {
    const char *name;
    const char *args;
    int status;
    // When true, standard output must also be empty. When false, standard error is not compared,
    // just printed if the test fails.
    bool on_stderr; // where the first line is expected
    const char *first_line;
};

class ZefpackCommandLines : public ZefpackTest, public ::testing::WithParamInterface<CommandLine> {
  protected:
    void SetUp() override {
        ZefpackTest::SetUp();
        // Opening a FIFO for reading blocks until a writer comes, and here none does. A program
        // that simply opened it would hang, so the cases with `pipe` need it to look at the file
        // type without waiting.
        ASSERT_EQ(::mkfifo("pipe", 0600), 0);
        // The name looks like an option; it can be given as an operand after `--`.
        testarj::writeFile("-dash.txt", textBytes(100, 7));
    }
};

TEST_P(ZefpackCommandLines, StatusAndFirstLine) {
    const CommandLine &c = GetParam();
    // The NoCommand case has an empty string here, which has to become a run without arguments and
    // not one with an empty argument.
    const Result r = zefpack(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // The whole first line must agree, not just a part of it. Later lines, such as the rest of a
    // help text, are left open.
    EXPECT_EQ(firstLine(c.on_stderr ? r.err : r.out), c.first_line) << r.out << r.err;
    // What a command exists to print goes to standard output, everything else to standard error.
    if (c.on_stderr) {
        EXPECT_EQ(r.out, "");
    }
}

const CommandLine commandLines[] = {
    {"Help", "--help", 0, false,
     "zefpack: writes, lists, tests and extracts the archives of the Zefrin/2 installer, builds "
     "its packages and installs them without a desktop."},
    {"ShortHelp", "-h", 0, false,
     "zefpack: writes, lists, tests and extracts the archives of the Zefrin/2 installer, builds "
     "its packages and installs them without a desktop."},
    {"Version", "--version", 0, false, "zefpack " ZEFPACK_VERSION},
    {"AddHelp", "a --help", 0, false, "create an archive, one member per file"},
    {"PackageHelp", "package -h", 0, false,
     "build an installer package: EXE, the archive of the files, the trailer"},
    {"ListHelp", "l --help", 0, false, "list the members, checked as extraction reads them"},
    {"ExtractHelp", "x --help", 0, false, "extract every member as the installer does"},
    {"HelpCommand", "help install", 0, false,
     "Usage: zefpack install [-j N] [--lang de|en] [--no-menu] [--system|--user] [--downgrade] "
     "[--accept-license] [--key PUBKEY] [-q|-v] PACKAGE DEST"},
    {"HelpAlone", "help", 0, false,
     "zefpack: writes, lists, tests and extracts the archives of the Zefrin/2 installer, builds "
     "its packages and installs them without a desktop."},
    {"HelpUnknown", "help frob", 2, true, "zefpack: no command 'frob'"},
    {"UnknownCommand", "frob", 2, true, "zefpack: unknown command 'frob'"},
    {"NoCommand", "", 2, true, "zefpack: A subcommand is required"},
    {"MissingOperand", "l", 2, true, "zefpack: ARCHIVE is required"},
    {"UnknownOption", "t --frob out.arj", 2, true,
     "zefpack: The following argument was not expected: --frob"},
    {"BadMethod", "a -m5 out.arj readme.txt", 2, true,
     "zefpack: --method: Value 5 not in range 0 to 4"},
    {"OptionWithEquals", "a --method=0 out.arj readme.txt", 0, false, ""},
    {"CombinedShortOptions", "a -tqm3 out.arj readme.txt", 0, false, ""},
    {"DoubleDashEndsOptions", "a out.arj -- -dash.txt", 0, false, ""},
    {"ListMissing", "l nosuch", 8, true, "zefpack: cannot open nosuch: No such file or directory"},
    {"ExtractMissing", "x nosuch", 8, true,
     "zefpack: cannot open nosuch: No such file or directory"},
    {"ListDirectory", "l .", 8, true, "zefpack: . is a directory, not an archive or package"},
    {"TestDevice", "t /dev/zero", 8, true,
     "zefpack: /dev/zero is a device, not an archive or package"},
    {"ListFifo", "l pipe", 8, true, "zefpack: pipe is a FIFO, not an archive or package"},
    {"TestFifo", "t pipe", 8, true, "zefpack: pipe is a FIFO, not an archive or package"},
    {"ExtractFifo", "x pipe", 8, true, "zefpack: pipe is a FIFO, not an archive or package"},
    {"AddFifo", "a out.arj pipe", 1, true, "zefpack: pipe is not a regular file"},
    {"InstallerFifo", "package -o p --installer pipe zefrin2.exe", 1, true,
     "zefpack: pipe is not a regular file"},
};

// The test names come from the table, so a failure names its case instead of a number.
INSTANTIATE_TEST_SUITE_P(Cases, ZefpackCommandLines, ::testing::ValuesIn(commandLines),
                         [](const auto &info) { return std::string(info.param.name); });

// `zefpack help COMMAND` tells what the command does and how it ends, which --help does not.
struct HelpCase {
    const char *word;
    // Pieces of text that must occur somewhere in the help, in no set order. A piece with line
    // ends in it pins whole lines and their neighbours.
    std::vector<const char *> tells; // what the text must hold
};
// GoogleTest finds this function by its argument type and uses it to show the parameter; without
// it the struct would be printed as raw bytes.
void PrintTo(const HelpCase &c, std::ostream *out) {
    *out << c.word;
}

class ZefpackHelp : public ZefpackTest, public ::testing::WithParamInterface<HelpCase> {};

// Compares the two helps of one command: `help COMMAND`, which explains, and `COMMAND --help`,
// which lists the options and points to the first.
TEST_P(ZefpackHelp, TellsWhatTheCommandDoesAndHowItEnds) {
    const std::string word = GetParam().word;
    const Result help = zefpack("help " + word);
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // rfind() with position 0 can match at the very start alone, so this is a test for a prefix.
    // The blank after the word keeps `a` from matching a longer command name.
    EXPECT_EQ(help.out.rfind("Usage: zefpack " + word + " ", 0), 0u) << help.out;
    // The line end in front makes sure that the words begin a line of their own.
    EXPECT_NE(help.out.find("\nExit status: "), std::string::npos) << help.out;
    for (const char *text : GetParam().tells)
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    // Only installing ends with the install status code, in either help.
    const Result options = zefpack(word + " --help");
    ASSERT_EQ(options.status, 0);
    EXPECT_NE(options.out, help.out);
    // Two truth values are compared, so this checks both directions: the phrase must be in both
    // helps of `install` and in neither help of another command.
    for (const Result *r : {&help, &options})
        EXPECT_EQ(r->out.find("install status code") != std::string::npos, word == "install")
            << r->out;
    EXPECT_NE(options.out.find("zefpack help " + word + " tells more."), std::string::npos)
        << options.out;
}

// For `package` the pieces hold leading blanks and line ends, so the table of entry codes and the
// two-line example must keep their layout. A change of the help texts has to be carried over to
// this table.
INSTANTIATE_TEST_SUITE_P(
    Commands, ZefpackHelp,
    ::testing::Values(
        HelpCase{"a", {"bare name", "path below the folder", "1 an input could not be read"}},
        HelpCase{"l", {"CRC-32", "8 the file cannot be opened"}},
        HelpCase{"t", {"without writing", "8 the file cannot be opened"}},
        HelpCase{"x", {"under its bare name", "1 DIR could not be made"}},
        HelpCase{"package",
                 {"12-byte trailer", "  G  a German file: deleted unless German is installed\n",
                  "  E  an English", "  D  deleted always", "  K  kept",
                  "\n  Gzefrin_d.dat\n  Ezefrin_e.dat\n", "--strict"}},
        HelpCase{"install", {"no settings", "90 to 230"}},
        HelpCase{"help", {"2 for a command that does not exist"}}),
    [](const auto &info) { return std::string(info.param.word); });

// ---- Extraction ---------------------------------------------------------------------------------

// The extractor's seed archives, extracted as a user extracts them.
std::string seed(const char *name) {
    // The seeds are read where they lie. A test that needs a changed one reads it and writes its
    // own copy to the scratch directory.
    return std::string(SEED_CORPUS) + "/" + name;
}

TEST_F(ZefpackTest, ExtractionIsSilentAndWritesTheMembersToTheDirectory) {
    fs::create_directory("x");
    // The list form keeps the path of the seed in one piece even if the source tree lies below a
    // folder with a blank in its name.
    const Result r = zefpack({"x", seed("stored"), "x"});
    EXPECT_EQ(r.status, 0);
    // Both streams are joined, so one comparison shows that neither received anything.
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(testarj::readFile("x/a.txt"), testarj::bytesOf("hello world\n"));
    EXPECT_EQ(testarj::readFile("x/b.bin").size(), 64u);
}

// The archive's name comes first, whatever letters the message holds ("a" occurs in "Header").
struct Damaged {
    // The command under test; with the archive's name it also forms the name of the test.
    const char *command;
    // The file name the damaged copy gets. One-letter names that also occur in the message show
    // that the name is not looked for within it.
    const char *archive;
};

class ZefpackDamaged : public ZefpackTest, public ::testing::WithParamInterface<Damaged> {};

TEST_P(ZefpackDamaged, GivesTheExtractorsMessageAfterTheProgramAndArchiveNames) {
    Bytes damaged = testarj::readFile(seed("method1_codes"));
    // Guards the index below: should the seed become shorter, the test stops here instead of
    // writing past its end.
    ASSERT_GT(damaged.size(), 60u);
    // The changed byte belongs to a header, not to member data, so the three commands must stop at
    // the same header check and give the same message.
    damaged[60] = 'X';
    testarj::writeFile(GetParam().archive, damaged);
    const Result r = zefpack(std::string(GetParam().command) + " " + GetParam().archive);
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.err, "zefpack: " + std::string(GetParam().archive) + ": Header CRC error!\n");
}

INSTANTIATE_TEST_SUITE_P(Archives, ZefpackDamaged,
                         ::testing::Values(Damaged{"x", "damaged.arj"}, Damaged{"t", "a"},
                                           Damaged{"l", "e"}),
                         [](const auto &info) {
                             // Test names may not hold a dot, so longer archive names become
                             // `long`. A one-letter name has its terminating NUL at index 1 and is
                             // used as it is: this gives `x_long`, `t_a` and `l_e`.
                             return std::string(info.param.command) + "_" +
                                    (info.param.archive[1] ? "long" : info.param.archive);
                         });

// The archive is the file named, never the name with a suffix added.
TEST_F(ZefpackTest, ArchiveNameGetsNoSuffix) {
    // A sound archive stands ready under the name with the suffix. If `x` tried that name, it
    // would succeed and the status below would be 0.
    testarj::writeFile("missing.arj", testarj::readFile(seed("stored")));
    const Result r = zefpack("x missing");
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.out + r.err, "zefpack: cannot open missing: No such file or directory\n");
}

TEST_F(ZefpackTest, ExtractMakesTheDirectoryOneLevelDeep) {
    ASSERT_EQ(zefpack("a out.arj readme.txt").status, 0);
    const Result made = zefpack("x out.arj newdir");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(testarj::readFile("newdir/readme.txt"), testarj::readFile("readme.txt"));
    // The parent no/such is missing too, and just the last level is made. The status is 1 and not
    // 8, since the trouble lies with the destination and not with the archive.
    const Result deep = zefpack("x out.arj no/such/dir");
    EXPECT_EQ(deep.status, 1);
    EXPECT_EQ(deep.err, "zefpack: cannot create no/such/dir: No such file or directory\n");
}

// The archive is opened before the walk, so the length of its path is no limit.
TEST_F(ZefpackTest, ExtractReadsAnArchiveWithAVeryLongPath) {
    // Four folders of 200 letters, each with its slash, after the dot: 1 + 4 * 201 = 805
    // characters. A single name stays below the usual limit of 255, so the length of the whole
    // path is what is put to the test.
    std::string path = ".";
    for (int i = 0; i < 4; ++i)
        path += "/" + std::string(200, char('a' + i));
    fs::create_directories(path);
    ASSERT_EQ(zefpack("a " + path + "/out.arj readme.txt").status, 0);
    // Makes sure that the path is as long as the test claims, whatever the scratch directory is
    // called.
    ASSERT_GT(fs::absolute(path).string().size(), 800u);
    const Result r = zefpack("x " + path + "/out.arj x");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testarj::readFile("x/readme.txt"), testarj::readFile("readme.txt"));
}

TEST_F(ZefpackTest, VerboseExtractionNamesWhatItWrites) {
    // The second member is stored below a folder. Extraction drops the folder, so the listing and
    // the file must both show the bare name files.lst.
    testarj::writeFile("myapp.arj", testarj::archive({testarj::stored("readme.txt", "r"),
                                                      testarj::stored("myapp/files.lst", "f")}));
    const Result r = zefpack("x -v myapp.arj x");
    EXPECT_EQ(r.status, 0) << r.err;
    // The names appear in the order of the archive, one to a line, on standard output.
    EXPECT_EQ(r.out, "readme.txt\nfiles.lst\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists("x/files.lst"));
}

// ---- What t, l and x agree on -------------------------------------------------------------------

// Members that extraction does not write: `t` fails them too, and names why.
struct Unwritable {
    // Used for the name of the test; the member's name in the archive is `stored`.
    const char *name;
    std::string stored;
    // The words `t` prints after the name and `l` prints in parentheses, so the two commands have
    // to agree on the reason.
    std::string verdict;
    // False for the temporary archive's name, where the part of the test that runs `x` is skipped.
    bool refusedByExtraction; // `x` too (the temporary archive's name is the installer's concern)
};

class ZefpackUnwritable : public ZefpackTest, public ::testing::WithParamInterface<Unwritable> {};

TEST_P(ZefpackUnwritable, TestFailsWhatExtractionOrInstallationFails) {
    // A good member goes first, so the counts can tell one failure from the failure of the whole
    // archive, and extraction has something it must still write.
    testarj::writeFile("bad.arj", testarj::archive({testarj::stored("zefrin2.exe", "program"),
                                                    testarj::stored(GetParam().stored, "data")}));
    if (GetParam().refusedByExtraction) {
        fs::create_directory("x");
        const Result x = zefpack("x bad.arj x");
        EXPECT_EQ(x.status, 8);
        EXPECT_EQ(x.err, "zefpack: bad.arj: Found     1 error(s)!\n");
        std::vector<std::string> extra = leftovers(inputs());
        // The directory gives its entries in no fixed order, so they are sorted before the
        // comparison. Two names and no more means that nothing was written beside x, which matters
        // for a member called `..`.
        std::sort(extra.begin(), extra.end());
        EXPECT_EQ(extra, (std::vector<std::string>{"bad.arj", "x"}));
        EXPECT_EQ(fs::directory_iterator("x")->path().filename(), "zefrin2.exe");
    }
    const Result t = zefpack("t bad.arj");
    EXPECT_EQ(t.status, 8);
    // Rebuilds the line that `t` prints: "Testing " is 8 characters and the name is padded to 40,
    // so the verdict starts after 48 characters and a blank. For `docs/` that makes 13 characters
    // and 35 blanks.
    std::string line = "Testing " + GetParam().stored;
    // The condition matters for the name of 256 letters: its line is 264 long, and resize()
    // without it would cut the line down to 48.
    if (line.size() < 8 + 40) line.resize(8 + 40, ' ');
    EXPECT_NE(t.out.find(line + " " + GetParam().verdict + "\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("2 members tested, 1 failed\n"), std::string::npos) << t.out;
    // A failed member is part of the result of `t`, so it is told on standard output and standard
    // error stays empty.
    EXPECT_EQ(t.err, "");
    const Result l = zefpack("l bad.arj");
    EXPECT_EQ(l.status, 8);
    EXPECT_NE(l.out.find("(" + GetParam().verdict + ")"), std::string::npos) << l.out;
}

// The rules apply to the bare name after the last slash: `docs/` has nothing left, `sub/a*b?`
// becomes `a*b?`. The long name has 256 letters, one over the limit of 255. The temporary
// archive's name is written in mixed case and below a folder, and must be recognised all the same.
INSTANTIATE_TEST_SUITE_P(
    Names, ZefpackUnwritable,
    ::testing::Values(Unwritable{"Directory", "docs/", "not extractable: the name is empty", true},
                      Unwritable{"Parent", "..", "not extractable: the name is . or ..", true},
                      Unwritable{"Colon", "notes:v2.txt", "not extractable: the name holds ':'",
                                 true},
                      Unwritable{"Wildcard", "sub/a*b?",
                                 "not extractable: the name holds a wildcard ('*' or '?')", true},
                      Unwritable{"TooLong", std::string(256, 'n'),
                                 "not extractable: the name is longer than 255 bytes", true},
                      Unwritable{"TemporaryArchive", "sub/_OS2ZEF.Arj",
                                 "named like the installer's temporary archive", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ZefpackTest, ExtractionFailsTheMembersThatTestFails) {
    // The good member comes last: the summary with 3 members shows that `t` goes on after a
    // failure instead of ending at the first.
    testarj::writeFile("bad.arj",
                       testarj::archive({testarj::stored("docs/", "d"), testarj::stored("..", "p"),
                                         testarj::stored("ok.txt", "fine")}));
    const Result x = zefpack("x bad.arj x");
    EXPECT_EQ(x.status, 8);
    EXPECT_EQ(x.err, "zefpack: bad.arj: Found     2 error(s)!\n");
    const Result t = zefpack("t bad.arj");
    EXPECT_EQ(t.status, 8);
    EXPECT_NE(t.out.find("3 members tested, 2 failed\n"), std::string::npos) << t.out;
}

// A compressed size larger than the data decoding uses: extraction reads the next header where
// decoding stopped and finds none there; the listing must not step over the gap.
TEST_F(ZefpackTest, ListStopsWhereExtractionStops) {
    testarj::Member packed{.name = "p",
                           .data = testarj::bytesOf("AAA"),
                           .packed = Bytes{0x00, 0x03, 0x00, 0x00, 0x04, 0x10, 0x00},
                           .method = 1};
    // Makes 47 bytes of the 7, so that the member's data runs on after the point where decoding
    // ends. The filler 0x55 cannot be taken for the start of a header, which in the ARJ format is
    // 0x60 0xEA.
    packed.packed->resize(packed.packed->size() + 40, 0x55);
    testarj::writeFile("gap.arj",
                       testarj::archive({packed, testarj::stored("after.txt", "after")}));
    const Result x = zefpack("x gap.arj x");
    // Asserted and not just expected, because the messages of `l` and `t` are compared with this
    // one below.
    ASSERT_EQ(x.status, 8);
    ASSERT_EQ(x.err, "zefpack: gap.arj: Bad header\n");
    const Result l = zefpack("l gap.arj");
    EXPECT_EQ(l.status, 8);
    EXPECT_EQ(l.err, x.err);
    // A listing that skipped by the compressed size would land exactly on the header of after.txt
    // and print it, although extraction does not get that far.
    EXPECT_EQ(l.out.find("after.txt"), std::string::npos) << l.out;
    const Result t = zefpack("t gap.arj");
    EXPECT_EQ(t.status, 8);
    EXPECT_EQ(t.err, x.err);
}

// ---- Names that are not plain text --------------------------------------------------------------

TEST_F(ZefpackTest, ListingsEscapeControlBytesAndInvalidUtf8) {
    // Holds an escape sequence, a line end that would fake a second entry, DEL, a byte that cannot
    // occur in UTF-8, and last a valid two-byte character.
    const std::string evil = "red\x1b[31m\nforged.txt\x7f\xff\xc3\xa4";
    // Bytes without a short form become three octal digits: 0x1b is \033, 0x7f is \177 and 0xff is
    // \377. The line end becomes \n, and the valid UTF-8 pair is shown unchanged.
    const std::string shown = "red\\033[31m\\nforged.txt\\177\\377\xc3\xa4";
    testarj::writeFile("evil.arj", testarj::archive({testarj::stored(evil, "x")}));
    const Result l = zefpack("l evil.arj");
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("  " + shown + "\n"), std::string::npos) << l.out;
    const Result t = zefpack("t evil.arj");
    EXPECT_NE(t.out.find("Testing " + shown + " "), std::string::npos) << t.out;
    // Looks for the harmful bytes themselves in the whole output, so a second place that prints
    // the name raw would be found too.
    for (const Result *r : {&l, &t}) {
        EXPECT_EQ(r->out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r->out.find("\nforged"), std::string::npos);
    }

    testarj::writeFile("tab\there\x01.txt", textBytes(10, 1));
    // The list form hands the name over whole, with its tab. The same escaping must apply to names
    // that `a -v` prints while it reads files from disk.
    const Result a = zefpack(std::vector<std::string>{"a", "-v", "out.arj", "tab\there\x01.txt"});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find("  tab\\there\\001.txt\n"), std::string::npos) << a.out;
}

// ---- Folders and member names -------------------------------------------------------------------

TEST_F(ZefpackTest, FolderGivesItsFilesInNameOrder) {
    fs::create_directories("product/sub");
    testarj::writeFile("product/b.txt", textBytes(10, 1));
    testarj::writeFile("product/a.txt", textBytes(20, 2));
    testarj::writeFile("product/sub/c.txt", textBytes(30, 3));
    ASSERT_EQ(zefpack("a out.arj product zefrin2.exe").status, 0);
    const Extracted x = run(testarj::readFile("out.arj"), arj::CMD_LIST);
    // b.txt was created before a.txt, so the order does not come from the time of writing. Sorting
    // stays within the folder: zefrin2.exe is last because it is the second operand.
    EXPECT_EQ(x.names, (std::vector<std::string>{"a.txt", "b.txt", "sub/c.txt", "zefrin2.exe"}));

    // `package` needs zefrin2.exe among its files. Moved into the folder, the program has to be
    // found there as well.
    fs::rename("zefrin2.exe", "product/zefrin2.exe");
    const Result p = zefpack("package -o setup --installer installer.exe product");
    EXPECT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(zefpack("x setup x").status, 0);
    // The member is stored as sub/c.txt, but extraction writes it under its bare name.
    EXPECT_EQ(testarj::readFile("x/c.txt"), testarj::readFile("product/sub/c.txt"));
    EXPECT_EQ(testarj::readFile("x/zefrin2.exe"), testarj::readFile("product/zefrin2.exe"));
}

// What is stored is what will be installed: a file's bare name, a folder's files by their path
// below the folder, never where they lie on the publisher's disk.
struct StoredNames {
    const char *name;
    // The operands as given on the command line, after the options.
    std::vector<std::string> inputs;
    // The member names in the order in which the archive must hold them.
    std::vector<std::string> stored;
};
void PrintTo(const StoredNames &c, std::ostream *out) {
    *out << c.name;
}

class ZefpackStoredNames : public ZefpackTest, public ::testing::WithParamInterface<StoredNames> {
  protected:
    void SetUp() override {
        ZefpackTest::SetUp();
        // The tree contains its own zefrin2.exe because each case is also run through `package`,
        // which refuses to build without the program.
        fs::create_directories("tmp/build/bin/sub");
        testarj::writeFile("tmp/build/bin/zefrin2.exe", textBytes(10, 1));
        testarj::writeFile("tmp/build/bin/sub/c.txt", textBytes(10, 2));
    }
};

TEST_P(ZefpackStoredNames, AreWhatWillBeInstalled) {
    // Both commands must store the same names. The second run replaces the out.arj of the first,
    // which has been read by then.
    for (const char *command : {"a", "package"}) {
        std::vector<std::string> args =
            command[0] == 'a' ? std::vector<std::string>{"a", "out.arj"}
                              : std::vector<std::string>{"package", "-o", "out.arj", "--installer",
                                                         "installer.exe"};
        args.insert(args.end(), GetParam().inputs.begin(), GetParam().inputs.end());
        const Result r = zefpack(args);
        ASSERT_EQ(r.status, 0) << command << ": " << r.err;
        const Bytes bytes = testarj::readFile("out.arj");
        // In a package the archive follows the installer, so reading starts at the installer's
        // length, here 5026. A plain archive starts at 0.
        const long start = command[0] == 'a' ? 0 : long(testarj::readFile("installer.exe").size());
        EXPECT_EQ(run(bytes, arj::CMD_LIST, start).names, GetParam().stored) << command;
    }
}

// What counts is the folder named: tmp/build/bin gives `sub/c.txt`, its parent tmp/build gives
// `bin/sub/c.txt`, and naming the sub folder itself leaves `c.txt`. A closing slash or a way
// through `..` changes nothing.
INSTANTIATE_TEST_SUITE_P(
    InputForms, ZefpackStoredNames,
    ::testing::Values(
        StoredNames{"FileBelowFolders", {"tmp/build/bin/zefrin2.exe"}, {"zefrin2.exe"}},
        StoredNames{"FileUpAndDown", {"tmp/build/../build/bin/zefrin2.exe"}, {"zefrin2.exe"}},
        StoredNames{"Folder", {"tmp/build/bin"}, {"sub/c.txt", "zefrin2.exe"}},
        StoredNames{"FolderWithSlash", {"tmp/build/bin/"}, {"sub/c.txt", "zefrin2.exe"}},
        StoredNames{"FolderInFolder", {"tmp/build"}, {"bin/sub/c.txt", "bin/zefrin2.exe"}},
        StoredNames{
            "HereAsFolder", {"zefrin2.exe", "./tmp/build/bin/sub"}, {"zefrin2.exe", "c.txt"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Long names stand last on their lines, so the columns stay in line.
TEST_F(ZefpackTest, ListingsKeepTheirColumnsWithLongNames) {
    // 60 letters against the 10 of readme.txt: enough to push later columns aside if the name did
    // not stand last.
    const std::string longName(60, 'n');
    testarj::writeFile(longName, textBytes(10, 1));
    const Result a = zefpack({"a", "-v", "out.arj", "readme.txt", longName});
    ASSERT_EQ(a.status, 0) << a.err;
    const Result l = zefpack("l out.arj");
    ASSERT_EQ(l.status, 0) << l.err;
    for (const Result *r : {&a, &l}) {
        std::istringstream lines(r->out);
        std::vector<size_t> starts; // where the name stands on each member line (no blanks in it)
        for (std::string line; std::getline(lines, line);)
            if (line.ends_with("readme.txt") || line.ends_with(longName))
                starts.push_back(line.rfind(' ') + 1);
        // Two lines, one per member. Should the output change so that they are no longer
        // recognised, the test fails here instead of comparing nothing.
        ASSERT_EQ(starts.size(), 2u) << r->out;
        EXPECT_EQ(starts[0], starts[1]) << r->out;
    }
}

struct Refusal {
    const char *name;
    const char *args;
    // The whole message without the program's name in front and the line end behind, which the
    // test adds.
    const char *message;
};

class ZefpackRefusals : public ZefpackTest, public ::testing::WithParamInterface<Refusal> {
  protected:
    void SetUp() override {
        ZefpackTest::SetUp();
        // Folder `a` shares its name with the command `a`, and `empty` stays without files for the
        // case that refuses an empty folder.
        for (const char *folder : {"a", "b", "sub", "empty"})
            fs::create_directory(folder);
        testarj::writeFile("a/readme.txt", textBytes(10, 1));
        // Differs from a/readme.txt by case alone. The two are separate files on disk but would
        // meet under one name after installation.
        testarj::writeFile("b/README.TXT", textBytes(10, 2));
        testarj::writeFile("sub/_OS2ZEF.ARJ", textBytes(10, 3));
        testarj::writeFile("notes:v2.txt", textBytes(10, 4));
        testarj::writeFile("a*b?", textBytes(10, 5));
    }
};

TEST_P(ZefpackRefusals, NothingIsWritten) {
    const Result r = zefpack(GetParam().args);
    EXPECT_EQ(r.status, 1);
    // The complete text is compared, so a refusal prints this one line and nothing else.
    EXPECT_EQ(r.err, std::string("zefpack: ") + GetParam().message + "\n");
    // A case writes to one of the two names, depending on its command; checking both serves `a`
    // and `package` alike.
    EXPECT_FALSE(fs::exists("out.arj"));
    EXPECT_FALSE(fs::exists("setup"));
}

// The clash is reported with both paths and the bare name of the second. It is found between files
// named directly, files from folders and a mixture of the two. The last case uses zefrin2.exe as
// the installer: it is random data without the marker.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZefpackRefusals,
    ::testing::Values(
        Refusal{"SameBareNameInTwoFolders", "a out.arj a/readme.txt b/README.TXT",
                "a/readme.txt and b/README.TXT would both be installed as README.TXT"},
        Refusal{"SameBareNameThroughFolders", "a out.arj readme.txt b",
                "readme.txt and b/README.TXT would both be installed as README.TXT"},
        Refusal{"PackageSameBareName", "package -o setup --installer installer.exe zefrin2.exe a b",
                "a/readme.txt and b/README.TXT would both be installed as README.TXT"},
        Refusal{"TemporaryArchiveName", "a out.arj sub/_OS2ZEF.ARJ",
                "sub/_OS2ZEF.ARJ: no member may be named _os2zef.arj, the installer's "
                "temporary archive"},
        Refusal{"PackageTemporaryArchiveName",
                "package -o setup --installer installer.exe zefrin2.exe sub",
                "sub/_OS2ZEF.ARJ: no member may be named _os2zef.arj, the installer's "
                "temporary archive"},
        Refusal{"EmptyFolder", "a out.arj empty", "empty holds no regular files"},
        Refusal{"Colon", "a out.arj readme.txt notes:v2.txt",
                "notes:v2.txt: no file can be extracted under this name: the name holds ':'"},
        Refusal{"PackageWildcard", "package -o setup --installer installer.exe zefrin2.exe a*b?",
                "a*b?: no file can be extracted under this name: the name holds a wildcard "
                "('*' or '?')"},
        Refusal{"PackageInstallerNotOurs", "package -o setup --installer zefrin2.exe zefrin2.exe",
                "zefrin2.exe is not an instzef installer (it carries no installer marker); setup "
                "not written"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The clean-up list --------------------------------------------------------------------------

TEST_F(ZefpackTest, PackageWarnsOfCleanupLinesTheInstallerWouldNotTakeAsMeant) {
    const std::string list = "Dold.txt\n"   // 1: fine
                             "xlower.txt\n" // 2: unknown code
                             "\n"           // 3: empty, fine
                             "D" +
                             std::string(1021, 'n') +
                             "\n" // 4: too long
                             "E" +
                             std::string(1020, 'n') +
                             "\r\n"                     // 5: 1021 with CR LF, fine
                             "D\\tmp\\x\n"              // 6: a root
                             "GC:\\CONFIG.SYS\n"        // 7: a drive
                             "Esub\\..\\..\\up.txt\r\n" // 8: climbs out
                             "K/etc/kept\n"             // 9: kept, fine
                             "E\x1b[2Jreadme.en";       // 10: fine, no line end
    testarj::writeFile("files.lst", Bytes(list.begin(), list.end()));
    const std::string args = "package -o setup --installer installer.exe zefrin2.exe files.lst";
    const Result r = zefpack(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Lines are counted from 1 and empty ones count, so the long line after the empty one is
    // number 4. The warnings do not change the status or stop the package.
    EXPECT_EQ(r.err,
              "zefpack: warning: files.lst:2: unknown entry code 'x' (the codes are GEDK); the "
              "line deletes nothing\n"
              "zefpack: warning: files.lst:4: line of 1022 characters; the installer reads at "
              "most 1021 and skips it\n"
              "zefpack: warning: files.lst:6: '\\tmp\\x' starts at a root: the installer deletes "
              "it outside the destination\n"
              "zefpack: warning: files.lst:7: 'C:\\CONFIG.SYS' names a drive: the installer "
              "deletes it outside the destination\n"
              "zefpack: warning: files.lst:8: 'sub\\..\\..\\up.txt' climbs out with ..: the "
              "installer deletes it outside the destination\n");
    EXPECT_TRUE(fs::exists("setup"));
    // Removed so that the check after the strict run speaks of that run and not of this one.
    fs::remove("setup");

    const Result strict = zefpack("package --strict -o setup --installer installer.exe "
                                  "zefrin2.exe files.lst");
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, r.err + "zefpack: files.lst draws 5 warnings; setup not written "
                                  "(--strict)\n");
    EXPECT_FALSE(fs::exists("setup"));
}

// ---- Progress -----------------------------------------------------------------------------------

// Runs zefpack with standard error on a pseudo-terminal; returns what reached the terminal.
std::string onTerminal(const std::string &args, int &status) {
    // Just standard error is on the terminal, so what comes back is the progress display without
    // the program's regular output.
    const Result r =
        testsupport::runProgram(ZEFPACK, testsupport::words(args), {.errOnTerminal = true});
    status = r.status;
    return r.err;
}

struct Progressing {
    const char *word;
    // Kept apart from the word so that the test can put -q between the two.
    const char *operands;
};

class ZefpackProgress : public ZefpackTest, public ::testing::WithParamInterface<Progressing> {
  protected:
    void SetUp() override {
        ZefpackTest::SetUp();
        // `t` and `x` need an archive to work on; `a` writes a new one beside it.
        ASSERT_EQ(zefpack("a out.arj readme.txt zefrin2.exe").status, 0);
    }
};

TEST_P(ZefpackProgress, ShownOnATerminalOnly) {
    const std::string word = GetParam().word, operands = GetParam().operands;
    const std::string args = word + " " + operands;
    // Starts with a value that is no exit status, so a run that did not set it could not pass for
    // a success.
    int status = -1;
    const std::string seen = onTerminal(args, status);
    EXPECT_EQ(status, 0) << seen;
    // The blanks around the name tell the progress line from a message that merely mentions the
    // file.
    EXPECT_NE(seen.find(" readme.txt  "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" of "), std::string::npos) << seen;
    // The line is taken away at the end: the terminal is left clean.
    EXPECT_EQ(seen.substr(seen.size() - 4), "\r\x1b[K") << seen;

    // The same work again on a terminal, over the output of the first run: -q must silence the
    // display even where it would be shown.
    EXPECT_EQ(onTerminal(word + " -q " + operands, status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(zefpack(args).err, "") << "a pipe gets no progress";
}

INSTANTIATE_TEST_SUITE_P(Commands, ZefpackProgress,
                         ::testing::Values(Progressing{"t", "out.arj"},
                                           Progressing{"x", "out.arj x"},
                                           Progressing{"a", "new.arj readme.txt zefrin2.exe"}),
                         [](const auto &info) { return std::string(info.param.word); });

// ---- Packages -----------------------------------------------------------------------------------

Bytes trailer(uint32_t offset) {
    // Builds the 12 bytes by hand, independent of the program's own code: the archive's offset,
    // its negative and a zero.
    Bytes t;
    testarj::put32(t, offset);
    // Unsigned subtraction wraps, so the two fields add up to 0 modulo 2^32: for the offset 5026
    // this one is 4294962270.
    testarj::put32(t, 0u - offset);
    testarj::put32(t, 0);
    return t;
}

TEST_F(ZefpackTest, PackageIsInstallerThenArchiveThenTrailer) {
    fs::create_directory("ref");
    // An ARJ main header holds the archive's name, so the reference has to be called setup.exe
    // like the package. It lies in a folder of its own to keep the two apart.
    ASSERT_EQ(zefpack("a -m2 ref/setup.exe zefrin2.exe files.lst readme.txt").status, 0);
    const Result r =
        zefpack("package -o setup.exe --installer installer.exe -m 2 zefrin2.exe files.lst "
                "readme.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes exe = testarj::readFile("installer.exe");
    const Bytes archive = testarj::readFile("ref/setup.exe");
    // The offset in the trailer is the length of the installer, since the archive follows it
    // without a gap.
    EXPECT_EQ(testarj::readFile("setup.exe"),
              concat({exe, archive, trailer(uint32_t(exe.size()))}));
}

TEST_F(ZefpackTest, ProgramNameIsMatchedWithoutCase) {
    // Renamed on disk as well, so the name given and the name found agree and just its case
    // differs from the one `package` looks for.
    fs::rename("zefrin2.exe", "ZEFRIN2.EXE");
    EXPECT_EQ(zefpack("package -o setup.exe --installer installer.exe ZEFRIN2.EXE").status, 0);
}

TEST_F(ZefpackTest, PackageWithoutTheProgramIsRefused) {
    const Result r = zefpack("package -o setup.exe --installer installer.exe files.lst readme.txt");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("zefrin2.exe"), std::string::npos) << r.err;
    // The refusal must come without a trace, though both inputs and the installer were readable.
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

TEST_F(ZefpackTest, PackageWithMissingInstallerIsRefused) {
    const Result r = zefpack("package -o setup.exe --installer nosuch.exe zefrin2.exe");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nosuch.exe"), std::string::npos) << r.err;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{});
}

// A package made by another tool still lists and tests; one line says that its installer is
// none of ours.
TEST_F(ZefpackTest, PackageOfAnotherInstallerDrawsOneWarning) {
    ASSERT_EQ(zefpack("a out.arj zefrin2.exe").status, 0);
    // Random bytes without the marker stand in for a foreign installer. The package is put
    // together by hand because `package` would refuse this one.
    const Bytes program = randomBytes(7000, 6);
    testarj::writeFile("setup", concat({program, testarj::readFile("out.arj"),
                                        trailer(uint32_t(program.size()))}));
    for (const char *command : {"l", "t"}) {
        const Result r = zefpack(std::string(command) + " setup");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "zefpack: warning: setup: the installer part is not an instzef "
                         "installer\n");
        // The version line belongs to recognised installers, so here the warning takes its place.
        EXPECT_EQ(r.out.find("Installer:"), std::string::npos) << r.out;
    }
}

// Ended by a signal while it writes, `package` leaves neither the package nor its temporary file.
class ZefpackInterrupted : public ZefpackTest, public ::testing::WithParamInterface<int> {};

TEST_P(ZefpackInterrupted, LeavesNothing) {
    // 48 MiB of random data keep the program busy long enough for the signal to arrive while it
    // still writes.
    testarj::writeFile("big.dat", randomBytes(size_t(48) << 20, 7));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child becomes zefpack. execl() returns just on failure, and _exit() then ends the child
    // at once, so that it does not carry on as a second copy of the test program.
    if (pid == 0) {
        ::execl(ZEFPACK, ZEFPACK, "package", "-q", "-m", "1", "-o", "setup", "--installer",
                "installer.exe", "zefrin2.exe", "big.dat", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Waits until the temporary file is there and growing, then interrupts.
    auto temporary = [&] {
        // The temporary file lies beside the package and is named after it, with a dot in front
        // and a suffix behind: `.setup.` and more.
        for (const auto &e : fs::directory_iterator(dir()))
            if (e.path().filename().string().rfind(".setup.", 0) == 0) return true;
        return false;
    };
    // Looks every 5 ms for at most 2000 rounds, about 10 seconds, so a program that makes no
    // temporary file fails the test instead of hanging it.
    for (int i = 0; i < 2000 && !temporary(); ++i)
        ::usleep(5000);
    ASSERT_TRUE(temporary()) << "no temporary file seen";
    ::kill(pid, GetParam());
    int status = 0;
    // Waits for the end of the program before the directory is read; otherwise its clean-up might
    // still be under way.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The program must die of the signal itself and not exit with a status of its own after
    // cleaning up, so that a calling shell or make sees the interruption.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
    EXPECT_EQ(leftovers(inputs()), std::vector<std::string>{"big.dat"});
}

INSTANTIATE_TEST_SUITE_P(Signals, ZefpackInterrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto &info) { return "signal" + std::to_string(info.param); });

// The header search alone would not reach an archive this far into the file; the trailer does.
class ZefpackPackages : public ZefpackTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ZefpackPackages, ListTestAndExtractFindTheArchiveThroughTheTrailer) {
    // Replaces the installer of the fixture with one of the size under test, the marker again in
    // its middle.
    testarj::writeFile("installer.exe", installer(randomBytes(GetParam(), 5)));
    ASSERT_EQ(zefpack("package -o setup --installer installer.exe zefrin2.exe files.lst").status,
              0);
    const Result list = zefpack("l setup");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("2 files"), std::string::npos) << list.out;
    // The expected line is 23 characters long with its line end. It must be the first of the
    // output, before the members.
    EXPECT_EQ(list.out.substr(0, 23), "Installer: instzef 2.1\n") << list.out;
    const Result test = zefpack("t setup");
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_EQ(test.out.substr(0, 23), "Installer: instzef 2.1\n") << test.out;
    // No warning may appear, which means that the marker was found at each of the sizes.
    EXPECT_EQ(list.err + test.err, "");
    fs::create_directory("x");
    const Result x = zefpack("x setup x");
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(testarj::readFile("x/zefrin2.exe"), testarj::readFile("zefrin2.exe"));
    EXPECT_EQ(testarj::readFile("x/files.lst"), testarj::readFile("files.lst"));
}

// With one byte of program the marker starts the file. In the last size half is 1048571, 5 short
// of 1 MiB, so of the marker's 26 bytes 5 lie before the seam and 21 after it.
INSTANTIATE_TEST_SUITE_P(InstallerSizes, ZefpackPackages,
                         // The last puts the marker across a seam of the scan (1 MiB pieces).
                         ::testing::Values(size_t(1), size_t(82790), size_t(600000),
                                           size_t(2 * ((1 << 20) - 5))),
                         [](const auto &info) { return "exe_" + std::to_string(info.param); });

} // namespace
} // namespace writertest
