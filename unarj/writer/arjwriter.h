// The ARJ archive writer: compresses members with methods 1 to 4 and writes archives that the
// extractor reads (main header, member headers with their data, end-of-archive header).
//
// A member's data are read in pieces and compressed as they come, so memory does not grow with
// the member; pieces of one member and the members queued after it are compressed side by side
// on the writer's threads, and written in the order queued. A small member's header is written
// once its sizes and check value are known; a large one's goes first and is completed at the
// end: in an ArchiveOutput, which allows that, or, with a plain sink, in a buffer of the member
// that the sink then receives whole (memory then grows with the member). Every header is the
// standard 30-byte layout followed by name and comment, host system 2 (Unix: the attribute word is
// the input's file mode), names with '/' separators (flag 0x10). Errors in the caller's input
// (names, sizes) throw WriteError.
#pragma once

#include "format.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace arjw {

struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int DEFAULT_METHOD = 1;

// The data of one member, read front to back in pieces, and once more from the start when
// compression does not pay.
class MemberSource {
  public:
    virtual ~MemberSource() = default;
    // The member's size, known before it is read.
    virtual uint64_t size() const = 0;
    // Stores the next bytes, at most `capacity`, and returns their number; 0 at the end.
    virtual size_t read(uint8_t *buffer, size_t capacity) = 0;
    // Starts over at the first byte.
    virtual void rewind() = 0;
};

// A member held in memory.
class SpanSource : public MemberSource {
  public:
    explicit SpanSource(std::span<const uint8_t> data) : data_(data) {}
    uint64_t size() const override { return data_.size(); }
    size_t read(uint8_t *buffer, size_t capacity) override;
    void rewind() override { done_ = 0; }

  private:
    std::span<const uint8_t> data_;
    size_t done_ = 0;
};

using Sink = std::function<void(const uint8_t *data, size_t size)>;

// Told as a member's data are read how many of its bytes are done (for progress displays).
using Progress = std::function<void(uint64_t bytes_done)>;

class MemberQueue;

// Compresses the member with method 1, 2, 3 or 4 as it is read and hands the data stream, padded
// to a byte boundary, to `sink` in pieces. Gives up and returns false once the stream would reach
// `limit` bytes; what the sink has received is then to be dropped.
bool compressTo(MemberSource &source, int method, uint64_t limit, const Sink &sink);

// The compressed data stream of one member held in memory; nothing once it would reach `limit`
// bytes.
std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method,
                                             size_t limit = SIZE_MAX);

// Where an archive goes: appended to, and besides rewritten where the writer completes a header
// or drops data that did not pay.
class ArchiveOutput {
  public:
    virtual ~ArchiveOutput() = default;
    virtual void write(const uint8_t *data, size_t size) = 0;
    // Bytes written so far.
    virtual uint64_t position() const = 0;
    // Replaces bytes already written, from `offset` on; the position stays.
    virtual void rewrite(uint64_t offset, const uint8_t *data, size_t size) = 0;
    // Drops every byte from `offset` on; writing continues there.
    virtual void truncate(uint64_t offset) = 0;
};

// The name under which a path is stored: '/' separators, without a leading '/', without empty,
// "." and ".." components. Throws WriteError when nothing is left.
std::string storedName(std::string_view path);

// A point in time as a DOS date and time stamp (local time; two-second resolution; clamped to
// the years 1980 to 2107).
uint32_t dosTime(const std::tm &local);
uint32_t dosTime(std::time_t t);

struct MemberInput {
    std::string name; // stored name, '/' separators (see storedName); at most 511 bytes
    std::span<const uint8_t> data; // the data, unless they come from a MemberSource
    int method = DEFAULT_METHOD;   // 0 stores; 1 to 4 compress, stored instead if not smaller
    bool text = false;             // file type 1 (text) instead of 0 (binary)
    uint32_t time_stamp = 0;       // DOS format
    uint16_t attributes = 0;       // the input's Unix mode; the extractor restores its execute bits
    Progress progress;             // optional
};

struct MemberResult {
    int method; // the method actually used
    uint32_t compsize;
    uint32_t origsize;
    uint32_t crc;
};

class ArchiveWriter {
  public:
    using Sink = arjw::Sink;

    // Writes the main header of an archive called `archive_name` (stored for information only),
    // created and modified at `time_stamp`, into `out`, which must outlive the writer.
    ArchiveWriter(ArchiveOutput &out, const std::string &archive_name, uint32_t time_stamp);
    // The same into a sink, which receives each member whole, header first.
    ArchiveWriter(Sink sink, const std::string &archive_name, uint32_t time_stamp);
    ArchiveWriter(const ArchiveWriter &) = delete;
    ArchiveWriter &operator=(const ArchiveWriter &) = delete;

    // Compresses and writes one member, whose data are `member.data`, after every member queued
    // before it.
    MemberResult add(const MemberInput &member);
    // The same with the data read from `source` (`member.data` is not used).
    MemberResult add(const MemberInput &member, MemberSource &source);

    // Told on the caller's thread, in the order queued, as each queued member is written.
    using Done = std::function<void(const MemberResult &)>;
    // Queues a member whose data `source` holds (made with new, the writer's from here on: a
    // plain pointer keeps <memory>, and with it <climits> and its POSIX names, out of every
    // includer): it is read and
    // compressed while the members before it are, and written after them. Returns once the members
    // before it have been read; errors of any queued member are thrown here, by flush or by
    // finish, and name the member.
    void queue(const MemberInput &member, MemberSource *source, Done done = {});
    // The same with the data in `member.data`, which must stay as they are until written.
    void queue(const MemberInput &member, Done done = {});
    // Writes every member queued.
    void flush();

    // Writes every member queued and the end-of-archive header. Nothing may be added afterwards.
    void finish();

    // Compresses on `threads` threads (1, the default: on the caller's thread alone; 0: one per
    // processor). At most THREADS_MAX threads compress, which bounds the memory the writer takes.
    // The archive is the same byte for byte for every number. Only while no member is queued.
    void setThreads(unsigned threads);
    static constexpr unsigned THREADS_MAX = 6;

    ~ArchiveWriter();

  private:
    // Receives what the writer writes for one member and hands it to the sink once the member
    // is complete.
    class BufferedSink : public ArchiveOutput {
      public:
        explicit BufferedSink(Sink sink) : sink_(std::move(sink)) {}
        void write(const uint8_t *data, size_t size) override;
        uint64_t position() const override { return passed_ + pending_.size(); }
        void rewrite(uint64_t offset, const uint8_t *data, size_t size) override;
        void truncate(uint64_t offset) override;
        void pass();

      private:
        Sink sink_;
        std::vector<uint8_t> pending_;
        uint64_t passed_ = 0;
    };

    void writeMainHeader(const std::string &archive_name, uint32_t time_stamp);

    std::optional<BufferedSink> buffered_; // with a plain sink
    ArchiveOutput *out_;
    MemberQueue *queue_; // owned
    bool finished_ = false;
};

} // namespace arjw
