// The user profile and the desktop objects on an XDG desktop, and the installer's routines on
// top of them: readProfileData and writeProfileData on the profile's entries, the Startup
// folder, the shadow as a desktop entry (its content and quoting), and the removal of an earlier
// program file. Each test has its own configuration directory and drive C:.
#include "doscalls.h"
#include "frontend.h"
#include "pmmenu.h"
#include "pmshl.h"
#include "pmwp.h"
#include "run_program.h"
#include "scratch_dir.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The front end's settings, which settings.cpp works on.
char installerPath[256];
// The array holds a path of at most 255 characters and its terminator; the LongestPath and
// PathWithoutTerminatorFillingTheBuffer cases below test both sides of that limit.
char destPath[256];
// In the cases below 0 goes with the German entry and 1 with the English one; 0 is also what a
// profile without a language gives.
LONG langId;
LONG showAtSystemStart = 1;

namespace {

using testsupport::readText;

// Replaces whatever the file held. The stream is a temporary, so the file is flushed and closed
// when the statement ends and the code under test can read it at once.
void writeText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Names come in the order of readdir, which is not fixed, so a list of several must be sorted
// before it is compared. Hidden files are included, which lets a forgotten temporary file show up.
// A directory that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Gives the permission bits without the file type. 0 stands for a file that cannot be examined, so
// a missing file fails a comparison with a real mode.
mode_t modeOf(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Takes the length explicitly because the values compared here contain zero bytes, at which a
// string built from the bare pointer would end.
std::string bytes(const char *data, size_t size) {
    return std::string(data, size);
}

// A configuration directory and a drive C: of its own.
class Xdg : public testsupport::ScratchDirTest {
  protected:
    // The environment belongs to the whole process, so each test sets it anew. Neither the
    // configuration directory nor the home directory is created here: the code under test has to
    // make them when it first writes.
    void SetUp() override {
        ScratchDirTest::SetUp();
        root = dir().string();
        config = root + "/config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("HOME", (root + "/home").c_str(), 1);
        useDriveC(root + "/c");
    }
    // Can be called again in the middle of a test to move C: to another host directory. The result
    // of mkdir is ignored, so an existing directory is fine. The variable is set before the reset,
    // so that what is read afterwards is the new mapping.
    void useDriveC(const std::string &host) {
        mkdir(host.c_str(), 0755);
        setenv("INSTZEF_DRIVES", ("C=" + host + ";Z=/").c_str(), 1);
        dosResetDrives();
    }
    std::string profileFile() const { return config + "/os2/os2.ini"; }
    std::string autostart() const { return config + "/autostart"; }

    std::string root, config;
};

// ---------------------------------------------------------------------------------------------
// The profile layer

TEST_F(Xdg, MissingAndEmptyEntriesDiffer) {
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "App", "Empty", "", 0));
    char buffer[8];
    // The size goes in as the capacity of the buffer and comes back as the number of bytes
    // delivered, so it has to be set again before every query; after this one it is 0.
    ULONG size = sizeof buffer;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Empty", buffer, &size));
    EXPECT_EQ(size, 0u);
    size = sizeof buffer;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Missing", buffer, &size));
    // A failed query also sets the size to 0. Only the return value tells a missing entry from an
    // empty one.
    EXPECT_EQ(size, 0u);
    size = sizeof buffer;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "Other", "Empty", buffer, &size));
}

TEST_F(Xdg, ValuesKeepEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // The application name is made of characters that could be taken for syntax in a text file:
    // brackets, an equals sign, quotes, a space and a slash. It has to survive the round trip just
    // as the value does.
    const char *app = "Zefrin/2 [x]=\"y\"";
    // The value starts with a zero byte, so this works only because the length is passed and not
    // measured.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, app, "all bytes", all.data(), 256));
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, app, "Path", "C:\\ZEFRIN"));
    char buffer[300];
    ULONG size = sizeof buffer;
    ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, app, "all bytes", buffer, &size));
    EXPECT_EQ(bytes(buffer, size), all);
    size = sizeof buffer;
    ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, app, "Path", buffer, &size));
    EXPECT_EQ(bytes(buffer, size), bytes("C:\\ZEFRIN", 10)); // with its terminator
}

