// Fuzz target: the whole extractor in memory, over arbitrary archive bytes: the walk with every
// member tested, with every member checked as an install checks it, and the quick listing. Errors
// are expected; crashes, sanitizer reports and hangs are not, and nothing is written. Each run
// also goes with its members on other threads, and must end as on one thread: the same outcomes
// in the same order and the same message.
#include "unarj.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Outcome {
    std::vector<std::pair<std::string, arj::MemberOutcome>> members;
    std::string error;
    bool operator==(const Outcome &) const = default;
};

Outcome run(const uint8_t *data, size_t size, arj::Command command, unsigned threads) {
    Outcome o;
    const arj::MemberObserver observe = [](const arj::MemberInfo &m, arj::MemberOutcome outcome,
                                           void *context) {
        static_cast<Outcome *>(context)->members.emplace_back(m.name, outcome);
    };
    try {
        arj::unarj_run_memory(data, size, "fuzz.arj",
                              {.command = command,
                               .observer = observe,
                               .context = &o,
                               .threads = threads,
                               .parallel_from = 0});
    } catch (const arj::ExtractError &e) {
        o.error = e.what();
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    arj::setErrFunc(arj::throwError);
    for (arj::Command command : {arj::CMD_TEST, arj::CMD_CHECK, arj::CMD_LIST}) {
        const Outcome one = run(data, size, command, 1);
        if (command != arj::CMD_LIST && !(run(data, size, command, 3) == one)) std::abort();
    }
    return 0;
}
