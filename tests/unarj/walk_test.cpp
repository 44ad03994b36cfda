// The archive walk and member handling: name rules, member selection and counting, output
// names, stored data, text members, and the error contract with and without a callback.
#include "environ.h"
#include "extract.h"
#include "fixture.h"

#include <csignal>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testarj;

using Walk = ExtractorTest;

// One row of the suffix table. `name` becomes the test's name through the generator at the end of
// the instantiation, so it must be unique and made of letters, digits or underscores.
struct SuffixCase {
    const char *name;
    const char *given;  // passed to the extractor
    const char *opened; // the file it must open
};

class SuffixRule : public ExtractorTest, public ::testing::WithParamInterface<SuffixCase> {};

// Only `c.opened` exists on disk, so an empty error together with the extracted "m" shows which
// file the given name led to. Any other resolution would end in a "Can't open" message, as in
// MissingArchive.
TEST_P(SuffixRule, OpensTheRightFile) {
    const SuffixCase c = GetParam();
    // Created for the whole table, though just the two dir.x rows put their archive there; writing
    // `c.opened` needs the directory to exist first.
    std::filesystem::create_directories("dir.x");
    Member m{.name = "m", .data = bytesOf("x")};
    writeFile(c.opened, archive({m}));
    EXPECT_EQ(run(c.given), "");
    EXPECT_TRUE(exists("m"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SuffixRule,
    ::testing::Values(SuffixCase{"Temporary", "_os2zef.arj", "_os2zef.arj"},
                      SuffixCase{"NoDot", "archive", "archive.arj"},
                      SuffixCase{"FinalDot", "archive.", "archive"},
                      SuffixCase{"DotInDirectory", "dir.x/archive", "dir.x/archive.arj"},
                      // No suffix: for the rule '\' is no separator, so the name has a '.'; the
                      // file layer then reads '\' as a separator, as the installer's systems do.
                      SuffixCase{"BackslashIsNoSeparator", "dir.x\\archive", "dir.x/archive"}),
    [](const auto &info) { return std::string(info.param.name); });

// The name has no dot, so the suffix is added before the open, and the message shows the completed
// name rather than the one given.
TEST_F(Walk, MissingArchive) {
    EXPECT_EQ(run("missing"), "Can't open missing.arj");
}

// Stored directories are dropped, so both README.TXT members land on one output name. The archive
// order is a, c, b, and the last one written wins: "second" replaces "first". The zero-length
// member in between must still produce a file.
TEST_F(Walk, EveryMemberInOrderLaterNamesReplaceEarlier) {
    Member a{.name = "DOCS/README.TXT", .data = bytesOf("first")};
    Member b{.name = "OTHER/README.TXT", .data = bytesOf("second")};
    Member c{.name = "empty", .data = {}};
    EXPECT_EQ(extract(archive({a, c, b})), "");
    EXPECT_EQ(contents("README.TXT"), bytesOf("second"));
    EXPECT_TRUE(exists("empty"));
    EXPECT_TRUE(contents("empty").empty());
    EXPECT_FALSE(exists("DOCS"));
}

TEST_F(Walk, FailedDataCheckIsCountedAndTheWalkGoesOn) {
    Member a{.name = "one", .data = bytesOf("1")};
    // The explicit `crc` goes into the header in place of the right value for "2", so the data
    // decode normally and just the check at the end fails.
    Member b{.name = "two", .data = bytesOf("2"), .crc = 0x12345678};
    Member c{.name = "three", .data = bytesOf("3")};
    EXPECT_EQ(extract(archive({a, b, c})), "Found     1 error(s)!");
    EXPECT_EQ(contents("one"), bytesOf("1"));
    EXPECT_EQ(contents("two"), bytesOf("2")) << "a member that fails its check stays as written";
    EXPECT_EQ(contents("three"), bytesOf("3"));
}

struct UnsupportedCase {
    const char *name;
    // The cases leave the member's name unset, since the test gives each one the name "skipped"
    // before it builds the archive.
    Member member;
};

class Unsupported : public ExtractorTest, public ::testing::WithParamInterface<UnsupportedCase> {};

TEST_P(Unsupported, SkippedCountedAndTheNextMemberExtracted) {
    Member bad = GetParam().member;
    bad.name = "skipped";
    // A second, ordinary member shows that the walk passes over the packed data of the refused one
    // by the right number of bytes; otherwise its header would not be found.
    Member next{.name = "next", .data = bytesOf("after")};
    EXPECT_EQ(extract(archive({bad, next})), "Found     1 error(s)!");
    EXPECT_FALSE(exists("skipped"));
    EXPECT_EQ(contents("next"), bytesOf("after"));
}

// Each row has one property that makes the member unsupported. Method 4 by itself is not such a
// property: it is refused here together with archiver version 1, while
// Method4IsDecodedForOtherArchiverVersions has version 2 decode it.
INSTANTIATE_TEST_SUITE_P(
    Members, Unsupported,
    ::testing::Values(
        UnsupportedCase{"MinimumVersion4", {.data = bytesOf("abc"), .min_version = 4}},
        UnsupportedCase{"Enciphered", {.data = bytesOf("abc"), .flags = 0x11}},
        UnsupportedCase{"Method5", {.data = bytesOf("abc"), .packed = bytesOf("xyz"), .method = 5}},
        UnsupportedCase{
            "Method4ByVersion1",
            {.data = bytesOf("abc"), .packed = bytesOf("xyz"), .method = 4, .arj_version = 1}},
        UnsupportedCase{"FileType2", {.data = bytesOf("abc"), .file_type = 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// The 9 + 3 + 10 = 22 bits pack into 20 C0 00 with two bits of padding. Offset 0 means one byte
// back, so the match overlaps its own output and repeats the one 'A' three times, which gives
// AAAA.
TEST_F(Walk, Method4IsDecodedForOtherArchiverVersions) {
    // Literal 'A' (0 + 8 bits), then a match of 3 at offset 0: 10 0, 0 000000000.
    Member m{.name = "m4",
             .data = bytesOf("AAAA"),
             .packed = Bytes{0x20, 0xC0, 0x00},
             .method = 4,
             .arj_version = 2};
    EXPECT_EQ(extract(archive({m})), "");
    EXPECT_EQ(contents("m4"), bytesOf("AAAA"));
}

// Output names are bare file names in the current directory, whatever the stored name and entry
// position say; names that leave nothing usable, or that no file system takes, are not written,
// and the check run fails them as well.
struct NameCase {
    const char *name;
    std::string stored;
    // Stored in the header as the position where the file name is said to begin. The rows give
    // right, zero and out-of-range values to show that the output name does not depend on it.
    uint16_t entry;
    const char *written; // nullptr: not written
};

class OutputName : public ExtractorTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(OutputName, StaysInTheCurrentDirectory) {
    const NameCase c = GetParam();
    std::filesystem::create_directories("sub");
    // The run works one level below the test directory, so a name that climbs with ".." would
    // leave its file where the search below can see it.
    std::filesystem::current_path("sub");
    Member m{.name = c.stored, .data = bytesOf("payload"), .entry_pos = c.entry};
    // The archive stays outside "sub", which leaves that directory to the output alone. This is
    // also why the search has to pass over t.arj.
    const std::string err = extract(archive({m}), "../t.arj");
    if (c.written) {
        EXPECT_EQ(err, "");
        // `contents` is given the path from the test directory, although the current directory is
        // now "sub".
        EXPECT_EQ(contents(std::string("sub/") + c.written), bytesOf("payload"));
    } else {
        EXPECT_EQ(err, "Found     1 error(s)!");
    }
    // Searches the whole test directory, not just the expected path, so that a second copy or a
    // file in a directory made from the stored name would be noticed too.
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir())) {
        if (e.is_regular_file() && e.path().filename() != "t.arj") {
            EXPECT_EQ(e.path().parent_path(), dir() / "sub") << e.path();
        }
    }
    // The check that an install runs before it unpacks refuses exactly these names.
    arj::MemberOutcome checked = arj::MEMBER_OK;
    // The lambda captures nothing, because the observer is passed with a separate context pointer;
    // the outcome travels back through `seen`, which points to `checked`.
    const arj::MemberObserver observe = [](const arj::MemberInfo &, arj::MemberOutcome o,
                                           void *seen) {
        *static_cast<arj::MemberOutcome *>(seen) = o;
    };
    // A refused name makes the check end with a count report. The exception is dropped because the
    // observer has already stored the outcome, and that is what the test compares.
    try {
        arj::unarj_run("../t.arj", arj::CMD_CHECK, 0, observe, &checked);
    } catch (const arj::ExtractError &) {
    }
    EXPECT_EQ(checked, c.written ? arj::MEMBER_OK : arj::MEMBER_NOT_WRITTEN);
}

// The row "Longest" keeps a `c_str()` pointer into this string, so it must live as long as the
// tests do; a temporary there would leave the pointer dangling.
const std::string longestName(255, 'n'); // the longest that file systems take

// Position 5 is the true start of README.TXT, 200 lies beyond the 15 characters of the stored
// name, and 0x8005 is 5 with the top bit set; all give the same output. Names with a colon or a
// wildcard are refused whole, not shortened to a usable part. The last two rows stand on either
// side of the limit of 255 characters.
INSTANTIATE_TEST_SUITE_P(
    Names, OutputName,
    ::testing::Values(NameCase{"EntryPosition", "DOCS/README.TXT", 5, "README.TXT"},
                      NameCase{"EntryPositionBeyondName", "DOCS/README.TXT", 200, "README.TXT"},
                      NameCase{"EntryPositionBit15", "DOCS/README.TXT", 0x8005, "README.TXT"},
                      NameCase{"EntryPositionZero", "DOCS/README.TXT", 0, "README.TXT"},
                      NameCase{"ParentComponents", "../../evil", 0, "evil"},
                      NameCase{"AbsolutePath", "/tmp/evil", 0, "evil"},
                      NameCase{"Backslashes", "..\\..\\evil", 0, "evil"},
                      NameCase{"Empty", "", 0, nullptr}, NameCase{"Dot", "a/.", 0, nullptr},
                      NameCase{"DotDot", "a/..", 0, nullptr},
                      NameCase{"TrailingSlash", "dir/", 0, nullptr},
                      NameCase{"DriveColon", "C:evil", 0, nullptr},
                      NameCase{"ColonInside", "notes:v2.txt", 0, nullptr},
                      NameCase{"Wildcards", "*.t?t", 0, nullptr},
                      NameCase{"Longest", "d/" + longestName, 0, longestName.c_str()},
                      NameCase{"TooLong", std::string(256, 'n'), 0, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Walk, OutputThatCannotBeCreatedIsCountedAndLeftAlone) {
    std::filesystem::create_directory("blocked"); // a directory where the file would go
    Member a{.name = "blocked", .data = bytesOf("x")};
    Member b{.name = "fine", .data = bytesOf("y")};
    EXPECT_EQ(extract(archive({a, b})), "Found     1 error(s)!");
    EXPECT_TRUE(std::filesystem::is_directory("blocked"));
    EXPECT_EQ(contents("fine"), bytesOf("y"));
}

// The read observer gets a size and no context pointer, so the sizes have to be collected in a
// variable outside the test.
std::vector<size_t> reads;
void recordRead(size_t n) {
    reads.push_back(n);
}

TEST_F(Walk, StoredDataIsReadInChunksAlignedToTheArchiveFile) {
    Bytes data(10000);
    // A varying pattern rather than one repeated byte, so that bytes lost or shifted within a
    // chunk show in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    Member m{.name = "stored", .data = data};
    const Bytes head = member(m);
    // `member` returns the header with the data behind it. The data are stored unpacked, so taking
    // their size away leaves the header's, which the padding in front has to allow for.
    const size_t header_size = head.size() - data.size();
    // Other data in front, so that the member's data begin at archive position 5000.
    Bytes arc(5000 - mainHeader().size() - header_size, 0);
    const Bytes main = mainHeader();
    arc.insert(arc.end(), main.begin(), main.end());
    arc.insert(arc.end(), head.begin(), head.end());
    // The archive is put together by hand to get the padding in front, so the bytes that close it
    // after the last member have to be added by hand as well.
    arc.insert(arc.end(), {0x60, 0xEA, 0, 0});
    reads.clear();
    // The observer is global to the process. It is set for this one run and taken away before the
    // checks, so that no later read is recorded.
    arj::file_read_observer = recordRead;
    const std::string err = extract(arc);
    arj::file_read_observer = nullptr;
    EXPECT_EQ(err, "");
    EXPECT_EQ(contents("stored"), data);
    // The first read goes just to the next multiple of 4096 in the file: 5000 + 3192 = 8192. A
    // full chunk then reaches 12288, and the remaining 2712 bytes end at 15000, which makes 10000
    // in all.
    const std::vector<size_t> chunks{3192, 4096, 2712};
    // Searched as an unbroken run inside the list, because the reads for the headers are recorded
    // as well and stand around it.
    EXPECT_NE(std::search(reads.begin(), reads.end(), chunks.begin(), chunks.end()), reads.end());
}

TEST_F(Walk, StoredDataCutShort) {
    Member m{.name = "cut", .data = Bytes(5000, 'c')};
    Bytes arc = mainHeader();
    Bytes mem = member(m);
    // 4000 of the 5000 data bytes remain, and nothing follows them. Unlike a failed check, which
    // is counted, this ends the run with an error of its own.
    arc.insert(arc.end(), mem.begin(), mem.end() - 1000);
    EXPECT_EQ(extract(arc), "Can't read file or unexpected end of file");
}

// Three members with the same bytes differ in file type and host. Type 1 from host 0 loses the top
// bit, so 0xE4 becomes 0x64; type 1 from host 2 and type 0 from host 0 keep it. The empty error
// shows that the check value is taken before the bit is removed, as it would not match the bytes
// written.
TEST_F(Walk, TextFromOtherHostsIsWrittenWithSevenBits) {
    const Bytes text = {'a', 0xE4, '\n', 'b'};
    Member dos{.name = "dos.txt", .data = text, .file_type = 1, .host_os = 0};
    Member own{.name = "own.txt", .data = text, .file_type = 1, .host_os = 2};
    Member bin{.name = "dos.bin", .data = text, .file_type = 0, .host_os = 0};
    EXPECT_EQ(extract(archive({dos, own, bin})), "") << "the check covers the data as stored";
    EXPECT_EQ(contents("dos.txt"), (Bytes{'a', 0x64, '\n', 'b'}));
    EXPECT_EQ(contents("own.txt"), text);
    EXPECT_EQ(contents("dos.bin"), text);
}

// A member from a Unix host records the file's mode; its execute bits reach the output within
// the umask. Nothing else of the mode and none of the times come from the header.
struct ModeCase {
    const char *name;
    uint8_t host_os;
    // Taken as file mode bits for host 2 alone; with the other hosts in the table the value has no
    // effect on the output.
    uint16_t attributes;
    mode_t umask;
    mode_t mode; // of the output file
};

class OutputMode : public ExtractorTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OutputMode, ExecuteBitsFromAUnixHostWithinTheUmask) {
    const ModeCase k = GetParam();
    // The umask belongs to the whole process, so it is put back right after the run, before an
    // assertion can leave the test early.
    const mode_t saved = ::umask(k.umask);
    // Taken before the extraction, so a file that keeps its natural time of writing can't be older
    // than this.
    const time_t before = ::time(nullptr);
    Member m{.name = "prog", .data = bytesOf("#!/bin/sh\n"), .host_os = k.host_os};
    m.file_attr = k.attributes;
    const std::string err = extract(archive({m}));
    ::umask(saved);
    EXPECT_EQ(err, "");
    struct stat st {};
    ASSERT_EQ(::stat("prog", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, k.mode) << std::oct << (st.st_mode & 07777);
    EXPECT_GE(st.st_mtime, before) << "the header's time stamp is not applied";
}

// The expected mode is 0666 plus the recorded execute bits, less the umask. For 0700 under 022
// that is 0644 with 0100 added, so 0744; for 0555 it is 0755, with the owner's write bit still
// set. The value 0x21 is octal 041, whose lowest bit would give 0645 if it were read as a mode, so
// this row shows that the host is looked at first.
INSTANTIATE_TEST_SUITE_P(
    Modes, OutputMode,
    ::testing::Values(ModeCase{"UnixProgram", 2, 0755, 022, 0755},
                      ModeCase{"UnixProgramPrivateUmask", 2, 0755, 077, 0700},
                      ModeCase{"UnixOwnerExecuteOnly", 2, 0700, 022, 0744},
                      ModeCase{"UnixReadOnlyProgramStaysWritable", 2, 0555, 022, 0755},
                      ModeCase{"UnixData", 2, 0644, 022, 0644},
                      ModeCase{"DosAttributes", 0, 0x21, 022, 0644},
                      ModeCase{"OtherHostWithTheSameBits", 5, 0755, 022, 0644}),
    [](const auto &info) { return std::string(info.param.name); });

// The error contract.
struct Seen {
    std::string format, text;
    // The starting values of these three fields are the opposite of what the tests expect, so a
    // callback that never ran can't pass for one that saw the right state.
    int count = -1;
    bool archive_open = true;
    bool output_open = false;
};
// The error callback has no context argument, so it reports through this variable. A test that
// uses it must reset it first, or it may see the values of an earlier one.
Seen seen;

// Whether the process holds the file `name` of the current directory open.
bool heldOpen(const std::string &name) {
    // The entries in /proc/self/fd are links to absolute paths, so the name has to be made
    // absolute before the comparison.
    const std::filesystem::path target = std::filesystem::current_path() / name;
    // With an error code the iterator does not throw: if the directory can't be listed the loop
    // has no steps and the answer is false.
    std::error_code ec;
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // A descriptor may be gone by the time its link is read. The call then gives an empty
        // path, which does not match the target.
        std::error_code link_ec;
        if (std::filesystem::read_symlink(fd.path(), link_ec) == target) return true;
    }
    return false;
}

// Whether an output file stands unfinished (under its temporary name) in the current directory.
bool unfinishedOutput() {
    // `rfind` with position 0 tries just the start of the name, so this is a test for the prefix
    // and not for the text somewhere inside.
    for (const auto &e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(".zeftmp-", 0) == 0) return true;
    return false;
}

void recordingCallback(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    seen.format = format;
    // The values must be taken in the order in which they are passed: text first, then the count.
    // Errors without a text pass an empty string here.
    seen.text = va_arg(ap, const char *);
    // The second value is read for the count report alone; fetching an argument that was not
    // passed is undefined behaviour.
    if (std::strcmp(format, arj::M_ERRORCNT) == 0) seen.count = va_arg(ap, int);
    va_end(ap);
    // The state has to be recorded here, while the callback runs, since closing and tidying up may
    // still follow once the exception leaves.
    seen.archive_open = heldOpen("test.arj");
    seen.output_open = unfinishedOutput();
    // Leaves by an exception because a callback that returns ends the process, as
    // ACallbackThatReturnsEndsTheProcess shows.
    throw arj::ExtractError("recorded");
}

TEST_F(Walk, CallbackGetsFormatAndValuesWithTheArchiveClosed) {
    seen = {};
    arj::setErrFunc(recordingCallback);
    Bytes arc = archive({Member{.name = "x", .data = bytesOf("x")}});
    // Flips one bit eight bytes into the member's header; the main header in front stays whole, so
    // the archive is still recognised and the error comes from the member.
    arc[mainHeader().size() + 8] ^= 0x40;
    extract(arc);
    EXPECT_EQ(seen.format, "Header CRC error!");
    EXPECT_EQ(seen.text, "");
    EXPECT_FALSE(seen.archive_open);
}

// Both members decode but carry wrong check values. The callback is not called for each of them:
// it gets one report at the end of the walk with the count 2.
TEST_F(Walk, CountReportAfterTwoFailedMembers) {
    seen = {};
    arj::setErrFunc(recordingCallback);
    Member a{.name = "a", .data = bytesOf("1"), .crc = 1};
    Member b{.name = "b", .data = bytesOf("2"), .crc = 2};
    extract(archive({a, b}));
    EXPECT_EQ(seen.format, arj::M_ERRORCNT);
    EXPECT_EQ(seen.text, "");
    EXPECT_EQ(seen.count, 2);
    EXPECT_FALSE(seen.archive_open);
    // The same archive again with the throwing function in place of the recorder, which shows the
    // format and the count put together as text.
    arj::setErrFunc(arj::throwError);
    EXPECT_EQ(extract(archive({a, b})), "Found     2 error(s)!");
}

// Callers tell errors apart by the identity that each carries, never by their text: here a
// damaged header, a count report (with its count), a missing archive and a file that is none.
TEST_F(Walk, ThrownErrorsCarryTheirIdentity) {
    Bytes damaged = archive({Member{.name = "x", .data = bytesOf("x")}});
    damaged[mainHeader().size() + 8] ^= 0x40;
    writeFile("damaged.arj", damaged);
    Member a{.name = "a", .data = bytesOf("1"), .crc = 1};
    Member b{.name = "b", .data = bytesOf("2"), .crc = 2};
    writeFile("counted.arj", archive({a, b}));
    writeFile("junk.arj", bytesOf("no archive here"));
    struct Case {
        const char *archive;
        arj::Message id;
        int count;
        // Whether the error's text includes a file name, which `arj::names_file` must tell from
        // the identity alone.
        bool names_file;
    };
    // The four inputs fail at different stages: a member's header, the report at the end, the
    // open, and the search for an archive. No file is written for missing.arj. `count` is 0 except
    // in the count report.
    for (const Case &c : {Case{"damaged.arj", arj::MSG_HEADRCRC, 0, false},
                          Case{"counted.arj", arj::MSG_ERRORCNT, 2, false},
                          Case{"missing.arj", arj::MSG_CANTOPEN, 0, true},
                          Case{"junk.arj", arj::MSG_NOTARJ, 0, true}}) {
        try {
            arj::unarj(c.archive);
            ADD_FAILURE() << c.archive << ": no error";
        } catch (const arj::ExtractError &e) {
            EXPECT_EQ(e.id, c.id) << c.archive << ": " << e.what();
            EXPECT_EQ(e.count, c.count) << c.archive;
            EXPECT_EQ(arj::names_file(e.id), c.names_file) << c.archive;
        }
    }
}

// A limit on the size of the files this process writes: the fault of a full disk, met by the
// member's own new file. Writes beyond it fail (SIGXFSZ is ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The signal must be ignored before the limit is lowered: by default SIGXFSZ ends the
        // process, while with the signal ignored the write fails with an error that the extractor
        // can report.
        savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        // Lowers the soft limit alone. The hard limit stays as it was, because an ordinary process
        // could not raise it again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Goes back in the opposite order: the limit is lifted first, so there is no moment with the
    // low limit and the old signal handling together.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedSignal_);
    }

  private:
    struct rlimit saved_ {};
    void (*savedSignal_)(int) = nullptr;
};

TEST_F(Walk, FailedWriteWhileTheOutputIsOpen) {
    writeFile("full", bytesOf("earlier"));
    // The limit holds for every file the process writes, so the archive, itself more than 300000
    // bytes long, has to be on disk before the limit is set.
    writeFile("test.arj", archive({Member{.name = "full", .data = Bytes(300000, 'f')}}));
    seen = {};
    arj::setErrFunc(recordingCallback);
    {
        // The block ends the limit before the expectations run. 100000 bytes of the 300000 fit, so
        // the failure comes in the middle of the member's data.
        FileSizeLimit limit(100000);
        run("test.arj");
    }
    EXPECT_EQ(seen.format, "Can't write file. Disk full?");
    EXPECT_FALSE(seen.archive_open);
    EXPECT_TRUE(seen.output_open) << "the member's output is still there when the callback runs";
    EXPECT_EQ(contents("full"), bytesOf("earlier")) << "what had the name before stays";
    EXPECT_EQ(entries(), (std::vector<std::string>{"full", "test.arj"}))
        << "the unfinished file is gone";
}

// Four bytes of data meet a limit of two. The failed write must still be reported as a full disk,
// and neither the member nor a temporary file may remain.
TEST_F(Walk, FailedWriteThatShowsOnlyWhenTheOutputIsClosed) {
    writeFile("test.arj", archive({Member{.name = "small", .data = bytesOf("tiny")}}));
    // Declared outside the block, so that the text can be checked after the limit has been lifted.
    std::string message;
    {
        FileSizeLimit limit(2);
        message = run("test.arj");
    }
    EXPECT_EQ(message, "Can't write file. Disk full?");
    EXPECT_EQ(entries(), std::vector<std::string>{"test.arj"});
}

TEST_F(Walk, ReadErrorInsideAMemberLeavesTheEarlierFileUntouched) {
    writeFile("cut", bytesOf("earlier"));
    Member m{.name = "cut", .data = Bytes(50000, 'c')};
    Bytes arc = mainHeader();
    Bytes mem = member(m);
    // Leaves 49000 of the 50000 bytes, so much of the new output is already written when the error
    // comes. The earlier "cut" survives because the new data stand under a temporary name until
    // the member is complete.
    arc.insert(arc.end(), mem.begin(), mem.end() - 1000);
    EXPECT_EQ(extract(arc), "Can't read file or unexpected end of file");
    EXPECT_EQ(contents("cut"), bytesOf("earlier"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"cut", "test.arj"}));
}

// A stored member large enough to be copied from the archive's pages, whose data the archive file
// does not hold: the same error, and the earlier file stays, as for a small one.
TEST_F(Walk, LargeStoredDataCutShort) {
    writeFile("cut", bytesOf("earlier"));
    Member m{.name = "cut", .data = Bytes(3 << 20, 'c')};
    Bytes arc = mainHeader();
    Bytes mem = member(m);
    // Removes 1 MiB of the 3 MiB, so the header promises more data than the file has pages for.
    arc.insert(arc.end(), mem.begin(), mem.end() - (1 << 20));
    EXPECT_EQ(extract(arc), "Can't read file or unexpected end of file");
    EXPECT_EQ(contents("cut"), bytesOf("earlier"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"cut", "test.arj"}));
}

// Whatever stands under a member's name, the member replaces the entry and never writes
// through it: a planted link's target keeps its bytes (or stays missing).
struct PlantedCase {
    const char *name;
    // The first two are symbolic links, with and without an existing target. The third is a second
    // name for the target's own file, so writing into it in place would change the target as well.
    enum { SymbolicLink, DanglingLink, HardLink } kind;
};

class PlantedEntry : public ExtractorTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedEntry, IsReplacedAndItsTargetIsUntouched) {
    const PlantedCase &k = GetParam();
    std::filesystem::create_directory("elsewhere");
    // An absolute path, since the text of a symbolic link is resolved from the link's own
    // directory.
    const std::string target = (dir() / "elsewhere" / "victim").string();
    if (k.kind != PlantedCase::DanglingLink) writeFile(target, bytesOf("precious"));
    // The hard link is planted in upper case while the member's name is in lower case, so this
    // kind also covers an existing entry whose spelling differs.
    if (k.kind == PlantedCase::HardLink)
        ASSERT_EQ(::link(target.c_str(), "ZEFRIN2.EXE"), 0);
    else
        ASSERT_EQ(::symlink(target.c_str(), "zefrin2.exe"), 0);
    EXPECT_EQ(extract(archive({Member{.name = "zefrin2.exe", .data = bytesOf("program")}})), "");
    // An existing entry is matched without regard to case and keeps its spelling, so the output of
    // the hard link case is found under the upper-case name.
    const std::string written = k.kind == PlantedCase::HardLink ? "ZEFRIN2.EXE" : "zefrin2.exe";
    // `symlink_status` looks at the entry itself. Following the link would report a regular file
    // even if the link were still there.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(written)));
    EXPECT_EQ(contents(written), bytesOf("program"));
    // With a dangling link, opening the name for writing would create the missing target, so its
    // absence shows that the link was not followed.
    if (k.kind == PlantedCase::DanglingLink)
        EXPECT_FALSE(std::filesystem::exists(target));
    else
        EXPECT_EQ(readFile(target), bytesOf("precious"));
    std::vector<std::string> expected{"elsewhere", "test.arj", written};
    // The comparison is with a sorted list, and the upper-case name sorts ahead of the others, so
    // the order depends on the case. A second entry in the other spelling would make the lists
    // differ.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedEntry,
                         ::testing::Values(PlantedCase{"SymbolicLink", PlantedCase::SymbolicLink},
                                           PlantedCase{"DanglingLink", PlantedCase::DanglingLink},
                                           PlantedCase{"HardLink", PlantedCase::HardLink}),
                         [](const auto &info) { return std::string(info.param.name); });

