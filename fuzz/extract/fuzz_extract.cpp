// Fuzz target: extraction of arbitrary archive bytes, read from memory, with the members written
// to the current (scratch) directory. Errors are expected; crashes, sanitizer reports, hangs and
// files outside the directory are not.
#include "unarj.h"

#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run_memory(data, size, "fuzz.arj", arj::CMD_EXTRACT, 0, nullptr, nullptr);
    } catch (const arj::ExtractError &) {
    }
    // Members land here and nowhere else; clear them for the next input.
    for (const auto &entry : fs::directory_iterator(fs::current_path()))
        fs::remove_all(entry.path());
    return 0;
}
