// The scratch directory every file-touching test runs in: a fresh directory under /tmp, the
// current directory while the test runs, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

class ScratchDirTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The directory, without symbolic links, so that paths built on it compare equal to the ones
    // the code under test resolves.
    const std::filesystem::path &dir() const { return dir_; }

  private:
    std::filesystem::path saved_;
    std::filesystem::path dir_;
};

// The bytes of the file at `path`; empty when it cannot be read.
std::string readText(const std::filesystem::path &path);

} // namespace testsupport
