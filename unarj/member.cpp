// Members: the support test, the output name, the outcome's report and the progress shown;
// `fwrite_txt_crc`, the one path every decoded byte takes to the output; the stored copy; and
// the decoding of one member with a decoder of its own, for the walk and for `MemberDecoder`.
#include "crc.h"
#include "decode.h"
#include "dosnames.h"
#include "environ.h"
#include "extract.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace arj {

namespace {

std::mutex watcher_lock;
Watcher watcher_set; // the watcher of later runs

// The archive's bytes as the run reads them, for the watcher's `read`.
constexpr uint64_t READ_STEP = 64 * 1024;

constexpr size_t STORED_CHUNK = 4096;
constexpr size_t STORED_BLOCK = 32 * STORED_CHUNK;
static_assert(STORED_BLOCK <= INPUT_BLOCK, "stored blocks are read into the input block");
// Viewed members are checked and written in pieces that stay in the cache between the two, from
// views of 1 MiB: the pages a view holds count as the process's memory.
constexpr size_t STORED_VIEW_BLOCK = 256 * 1024;
constexpr size_t STORED_VIEW_SPAN = 4 * STORED_VIEW_BLOCK;

} // namespace

void setWatcher(const Watcher &w) {
    const std::lock_guard<std::mutex> lock(watcher_lock);
    watcher_set = w;
}

Watcher run_watcher(int command) {
    const std::lock_guard<std::mutex> lock(watcher_lock);
    if (watcher_set.command != 0 && watcher_set.command != command) return Watcher{};
    return watcher_set;
}

bool member_supported(const Header &h) {
    const bool unsupported = h.min_version > 3 || (h.arj_flags & FLAG_GARBLED) || h.method > 4 ||
                             (h.method == 4 && h.arj_version == 1) ||
                             (h.file_type != 0 && h.file_type != 1);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Keep fuzzing fast: huge output sizes only cost time and disk.
    if (h.origsize > (1 << 20)) return false;
#endif
    return !unsupported;
}

// The output name is the bare file name: whatever follows the last '/' or '\\' of the stored
// name, whatever the entry position says, so that no member lands outside the current
// directory. False when the file system cannot take that name or the file layer keeps it for
// its temporary files (dosnames.h), and for the name of the archive being read when that lies in
// the current directory (as the installer's temporary archive does): a member must not take the
// place of the archive it comes from, and names match without regard to case.
bool output_name(const Context &ctx, const Header &h, char *out, size_t size) {
    const std::string_view bare = bareName(h.stored_name);
    copy_bounded(out, bare.data(), size);
    const bool archive_here = !std::strchr(ctx.arc_name, '/') && !std::strchr(ctx.arc_name, '\\');
    return !unwritableNameReason(bare) && !(archive_here && equalsIgnoringCase(bare, ctx.arc_name));
}

void notify(Context &ctx, const Header &h, MemberOutcome outcome) {
    if (!ctx.member_observer && !ctx.watcher.handled) return;
    const MemberInfo info = h.info();
    if (ctx.member_observer) ctx.member_observer(info, outcome, ctx.member_observer_context);
    if (ctx.watcher.handled) ctx.watcher.handled(info, outcome, ctx.watcher.context);
}

void begin_read_progress(Context &ctx) {
    ctx.read_shown = 0;
    if (!ctx.watcher.read) return;
    const long size = file_size(ctx.arcfile);
    ctx.read_total = size > ctx.archive_start ? uint64_t(size - ctx.archive_start) : 0;
    ctx.watcher.read({"", 0, ctx.read_total, ctx.command}, ctx.watcher.context);
}

void read_progress(Context &ctx, const char *member, uint64_t position) {
    if (!ctx.watcher.read || position <= uint64_t(ctx.archive_start)) return;
    // Member data are read in blocks, so the position may run ahead of the decoding by one
    // block, but never past the file's end.
    const uint64_t pos = position - uint64_t(ctx.archive_start);
    if (pos >= ctx.read_shown + READ_STEP && pos < ctx.read_total) {
        ctx.read_shown = pos;
        ctx.watcher.read({member, pos, ctx.read_total, ctx.command}, ctx.watcher.context);
    }
}