// Replacing a directory entry needs write permission for the directory, not for the file, so mode
// 0444 would not stop it by itself. The extractor has to refuse such a file, count it and leave
// its bytes alone.
TEST_F(Walk, ReadOnlyFileIsStillRefused) {
    writeFile("locked", bytesOf("old"));
    ::chmod((dir() / "locked").c_str(), 0444);
    EXPECT_EQ(extract(archive({Member{.name = "locked", .data = bytesOf("new")}})),
              "Found     1 error(s)!");
    EXPECT_EQ(contents("locked"), bytesOf("old"));
}

// A member named like the archive being read, in any case, must not replace it.
TEST_F(Walk, MemberNamedLikeTheArchiveIsNotWritten) {
    // The comparison with the archive's name is made on the output name: the stored directory
    // "sub/" is dropped first and the case is ignored, so this member would land on the archive
    // that is still being read.
    const Bytes arc = archive({Member{.name = "sub/_OS2ZEF.Arj", .data = bytesOf("evil")},
                               Member{.name = "zefrin2.exe", .data = bytesOf("program")}});
    EXPECT_EQ(extract(arc, "_os2zef.arj"), "Found     1 error(s)!");
    EXPECT_EQ(contents("_os2zef.arj"), arc);
    EXPECT_EQ(contents("zefrin2.exe"), bytesOf("program"));
    EXPECT_EQ(entries(), (std::vector<std::string>{"_os2zef.arj", "zefrin2.exe"}));
}

