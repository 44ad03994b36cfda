// Fuzz target: the whole extractor in memory, over arbitrary archive bytes: the walk with every
// member tested, with every member checked as an install checks it, and the quick listing. Errors
// are expected; crashes, sanitizer reports and hangs are not, and nothing is written.
#include "unarj.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    arj::setErrFunc(arj::throwError);
    for (arj::Command command : {arj::CMD_TEST, arj::CMD_CHECK, arj::CMD_LIST}) {
        try {
            arj::unarj_run_memory(data, size, "fuzz.arj", command, 0, nullptr, nullptr);
        } catch (const arj::ExtractError &) {
        }
    }
    return 0;
}
