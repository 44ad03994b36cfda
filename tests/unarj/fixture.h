// Extractor errors turned into exceptions in the scratch directory, and helpers to run the
// extractor on archives built in the test.
//
// Every extraction through `extract` or `run` goes twice: first in a copy of the scratch
// directory with every member decoded on other threads, then here on one thread; both must end
// with the same message and leave the same tree. The tests then look at the one-thread run.
#pragma once

#include "arj_builder.h"
#include "bit_writer.h"
#include "scratch_dir.h"
#include "unarj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace testarj {

// Each entry under `root` by its relative path: its type, permissions and contents (a link's
// target).
inline std::map<std::string, std::string> treeOf(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const fs::file_status st = e.symlink_status();
        std::string what =
            std::to_string(int(st.type())) + " " + std::to_string(unsigned(st.permissions())) + " ";
        if (fs::is_symlink(st))
            what += fs::read_symlink(e.path()).string();
        else if (fs::is_regular_file(st)) {
            const Bytes b = readFile(e.path().string());
            what.append(b.begin(), b.end());
        }
        tree[fs::relative(e.path(), root).string()] = what;
    }
    return tree;
}

// Removes a tree whose entries tests made read-only.
inline void removeTree(const std::filesystem::path &root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (!it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

class ExtractorTest : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        arj::setErrFunc(arj::throwError);
    }
    void TearDown() override {
        removeTree(twin());
        ScratchDirTest::TearDown();
    }

    // Writes the archive as `name` and extracts it; returns the error message, or "" when the
    // run ended normally.
    std::string extract(const Bytes &archive, const std::string &name = "test.arj") {
        writeFile(name, archive);
        return run(name);
    }
    std::string run(const std::string &name) {
        if (sideBySide) {
            if (const auto parallel = runInTwin(name)) {
                const std::string serial = runOnce(name, {});
                EXPECT_EQ(parallel->first, serial) << "members decoded side by side";
                EXPECT_EQ(parallel->second, treeOf(dir())) << "members decoded side by side";
                return serial;
            }
        }
        return runOnce(name, {});
    }
    bool exists(const std::string &name) const { return std::filesystem::exists(dir() / name); }
    Bytes contents(const std::string &name) const { return readFile((dir() / name).string()); }
    // The names in the scratch directory, sorted (temporary files included).
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(dir()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A one-member archive whose member "out" holds `packed` for `method` and decodes to
    // `expected`.
    static Bytes packedArchive(uint8_t method, const Bytes &packed, const Bytes &expected) {
        Member m;
        m.name = "out";
        m.data = expected;
        m.method = method;
        m.packed = packed;
        return archive({m});
    }

    // Off for tests that count what a watcher sees, which the second run would see again.
    bool sideBySide = true;

  private:
    std::filesystem::path twin() const { return dir().string() + ".twin"; }

    static std::string runOnce(const std::string &name, const arj::RunOptions &options) {
        try {
            arj::unarj_run(name.c_str(), options);
        } catch (const arj::ExtractError &e) {
            return e.what();
        }
        return "";
    }

    // The run with four threads, each member on one of them, in a copy of the scratch
    // directory; its message and the tree it left, or nothing where the directory cannot be
    // copied (it holds a FIFO, or a size limit is in force).
    std::optional<std::pair<std::string, std::map<std::string, std::string>>>
    runInTwin(const std::string &name) {
        namespace fs = std::filesystem;
        removeTree(twin());
        const fs::path here = fs::current_path();
        std::error_code ec;
        fs::copy(dir(), twin(), fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            removeTree(twin());
            return std::nullopt;
        }
        fs::current_path(twin() / fs::relative(here, dir()));
        std::string message;
        try {
            message =
                runOnce(name, {.command = arj::CMD_EXTRACT, .threads = 4, .parallel_from = 0});
        } catch (...) {
            fs::current_path(here);
            throw;
        }
        fs::current_path(here);
        return std::pair{message, treeOf(twin())};
    }
};

} // namespace testarj
