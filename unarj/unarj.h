// The ARJ extractor: its entry point, its error contract and its message set.
//
// `unarj` unpacks every member of an archive into the current directory, each under its bare
// file name. Every fatal condition goes through `error`, which either hands the message to the
// callback registered with `setErrFunc` or, without one, prints it to standard error and ends
// the process with status 8. A callback must not return to the extractor: it leaves by throwing
// an exception, which unwinds the extractor cleanly (its buffers and output file are released on
// the way). Members that cannot be handled are counted and reported once at the end of a run.
//
// Each run keeps its state to itself, so runs may go on in several threads at once; a run can
// also decode its members on several threads (`RunOptions::threads`), with the same results as
// on one. The error callback and the watcher are the process's: set them before the runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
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

// Stores the error callback, replacing any earlier one; null removes it. Returns 1. The callback
// runs on the thread that started the run whose error it reports.
int setErrFunc(ErrFunc callback);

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
// Whether the file that 'E' writes for the member holds exactly the bytes its check covered, so
// that its original size and CRC-32 describe the file: every member but text from another
// system, which is written as 7-bit characters.
bool written_as_checked(const MemberInfo &info);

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

// ---------------------------------------------------------------------------------------------
// Members decoded side by side.
//
// A run with `threads` above 1 reads the headers on its own thread, as ever, and hands members
// of at least `parallel_from` compressed bytes to other threads, each with a decoder of its own;
// smaller ones it decodes itself meanwhile. Everything the run shows happens on its own thread
// and in archive order, as on one thread: each output file is created there, written by the
// thread that decodes it, and closed (given its name) there once every member before it is done;
// the observer and the watcher see the members one after the other, the counts only rise, and
// the first failure in archive order ends the run with its own message. Members behind a fatal
// error were decoded in vain: their files are discarded, never named. Where a member's data end
// before its compressed size says (only a damaged archive does that), the walk goes back to
// where the one-thread run would read the next header, and what was decoded behind it is
// discarded.
//
// Memory: every thread holds a decoder (its window, tables and an input block: about 0.5 MB),
// and at most 4 members per thread (64 in all) are under way; no member's output is held in
// memory. Threads beyond THREADS_MAX are not used.
//
// The installation engine gets the parallel unpacking by running its extraction (runExtractor in
// instfile.cpp) as
//     arj::unarj_run_stream(archive, tempArchiveName,
//                           {.command = command, .threads = arj::default_threads()});
// and nothing else changes: the stream from dosOpenHandleStream has a descriptor of its own,
// which the other threads read with pread; its error callback still runs on its own thread, so
// its jump out of the run is as before; and its deferred commits (doscalls.h) already hold every
// file back until the run has passed, in the archive's order. The platform layer is called from
// the run's own thread only (creating, closing and naming files), never from the others, which
// only write to the streams they are given.
constexpr unsigned THREADS_MAX = 64;

struct RunOptions {
    Command command = CMD_EXTRACT;
    long start = 0; // where the header search starts
    MemberObserver observer = nullptr;
    void *context = nullptr;
    unsigned threads = 1; // members decoded at once (0: default_threads())
    // Members with fewer compressed bytes are decoded on the run's own thread, where handing
    // them over would cost more than decoding them.
    uint64_t parallel_from = 16 * 1024;
    // Asked on the run's own thread (with `context`) before each header and as members are
    // decoded or waited for: once true, the run ends as at a failed read ("Can't read file or
    // unexpected end of file"), the members under way given up. Null: never.
    bool (*cancelled)(void *context) = nullptr;
};
int unarj_run(const char *archive_name, const RunOptions &options);
int unarj_run_stream(FILE *archive, const char *shown_name, const RunOptions &options);
int unarj_run_memory(const uint8_t *data, size_t size, const char *shown_name,
                     const RunOptions &options);

// The processors this process may run on (its affinity mask, which a container or `taskset` may
// narrow), at most THREADS_MAX.
unsigned default_threads();

// One member's compressed bytes: a range of memory, or a range of a file read with pread (so
// that many decoders may read one file at once).
struct MemberData {
    const uint8_t *bytes = nullptr; // the member's data in memory, or null
    size_t available = 0;           // bytes there: fewer than its compressed size where the
                                    // archive ends early (the rest reads as missing)
    int fd = -1;                    // without `bytes`: the archive file
    uint64_t offset = 0;            // the data's position in the archive file
};
// Receives a member's decoded bytes in order, in blocks; false when they could not be written.
using MemberSink = bool (*)(const uint8_t *data, size_t length, void *context);

struct MemberResult {
    // MEMBER_OK: the data were whole and passed the check; MEMBER_CRC_ERROR: they did not (or
    // decoding ended early); MEMBER_UNSUPPORTED: not decoded at all.
    MemberOutcome outcome = MEMBER_UNSUPPORTED;
    const char *error = nullptr; // a fatal error's format (its value: the empty string), or null
    bool cancelled = false;      // stopped by `cancel`
    uint32_t crc = 0;            // CRC-32 of the bytes decoded
    uint64_t decoded = 0;        // bytes handed to the sink
    // Compressed bytes used, as a reader that fetches a byte only when its 16-bit look-ahead
    // needs it takes them: the next header lies this far behind the data. The compressed size
    // in an archive that is whole.
    uint32_t used = 0;
};

// Decodes members, one at a time, each with its header already read: its fields as `MemberInfo`
// gives them (method, sizes, CRC, versions, flags, file type). One decoder per thread; decoders
// share nothing. The sink runs on the decoding thread. `cancel`, when given, is looked at after
// each block: once true, the member is given up.
struct Decoder;

class MemberDecoder {
  public:
    MemberDecoder();
    ~MemberDecoder();
    MemberDecoder(const MemberDecoder &) = delete;
    MemberDecoder &operator=(const MemberDecoder &) = delete;
    MemberResult decode(const MemberInfo &member, const MemberData &data, MemberSink sink,
                        void *sink_context, const std::atomic<bool> *cancel = nullptr);

  private:
    std::unique_ptr<Decoder> d_;
};

// Watches every later run, those of `unarj` included, for progress displays; the callbacks run on
// the thread that started the run. `decoded` is called after each stretch of member data has been
// decoded, with the member's stored name and the number of bytes decoded so far in this run;
// `handled` after each member, like a member observer. Any of the callbacks may be null; all must
// return quickly and must not leave by an exception. A non-zero `command` limits the watch to runs
// of that command (an install's check run is not its extraction).
//
// `read` tells how far a run has read its archive, for a bar over the archive's bytes: once when
// the run begins (done 0), then after a stretch of decoded data whenever at least another 64 KiB
// of the archive has been read since the last call, and once when the walk has reached the
// archive's end (done equal to total). The counts only rise.
struct ReadProgress {
    const char *member; // stored name of the member being read (during the call); empty before
                        // the first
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
