// The thread count of every install in this test program: CTest runs the program once with the
// members decoded on one thread and once with each member on one of four (ZEF_TEST_UNPACK_THREADS),
// so that every install test holds for both: the same files, status, messages and records.
#include "instfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class UnpackThreads : public ::testing::Environment {
  public:
    void SetUp() override {
        const char *n = std::getenv("ZEF_TEST_UNPACK_THREADS");
        const unsigned threads = n ? unsigned(std::stoul(n)) : 1;
        // Beyond one thread every member goes to a thread of its own, however small.
        setUnpackThreads(threads, threads > 1 ? 0 : -1);
    }
};

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new UnpackThreads);

} // namespace
