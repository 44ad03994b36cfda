// The extractor's entry and its walk over the archive: name rules, the header search, the main
// header, then the members (pipeline.cpp), front to back; and the run's context.
#include "decode.h"
#include "environ.h"
#include "extract.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <sched.h>
#include <thread>

namespace arj {

void walk_members(Context &ctx); // pipeline.cpp

Context::Context() = default;

Context::~Context() {
    // Left by an error callback's exception: the member's file never takes its name, and the
    // archive is closed if the error came before `error` could close it.
    if (outfile) file_discard(outfile);
    if (arcfile) file_close(arcfile);
}

Decoder &Context::decoder() {
    if (!decoder_) {
        decoder_.reset(new (std::nothrow) Decoder);
        if (!decoder_) fail(M_NOMEMORY);
    }
    return *decoder_;
}

namespace {

// The part of a run that follows the naming of the archive.
int run(Context &ctx, const RunOptions &o) {
    ctx.command = o.command;
    ctx.archive_start = o.start;
    ctx.member_observer = o.observer;
    ctx.member_observer_context = o.context;
    ctx.cancelled = o.cancelled;
    ctx.threads = std::min(o.threads ? o.threads : default_threads(), THREADS_MAX);
    ctx.parallel_from = o.parallel_from;
    ctx.watcher = run_watcher(o.command);

    std::optional<Fatal> fatal;
    {
        // The members' files, all in the current directory.
        struct Outputs {
            bool on;
            explicit Outputs(bool on) : on(on) {
                if (on) file_begin_outputs();
            }
            ~Outputs() {
                if (on) file_end_outputs();
            }
        } outputs(o.command == CMD_EXTRACT);
        try {
            process_archive(ctx);
        } catch (const Fatal &f) {
            fatal = f;
        }
    }
    if (fatal) error(ctx, fatal->format, fatal->text);
    if (ctx.error_count > 0) error(ctx, M_ERRORCNT, "", ctx.error_count);
    return 0;
}

} // namespace

void copy_bounded(char *dest, const char *src, size_t size) {
    if (size == 0) return;
    size_t i = 0;
    for (; i + 1 < size && src[i]; ++i)
        dest[i] = src[i];
    dest[i] = '\0';
}

int path_split(const char *path, char *dir, char *name) {
    const char *sep = std::strrchr(path, '/');
    const size_t dir_len = sep ? size_t(sep - path) + 1 : 0;
    if (dir) {
        std::memcpy(dir, path, dir_len);
        dir[dir_len] = '\0';
    }
    if (name) std::strcpy(name, path + dir_len);
    return int(uint16_t(dir_len));
}

void process_archive(Context &ctx) {
    if (ctx.arcfile) {
        // A stream the caller opened.
        file_adopt(ctx.arcfile);
        ctx.fFileIsOpen = 1;
    } else {
        ctx.arcfile = open_or_fail(ctx, ctx.arc_name, "rb");
    }
    begin_read_progress(ctx);
    file_seek(ctx.arcfile, ctx.archive_start, 0);
    const long first = locate_main_header(ctx, ctx.arcfile);
    if (first < 0) fail(M_NOTARJ, ctx.arc_name);
    file_seek(ctx.arcfile, first, 0);
    if (!load_header(ctx, 1, ctx.arcfile, ctx.arc_name)) fail(M_BADCOMNT);
    walk_members(ctx);
    end_read_progress(ctx);
    file_close(ctx.arcfile);
    ctx.arcfile = nullptr;
    ctx.fFileIsOpen = 0;
}

unsigned default_threads() {
    cpu_set_t cpus;
    const unsigned n = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                           ? unsigned(CPU_COUNT(&cpus))
                           : std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(n, 1u, THREADS_MAX);
}

int unarj_run(const char *archive_name, const RunOptions &options) {
    Context ctx;
    copy_bounded(ctx.arc_name, archive_name, sizeof ctx.arc_name);
    case_path(ctx.arc_name);

    // Suffix rule: a final '.' is dropped; a name without a '.' after its directory part
    // gets ".arj".
    char *const name = ctx.arc_name;
    const size_t n = std::strlen(name);
    const size_t dir_len = size_t(path_split(name, nullptr, nullptr));
    if (n > 0 && name[n - 1] == '.')
        name[n - 1] = '\0';
    else if (!std::strchr(name + dir_len, '.') && n + std::strlen(M_SUFFIX) < sizeof ctx.arc_name)
        std::strcat(name, M_SUFFIX);
    return run(ctx, options);
}

int unarj_run_stream(FILE *archive, const char *shown_name, const RunOptions &options) {
    Context ctx;
    copy_bounded(ctx.arc_name, shown_name, sizeof ctx.arc_name);
    ctx.arcfile = archive;
    return run(ctx, options);
}

int unarj_run_memory(const uint8_t *data, size_t size, const char *shown_name,
                     const RunOptions &options) {
    Context ctx;
    copy_bounded(ctx.arc_name, shown_name, sizeof ctx.arc_name);
    ctx.memory = data;
    ctx.memory_size = size;
    ctx.arcfile = file_open_memory(data, size);
    if (!ctx.arcfile) error(ctx, M_NOMEMORY, "");
    return run(ctx, options);
}

int unarj_run(const char *archive_name, Command cmd, long start, MemberObserver observer,
              void *context) {
    return unarj_run(
        archive_name,
        RunOptions{.command = cmd, .start = start, .observer = observer, .context = context});
}

int unarj_run_stream(FILE *archive, const char *shown_name, Command cmd, long start,
                     MemberObserver observer, void *context) {
    return unarj_run_stream(
        archive, shown_name,
        RunOptions{.command = cmd, .start = start, .observer = observer, .context = context});
}

int unarj_run_memory(const uint8_t *data, size_t size, const char *shown_name, Command cmd,
                     long start, MemberObserver observer, void *context) {
    return unarj_run_memory(
        data, size, shown_name,
        RunOptions{.command = cmd, .start = start, .observer = observer, .context = context});
}

int unarj(const char *archive_name) {
    return unarj_run(archive_name, CMD_EXTRACT, 0, nullptr, nullptr);
}

} // namespace arj
