// Helpers of the writer tests: deterministic test data, and the extractor run in the scratch
// directory over archives the writer made.
#pragma once

#include "arj_builder.h"
#include "arjwriter.h"
#include "scratch_dir.h"
#include "unarj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace writertest {

using testarj::Bytes;

// ---- Test data ----------------------------------------------------------------------------------

inline Bytes randomBytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t &x : b)
        x = uint8_t(rng() % unsigned(alphabet));
    return b;
}

// Text-like data: words of a small vocabulary, with punctuation and line breaks.
inline Bytes textBytes(size_t n, uint32_t seed) {
    static const char *const words[] = {
        "the",    "installer", "archive", "member", "of",   "and",     "window", "match",
        "block",  "code",      "length",  "offset", "to",   "a",       "is",     "in",
        "zefrin", "watch",     "word",    "file",   "that", "with",    "for",    "Huffman",
        "header", "directory", "copy",    "bytes",  "data", "program", "system", "path"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
        const unsigned r = rng() % 16;
        s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// `period` random bytes repeated to n bytes: every match lies exactly `period` bytes back.
inline Bytes periodic(size_t n, size_t period, uint32_t seed) {
    const Bytes unit = randomBytes(period, seed);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = unit[i % period];
    return b;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---- Running the extractor ----------------------------------------------------------------------

struct Extracted {
    std::string error; // the extractor's message, "" when the run ended normally
    std::vector<arj::MemberInfo> members;
    std::vector<arj::MemberOutcome> outcomes;
    std::vector<std::string> names;
};

class ExtractorRunTest : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        arj::setErrFunc(arj::throwError);
    }

    // Writes the archive and runs the extractor with `command` over it.
    Extracted run(const Bytes &archive, arj::Command command, long start = 0) {
        testarj::writeFile("test.arj", archive);
        Extracted out;
        try {
            arj::unarj_run("test.arj", command, start, observe, &out);
        } catch (const arj::ExtractError &e) {
            out.error = e.what();
        }
        return out;
    }

  private:
    static void observe(const arj::MemberInfo &info, arj::MemberOutcome outcome, void *ctx) {
        auto &out = *static_cast<Extracted *>(ctx);
        out.members.push_back(info);
        out.outcomes.push_back(outcome);
        out.names.emplace_back(info.name);
        out.members.back().name = nullptr; // the extractor's buffer does not outlive the call
        out.members.back().comment = nullptr;
    }
};

// An archive of the given members, written with the writer.
inline Bytes writeArchive(const std::vector<arjw::MemberInput> &members,
                          std::vector<arjw::MemberResult> *results = nullptr) {
    Bytes out;
    arjw::ArchiveWriter w([&](const uint8_t *d, size_t n) { out.insert(out.end(), d, d + n); },
                          "TEST.ARJ", 0x275E9425);
    for (const arjw::MemberInput &m : members) {
        const arjw::MemberResult r = w.add(m);
        if (results) results->push_back(r);
    }
    w.finish();
    return out;
}

} // namespace writertest