// The check that precedes an install foresees every member that extraction would refuse, and
// writes nothing.
TEST_F(Walk, CheckCountsWhatExtractionWouldRefuseAndWritesNothing) {
    Member bad{.name = "two", .data = bytesOf("2"), .crc = 7};
    // Three of the four members must fail, each for a different reason: a wrong check value, a
    // name that leaves nothing usable, and the archive's own name in another case. The first is
    // sound, so the count is 3.
    const Bytes arc = archive({Member{.name = "one", .data = bytesOf("1")}, bad,
                               Member{.name = "dir/..", .data = bytesOf("3")},
                               Member{.name = "_OS2ZEF.ARJ", .data = bytesOf("4")}});
    writeFile("_os2zef.arj", arc);
    try {
        arj::unarj_run("_os2zef.arj", arj::CMD_CHECK, 0, nullptr, nullptr);
        ADD_FAILURE() << "the check passed";
    } catch (const arj::ExtractError &e) {
        EXPECT_STREQ(e.what(), "Found     3 error(s)!");
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"_os2zef.arj"});
}

TEST_F(Walk, ArchiveThatIsNoRegularFileIsRefusedAtOnce) {
    // Opening a FIFO for reading normally waits until some process opens it for writing, and here
    // none does. Without a refusal the test would hang instead of failing.
    ASSERT_EQ(::mkfifo("fifo.arj", 0644), 0);
    EXPECT_EQ(run("fifo.arj"), "Can't open fifo.arj");
    std::filesystem::create_directory("dir.arj");
    EXPECT_EQ(run("dir.arj"), "Can't open dir.arj");
}

