// The dialog message cases (dialog_cases.h) on the test's own back-end module, a toolkit without
// a screen: what the window system does itself, with the installer's templates.
#include "dialog_cases.h"
#include "pmchoose.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

using Drawn = BOOL (*)(HWND);
// Looked up in the loaded module before the first case runs; null until then.
Drawn fakeDrawn = nullptr;

class Messages : public ::testing::TestWithParam<MessageCase> {
  protected:
    // Runs once for all cases, in a fixed order: load the module, fetch its entry, hand the
    // resulting operations to the window-system layer, and only then initialize, which needs a
    // back end in place.
    static void SetUpTestSuite() {
        void *module = dlopen(FAKE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module) << dlerror();
        const auto entry = reinterpret_cast<PmBackendEntry>(dlsym(module, PM_BACKEND_ENTRY));
        fakeDrawn = reinterpret_cast<Drawn>(dlsym(module, "fakeDrawn"));
        ASSERT_TRUE(entry && fakeDrawn);
        char why[128] = "";
        pmwinUse(entry(PM_BACKEND_VERSION, why, sizeof why));
        ASSERT_EQ(WinInitialize(0), HAB(0x100)) << pmwinFailure();
    }
    // Undoes the set-up in reverse: the window system ends while its back end is still set, and
    // the back end is taken away afterwards.
    static void TearDownTestSuite() {
        WinTerminate(0x100);
        pmwinUse(nullptr);
    }
};

TEST_P(Messages, SameAnswersOnEveryToolkit) {
    const MessageCase &c = GetParam();
    // The wrapper turns the module's BOOL into a plain bool for the shared case runner.
    EXPECT_EQ(runMessageCase(
                  c, [] {}, [](HWND h) { return fakeDrawn(h) != 0; }),
              expectedOutcome(c));
}
INSTANTIATE_TEST_SUITE_P(Options, Messages, ::testing::ValuesIn(messageCases),
                         [](const auto &info) {
                             std::string name;
                             // Test names allow only letters, digits and underscores, so other
                             // characters become '_', as in "a-b" to "a_b". Case names must
                             // therefore differ in more than such characters. The cast keeps
                             // negative char values out of isalnum, where they are undefined.
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
