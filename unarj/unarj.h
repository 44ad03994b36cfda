// The ARJ extractor: its entry point, its error contract and its message set.
//
// `unarj` unpacks every member of an archive into the current directory, each under its bare
// file name. Every fatal condition goes through `error`, which either hands the message to the
// callback registered with `setErrFunc` or, without one, prints it to standard error and ends
// the process with status 8. A callback must not return to the extractor: it leaves by throwing
// an exception, which unwinds the extractor cleanly (its buffers and output file are released on
// the way). Members that cannot be handled are counted and reported once at the end of a run.
//
// The module state is global and exists once; the extractor is not re-entrant.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace arj {

// The message set. Each is a format for `error`; every format takes one string value (a file
// name, or the empty string where it names none), M_ERRORCNT takes a string and an int.
extern const char M_NOTARJ[];   // "%s is not an ARJ archive"
extern const char M_BADCOMNT[]; // "Invalid comment header"
extern const char M_BADHEADR[]; // "Bad header"
extern const char M_HEADRCRC[]; // "Header CRC error!"
extern const char M_CANTOPEN[]; // "Can't open %s"
extern const char M_CANTREAD[]; // "Can't read file or unexpected end of file"
extern const char M_CANTWRIT[]; // "Can't write file. Disk full?"
extern const char M_NOMEMORY[]; // "Out of memory"
extern const char M_BADTABLE[]; // "Bad Huffman code"
extern const char M_ERRORCNT[]; // "%sFound %5d error(s)!"
extern const char M_SUFFIX[];   // ".arj", appended to archive names without a suffix

// Receives a format of the message set and its values exactly as `error` got them. It must not
// return; if it does, the process ends with status 8.
using ErrFunc = void (*)(const char *format, ...);

// Extracts every member of the archive into the current directory. Returns 0; a fatal error
// does not return (see `error`). The name is at most 507 characters.
int unarj(const char *archive_name);

// Stores the error callback, replacing any earlier one; null removes it. Returns 1.
int setErrFunc(ErrFunc callback);

// Reports a fatal error and never returns to its caller.
[[noreturn]] void error(const char *format, ...);

// The identity of each message of the set, for callers that must tell one error from another:
// they compare identities, never texts.
enum Message : int {
    MSG_NOTARJ,
    MSG_BADCOMNT,
    MSG_BADHEADR,
    MSG_HEADRCRC,
    MSG_CANTOPEN,
    MSG_CANTREAD,
    MSG_CANTWRIT,
    MSG_NOMEMORY,
    MSG_BADTABLE,
    MSG_ERRORCNT,
    MSG_OTHER, // a format from outside the set
};
// The identity of a format that `error` or a callback received.
Message message_id(const char *format);
// True for the messages whose text names the file they were given (M_NOTARJ, M_CANTOPEN).
bool names_file(Message id);

// A ready-made callback for programs that handle extractor errors as exceptions: it formats the
// message as fprintf would and throws it as ExtractError, with the message's identity and, for
// the count report, the count.
struct ExtractError : std::runtime_error {
    explicit ExtractError(const std::string &text, Message id = MSG_OTHER, int count = 0)
        : std::runtime_error(text), id(id), count(count) {}
    Message id;
    int count; // the number of failed members of MSG_ERRORCNT, else 0
};
void throwError(const char *format, ...);

// ---------------------------------------------------------------------------------------------
// Extensions for the archive tool (listing, testing, archives inside installer packages) and for
// the installer's check of every member before it unpacks the first.

// What a run does with each member: 'E' writes it under its bare name, 'T' decodes it and checks
// its data without writing anything, 'C' checks like 'T' and also fails every member that 'E'
// would refuse for its name (so that a run of 'C' foresees the failures of 'E'), 'L' only reads
// its header and steps over its data. 'L' is a quick estimate: it trusts each compressed size,
// where the other commands read the next header where decoding left off, so on a damaged archive
// it may see other headers than they do.
enum Command : int { CMD_EXTRACT = 'E', CMD_TEST = 'T', CMD_CHECK = 'C', CMD_LIST = 'L' };