TEST_F(Xdg, QueryCutsToTheBuffer) {
    // Together with its terminator the stored value has 10 bytes. A buffer of 4 receives "1234",
    // the size 4 and a result of success, with no terminator and no sign that something was cut. A
    // caller that fills its buffer completely therefore cannot tell whether it has the whole
    // value.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "123456789"));
    char buffer[4];
    ULONG size = sizeof buffer;
    ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Key", buffer, &size));
    EXPECT_EQ(bytes(buffer, size), "1234");
}

TEST_F(Xdg, NullValueDeletesKeyNullKeyDeletesApplication) {
    PrfWriteProfileString(HINI_USERPROFILE, "App", "A", "a");
    PrfWriteProfileString(HINI_USERPROFILE, "App", "B", "b");
    PrfWriteProfileString(HINI_USERPROFILE, "Keep", "C", "c");
    // A null value removes this one key; B in the same application must still be found afterwards.
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "A", nullptr));
    char buffer[4];
    ULONG size = sizeof buffer;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "A", buffer, &size));
    size = sizeof buffer;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "App", "B", buffer, &size));
    // With a null key the whole application goes, including B, which the previous deletion had
    // spared. The entry under Keep shows that the deletion stops at the application.
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "App", nullptr, nullptr, 0));
    size = sizeof buffer;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "B", buffer, &size));
    size = sizeof buffer;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "Keep", "C", buffer, &size));
}

// Writes go through a temporary file and a rename: nothing else is left beside the profile,
// which only its owner may read.
TEST_F(Xdg, ProfileIsReplacedWholeAndPrivate) {
    // The first write creates the directory and the file, while the later ones replace an existing
    // file, so both ways are covered before the directory is listed.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "value"));
    EXPECT_EQ(entriesOf(config + "/os2"), std::vector<std::string>{"os2.ini"});
    EXPECT_EQ(modeOf(config + "/os2"), mode_t(0700));
    EXPECT_EQ(modeOf(profileFile()), mode_t(0600));
}

// Lines that make no sense are passed over; the others still count.
TEST_F(Xdg, DamagedLinesAreSkipped) {
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Good", "yes"));
    // In the first added line the quotes do not pair up around key and value; in the second the
    // value contains the unknown escape \q. Both stand at the end of the file, after the only
    // application written, so a more lenient reader would find Bad under App.
    writeText(profileFile(), readText(profileFile()) + "\"Broken = \"x\n\"Bad\" = \"\\q\"\n");
    char buffer[8];
    ULONG size = sizeof buffer;
    EXPECT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Good", buffer, &size));
    size = sizeof buffer;
    EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Bad", buffer, &size));
}

TEST_F(Xdg, OnlyTheUserProfileExists) {
    EXPECT_FALSE(PrfWriteProfileString(HINI_SYSTEMPROFILE, "App", "Key", "v"));
    // The refused write must not end up in the user's profile instead.
    EXPECT_FALSE(exists(profileFile()));
}

// A profile that is no regular file is read as absent at once (a FIFO would make the read wait
// for a writer) and is left as it is by writes.
TEST_F(Xdg, ProfileThatIsNoRegularFileCountsAsAbsent) {
    // Nothing has been written yet, so the directory has to be made by hand before something odd
    // can be put in the profile's place.
    ASSERT_EQ(std::system(("mkdir -p '" + config + "/os2'").c_str()), 0);
    for (const bool fifo : {true, false}) {
        if (fifo)
            ASSERT_EQ(mkfifo(profileFile().c_str(), 0600), 0);
        else
            ASSERT_EQ(mkdir(profileFile().c_str(), 0700), 0);
        char buffer[8];
        ULONG size = sizeof buffer;
        EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Key", buffer, &size));
        EXPECT_EQ(size, 0u);
        // The write has to fail as well: a rename over the FIFO would succeed and silently replace
        // it.
        EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "App", "Key", "v", 1));
        struct stat st {};
        // lstat looks at the entry itself, without following a link and without opening the FIFO,
        // which could block.
        ASSERT_EQ(lstat(profileFile().c_str(), &st), 0);
        EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
        EXPECT_EQ(entriesOf(config + "/os2").size(), 1u) << "no file beside it either";
        // Clears the name so that the second round can create a directory there.
        ASSERT_EQ(std::system(("rm -rf '" + profileFile() + "'").c_str()), 0);
    }
}

