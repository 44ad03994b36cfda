// The window-system layer's choice among the back ends a program offers, and the loading of a
// back end that the program carries as bytes.
#include "pmchoose.h"
#include "pmmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The program's templates: none in this test.
extern const DLGRESOURCES programDialogs = {nullptr, 0};

namespace {

// Fake back ends: initialize succeeds or fails with a reason, terminate always works; they show
// no progress display, and their boxes and pointers are nothing.
BOOL initOk(const DLGRESOURCES *, const PmHost *, char *, size_t) {
    return TRUE;
}
BOOL initFails(const DLGRESOURCES *, const PmHost *, char *why, size_t size) {
    std::snprintf(why, size, "no screen here");
    return FALSE;
}
void terminateOk() {}
BOOL noProgress(PmDialog *, PCSZ, PCSZ, uint64_t, uint64_t) {
    return FALSE;
}
ULONG noBox(PmDialog *, PCSZ, PCSZ, ULONG, const PCSZ *) {
    return MBID_OK;
}
void noPointer(LONG) {}

PmBackend backend(const char *name, bool works) {
    PmBackend b{};
    b.version = PM_BACKEND_VERSION;
    b.name = name;
    b.initialize = works ? initOk : initFails;
    b.terminate = terminateOk;
    b.progress = noProgress;
    b.messageBox = noBox;
    b.showPointer = noPointer;
    return b;
}

PmBackend gui = backend("gui", true), brokenGui = backend("gui", false),
          text = backend("text", true), brokenText = backend("text", false);
PmBackend oldGui = [] {
    PmBackend b = backend("gui", true);
    b.version = PM_BACKEND_VERSION + 1;
    return b;
}();

const PmBackend *openGui(char *, size_t) {
    return &gui;
}
const PmBackend *openBrokenGui(char *, size_t) {
    return &brokenGui;
}
const PmBackend *openOldGui(char *, size_t) {
    return &oldGui;
}
const PmBackend *openMissingGui(char *why, size_t size) {
    std::snprintf(why, size, "libGui.so: cannot open shared object file");
    return nullptr;
}
const PmBackend *openText(char *, size_t) {
    return &text;
}
const PmBackend *openBrokenText(char *, size_t) {
    return &brokenText;
}

PmPriority first() {
    return PmPriority::first;
}
PmPriority normal() {
    return PmPriority::normal;
}
PmPriority last() {
    return PmPriority::last;
}
PmPriority never() {
    return PmPriority::never;
}

struct ChoiceCase {
    const char *name;
    std::vector<PmOffer> offers;
    const char *forced;
    const PmBackend *chosen; // null: none
    const char *failure;     // part of the failure text when none
};
void PrintTo(const ChoiceCase &c, std::ostream *out) {
    *out << c.name;
}

class Choice : public ::testing::TestWithParam<ChoiceCase> {
  protected:
    void TearDown() override {
        if (pmwinActive()) WinTerminate(0x100);
        pmwinOffer(nullptr, 0, nullptr);
    }
};

TEST_P(Choice, TakesTheFirstThatStarts) {
    const ChoiceCase &c = GetParam();
    pmwinOffer(c.offers.data(), c.offers.size(), c.forced);
    const HAB hab = WinInitialize(0);
    EXPECT_EQ(pmwinActive(), c.chosen);
    if (c.chosen) {
        EXPECT_EQ(hab, HAB(0x100));
        EXPECT_STREQ(pmwinFailure(), "");
        EXPECT_TRUE(WinTerminate(hab));
        EXPECT_EQ(pmwinActive(), nullptr);
    } else {
        EXPECT_EQ(hab, NULLHANDLE);
        EXPECT_NE(std::string(pmwinFailure()).find(c.failure), std::string::npos) << pmwinFailure();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offers, Choice,
    ::testing::Values(ChoiceCase{"guiFirst",
                                 {{"gui", normal, openGui}, {"text", last, openText}},
                                 nullptr,
                                 &gui,
                                 nullptr},
                      ChoiceCase{"guiWithoutScreen",
                                 {{"gui", normal, openBrokenGui}, {"text", last, openText}},
                                 nullptr,
                                 &text,
                                 nullptr},
                      ChoiceCase{"guiLibrariesMissing",
                                 {{"gui", normal, openMissingGui}, {"text", last, openText}},
                                 nullptr,
                                 &text,
                                 nullptr},
                      ChoiceCase{"guiOfAnotherVersion",
                                 {{"gui", normal, openOldGui}, {"text", last, openText}},
                                 nullptr,
                                 &text,
                                 nullptr},
                      ChoiceCase{
                          "noneStarts",
                          {{"gui", normal, openMissingGui}, {"text", last, openBrokenText}},
                          nullptr,
                          nullptr,
                          "gui: libGui.so: cannot open shared object file; text: no screen here"},
                      // The priority decides, the order offered among equals.
                      ChoiceCase{"byPriority",
                                 {{"text", last, openText}, {"gui", normal, openGui}},
                                 nullptr,
                                 &gui,
                                 nullptr},
                      ChoiceCase{"firstBeforeNormal",
                                 {{"gui", normal, openGui}, {"text", first, openText}},
                                 nullptr,
                                 &text,
                                 nullptr},
                      ChoiceCase{"equalsInTheirOrder",
                                 {{"text", normal, openText}, {"gui", normal, openGui}},
                                 nullptr,
                                 &text,
                                 nullptr},
                      ChoiceCase{"neverIsNotTried",
                                 {{"gui", never, openGui}, {"text", last, openText}},
                                 nullptr,
                                 &text,
                                 nullptr},
                      ChoiceCase{"neverButNamed",
                                 {{"gui", never, openGui}, {"text", last, openText}},
                                 "gui",
                                 &gui,
                                 nullptr},
                      ChoiceCase{"forcedText",
                                 {{"gui", normal, openGui}, {"text", last, openText}},
                                 "text",
                                 &text,
                                 nullptr},
                      ChoiceCase{"forcedGuiFails",
                                 {{"gui", normal, openMissingGui}, {"text", last, openText}},
                                 "gui",
                                 nullptr,
                                 "gui: libGui.so: cannot open shared object file"},
                      ChoiceCase{"forcedUnknown",
                                 {{"gui", normal, openGui}, {"text", last, openText}},
                                 "motif",
                                 nullptr,
                                 "no user interface named \"motif\" (there are: gui, text)"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Choice, MessageBoxWithoutBackEndIsText) {
    pmwinOffer(nullptr, 0, nullptr);
    ASSERT_EQ(pmwinActive(), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Fertig / done", "Info", 0, MB_OK), MBID_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fertig / done\n");
}

// A test answers a box by its identity without a back end too: the answer is the box's and
// nothing is written; a box it leaves (0) is a line as ever.
TEST(Choice, MessageBoxAnsweredByItsIdentity) {
    pmwinOffer(nullptr, 0, nullptr);
    ASSERT_EQ(pmwinActive(), nullptr);
    std::vector<ULONG> asked;
    pmwinAnswerBoxes([&](const PmBoxAsked &box) {
        asked.push_back(box.id);
        EXPECT_EQ(box.style, box.id == 7 ? MB_YESNO : MB_OK);
        EXPECT_EQ(box.above, NULLHANDLE);
        return box.id == 7 ? MBID_YES : 0;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Entfernen? / Remove?", "Info", 7, MB_YESNO),
              MBID_YES);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Fertig / done", "Info", 8, MB_OK), MBID_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fertig / done\n");
    EXPECT_EQ(asked, (std::vector<ULONG>{7, 8}));
    pmwinAnswerBoxes({});
}

// What a back end with a progress display was asked, in order: "progress DONE/TOTAL ITEM",
// "box", "pointer".
std::vector<std::string> calls;
BOOL recordProgress(PmDialog *, PCSZ, PCSZ item, uint64_t done, uint64_t total) {
    calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total) + " " + item);
    return total > 0;
}
ULONG recordBox(PmDialog *, PCSZ, PCSZ, ULONG, const PCSZ *) {
    calls.push_back("box");
    return MBID_OK;
}
void recordPointer(LONG) {
    calls.push_back("pointer");
}

// The display belongs to the work under the wait pointer: a message box or a new pointer takes
// it away first, once; a back end without a display, or none at all, shows nothing.
TEST(Progress, GoesBeforeABoxOrAPointer) {
    pmwinOffer(nullptr, 0, nullptr);
    pmwinUse(nullptr);
    ASSERT_EQ(pmwinActive(), nullptr);
    EXPECT_FALSE(pmwinProgress(NULLHANDLE, "T", "m", 1, 2));

    PmBackend plain = backend("plain", true);
    pmwinUse(&plain);
    ASSERT_EQ(WinInitialize(0), HAB(0x100));
    EXPECT_FALSE(pmwinProgress(NULLHANDLE, "T", "m", 1, 2));
    EXPECT_TRUE(WinTerminate(0x100));

    PmBackend shows = backend("shows", true);
    shows.progress = recordProgress;
    shows.messageBox = recordBox;
    shows.showPointer = recordPointer;
    pmwinUse(&shows);
    ASSERT_EQ(WinInitialize(0), HAB(0x100));
    calls.clear();
    EXPECT_TRUE(pmwinProgress(NULLHANDLE, "T", "a.dat", 5, 10));
    WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Fehler / error", "Error", 0, MB_OK);
    WinMessageBox(HWND_DESKTOP, NULLHANDLE, "Fehler / error", "Info", 0, MB_OK);
    EXPECT_TRUE(pmwinProgress(NULLHANDLE, "T", "b.dat", 7, 10));
    const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    WinSetPointer(HWND_DESKTOP, wait);
    EXPECT_TRUE(pmwinProgress(NULLHANDLE, "T", "c.dat", 9, 10));
    EXPECT_FALSE(pmwinProgress(NULLHANDLE, "T", "", 0, 0));
    WinSetPointer(HWND_DESKTOP, wait);
    EXPECT_EQ(calls, (std::vector<std::string>{"progress 5/10 a.dat", "progress 0/0 ", "box", "box",
                                               "progress 7/10 b.dat", "progress 0/0 ", "pointer",
                                               "progress 9/10 c.dat", "progress 0/0 ", "pointer"}));
    EXPECT_TRUE(WinTerminate(0x100));
    pmwinUse(nullptr);
}

// A back end whose display hears Cancel at a chosen call (its toolkit handles the user's input
// while it puts the display up or updates it).
const PmHost *progressHost = nullptr;
int cancelAtCall = 0, progressCalls = 0;
BOOL initKeepingHost(const DLGRESOURCES *, const PmHost *host, char *, size_t) {
    progressHost = host;
    return TRUE;
}
BOOL progressHearingCancel(PmDialog *, PCSZ, PCSZ, uint64_t, uint64_t total) {
    if (total > 0 && ++progressCalls == cancelAtCall) progressHost->cancelProgress();
    return total > 0;
}

// Cancel counts whenever the display hears it: in the call that puts it up as in a later one;
// a new display starts without it.
TEST(Progress, CancelHeardWhileTheDisplayComesCounts) {
    PmBackend hears = backend("hears", true);
    hears.initialize = initKeepingHost;
    hears.progress = progressHearingCancel;
    for (const int call : {1, 2}) {
        SCOPED_TRACE(call);
        pmwinUse(&hears);
        ASSERT_EQ(WinInitialize(0), HAB(0x100));
        cancelAtCall = call;
        progressCalls = 0;
        EXPECT_TRUE(pmwinProgress(NULLHANDLE, "T", "a.dat", 1, 10));
        EXPECT_EQ(pmwinProgressCancelled(), call == 1 ? TRUE : FALSE);
        EXPECT_TRUE(pmwinProgress(NULLHANDLE, "T", "a.dat", 2, 10));
        EXPECT_TRUE(pmwinProgressCancelled());
        EXPECT_FALSE(pmwinProgress(NULLHANDLE, "T", "", 0, 0));
        cancelAtCall = 0;
        EXPECT_TRUE(pmwinProgress(NULLHANDLE, "T", "b.dat", 1, 10));
        EXPECT_FALSE(pmwinProgressCancelled());
        EXPECT_FALSE(pmwinProgress(NULLHANDLE, "T", "", 0, 0));
        EXPECT_TRUE(WinTerminate(0x100));
        pmwinUse(nullptr);
    }
}

std::vector<unsigned char> fileBytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Module, LoadsFromMemory) {
    const std::vector<unsigned char> bytes = fileBytes(FAKE_MODULE);
    ASSERT_FALSE(bytes.empty());
    char why[256] = "";
    const PmBackend *loaded = pmwinLoadModule(bytes.data(), bytes.size(), "fake", why, sizeof why);
    ASSERT_NE(loaded, nullptr) << why;
    EXPECT_STREQ(loaded->name, "fake");
}

// Also after a module was loaded from memory, whose descriptor number a new memory file might
// otherwise reuse: the loader must not take the new bytes for the module it already has.
TEST(Module, BytesThatAreNoModuleGiveAReason) {
    const std::vector<unsigned char> bytes = fileBytes(FAKE_MODULE);
    char why[256] = "";
    ASSERT_NE(pmwinLoadModule(bytes.data(), bytes.size(), "fake", why, sizeof why), nullptr);
    const unsigned char junk[] = "not a shared object";
    EXPECT_EQ(pmwinLoadModule(junk, sizeof junk, "junk", why, sizeof why), nullptr);
    EXPECT_GT(std::strlen(why), 0u);
    EXPECT_EQ(std::strchr(why, '\n'), nullptr);
}

} // namespace