void end_read_progress(Context &ctx) {
    if (!ctx.watcher.read) return;
    ctx.read_shown = ctx.read_total;
    ctx.watcher.read({ctx.hdr.stored_name, ctx.read_total, ctx.read_total, ctx.command},
                     ctx.watcher.context);
}

void decoded_progress(Context &ctx, const char *member, uint64_t run_bytes) {
    if (!ctx.watcher.decoded || run_bytes <= ctx.decoded_shown) return;
    ctx.decoded_shown = run_bytes;
    ctx.watcher.decoded(member, run_bytes, ctx.watcher.context);
}

namespace {

// Hands bytes already folded into the CRC to the sink. A write that faults on bytes of a view
// met the end of an archive cut short meanwhile: they are missing, not unwritten.
void hand_on(Decoder &d, const uint8_t *data, size_t length) {
    d.decoded += length;
    errno = 0;
    if (d.sink.write && !d.sink.write(data, length, d.sink.context))
        fail(errno == EFAULT ? M_CANTREAD : M_CANTWRIT);
    if (d.on_block) d.on_block(d, d.on_block_context);
}

} // namespace

void fwrite_txt_crc(Decoder &d, const uint8_t *data, size_t length) {
    d.crc = crc32_update(d.crc, data, length);
    hand_on(d, data, length);
}

namespace {

bool write_plain(const uint8_t *data, size_t length, void *file) {
    return file_write(data, 1, length, static_cast<FILE *>(file)) == length;
}

// Text from another system: 7-bit characters. The check covers the data as decoded.
bool write_masked(const uint8_t *data, size_t length, void *file) {
    uint8_t masked[4096];
    while (length > 0) {
        const size_t n = std::min(length, sizeof masked);
        for (size_t i = 0; i < n; ++i)
            masked[i] = data[i] & 0x7F;
        if (file_write(masked, 1, n, static_cast<FILE *>(file)) != n) return false;
        data += n;
        length -= n;
    }
    return true;
}

} // namespace

bool writes_masked_text(int file_type, uint8_t host_os) {
    return file_type == 1 && host_os != HOST_OS_OWN;
}

bool written_as_checked(const MemberInfo &info) {
    return !writes_masked_text(info.file_type, info.host_os);
}

Sink file_sink(FILE *f, const Header &h) {
    if (!f) return Sink{};
    return Sink{writes_masked_text(h.file_type, h.host_os) ? write_masked : write_plain, f};
}

namespace {

// A large member of a file: its bytes are checked and written where the archive's pages hold
// them, copied once (into the member's file) instead of twice. The view moves along the member a
// span at a time, so that the pages it holds stay few however large the member.
void copy_viewed(Decoder &d) {
    BitInput &in = d.in;
    FileView view;
    struct Unview {
        FileView &view;
        ~Unview() { file_unview(&view); }
    } unview{view};
    for (uint64_t at = in.data_start; d.compsize > 0;) {
        const size_t span = std::min(size_t(d.compsize), STORED_VIEW_SPAN);
        file_unview(&view);
        if (!file_view(in.fd, at, span, &view)) fail(M_NOMEMORY);
        for (const uint8_t *p = view.bytes, *end = p + span; p < end;) {
            const size_t n = std::min(size_t(end - p), STORED_VIEW_BLOCK);
            // Bytes the archive no longer holds are missing, as a read would find them.
            if (!file_view_crc(p, n, &d.crc)) fail(M_CANTREAD);
            d.compsize -= int32_t(n);
            in.source_left -= uint32_t(n);
            hand_on(d, p, n);
            p += n;
        }
        at += span;
    }
}

} // namespace