// The XDG rules make a relative configuration path invalid, so the default below HOME is used. The
// home directory does not exist yet; the write creates the whole chain of directories.
TEST_F(Xdg, RelativeConfigHomeFallsBackToHome) {
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "App", "Key", "v"));
    EXPECT_TRUE(exists(root + "/home/.config/os2/os2.ini"));
}

// ---------------------------------------------------------------------------------------------
// The installer's settings

struct ProfileCase {
    const char *name;
    // The values are strings with their own length, so a case can store a value without a
    // terminator, with zero bytes inside, or with no bytes at all.
    std::vector<std::pair<const char *, std::string>> entries; // key, raw value
    int result;
    std::string path;
    LONG language;
};

// Two bytes, the digit and its terminator, as a profile string is stored.
const std::string one = bytes("1", 2);
// Language values are four raw bytes with the lowest first, so "\1\0\0\0" is read as 1.
const std::string german = bytes("\0\0\0\0", 4);
const std::string english = bytes("\1\0\0\0", 4);
// Adds the terminator that PrfWriteProfileString would store, since the cases write raw data.
std::string text(const std::string &s) {
    return s + '\0';
}

// GoogleTest calls this to print the parameter, so a failure shows the case's name and not a dump
// of its bytes.
void PrintTo(const ProfileCase &c, std::ostream *out) {
    *out << c.name;
}

class ReadProfile : public Xdg, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ReadProfile, LoadsWhatAnEarlierInstallationLeft) {
    // An empty value is written too, with length 0. That makes EmptyVersion an entry that exists
    // but holds nothing, different from a profile without Version.
    for (const auto &[key, value] : GetParam().entries)
        ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, profileApplication, key, value.data(),
                                        ULONG(value.size())));
    // The settings start with values that no case expects, so a routine that leaves them alone
    // when it finds nothing would fail. Even with the result 0, the path must come back empty and
    // the language 0.
    std::strcpy(destPath, "left over");
    langId = 7;
    EXPECT_EQ(readProfileData(), GetParam().result);
    EXPECT_EQ(std::string(destPath), GetParam().path);
    EXPECT_EQ(langId, GetParam().language);
}

// The result is 1 when Version holds at least one byte, whatever it says, and Path is present and
// fits. Path may be empty and LangID may be missing. A path of 255 characters plus terminator
// fills 256 bytes and is accepted; 256 characters without one fill them too, but leave no room for
// a terminator and are refused. PathTooLong shows that a refusal drops the language as well,
// although it was stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadProfile,
    ::testing::Values(
        ProfileCase{"EmptyProfile", {}, 0, "", 0},
        ProfileCase{"EarlierInstallation",
                    {{"Version", one}, {"Path", text("D:\\ZEFRIN")}, {"LangID", english}},
                    1,
                    "D:\\ZEFRIN",
                    1},
        ProfileCase{"AnyVersionValue",
                    {{"Version", text("2.10.7")}, {"Path", text("C:\\Z")}, {"LangID", english}},
                    1,
                    "C:\\Z",
                    1},
        ProfileCase{"EmptyVersion",
                    {{"Version", ""}, {"Path", text("C:\\Z")}, {"LangID", english}},
                    0,
                    "",
                    0},
        ProfileCase{"VersionWithoutPath", {{"Version", one}, {"LangID", english}}, 0, "", 0},
        ProfileCase{"NoLanguage", {{"Version", one}, {"Path", text("C:\\Z")}}, 1, "C:\\Z", 0},
        ProfileCase{"GermanStored",
                    {{"Version", one}, {"Path", text("C:\\Z")}, {"LangID", german}},
                    1,
                    "C:\\Z",
                    0},
        ProfileCase{"EmptyPath", {{"Version", one}, {"Path", text("")}}, 1, "", 0},
        ProfileCase{
            "PathWithoutTerminator", {{"Version", one}, {"Path", "C:\\RAW"}}, 1, "C:\\RAW", 0},
        ProfileCase{"LongestPath",
                    {{"Version", one}, {"Path", text(std::string(255, 'x'))}},
                    1,
                    std::string(255, 'x'),
                    0},
        // Without its terminator a value is whole up to 255 bytes; from 256 on it may be cut.
        ProfileCase{"LongestPathWithoutTerminator",
                    {{"Version", one}, {"Path", std::string(255, 'x')}},
                    1,
                    std::string(255, 'x'),
                    0},
        ProfileCase{"PathWithoutTerminatorFillingTheBuffer",
                    {{"Version", one}, {"Path", std::string(256, 'x')}},
                    0,
                    "",
                    0},
        ProfileCase{"PathTooLong",
                    {{"Version", one}, {"Path", text(std::string(300, 'x'))}, {"LangID", english}},
                    0,
                    "",
                    0}),
    [](const auto &info) { return info.param.name; });

