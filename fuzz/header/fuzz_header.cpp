// Fuzz target: the header layer in memory: the search for the first header, then the main header
// and every member header, stepping over each member's data without decoding it. Damaged headers
// must end in an extractor error; no header may leave its name or comment unterminated.
#include "member_data.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzlayer::runOnArchive(data, size, [&](arj::Context &ctx) {
        const long first = arj::locate_main_header(ctx, ctx.arcfile);
        if (first < 0) return;
        arj::file_seek(ctx.arcfile, first, 0);
        for (int which = 1; arj::load_header(ctx, which, ctx.arcfile, "fuzz"); which = 0) {
            const arj::Header &h = ctx.hdr;
            if (!std::memchr(h.stored_name, 0, sizeof h.stored_name) ||
                !std::memchr(h.stored_comment, 0, sizeof h.stored_comment))
                std::abort();
            if (which == 0) arj::file_seek(ctx.arcfile, long(h.compsize), 1);
        }
    });
    return 0;
}
