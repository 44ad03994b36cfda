// Header search and header reading. Every header is checked against its CRC before any field is
// believed; the name and comment are bounded by the header buffer.
#include "crc.h"
#include "environ.h"
#include "extract.h"

#include <cstring>

namespace arj {

namespace {

// Takes the fixed fields of a header one after the other.
struct Cursor {
    const uint8_t *at;
    uint8_t take_byte() { return *at++; }
    unsigned take_word_le() {
        const unsigned lo = take_byte();
        return lo | (unsigned(take_byte()) << 8);
    }
    uint32_t take_dword_le() {
        const uint32_t lo = take_word_le();
        return lo | (uint32_t(take_word_le()) << 16);
    }
};

// Reads N header bytes into `header` through the CRC register and clears everything behind
// them, so strings that run past the header end at its end.
bool read_checked_header(Context &ctx, FILE *f, unsigned n) {
    ctx.crc = 0xFFFFFFFFu;
    fetch_block_crc(ctx.crc, ctx.header, n, f);
    std::memset(ctx.header + n, 0, sizeof ctx.header - n);
    ctx.header_crc = fetch_dword_le(f);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    return true; // let the fuzzer reach the fields behind the check value
#else
    return ctx.header_crc == ~ctx.crc;
#endif
}

void strip_high_bits(char *s) {
    for (; *s; ++s)
        *s = char(*s & 0x7F);
}

void translate_separators(char *s) {
    // On this system both separators are '/', so names come out as stored.
    for (; *s; ++s)
        if (*s == PATHSYM_SEPARATOR) *s = PATH_SEPARATOR;
}

} // namespace

MemberInfo Header::info() const {
    return MemberInfo{stored_name, stored_comment, arj_version, min_version, host_os,
                      arj_flags,   method,         file_type,   time_stamp,  compsize,
                      origsize,    file_crc,       entry_pos,   file_attr};
}

long locate_main_header(Context &ctx, FILE *f) {
    const long start = file_tell(f);
    file_seek(f, 0, 2);
    long limit = file_tell(f) - 2;
    // The search covers the first 500000 bytes from where it starts (the file's start, or an
    // archive's offset inside a package).
    if (limit > start + SEARCH_LIMIT) limit = start + SEARCH_LIMIT;

    for (long p = start; p < limit; ++p) {
        file_seek(f, p, 0);
        int b = fetch_byte(f);
        // Scan for the marker bytes; b is always the byte at p.
        while (p < limit) {
            if (b == 0x60) {
                b = fetch_byte(f);
                if (b == 0xEA) break;
            } else {
                b = fetch_byte(f);
            }
            ++p;
        }
        if (p >= limit) return -1;
        const unsigned n = fetch_word_le(f);
        if (n <= HEADER_SIZE_MAX && read_checked_header(ctx, f, n)) {
            file_seek(f, p, 0);
            return p;
        }
    }
    return -1;
}

int load_header(Context &ctx, int first, FILE *f, const char *archive_name) {
    if (fetch_word_le(f) != HEADER_MARKER) {
        if (first) fail(M_NOTARJ, archive_name);
        fail(M_BADHEADR);
    }
    ctx.headersize = fetch_word_le(f);
    if (ctx.headersize == 0) return 0;
    if (ctx.headersize > HEADER_SIZE_MAX) fail(M_BADHEADR);
    if (!read_checked_header(ctx, f, ctx.headersize)) fail(M_HEADRCRC);

    Header &h = ctx.hdr;
    Cursor c{ctx.header};
    h.first_hdr_size = c.take_byte();
    h.arj_version = c.take_byte();
    h.min_version = c.take_byte();
    h.host_os = c.take_byte();
    h.arj_flags = c.take_byte();
    h.method = c.take_byte();
    h.file_type = c.take_byte();
    ++c.at; // reserved
    h.time_stamp = c.take_dword_le();
    h.compsize = int32_t(c.take_dword_le());
    h.origsize = int32_t(c.take_dword_le());
    h.file_crc = c.take_dword_le();
    h.entry_pos = uint16_t(c.take_word_le());
    h.file_attr = c.take_word_le();
    h.host_data = uint16_t(c.take_word_le());
    // Sizes beyond 2 GiB do not occur in this format; a negative size would make the walk step
    // backwards, possibly onto the same header again.
    if (!first && h.compsize < 0) fail(M_BADHEADR);

    // F is at most 255 and the buffer is cleared behind the header, so both strings end inside
    // the buffer whatever F and the header bytes say.
    const char *name = reinterpret_cast<const char *>(ctx.header) + h.first_hdr_size;
    copy_bounded(h.stored_name, name, sizeof h.stored_name);
    if (h.host_os != HOST_OS_OWN) strip_high_bits(h.stored_name);
    if (h.arj_flags & FLAG_PATHSYM) translate_separators(h.stored_name);

    size_t comment_at = h.first_hdr_size + std::strlen(name) + 1;
    if (comment_at > HEADER_SIZE_MAX)
        comment_at = HEADER_SIZE_MAX + 1; // the final zero byte: an empty comment
    copy_bounded(h.stored_comment, reinterpret_cast<const char *>(ctx.header) + comment_at,
                 sizeof h.stored_comment);
    if (h.host_os != HOST_OS_OWN) strip_high_bits(h.stored_comment);

    // Extended headers are stepped over unread.
    for (;;) {
        const unsigned ext = fetch_word_le(f);
        if (ext == 0) break;
        file_seek(f, long(ext) + 4, 1);
    }
    return 1;
}

} // namespace arj