TEST_F(Walk, WithoutCallbackTheMessageGoesToStandardErrorAndTheProcessEnds) {
    // The statement runs in a child process, so neither the exit nor the changed error function
    // reaches the tests that follow. The pattern is matched against what the child writes to
    // standard error.
    EXPECT_EXIT(
        {
            arj::setErrFunc(nullptr);
            arj::unarj("missing");
        },
        ::testing::ExitedWithCode(8), "^Can't open missing\\.arj$");
}

void returningCallback(const char *, ...) {}

TEST_F(Walk, ACallbackThatReturnsEndsTheProcess) {
    // The empty pattern matches whatever the child prints; what counts here is exit code 8, the
    // same as without a callback.
    EXPECT_EXIT(
        {
            arj::setErrFunc(returningCallback);
            arj::unarj("missing");
        },
        ::testing::ExitedWithCode(8), "");
}

// ---- Extensions for the archive tool ------------------------------------------------------------

TEST_F(Walk, StreamOpenedByTheCallerIsReadUnderTheNameShown) {
    // The file has no suffix and the shown name has nothing to do with it: a run over a stream
    // does not derive a file name, so the suffix rule plays no part.
    writeFile("plain", archive({Member{.name = "m", .data = bytesOf("x")}}));
    EXPECT_EQ(arj::unarj_run_stream(std::fopen("plain", "rb"), "any name at all", arj::CMD_EXTRACT,
                                    0, nullptr, nullptr),
              0);
    EXPECT_EQ(contents("m"), bytesOf("x"));

    writeFile("junk", bytesOf("no archive here"));
    try {
        arj::unarj_run_stream(std::fopen("junk", "rb"), "shown", arj::CMD_TEST, 0, nullptr,
                              nullptr);
        ADD_FAILURE() << "no error";
    } catch (const arj::ExtractError &e) {
        // The message carries the name that the caller gave, not the name "junk" under which the
        // stream was opened.
        EXPECT_STREQ(e.what(), "shown is not an ARJ archive");
    }
}