void copy_stored(Decoder &d) {
    BitInput &in = d.in;
    if (in.fd >= 0 && uint64_t(d.compsize) >= STORED_VIEW_FROM) return copy_viewed(d);
    // Read in pieces that end on 4096-byte boundaries of the archive file, and written in blocks
    // of many of them.
    size_t chunk = STORED_CHUNK - size_t(in.data_start % STORED_CHUNK);
    if (in.stream) {
        // The run's own stream: 4096-byte chunks through its buffer, gathered into the block.
        size_t filled = 0;
        while (d.compsize > 0) {
            chunk = std::min(chunk, size_t(d.compsize));
            if (filled + chunk > STORED_BLOCK) {
                fwrite_txt_crc(d, in.block, filled);
                filled = 0;
            }
            if (file_read(in.block + filled, 1, chunk, in.stream) != chunk) fail(M_CANTREAD);
            d.compsize -= int32_t(chunk);
            in.source_left -= uint32_t(chunk);
            filled += chunk;
            chunk = STORED_CHUNK;
        }
        if (filled) fwrite_txt_crc(d, in.block, filled);
        return;
    }
    // Memory, or a file read with pread: whole blocks at once, straight from the source.
    while (d.compsize > 0) {
        chunk = std::min(chunk, size_t(d.compsize));
        size_t got = 0;
        const uint8_t *p = in.take(chunk, &got);
        if (got != chunk) fail(M_CANTREAD);
        d.compsize -= int32_t(chunk);
        fwrite_txt_crc(d, p, chunk);
        chunk = STORED_BLOCK;
    }
}

DecodeResult decode_member(Decoder &d, const Header &h, const MemberData &data, FILE *run_stream,
                           const Sink &sink) {
    DecodeResult r;
    d.compsize = h.compsize;
    d.origsize = h.origsize;
    d.crc = 0xFFFFFFFFu;
    d.decoded = 0;
    d.used = 0;
    d.sink = sink;
    try {
        d.in.start(data, run_stream, uint32_t(h.compsize));
        switch (h.method) {
        case METHOD_STORED:
            copy_stored(d);
            d.used = uint32_t(h.compsize);
            r.whole = true;
            break;
        case 4:
            r.whole = decode_f(d);
            break;
        default:
            r.whole = decode(d);
            break;
        }
    } catch (const Fatal &f) {
        r.fatal = f.format;
    } catch (const Cancelled &) {
        r.cancelled = true;
    }
    r.crc = ~d.crc;
    r.used = d.used;
    return r;
}

// ---- MemberDecoder ------------------------------------------------------------------------------

namespace {

void check_cancel(Decoder &, void *cancel) {
    if (static_cast<const std::atomic<bool> *>(cancel)->load(std::memory_order_relaxed))
        throw Cancelled{};
}

} // namespace

MemberDecoder::MemberDecoder() : d_(new Decoder) {}

MemberDecoder::~MemberDecoder() = default;

MemberResult MemberDecoder::decode(const MemberInfo &member, const MemberData &data,
                                   MemberSink sink, void *sink_context,
                                   const std::atomic<bool> *cancel) {
    Header h;
    h.arj_version = member.arj_version;
    h.min_version = member.min_version;
    h.host_os = member.host_os;
    h.arj_flags = member.flags;
    h.method = member.method;
    h.file_type = member.file_type;
    h.compsize = member.compsize;
    h.origsize = member.origsize;
    h.file_crc = member.file_crc;
    MemberResult result;
    if (!member_supported(h) || h.compsize < 0) return result;
    d_->on_block = cancel ? check_cancel : nullptr;
    d_->on_block_context = const_cast<std::atomic<bool> *>(cancel);
    const DecodeResult r = decode_member(*d_, h, data, nullptr, Sink{sink, sink_context});
    d_->on_block = nullptr;
    result.error = r.fatal;
    result.cancelled = r.cancelled;
    result.crc = r.crc;
    result.used = r.used;
    result.decoded = d_->decoded;
    result.outcome =
        r.whole && !r.fatal && !r.cancelled && r.crc == h.file_crc ? MEMBER_OK : MEMBER_CRC_ERROR;
    return result;
}

} // namespace arj
