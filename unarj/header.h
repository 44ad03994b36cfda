// Archive headers as the extractor reads them: the search for the first header, and reading,
// checking and unpacking one header into module state. The layout is in arjformat.h.
#pragma once

#include "extract.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace arj {

constexpr long SEARCH_LIMIT = 500000;
constexpr size_t NAME_SIZE = STORED_NAME_MAX + 1;
constexpr size_t COMMENT_SIZE = 2048;

// The last basic header as read. Bytes behind the header's N bytes are zero, with room for a
// terminator after the largest header, so the name and the comment always end inside the buffer.
extern uint8_t header[HEADER_SIZE_MAX + 2];
extern unsigned headersize; // N
extern uint32_t header_crc; // the stored check value

// The fixed fields of the last header.
extern uint8_t first_hdr_size, arj_version, min_version, host_os, arj_flags;
extern uint16_t method;
extern int file_type;
extern uint32_t time_stamp;
extern int32_t compsize, origsize;
extern uint32_t file_crc;
extern uint16_t entry_pos;
extern uint32_t file_attr;
extern uint16_t host_data;
extern char stored_name[NAME_SIZE];
extern char stored_comment[COMMENT_SIZE];

// Position of the first valid header at or after the stream's position, with the stream there;
// -1 when there is none before the search limit.
long locate_main_header(FILE *f);
// Reads the header at the stream's position (first = 1 for the main header). Returns 1 after a
// main or member header, with the stream at the data that follow; 0 at the end of the archive.
int load_header(int first, FILE *f, const char *archive_name);

} // namespace arj