struct Watched {
    // Holds the member's name and the byte count of each call, in the order of the calls.
    std::vector<std::pair<std::string, uint64_t>> decoded;
    std::vector<std::string> handled;
};

TEST_F(Walk, WatcherSeesTheDecodedBytesOfTheRunAndEachMember) {
    sideBySide = false;
    // This local variable hides the namespace's `seen`, which belongs to the error callback.
    Watched seen;
    // The functions capture nothing and reach `seen` through the context pointer. That points to a
    // local variable, so the watcher has to be removed before the test ends.
    arj::setWatcher(
        {.decoded = [](const char *name, uint64_t bytes,
                       void *s) { static_cast<Watched *>(s)->decoded.emplace_back(name, bytes); },
         .handled = [](const arj::MemberInfo &m, arj::MemberOutcome,
                       void *s) { static_cast<Watched *>(s)->handled.emplace_back(m.name); },
         .context = &seen});
    Member big{.name = "big", .data = Bytes(10000, 'b')};
    Member empty{.name = "empty", .data = {}};
    Member small{.name = "small", .data = bytesOf("abc")};
    const std::string err = extract(archive({big, empty, small}));
    arj::setWatcher({});
    EXPECT_EQ(err, "");
    EXPECT_EQ(seen.handled, (std::vector<std::string>{"big", "empty", "small"}));
    ASSERT_FALSE(seen.decoded.empty());
    EXPECT_EQ(seen.decoded.front().first, "big");
    // The count runs on across the members instead of starting anew: 10000 for "big", nothing for
    // "empty" and 3 for "small" make 10003.
    EXPECT_EQ(seen.decoded.back(), (std::pair<std::string, uint64_t>{"small", 10003}));

    seen = Watched{};
    EXPECT_EQ(extract(archive({small})), "");
    EXPECT_TRUE(seen.decoded.empty()) << "a removed watcher sees nothing";
}

