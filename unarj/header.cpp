// Header search and header reading. Every header is checked against its CRC before any field is
// believed; the name and comment are bounded by the header buffer.
#include "header.h"

#include "crc.h"
#include "environ.h"
#include "extract.h"

#include <cstring>

namespace arj {

uint8_t header[HEADER_SIZE_MAX + 2];
unsigned headersize;
uint32_t header_crc;

uint8_t first_hdr_size, arj_version, min_version, host_os, arj_flags;
uint16_t method;
int file_type;
uint32_t time_stamp;
int32_t compsize, origsize;
uint32_t file_crc;
uint16_t entry_pos;
uint32_t file_attr;
uint16_t host_data;
char stored_name[NAME_SIZE];
char stored_comment[COMMENT_SIZE];

namespace {

size_t cursor; // read position in `header` while the fixed fields are taken

uint8_t take_byte() {
    return header[cursor++];
}

// Reads N header bytes into `header` through the CRC register and clears everything behind
// them, so strings that run past the header end at its end.
bool read_checked_header(FILE *f, unsigned n) {
    crc = 0xFFFFFFFFu;
    fetch_block_crc(header, n, f);
    std::memset(header + n, 0, sizeof header - n);
    header_crc = fetch_dword_le(f);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    return true; // let the fuzzer reach the fields behind the check value
#else
    return header_crc == ~crc;
#endif
}

unsigned take_word_le() {
    const unsigned lo = take_byte();
    return lo | (unsigned(take_byte()) << 8);
}

uint32_t take_dword_le() {
    const uint32_t lo = take_word_le();
    return lo | (uint32_t(take_word_le()) << 16);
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

long locate_main_header(FILE *f) {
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
        if (n <= HEADER_SIZE_MAX && read_checked_header(f, n)) {
            file_seek(f, p, 0);
            return p;
        }
    }
    return -1;
}

int load_header(int first, FILE *f, const char *archive_name) {
    if (fetch_word_le(f) != HEADER_MARKER) {
        if (first) error(M_NOTARJ, archive_name);
        error(M_BADHEADR, "");
    }
    headersize = fetch_word_le(f);
    if (headersize == 0) return 0;
    if (headersize > HEADER_SIZE_MAX) error(M_BADHEADR, "");
    if (!read_checked_header(f, headersize)) error(M_HEADRCRC, "");

    cursor = 0;
    first_hdr_size = take_byte();
    arj_version = take_byte();
    min_version = take_byte();
    host_os = take_byte();
    arj_flags = take_byte();
    method = take_byte();
    file_type = take_byte();
    ++cursor; // reserved
    time_stamp = take_dword_le();
    compsize = int32_t(take_dword_le());
    origsize = int32_t(take_dword_le());
    file_crc = take_dword_le();
    entry_pos = uint16_t(take_word_le());
    file_attr = take_word_le();
    host_data = uint16_t(take_word_le());
    // Sizes beyond 2 GiB do not occur in this format; a negative size would make the walk step
    // backwards, possibly onto the same header again.
    if (!first && compsize < 0) error(M_BADHEADR, "");

    // F is at most 255 and the buffer is cleared behind the header, so both strings end inside
    // the buffer whatever F and the header bytes say.
    const char *name = reinterpret_cast<const char *>(header) + first_hdr_size;
    copy_bounded(stored_name, name, sizeof stored_name);
    if (host_os != HOST_OS_OWN) strip_high_bits(stored_name);
    if (arj_flags & FLAG_PATHSYM) translate_separators(stored_name);

    size_t comment_at = first_hdr_size + std::strlen(name) + 1;
    if (comment_at > HEADER_SIZE_MAX)
        comment_at = HEADER_SIZE_MAX + 1; // the final zero byte: an empty comment
    copy_bounded(stored_comment, reinterpret_cast<const char *>(header) + comment_at,
                 sizeof stored_comment);
    if (host_os != HOST_OS_OWN) strip_high_bits(stored_comment);

    // Extended headers are stepped over unread.
    for (;;) {
        const unsigned ext = fetch_word_le(f);
        if (ext == 0) break;
        file_seek(f, long(ext) + 4, 1);
    }
    return 1;
}

} // namespace arj