// The four entries, in the order of writing, with their exact bytes.
TEST_F(Xdg, WriteProfileDataStoresFourEntries) {
    // The first round stores values that differ from those expected below, so the second has to
    // replace them and not merely find them there.
    std::strcpy(destPath, "C:\\NEU");
    langId = 1;
    writeProfileData();
    std::strcpy(destPath, "");
    langId = 0;
    writeProfileData(); // a rewrite keeps the order

    // The empty path is still one byte long, its terminator. That is what separates it from an
    // entry without bytes.
    const std::vector<std::pair<const char *, std::string>> expected = {
        {"Path", bytes("", 1)},
        {"Version", one},
        {"LangID", german},
        {"NewInstalled", bytes("\1\0\0\0", 4)},
    };
    size_t lastAt = 0;
    const std::string file = readText(profileFile());
    for (const auto &[key, value] : expected) {
        char buffer[16];
        ULONG size = sizeof buffer;
        ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "Zefrin/2", key, buffer, &size)) << key;
        EXPECT_EQ(bytes(buffer, size), value) << key;
        // Searching with the quotes keeps a key from matching inside a longer name. Each position
        // must lie beyond the previous one, which checks the order in the file itself; the queries
        // could not show it.
        const size_t at = file.find("\"" + std::string(key) + "\"");
        EXPECT_GT(at, lastAt) << key;
        lastAt = at;
    }
    // An empty destination reads back empty: the options dialog shows its proposal again.
    EXPECT_EQ(readProfileData(), 1);
    EXPECT_STREQ(destPath, "");
}

// ---------------------------------------------------------------------------------------------
// Desktop objects

TEST_F(Xdg, StartupFolderIsTheAutostartDirectory) {
    // The folder is not there at the start: asking for the object is what creates it, private to
    // its owner. Other tests use this query to have a directory to put files into.
    EXPECT_FALSE(exists(autostart()));
    EXPECT_NE(WinQueryObject("<WP_START>"), HOBJECT(0));
    EXPECT_EQ(modeOf(autostart()), mode_t(0700));
    EXPECT_EQ(WinQueryObject("<WP_NOWHERE>"), HOBJECT(0));
    // Only folders open; unknown objects and setup keys are refused.
    writeText(root + "/c/file.txt", "text");
    EXPECT_FALSE(WinSetObjectData(WinQueryObject("C:\\FILE.TXT"), "OPEN=DEFAULT"));
    EXPECT_FALSE(WinSetObjectData(HOBJECT(0x7FFFFFFF), "OPEN=DEFAULT"));
    EXPECT_FALSE(WinSetObjectData(WinQueryObject("<WP_START>"), "FONT=8.Helv"));
}

