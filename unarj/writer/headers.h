// The headers the writer writes: every one has the 30 fixed fields, the name and an empty comment,
// and no extended header.
#pragma once

#include "format.h"

#include <cstdint>
#include <string>
#include <vector>

namespace arjw {

struct BasicHeader {
    uint8_t method = 0;
    uint8_t file_type = FILE_TYPE_BINARY;
    uint32_t time_stamp = 0;
    uint32_t compsize = 0; // the main header keeps its modification time here
    uint32_t origsize = 0;
    uint32_t crc = 0;
    uint16_t attributes = 0;
    std::string name;
};

// The basic header's bytes. Throws WriteError for a name the extractor cannot take.
std::vector<uint8_t> basicHeader(const BasicHeader &h);

// The header as it stands in the archive: marker, size, basic header, its check value and the
// end of the (absent) extended headers.
std::vector<uint8_t> framedHeader(const BasicHeader &h);

} // namespace arjw
