// Round trip of arbitrary bytes: each method compresses them (without the fallback to storing,
// so the encoders always run), the member goes into an archive, and the extractor must give the
// same bytes back with its data check passed.
#include "arj_builder.h"
#include "arjwriter.h"
#include "unarj.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr size_t INPUT_MAX = 1 << 20;

void check(bool ok, const char *what, int method) {
    if (!ok) {
        std::fprintf(stderr, "round trip failed with method %d: %s\n", method, what);
        std::abort();
    }
}

void observe(const arj::MemberInfo &, arj::MemberOutcome outcome, void *ctx) {
    *static_cast<arj::MemberOutcome *>(ctx) = outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > INPUT_MAX) return 0;
    arj::setErrFunc(arj::throwError);
    const testarj::Bytes original(data, data + size);
    for (int method = 1; method <= arjw::MAX_METHOD; ++method) {
        const auto packed = arjw::compress(original, method);
        check(packed.has_value(), "no output without a limit", method);

        testarj::Member m;
        m.name = "fuzz.out";
        m.data = original;
        m.method = uint8_t(method);
        m.packed = *packed;
        testarj::writeFile("fuzz.arj", testarj::archive({m}));

        arj::MemberOutcome outcome = arj::MEMBER_NOT_WRITTEN;
        try {
            arj::unarj_run("fuzz.arj", arj::CMD_EXTRACT, 0, observe, &outcome);
        } catch (const arj::ExtractError &e) {
            std::fprintf(stderr, "extractor: %s\n", e.what());
            check(false, "the extractor refused the member", method);
        }
        check(outcome == arj::MEMBER_OK, "data check failed", method);
        check(testarj::readFile("fuzz.out") == original, "different bytes", method);
    }
    std::remove("fuzz.arj");
    std::remove("fuzz.out");
    return 0;
}