// Decodes Exec as a desktop would: string escapes, then the quoted argument, then "%%".
std::string decodeExec(const std::string &value) {
    // Undoes the layers in the reverse order of writing. For a directory a\c the file holds four
    // backslashes: the first pass leaves two, the second leaves one. Text that breaks a rule gives
    // a marker in angle brackets, which cannot equal a host path and so fails the comparison.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char c = value[++i];
            // A character without a special meaning stands for itself, which also turns a double
            // backslash into a single one.
            unescaped += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            unescaped += value[i];
        }
    }
    // The length check comes first because a lone quote would otherwise count as both the opening
    // and the closing one.
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"')
        return "<not quoted>";
    std::string argument;
    // Runs between the outer quotes. A backslash is skipped and the character after it is taken as
    // it is, so a quote is accepted only in escaped form.
    for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
        if (unescaped[i] == '\\')
            ++i;
        else if (unescaped[i] == '"')
            return "<unescaped quote>";
        argument += unescaped[i];
    }
    std::string out;
    for (size_t i = 0; i < argument.size(); ++i) {
        // A doubled percent sign gives one, so 100%%c becomes 100%c. A single one would start a
        // field code, which a desktop replaces with something else.
        if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%')
            ++i;
        else if (argument[i] == '%')
            return "<field code>";
        out += argument[i];
    }
    return out;
}

struct QuotingCase {
    const char *name;
    std::string directory;   // the directory that drive C: stands for
    std::string execForm;    // how it appears inside Exec's quotes
    std::string tryExecForm; // how it appears in TryExec
    std::string via = "";    // what Exec starts the program through
};

// A program that leaves `marker` when it runs.
void writeProgram(const std::string &path, const std::string &marker) {
    writeText(path, "#!/bin/sh\necho started > '" + marker + "'\n");
    chmod(path.c_str(), 0755);
}

// Starts the desktop entry `entry` (or its action `action`) as a desktop does, through GIO, and
// waits up to ten seconds for `marker`; "" when it came, else what went wrong. Checks the entry
// against the desktop entry rules first where desktop-file-validate is there.
std::string startedThroughGio(const std::string &entry, const std::string &marker,
                              const std::string &action = "") {
#ifdef LAUNCH_ACTION
    if (std::system("command -v desktop-file-validate >/dev/null") == 0) {
        const testsupport::RunResult valid =
            testsupport::runProgram("/bin/sh", {"-c", "desktop-file-validate \"$0\"", entry});
        if (valid.status != 0 || !valid.out.empty()) return "not valid: " + valid.out + valid.err;
    }
    std::vector<std::string> args = {entry};
    if (!action.empty()) args.push_back(action);
    const testsupport::RunResult launched = testsupport::runProgram(LAUNCH_ACTION, args);
    if (launched.status != 0) return "GIO cannot start it: " + launched.err;
    for (int i = 0; i < 1000 && !exists(marker); ++i)
        usleep(10000);
    return exists(marker) ? "" : "the program did not run";
#else
    (void)entry, (void)marker, (void)action;
    return "";
#endif
}

void PrintTo(const QuotingCase &c, std::ostream *out) {
    *out << c.name;
}

class ShadowEntry : public Xdg, public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(ShadowEntry, StartsTheProgramAtLogIn) {
    const QuotingCase &c = GetParam();
    const std::string drive = root + "/" + c.directory;
    useDriveC(drive);
    mkdir((drive + "/ZEFRIN").c_str(), 0755);
    const std::string program = drive + "/ZEFRIN/zefrin2.exe";
    writeProgram(program, root + "/started");

    ASSERT_EQ(handleSystemStart("C:\\ZEFRIN\\zefrin2.exe"), 0);
    EXPECT_EQ(entriesOf(autostart()), std::vector<std::string>{"Zefrin_2.desktop"});
    const std::string entry = readText(autostart() + "/Zefrin_2.desktop");
    const std::string argument = "\"" + root + "/" + c.execForm + "/ZEFRIN/zefrin2.exe\"";
    const std::string exec = c.via + argument;
    const std::string tryExec = root + "/" + c.tryExecForm + "/ZEFRIN/zefrin2.exe";
    EXPECT_EQ(entry, "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Zefrin/2\n"
                     "Exec=" +
                         exec +
                         "\n"
                         "TryExec=" +
                         tryExec +
                         "\n"
                         "Path=" +
                         tryExec.substr(0, tryExec.rfind('/')) +
                         "\n"
                         "X-OS2-ObjectID=<ZEFRIN2_STARTUP>\n");
    EXPECT_EQ(decodeExec(argument), program);
    EXPECT_EQ(startedThroughGio(autostart() + "/Zefrin_2.desktop", root + "/started"), "");
}

