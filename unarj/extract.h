// Module state of the extractor and the routines its layers share.
//
// The extractor keeps one set of global state (one archive, one member at a time); every layer
// below declares here what the others use. Nothing outside unarj/ includes this header.
#pragma once

#include "arjformat.h"
#include "unarj.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace arj {

// The format's constants (arjformat.h).
using namespace arjfmt;

// ---- Archive walk (walk.cpp) -----------------------------------------------------------------
constexpr char PATH_SEPARATOR = '/'; // the separator of the paths the extractor creates
constexpr int ARC_NAME_SIZE = 512;
extern char arc_name[ARC_NAME_SIZE]; // archive file name as opened and shown in messages
extern FILE *arcfile;                // the archive stream, open during a run
extern FILE *outfile;                // the output stream of the member being written
extern int command;                  // CMD_EXTRACT, CMD_TEST, CMD_CHECK or CMD_LIST
extern int error_count;              // members of this run that failed

void process_archive();
// Length of the directory part of `path` (PATH_SEPARATOR is the only separator); copies the parts
// into the buffers that are given.
int path_split(const char *path, char *dir, char *name);
// Copies at most size - 1 characters and a terminator.
void copy_bounded(char *dest, const char *src, size_t size);

// ---- Errors (errors.cpp) ---------------------------------------------------------------------
extern int fFileIsOpen; // 1 exactly while `arcfile` is open
void *malloc_msg(size_t size);
FILE *open_or_fail(const char *name, const char *mode);

// ---- Strict byte input (input.cpp) -----------------------------------------------------------
int fetch_byte(FILE *f);
unsigned fetch_word_le(FILE *f);
uint32_t fetch_dword_le(FILE *f);
void fetch_block_crc(uint8_t *buffer, size_t count, FILE *f);

// ---- Member extraction (member.cpp) ----------------------------------------------------------
int member_supported();
void skip_member_data();
int extract_member();
void copy_stored();
void fwrite_txt_crc(const uint8_t *data, size_t length);

// Sees each member after it was handled (listing and testing).
extern MemberObserver member_observer;
extern void *member_observer_context;
// Bytes decoded in the current run, for the watcher.
extern uint64_t run_decoded;
// The watcher's `read` at the start of a run over the open archive, whose header search starts
// at `start`, and when the walk has reached the archive's end.
void begin_read_progress(long start);
void end_read_progress();

} // namespace arj