// The outcome of one member, as counted in `error_count`.
enum MemberOutcome {
    MEMBER_OK,          // written (or tested) and its data check passed; listed
    MEMBER_CRC_ERROR,   // written (or tested) but its data check failed
    MEMBER_UNSUPPORTED, // skipped: version, encryption, method or file type not handled
    MEMBER_NOT_WRITTEN, // skipped: the output file could not be created or the name is unsafe
};

// A member header as read, handed to the member observer after the member was handled.
struct MemberInfo {
    const char *name;    // stored name (separators as stored, '/' with flag 0x10)
    const char *comment; // stored comment
    uint8_t arj_version; // archiver version number
    uint8_t min_version; // minimum version needed to extract
    uint8_t host_os;     // host system code
    uint8_t flags;       // header flags
    uint16_t method;     // 0 stored, 1 to 3 Huffman blocks, 4 unary codes
    int file_type;       // 0 binary, 1 text
    uint32_t time_stamp; // DOS date and time
    int32_t compsize;    // compressed size
    int32_t origsize;    // original size
    uint32_t file_crc;   // CRC-32 of the original data, as stored
    uint16_t entry_pos;  // offset of the bare file name within the name, as stored
    uint32_t file_attr;  // attribute word
};
using MemberObserver = void (*)(const MemberInfo &info, MemberOutcome outcome, void *context);

// Runs `command` over the archive, whose header search starts at byte `start` of the file
// (0 for a plain archive, the archive's offset inside an installer package). The observer, when
// given, sees every member after it was handled. The suffix rule of `unarj` applies to the name.
// Errors are reported exactly as by `unarj`.
int unarj_run(const char *archive_name, Command command, long start, MemberObserver observer,
              void *context);

// As `unarj_run`, on an archive that the caller has opened for reading in binary mode and not yet
// read from; the run takes over the stream and closes it. The name is only shown in messages (its
// first 511 characters), so it may be of any length, and no suffix rule applies to it.
int unarj_run_stream(FILE *archive, const char *shown_name, Command command, long start,
                     MemberObserver observer, void *context);

// As `unarj_run_stream`, on the `size` archive bytes at `data`: the extractor run in memory,
// without a file (for tests, fuzzing and benchmarks). With CMD_EXTRACT the members are still
// written to the current directory.
int unarj_run_memory(const uint8_t *data, size_t size, const char *shown_name, Command command,
                     long start, MemberObserver observer, void *context);

// Watches every later run, those of `unarj` included, for progress displays. `decoded` is called
// after each stretch of member data has been decoded, with the member's stored name and the
// number of bytes decoded so far in this run; `handled` after each member, like a member
// observer. Any of the callbacks may be null; all must return quickly and must not leave by an
// exception.
// A non-zero `command` limits the watch to runs of that command (an install's check run is not
// its extraction).
//
// `read` tells how far a run has read its archive, for a bar over the archive's bytes: once when
// the run begins (done 0), then after a stretch of decoded data whenever at least another 64 KiB
// of the archive has been read since the last call, and once when the walk has reached the
// archive's end (done equal to total). The counts only rise.
struct ReadProgress {
    const char *member; // stored name of the member being read; empty before the first
    uint64_t done;      // bytes of the archive read, from where the header search starts
    uint64_t total;     // the file's size from there
    int command;        // the run's Command
};
struct Watcher {
    void (*decoded)(const char *name, uint64_t run_bytes, void *context) = nullptr;
    MemberObserver handled = nullptr;
    void *context = nullptr;
    int command = 0;
    void (*read)(const ReadProgress &progress, void *context) = nullptr;
};
void setWatcher(const Watcher &watcher);

} // namespace arj
