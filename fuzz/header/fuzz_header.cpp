// Fuzz target: the header layer in memory: the search for the first header, then the main header
// and every member header, stepping over each member's data without decoding it. Damaged headers
// must end in an extractor error; no header may leave its name or comment unterminated.
#include "member_data.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzlayer::runOnMemberData(data, size, 0, [&] {
        const long first = arj::locate_main_header(arj::arcfile);
        if (first < 0) return;
        arj::file_seek(arj::arcfile, first, 0);
        for (int which = 1; arj::load_header(which, arj::arcfile, "fuzz"); which = 0) {
            if (!std::memchr(arj::stored_name, 0, sizeof arj::stored_name) ||
                !std::memchr(arj::stored_comment, 0, sizeof arj::stored_comment))
                std::abort();
            if (which == 0) arj::skip_member_data();
        }
    });
    return 0;
}
