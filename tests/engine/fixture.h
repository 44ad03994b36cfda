// Two drives on scratch directories (C: and D:), C:'s root as the current directory, message
// boxes captured, and helpers to lay out files. Nothing outside the scratch directory is touched.
#pragma once

#include "doscalls.h"
#include "pmtext.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

// installStatus before a routine runs, so a test sees whether it was written.
constexpr LONG untouched = -4711;

struct Box {
    std::string text;
    std::string caption;
    HWND owner;
};

class DrivesTest : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        if (const char *old = std::getenv("INSTZEF_DRIVES")) savedDrives_ = old;
        fs::create_directory(c());
        fs::create_directory(d());
        ::setenv("INSTZEF_DRIVES", ("C=" + c().string() + ";D=" + d().string()).c_str(), 1);
        fs::current_path(c());
        dosResetDrives();
        pmtextSetSink(
            [](HWND owner, PCSZ text, PCSZ caption, void *self) {
                static_cast<DrivesTest *>(self)->boxes_.push_back({text, caption, owner});
            },
            this);
    }
    // The drive tree most tests start from: C:\work (current on C:), C:\Existing, D:\dd
    // (current on D:) and D:\other; C: is the current drive.
    void makeDriveTree() {
        fs::create_directories(c() / "work");
        fs::create_directories(c() / "Existing");
        fs::create_directories(d() / "dd");
        fs::create_directories(d() / "other");
        ASSERT_EQ(DosSetCurrentDir("D:\\dd"), NO_ERROR);
        ASSERT_EQ(DosSetCurrentDir("C:\\work"), NO_ERROR);
    }
    void TearDown() override {
        pmtextSetSink(nullptr, nullptr);
        ScratchDirTest::TearDown();
        if (savedDrives_)
            ::setenv("INSTZEF_DRIVES", savedDrives_->c_str(), 1);
        else
            ::unsetenv("INSTZEF_DRIVES");
        dosResetDrives();
    }

    fs::path c() const { return base() / "c"; }
    fs::path d() const { return base() / "d"; }
    const fs::path &base() const { return dir(); }
    const std::vector<Box> &boxes() const { return boxes_; }

    static void write(const fs::path &p, const std::string &content) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    static void write(const fs::path &p, const std::vector<uint8_t> &content) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char *>(content.data()), std::streamsize(content.size()));
    }
    static std::string read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void makeReadOnly(const fs::path &p) {
        fs::permissions(p,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    // The names in a directory, sorted.
    static std::vector<std::string> names(const fs::path &dir) {
        std::vector<std::string> out;
        for (auto &e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::optional<std::string> savedDrives_;
    std::vector<Box> boxes_;
};

// A tmpfs of `kib` KiB mounted on a scratch directory while it lives, read-only if asked;
// `mounted()` is false where mounting is not permitted (not root, or no capability).
class SmallFileSystem {
  public:
    SmallFileSystem(const fs::path &where, int kib, bool readOnly = false);
    ~SmallFileSystem();
    bool mounted() const { return mounted_; }
    const fs::path &path() const { return path_; }

  private:
    fs::path path_;
    bool mounted_ = false;
};

} // namespace enginetest