struct ReadCase {
    const char *name;
    std::vector<size_t> sizes; // of the stored members "m0", "m1", ...
    size_t prefix;             // bytes of an installer before the archive; 0: a plain archive
};

// GoogleTest finds this function by its name and prints the case's name; without it a failing test
// would show the raw bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *out) {
    *out << c.name;
}

class ReadProgress : public ExtractorTest, public ::testing::WithParamInterface<ReadCase> {};

// The archive's bytes as a run reads them: 0 first, then steps of at least 64 KiB, each naming
// the member being read, and the file's size from the search start last.
TEST_P(ReadProgress, CountsRiseInStepsAndEndAtTheTotal) {
    const ReadCase c = GetParam();
    std::vector<Member> members;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
        Bytes data(c.sizes[i]);
        // Adding `i` gives each member different contents, so that one can't stand in for another.
        for (size_t j = 0; j < data.size(); ++j)
            data[j] = uint8_t(j * 7 + i);
        members.push_back(Member{.name = "m" + std::to_string(i), .data = data});
    }
    const Bytes arc = archive(members);
    // With a prefix the archive follows that many filler bytes, as it does inside an installer;
    // without one the file is the archive itself.
    const Bytes file = c.prefix ? package(Bytes(c.prefix, 0x90), arc) : arc;
    writeFile("pkg", file);
    // The prefix does not count towards the total, because the run starts its search behind it.
    // For InsidePackage that leaves out 3000 bytes.
    const uint64_t total = file.size() - c.prefix;
    size_t data_bytes = 0;
    for (size_t n : c.sizes)
        data_bytes += n;
    // The same on one thread and on several (the watcher's callbacks run on this one).
    for (unsigned threads : {1u, 4u}) {
        struct Step {
            std::string member;
            uint64_t done, total;
            int command;
        };
        std::vector<Step> seen;
        arj::setWatcher({.context = &seen, .read = [](const arj::ReadProgress &p, void *s) {
                             static_cast<std::vector<Step> *>(s)->push_back(
                                 {p.member, p.done, p.total, p.command});
                         }});
        std::string err;
        try {
            // The final dot asks for a file without a suffix, so this opens "pkg".
            arj::unarj_run("pkg.",
                           {.command = arj::CMD_TEST, .start = long(c.prefix), .threads = threads});
        } catch (const arj::ExtractError &e) {
            err = e.what();
        }
        arj::setWatcher({});
        EXPECT_EQ(err, "");

        // One report at the start, one at the end, and at least one for each full 256 KiB of data.
        // LargeMembers has 500000 bytes, so it needs at least 3.
        ASSERT_GE(seen.size(), 2u + data_bytes / (256 * 1024)) << "too few steps";
        EXPECT_EQ(seen.front().done, 0u);
        // The first report comes before a member is being read, so it has no name to give.
        EXPECT_EQ(seen.front().member, "");
        EXPECT_EQ(seen.back().done, total);
        for (const Step &p : seen) {
            EXPECT_EQ(p.total, total);
            EXPECT_EQ(p.command, arj::CMD_TEST);
        }
        // The first and the last report are left out because they follow other rules: the last
        // step may be shorter than 64 KiB, as the rest of the file is rarely a round size.
        for (size_t i = 1; i + 1 < seen.size(); ++i) {
            EXPECT_GE(seen[i].done, seen[i - 1].done + 64 * 1024) << "step " << i;
            EXPECT_LT(seen[i].done, total) << "step " << i;
            EXPECT_EQ(seen[i].member.substr(0, 1), "m") << "step " << i;
        }
        // The last report must still move forward, so the total is not given twice. In a file
        // below 64 KiB it follows directly on the report of 0.
        EXPECT_GT(seen.back().done, seen[seen.size() - 2].done);
    }
}

