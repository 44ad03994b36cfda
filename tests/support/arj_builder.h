// Test-only ARJ archive builder: hand-made headers, stored data or ready-made compressed bytes.
//
// Independent of the extractor (its own bitwise CRC-32), so that tests check the extractor against
// archives made by other code. Every field can be set, including invalid values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testarj {

using Bytes = std::vector<uint8_t>;

// Reflected CRC-32 (polynomial 0xEDB88320), computed bit by bit.
uint32_t crc32(const uint8_t *data, size_t size);
inline uint32_t crc32(const Bytes &b) {
    return crc32(b.data(), b.size());
}

void put16(Bytes &out, uint32_t v);
void put32(Bytes &out, uint32_t v);

struct Member {
    std::string name;            // stored name, with '/' separators when flags has 0x10
    Bytes data;                  // the original bytes (their CRC goes into the header)
    std::optional<Bytes> packed; // compressed bytes; when absent the data are stored
    uint8_t method = 0;          // 0 stored; set with `packed` for 1 to 4
    uint8_t file_type = 0;       // 0 binary, 1 text
    uint8_t host_os = 2;         // host system code
    uint8_t flags = 0x10;        // 0x10: '/' separators; 0x01: enciphered
    uint8_t arj_version = 6;     // archiver version
    uint8_t min_version = 1;     // minimum version to extract
    uint8_t first_size = 30;     // F: offset of the name in the basic header
    uint32_t time_stamp = 0x275E9425;
    std::optional<uint32_t> crc;       // stored data CRC; default: CRC of `data`
    std::optional<int32_t> origsize;   // default: data.size()
    std::optional<int32_t> compsize;   // default: size of the stored or packed bytes
    std::optional<uint16_t> entry_pos; // default: after the last '/'
    std::string comment;
    std::vector<Bytes> ext_headers; // extended headers (each gets a dummy check value)
    uint16_t file_attr = 0x20;      // attribute word; the file's mode for a Unix host (2)
};

// A header frame around a raw basic header: marker, size, bytes, CRC, extended headers, 0.
Bytes frame(const Bytes &basic, const std::vector<Bytes> &ext = {});
// The basic header bytes of a member (without the frame).
Bytes basicHeader(const Member &m);
// The main header of an archive called `name` (file type 2), framed.
Bytes mainHeader(const std::string &name = "TEST.ARJ", const std::string &comment = "");
// A member header and its data.
Bytes member(const Member &m);
// The end-of-archive header: marker and size 0.
Bytes endOfArchive();
// Main header, members, end of archive.
Bytes archive(const std::vector<Member> &members);
// An installer package: executable bytes, the archive, the 12-byte trailer.
Bytes package(const Bytes &exe, const Bytes &arc);

// A member that stores `data` under `name`.
inline Member stored(const std::string &name, const std::string &data) {
    Member m;
    m.name = name;
    m.data = Bytes(data.begin(), data.end());
    return m;
}

Bytes readFile(const std::string &path);
void writeFile(const std::string &path, const Bytes &bytes);
inline Bytes bytesOf(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

} // namespace testarj
