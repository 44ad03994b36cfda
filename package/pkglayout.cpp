// The package trailer's byte layout and the installer marker.
#include "pkglayout.h"

#include <cstring>
#include <string_view>

void writeTrailer(uint8_t *trailer, uint32_t archiveOffset) {
    setLe32(trailer, archiveOffset);
    setLe32(trailer + 4, 0u - archiveOffset);
    setLe32(trailer + 8, 0);
}

bool readTrailer(const uint8_t *trailer, uint32_t *archiveOffset) {
    const uint32_t offset = getLe32(trailer), negated = getLe32(trailer + 4),
                   zero = getLe32(trailer + 8);
    if (uint32_t(offset + negated) != 0 || zero != 0) return false;
    *archiveOffset = offset;
    return true;
}

std::string installerVersionIn(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string_view marker(installerMarker);
    for (size_t at = bytes.find(marker); at != std::string_view::npos;
         at = bytes.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        size_t end = from;
        while (end < bytes.size() && end - from <= installerVersionMax &&
               ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == '.'))
            ++end;
        if (end > from && end - from <= installerVersionMax && end < bytes.size() &&
            bytes[end] == '\0')
            return std::string(bytes.substr(from, end - from));
    }
    return "";
}
