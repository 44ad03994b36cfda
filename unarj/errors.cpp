// Fatal error reporting: the one routine `error`, the registered callback, the message set, and
// the two helpers that succeed or end the run (allocation, opening the archive).
#include "environ.h"
#include "extract.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace arj {

const char M_NOTARJ[] = "%s is not an ARJ archive";
const char M_BADCOMNT[] = "Invalid comment header";
const char M_BADHEADR[] = "Bad header";
const char M_HEADRCRC[] = "Header CRC error!";
const char M_CANTOPEN[] = "Can't open %s";
const char M_CANTREAD[] = "Can't read file or unexpected end of file";
const char M_CANTWRIT[] = "Can't write file. Disk full?";
const char M_NOMEMORY[] = "Out of memory";
const char M_BADTABLE[] = "Bad Huffman code";
const char M_ERRORCNT[] = "%sFound %5d error(s)!";
const char M_SUFFIX[] = ".arj";

namespace {
// Set by the embedding program, read by the runs of any thread.
std::atomic<ErrFunc> error_callback{nullptr};

// The set in the order of `Message`.
const char *const message_set[] = {M_NOTARJ,   M_BADCOMNT, M_BADHEADR, M_HEADRCRC, M_CANTOPEN,
                                   M_CANTREAD, M_CANTWRIT, M_NOMEMORY, M_BADTABLE, M_ERRORCNT};
static_assert(std::size(message_set) == MSG_OTHER, "one format per identity");
} // namespace

Message message_id(const char *format) {
    // The extractor passes the set's own arrays; a copy of a format counts as the same message.
    for (size_t i = 0; i < std::size(message_set); ++i)
        if (format == message_set[i]) return Message(i);
    for (size_t i = 0; format && i < std::size(message_set); ++i)
        if (std::strcmp(format, message_set[i]) == 0) return Message(i);
    return MSG_OTHER;
}

bool names_file(Message id) {
    return id == MSG_NOTARJ || id == MSG_CANTOPEN;
}

int setErrFunc(ErrFunc callback) {
    error_callback = callback;
    return 1;
}

void fail(const char *format, const char *text) {
    throw Fatal{format, text};
}

void error(Context &ctx, const char *format, const char *text, int count) {
    const bool with_count = message_id(format) == MSG_ERRORCNT;
    const ErrFunc callback = error_callback.load();
    if (!callback) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        if (with_count)
            std::fprintf(stderr, format, text, count);
        else
            std::fprintf(stderr, format, text);
#pragma GCC diagnostic pop
        // A member left incomplete never takes its name.
        if (ctx.outfile) file_discard(std::exchange(ctx.outfile, nullptr));
        std::exit(8);
    }
    if (ctx.fFileIsOpen == 1) {
        file_close(ctx.arcfile);
        ctx.arcfile = nullptr;
        ctx.fFileIsOpen = 0;
    }
    if (with_count)
        callback(format, text, count);
    else
        callback(format, text);
    // A callback that returns does not resume the extractor.
    if (ctx.outfile) file_discard(std::exchange(ctx.outfile, nullptr));
    std::exit(8);
}

void throwError(const char *format, ...) {
    const Message id = message_id(format);
    va_list ap;
    va_start(ap, format);
    char text[1024];
    int count = 0;
    if (id == MSG_ERRORCNT) {
        va_list values;
        va_copy(values, ap);
        va_arg(values, const char *);
        count = va_arg(values, int);
        va_end(values);
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(text, sizeof text, format, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    throw ExtractError(text, id, count);
}

void *malloc_msg(size_t size) {
    void *p = xmalloc(size);
    if (!p) fail(M_NOMEMORY);
    return p;
}

FILE *open_or_fail(Context &ctx, const char *name, const char *mode) {
    FILE *f = file_open(name, mode);
    if (!f) fail(M_CANTOPEN, name);
    if (mode[0] == 'r') ctx.fFileIsOpen = 1;
    return f;
}

} // namespace arj
