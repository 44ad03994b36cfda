// A scratch directory as the current directory, extractor errors turned into exceptions, and
// helpers to run the extractor on archives built in the test.
#pragma once

#include "arj_builder.h"
#include "bit_writer.h"
#include "unarj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testarj {

class ExtractorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        char templ[] = "/tmp/unarj-test.XXXXXX";
        dir_ = ::mkdtemp(templ);
        std::filesystem::current_path(dir_);
        arj::setErrFunc(arj::throwError);
    }
    void TearDown() override {
        std::filesystem::current_path(saved_);
        std::filesystem::remove_all(dir_);
    }

    // Writes the archive as `name` and extracts it; returns the error message, or "" when the
    // run ended normally.
    std::string extract(const Bytes &archive, const std::string &name = "test.arj") {
        writeFile(name, archive);
        return run(name);
    }
    std::string run(const std::string &name) {
        try {
            arj::unarj(name.c_str());
        } catch (const arj::ExtractError &e) {
            return e.what();
        }
        return "";
    }
    bool exists(const std::string &name) const { return std::filesystem::exists(dir_ / name); }
    Bytes contents(const std::string &name) const { return readFile((dir_ / name).string()); }
    const std::filesystem::path &dir() const { return dir_; }
    // The names in the scratch directory, sorted (temporary files included).
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(dir_))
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

  private:
    std::filesystem::path saved_;
    std::filesystem::path dir_;
};

} // namespace testarj
