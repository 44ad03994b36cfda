// The ARJ archive writer: compresses members with methods 1 to 4 and writes archives that the
// extractor reads (main header, member headers with their data, end-of-archive header).
//
// Archives are written front to back into a sink; nothing is sought back. Every header is the
// standard 30-byte layout followed by name and comment, host system 2, names with '/'
// separators (flag 0x10). Errors in the caller's input (names, sizes) throw WriteError.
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

// The compressed data stream of one member with method 1, 2, 3 or 4, padded to a byte boundary.
// Gives up and returns nothing once the stream would reach `limit` bytes.
std::optional<std::vector<uint8_t>> compress(std::span<const uint8_t> data, int method,
                                             size_t limit = SIZE_MAX);

// The name under which a path is stored: '/' separators, without a leading '/', without empty,
// "." and ".." components. Throws WriteError when nothing is left.
std::string storedName(std::string_view path);

// A point in time as a DOS date and time stamp (local time; two-second resolution; clamped to
// the years 1980 to 2107).
uint32_t dosTime(const std::tm &local);
uint32_t dosTime(std::time_t t);

struct MemberInput {
    std::string name; // stored name, '/' separators (see storedName); at most 511 bytes
    std::span<const uint8_t> data;
    int method = DEFAULT_METHOD; // 0 stores; 1 to 4 compress, stored instead if not smaller
    bool text = false;           // file type 1 (text) instead of 0 (binary)
    uint32_t time_stamp = 0;     // DOS format
    uint16_t attributes = 0;     // attribute word, not interpreted by the extractor
};

struct MemberResult {
    int method; // the method actually used
    uint32_t compsize;
    uint32_t origsize;
    uint32_t crc;
};

class ArchiveWriter {
  public:
    using Sink = std::function<void(const uint8_t *data, size_t size)>;

    // Writes the main header of an archive called `archive_name` (stored for information only),
    // created and modified at `time_stamp`.
    ArchiveWriter(Sink sink, const std::string &archive_name, uint32_t time_stamp);

    // Compresses and writes one member.
    MemberResult add(const MemberInput &member);

    // Writes the end-of-archive header. Nothing may be added afterwards.
    void finish();

  private:
    void writeHeader(const std::vector<uint8_t> &basic);

    Sink sink_;
    bool finished_ = false;
};

} // namespace arjw
