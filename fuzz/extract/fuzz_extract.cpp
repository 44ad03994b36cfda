// Fuzz target: the extractor on arbitrary archive bytes. The bytes become an archive file in the
// current (scratch) directory; the extractor extracts it, then tests it. Errors are expected;
// crashes, sanitizer reports, hangs and files outside the directory are not.
#include "unarj.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char *const archive = "fuzz.arj";
    FILE *f = std::fopen(archive, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    arj::setErrFunc(arj::throwError);
    for (arj::Command command : {arj::CMD_EXTRACT, arj::CMD_TEST}) {
        try {
            arj::unarj_run(archive, command, 0, nullptr, nullptr);
        } catch (const arj::ExtractError &) {
        }
    }
    // Members land here and nowhere else; clear them for the next input.
    for (const auto &entry : fs::directory_iterator(fs::current_path()))
        if (entry.path().filename() != archive) fs::remove_all(entry.path());
    return 0;
}