INSTANTIATE_TEST_SUITE_P(Quoting, ShadowEntry,
                         ::testing::Values(QuotingCase{"Plain", "c", "c", "c"},
                                           QuotingCase{"Space", "my c", "my c", "my c"},
                                           QuotingCase{"Quote", "a\"c", "a\\\\\"c", "a\"c"},
                                           QuotingCase{"Backslash", "a\\c", "a\\\\\\\\c", "a\\\\c"},
                                           QuotingCase{"Dollar", "$HOME", "\\\\$HOME", "$HOME"},
                                           // GLib looks the program up before it reads %%.
                                           QuotingCase{"Percent", "100%c", "100%%c", "100%c",
                                                       "/usr/bin/env "},
                                           QuotingCase{"Hash", "#c", "#c", "#c"},
                                           QuotingCase{"Apostrophe", "it's", "it's", "it's"},
                                           QuotingCase{"Equals", "a=c", "a=c", "a=c"},
                                           QuotingCase{"Backtick", "`c`", "\\\\`c\\\\`", "`c`"}),
                         [](const auto &info) { return info.param.name; });

// The menu entry and its action start through GIO from a folder whose name GLib treats
// specially; where no entry could start, none is written, and a line says why.
TEST_F(Xdg, MenuEntriesStartOrAreLeftOutWithALine) {
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    const std::string folder = root + "/100% \"sure\" $x";
    mkdir(folder.c_str(), 0755);
    writeProgram(folder + "/zefrin2.exe", root + "/program started");
    writeProgram(folder + "/uninstall", root + "/uninstaller started");
    const std::string program = folder + "/zefrin2.exe", uninstaller = folder + "/uninstall";
    MenuProgram menu{"Zefrin/2", "zefrin2", program.c_str(), folder.c_str(), uninstaller.c_str(),
                     nullptr,    0};
    std::vector<DesktopFile> written;
    ASSERT_TRUE(menuCreateEntry(menu, &written));
    const std::string entry = root + "/data/applications/zefrin2.desktop";
    EXPECT_EQ(startedThroughGio(entry, root + "/program started"), "");
    EXPECT_EQ(startedThroughGio(entry, root + "/uninstaller started", "Uninstall"), "");

    struct Refusal {
        std::string folder;
        const char *why;
    } refusals[] = {
        {root + "/50%=half", "a '%', which GLib starts only through env, and a '='"},
        {root + "/two\nlines", "holds a control character"},
    };
    for (const Refusal &r : refusals) {
        mkdir(r.folder.c_str(), 0755);
        const std::string p = r.folder + "/zefrin2.exe";
        writeText(p, "program");
        MenuProgram odd{"Zefrin/2", "odd", p.c_str(), r.folder.c_str(), nullptr, nullptr, 0};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(menuCreateEntry(odd, &written));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("the menu entry is left out: "), std::string::npos) << err;
        EXPECT_NE(err.find(r.why), std::string::npos) << err;
        EXPECT_FALSE(exists(root + "/data/applications/odd.desktop"));

        useDriveC(r.folder);
        testing::internal::CaptureStderr();
        EXPECT_EQ(handleSystemStart("C:\\zefrin2.exe"), 1);
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_NE(line.find("the start-up entry is left out: "), std::string::npos) << line;
        EXPECT_NE(line.find(r.why), std::string::npos) << line;
    }
    EXPECT_EQ(entriesOf(autostart()), std::vector<std::string>{});
}

