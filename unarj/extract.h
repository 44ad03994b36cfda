// The extractor's context, and the routines its layers share.
//
// A run keeps all its state in one `Context` that every layer is handed: the archive and its
// name, the command, the count of failed members, the last header as read, the progress shown.
// Each member is decoded with a `Decoder` (decode.h) that holds the member's bit input, tables,
// window and CRC register. Runs on different threads share nothing, and neither do the decoders
// of one run, which is how the members of a run are decoded side by side (walk.cpp).
//
// Nothing outside unarj/ includes this header, but for the tests and fuzz targets that drive a
// single layer.
#pragma once

#include "arjformat.h"
#include "unarj.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace arj {

// The format's constants (arjformat.h).
using namespace arjfmt;

constexpr char PATH_SEPARATOR = '/'; // the separator of the paths the extractor creates
constexpr int ARC_NAME_SIZE = 512;
constexpr long SEARCH_LIMIT = 500000;
constexpr size_t NAME_SIZE = STORED_NAME_MAX + 1;
constexpr size_t COMMENT_SIZE = 2048;

// A fatal error on its way to `error`: a format of the message set and its string value (the
// empty string where the format names none). The layers throw it; the run hands it to `error` on
// the thread that started the run, once everything before it in the archive is done.
struct Fatal {
    const char *format;
    const char *text = "";
};
[[noreturn]] void fail(const char *format, const char *text = "");

// The fields of one header, as read.
struct Header {
    uint8_t first_hdr_size = 0, arj_version = 0, min_version = 0, host_os = 0, arj_flags = 0;
    uint16_t method = 0;
    int file_type = 0;
    uint32_t time_stamp = 0;
    int32_t compsize = 0, origsize = 0;
    uint32_t file_crc = 0;
    uint16_t entry_pos = 0;
    uint32_t file_attr = 0;
    uint16_t host_data = 0;
    char stored_name[NAME_SIZE] = "";
    char stored_comment[COMMENT_SIZE] = "";

    MemberInfo info() const;
};

// Whether a member's text is written as 7-bit characters (text from another system).
bool writes_masked_text(int file_type, uint8_t host_os);

struct Decoder;

// One run of the extractor.
struct Context {
    Context();
    ~Context();
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;

    // ---- Archive walk (walk.cpp) ----
    char arc_name[ARC_NAME_SIZE] = ""; // archive file name as opened and shown in messages
    FILE *arcfile = nullptr;           // the archive stream, open during a run
    int fFileIsOpen = 0;               // 1 exactly while `arcfile` is open
    // The output of the member whose fatal error is being reported: still open when the error
    // callback runs, discarded afterwards.
    FILE *outfile = nullptr;
    int command = CMD_EXTRACT; // CMD_EXTRACT, CMD_TEST, CMD_CHECK or CMD_LIST
    int error_count = 0;       // members of this run that failed
    long archive_start = 0;    // where the header search begins
    // The archive's bytes when the run reads them from memory; null for a file.
    const uint8_t *memory = nullptr;
    size_t memory_size = 0;
    unsigned threads = 1;       // members decoded at once
    uint64_t parallel_from = 0; // compressed size from which a member goes to another thread
    MemberObserver member_observer = nullptr;
    void *member_observer_context = nullptr;
    bool (*cancelled)(void *context) = nullptr; // RunOptions::cancelled, with the same context
    Watcher watcher; // this run's watcher: empty when it watches other commands

    // ---- Headers (header.cpp) ----
    uint32_t crc = 0; // the CRC register of the header check
    // The last basic header as read. Bytes behind the header's N bytes are zero, with room for a
    // terminator after the largest header, so the name and the comment always end inside it.
    uint8_t header[HEADER_SIZE_MAX + 2] = {};
    unsigned headersize = 0; // N
    uint32_t header_crc = 0; // the stored check value
    Header hdr;              // its fields

    // ---- Progress (member.cpp) ----
    uint64_t run_decoded = 0; // bytes decoded by the members handled so far
    uint64_t decoded_shown = 0;
    uint64_t read_total = 0; // the archive file's size from `archive_start`
    uint64_t read_shown = 0; // the last count handed to the watcher's `read`

    // The decoder of the thread that runs the walk, made when a member first needs one.
    Decoder &decoder();

  private:
    std::unique_ptr<Decoder> decoder_;
};

// ---- Archive walk (walk.cpp) -----------------------------------------------------------------
void process_archive(Context &ctx);
// Length of the directory part of `path` (PATH_SEPARATOR is the only separator); copies the parts
// into the buffers that are given.
int path_split(const char *path, char *dir, char *name);
// Copies at most size - 1 characters and a terminator.
void copy_bounded(char *dest, const char *src, size_t size);

// ---- Errors (errors.cpp) ---------------------------------------------------------------------
// Reports a fatal error of the run (see `setErrFunc`) and never returns: the archive is closed
// first, the member output in `outfile` is discarded after the callback.
[[noreturn]] void error(Context &ctx, const char *format, const char *text, int count = 0);
// Memory that is there, or "Out of memory".
void *malloc_msg(size_t size);
FILE *open_or_fail(Context &ctx, const char *name, const char *mode);

// ---- Strict byte input (input.cpp) -----------------------------------------------------------
int fetch_byte(FILE *f);
unsigned fetch_word_le(FILE *f);
uint32_t fetch_dword_le(FILE *f);
// Reads up to `count` bytes and folds those read into `crc`.
void fetch_block_crc(uint32_t &crc, uint8_t *buffer, size_t count, FILE *f);

// ---- Headers (header.cpp) --------------------------------------------------------------------
// Position of the first valid header at or after the stream's position, with the stream there;
// -1 when there is none before the search limit.
long locate_main_header(Context &ctx, FILE *f);
// Reads the header at the stream's position into `ctx.hdr` (first = 1 for the main header).
// Returns 1 after a main or member header, with the stream at the data that follow; 0 at the end
// of the archive.
int load_header(Context &ctx, int first, FILE *f, const char *archive_name);

// ---- Members (member.cpp) --------------------------------------------------------------------
// The watcher that `setWatcher` set, for a run of `command` (empty when it watches others).
Watcher run_watcher(int command);
// Whether the member can be extracted: its versions, encryption, method and file type.
bool member_supported(const Header &h);
// The member's output name, a bare file name; false when it may not be written (member.cpp).
bool output_name(const Context &ctx, const Header &h, char *out, size_t size);
// Hands the member's outcome to the observer and the watcher.
void notify(Context &ctx, const Header &h, MemberOutcome outcome);
// The watcher's `read` at the start of a run over the open archive and when the walk has reached
// the archive's end; `read_progress` when the run has read the archive up to `position`.
void begin_read_progress(Context &ctx);
void read_progress(Context &ctx, const char *member, uint64_t position);
void end_read_progress(Context &ctx);
// The watcher's `decoded` with the run's count so far.
void decoded_progress(Context &ctx, const char *member, uint64_t run_bytes);

} // namespace arj