// Tiny stays below one step, so it has just the start and the end. In ManySmallMembers no member
// reaches 64 KiB, so the steps must add up across members. LargeMembers puts an empty member
// between two that need several steps.
INSTANTIATE_TEST_SUITE_P(
    Runs, ReadProgress,
    ::testing::Values(ReadCase{"Tiny", {10}, 0}, ReadCase{"LargeMembers", {300000, 0, 200000}, 0},
                      ReadCase{"ManySmallMembers", std::vector<size_t>(40, 20000), 0},
                      ReadCase{"InsidePackage", {500000}, 3000}),
    [](const auto &info) { return std::string(info.param.name); });

struct Outcomes {
    std::vector<arj::MemberOutcome> list;
    // Static, so that it fits the observer's plain function type; the object comes back through
    // the pointer passed with it.
    static void observe(const arj::MemberInfo &, arj::MemberOutcome o, void *self) {
        static_cast<Outcomes *>(self)->list.push_back(o);
    }
};

TEST_F(Walk, CheckFailsTheNamesThatExtractionRefuses) {
    writeFile("names.arj", archive({Member{.name = "dir/", .data = bytesOf("d")},
                                    Member{.name = "a/..", .data = bytesOf("p")},
                                    Member{.name = "fine", .data = bytesOf("f")}}));
    Outcomes test, check;
    // Testing looks at the data alone, so the two unusable names pass and the run returns 0. The
    // check applies the name rules as well and fails the same two members.
    EXPECT_EQ(arj::unarj_run("names.arj", arj::CMD_TEST, 0, Outcomes::observe, &test), 0);
    EXPECT_EQ(test.list, std::vector<arj::MemberOutcome>(3, arj::MEMBER_OK));
    try {
        arj::unarj_run("names.arj", arj::CMD_CHECK, 0, Outcomes::observe, &check);
        ADD_FAILURE() << "no count report";
    } catch (const arj::ExtractError &e) {
        EXPECT_STREQ(e.what(), "Found     2 error(s)!");
    }
    EXPECT_EQ(check.list, (std::vector<arj::MemberOutcome>{
                              arj::MEMBER_NOT_WRITTEN, arj::MEMBER_NOT_WRITTEN, arj::MEMBER_OK}));
    EXPECT_FALSE(exists("fine")) << "checking writes nothing";
}

} // namespace