TEST_F(Xdg, ShadowReplacesALikeEntry) {
    mkdir((root + "/c/ZEFRIN").c_str(), 0755);
    writeText(root + "/c/ZEFRIN/zefrin2.exe", "program");
    // Asking for the folder creates it, so the old entry can be written into it.
    ASSERT_NE(WinQueryObject("<WP_START>"), HOBJECT(0));
    writeText(autostart() + "/Zefrin_2.desktop", "old");
    // With CO_FAILIFEXISTS the file name alone is enough for a refusal: the old file carries no
    // identifier, yet it stays as it was. The call through handleSystemStart further down replaces
    // the same file.
    EXPECT_EQ(WinCreateObject("WPShadow", "Zefrin/2", "SHADOWID=C:\\ZEFRIN\\zefrin2.exe",
                              "<WP_START>", CO_FAILIFEXISTS),
              HOBJECT(0));
    EXPECT_EQ(readText(autostart() + "/Zefrin_2.desktop"), "old");
    EXPECT_EQ(handleSystemStart("C:\\ZEFRIN\\zefrin2.exe"), 0);
    EXPECT_NE(readText(autostart() + "/Zefrin_2.desktop").find("Exec="), std::string::npos);
    EXPECT_EQ(entriesOf(autostart()), std::vector<std::string>{"Zefrin_2.desktop"});
    // Unlike the profile, the entry may be read by everyone.
    EXPECT_EQ(modeOf(autostart() + "/Zefrin_2.desktop"), mode_t(0644));
}

