// Extractor errors turned into exceptions in the scratch directory, and helpers to run the
// extractor on archives built in the test.
#pragma once

#include "arj_builder.h"
#include "bit_writer.h"
#include "scratch_dir.h"
#include "unarj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace testarj {

class ExtractorTest : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        arj::setErrFunc(arj::throwError);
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
};

} // namespace testarj