namespace {

// The run in memory reads as the run over the file does: the same members with the same
// outcomes, and the same error where the bytes end early (a seek past the end included).
struct RunResult {
    std::vector<arj::MemberOutcome> outcomes;
    std::string error;
    // Compares the outcomes and the error text together, so one expectation covers the whole
    // result of a run.
    bool operator==(const RunResult &) const = default;
};

RunResult runOver(const Bytes &bytes, bool inMemory) {
    RunResult r;
    const arj::MemberObserver observe = [](const arj::MemberInfo &, arj::MemberOutcome o,
                                           void *self) {
        static_cast<RunResult *>(self)->outcomes.push_back(o);
    };
    try {
        if (inMemory) {
            // Uses the same name as the run over the file, so that messages which contain the name
            // come out equal.
            arj::unarj_run_memory(bytes.data(), bytes.size(), "mem.arj", arj::CMD_TEST, 0, observe,
                                  &r);
        } else {
            writeFile("mem.arj", bytes);
            arj::unarj_run("mem.arj", arj::CMD_TEST, 0, observe, &r);
        }
    } catch (const arj::ExtractError &e) {
        // The outcomes seen before the error stay in the result, so runs that end early are also
        // compared by how far they got.
        r.error = e.what();
    }
    return r;
}

TEST_F(Walk, InMemoryRunReadsAsTheFileRun) {
    // The last member is refused for its version, so its data are passed over, not decoded. In the
    // shortened copy that leads past the end of the bytes.
    const Bytes whole = archive({Member{.name = "a", .data = bytesOf("first")},
                                 Member{.name = "b", .data = bytesOf("second"), .crc = 7},
                                 Member{.name = "c", .data = Bytes(3000, 'c'), .min_version = 4}});
    const Bytes cut(whole.begin(), whole.end() - 1004); // inside the last member's data
    // The empty input is the extreme case of bytes that end early: there is not even a main header
    // to find.
    for (const Bytes &bytes : {whole, cut, Bytes{}}) {
        const RunResult file = runOver(bytes, false);
        EXPECT_EQ(runOver(bytes, true), file) << file.error;
        // All three inputs must end in an error, the whole archive through its two failed members.
        // Otherwise two runs that found nothing could count as equal.
        EXPECT_NE(file.error, "");
    }
    // States the outcomes themselves, since the comparison above would also hold if both ways of
    // reading went wrong alike.
    EXPECT_EQ(runOver(whole, true).outcomes,
              (std::vector<arj::MemberOutcome>{arj::MEMBER_OK, arj::MEMBER_CRC_ERROR,
                                               arj::MEMBER_UNSUPPORTED}));
}

} // namespace