// The shadow is found again by its identifier only, wherever it lies in the Startup folder, and
// removing it touches no entry of the user's.
TEST_F(Xdg, ShadowIsFoundByItsIdentifier) {
    mkdir((root + "/c/ZEFRIN").c_str(), 0755);
    writeText(root + "/c/ZEFRIN/zefrin2.exe", "program");
    ASSERT_NE(WinQueryObject("<WP_START>"), HOBJECT(0));
    // The identifier's text appears here only within the value of Comment. A plain search for it
    // would take this entry for the shadow; it must count only as a key of its own.
    const std::string mine = "[Desktop Entry]\nType=Application\nExec=zefrin2.exe\n"
                             "Comment=X-OS2-ObjectID=<ZEFRIN2_STARTUP>\n";
    writeText(autostart() + "/mine.desktop", mine);
    EXPECT_EQ(WinQueryObject("<ZEFRIN2_STARTUP>"), HOBJECT(0));
    removeSystemStart(); // nothing of ours there yet
    EXPECT_EQ(entriesOf(autostart()), std::vector<std::string>{"mine.desktop"});

    ASSERT_EQ(handleSystemStart("C:\\ZEFRIN\\zefrin2.exe"), 0);
    // Under another name the entry can be recognised only by its content. An update that went by
    // the file name would create a second entry beside it.
    ASSERT_EQ(::rename((autostart() + "/Zefrin_2.desktop").c_str(),
                       (autostart() + "/moved.desktop").c_str()),
              0);
    // A link to our entry is not it.
    ASSERT_EQ(::symlink("moved.desktop", (autostart() + "/link.desktop").c_str()), 0);
    ASSERT_EQ(handleSystemStart("C:\\ZEFRIN\\zefrin2.exe"), 0); // updates the moved one
    // Sorted, because the order in which the directory lists several names is not fixed.
    const auto sortedEntries = [&] {
        std::vector<std::string> names = entriesOf(autostart());
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(sortedEntries(),
              (std::vector<std::string>{"link.desktop", "mine.desktop", "moved.desktop"}));
    EXPECT_NE(WinQueryObject("<ZEFRIN2_STARTUP>"), HOBJECT(0));
    removeSystemStart();
    // The link now points to nothing but is still listed, which shows that removal took the real
    // entry and left the link alone.
    EXPECT_EQ(sortedEntries(), (std::vector<std::string>{"link.desktop", "mine.desktop"}));
    EXPECT_EQ(readText(autostart() + "/mine.desktop"), mine);
    EXPECT_EQ(WinQueryObject("<ZEFRIN2_STARTUP>"), HOBJECT(0));
    // An identifier must be one.
    EXPECT_EQ(WinCreateObject("WPShadow", "Zefrin/2", "SHADOWID=C:\\ZEFRIN\\zefrin2.exe;OBJECTID=x",
                              "<WP_START>", CO_UPDATEIFEXISTS),
              HOBJECT(0));
}

// Nothing is created for a program that is not there, for a host path that a desktop entry
// cannot hold, or for a program path too long for the setup string (at most 246 characters).
TEST_F(Xdg, ShadowRefusals) {
    // The drive is there but the program is not, so the result is 1, which stands for failure
    // here.
    EXPECT_EQ(handleSystemStart("C:\\ZEFRIN\\zefrin2.exe"), 1);

    // The byte 0xFF never occurs in valid UTF-8, so this path cannot be written into a desktop
    // entry, which is UTF-8 text.
    const std::string odd = root + "/bad\xFF";
    useDriveC(odd);
    writeText(odd + "/zefrin2.exe", "program");
    // Shows first that the program can be found, so the refusal that follows comes from its path
    // and not from a missing file.
    ASSERT_NE(WinQueryObject("C:\\zefrin2.exe"), HOBJECT(0));
    EXPECT_EQ(handleSystemStart("C:\\zefrin2.exe"), 1);

    useDriveC(root + "/c");
    // "C:\" + first + "\" + second + "\zefrin2.exe": 3 + 120 + 1 + n + 12 characters.
    const std::string first(120, 'a');
    // With n = 110 the path has 3 + 120 + 1 + 110 + 12 = 246 characters and is accepted; with 111
    // it has 247 and is refused. The file exists in both rounds, so only the length decides.
    for (const size_t n : {110u, 111u}) {
        const std::string second(n, 'b');
        const std::string dir = root + "/c/" + first + "/" + second;
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
        writeText(dir + "/zefrin2.exe", "program");
        const std::string programFile = "C:\\" + first + "\\" + second + "\\zefrin2.exe";
        EXPECT_EQ(handleSystemStart(programFile.c_str()), programFile.size() <= 246 ? 0 : 1)
            << programFile.size();
    }
}

// The earlier program file is found whatever its case and deleted; a directory of that name
// and other files stay.
TEST_F(Xdg, RemoveProgramObject) {
    const std::string dir = root + "/c/ZEFRIN";
    mkdir(dir.c_str(), 0755);
    writeText(dir + "/ZEFRIN2.EXE", "old program");
    writeText(dir + "/zefrin_d.dat", "data");
    // Both the directory and the file are spelled in another case than on the host, so every part
    // of the path has to be matched without regard to case.
    removeProgramObject("C:\\zefrin\\zefrin2.exe");
    EXPECT_EQ(entriesOf(dir), std::vector<std::string>{"zefrin_d.dat"});
    removeProgramObject("C:\\ZEFRIN\\zefrin2.exe"); // nothing left to remove
    // Takes the name of the deleted file, so the next call does find something there but must
    // leave it because it is a directory.
    mkdir((dir + "/zefrin2.exe").c_str(), 0755);
    removeProgramObject("C:\\ZEFRIN\\zefrin2.exe");
    EXPECT_TRUE(exists(dir + "/zefrin2.exe"));
}

// An empty or bare-drive destination gives a program file name without a root; it names no
// earlier installation, and the file of that name in the current directory stays.
TEST_F(Xdg, RemoveProgramObjectOnlyForAFullPath) {
    const std::string work = root + "/c/work";
    mkdir(work.c_str(), 0755);
    writeText(work + "/zefrin2.exe", "someone else's program");
    // Makes the directory with the file the current one, so that a name without a root would
    // really reach it.
    ASSERT_EQ(DosSetCurrentDir("C:\\work"), NO_ERROR);
    // The first three names lead to the file through the current directory, the last one only if
    // it were taken from the drive's root. None starts at a root, so each call must do nothing.
    for (const char *programFile :
         {"zefrin2.exe", "C:zefrin2.exe", "c:ZEFRIN2.EXE", "work\\zefrin2.exe"})
        removeProgramObject(programFile);
    EXPECT_EQ(readText(work + "/zefrin2.exe"), "someone else's program");
    // The same file is deleted once the path is complete, so it was the form of the names that
    // protected it before.
    removeProgramObject("C:\\work\\zefrin2.exe");
    EXPECT_FALSE(exists(work + "/zefrin2.exe"));
    writeText(work + "/zefrin2.exe", "again");
    // A host path beginning with a slash has a root too and counts as a full path, even without a
    // drive letter.
    removeProgramObject((work + "/zefrin2.exe").c_str());
    EXPECT_FALSE(exists(work + "/zefrin2.exe"));
}

} // namespace
