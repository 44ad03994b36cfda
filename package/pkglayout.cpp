// The package trailer's byte layout and the installer marker.
#include "pkglayout.h"

#include <cstring>
#include <string_view>

namespace {

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void set32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

void writeTrailer(uint8_t *trailer, uint32_t archiveOffset) {
    set32(trailer, archiveOffset);
    set32(trailer + 4, 0u - archiveOffset);
    set32(trailer + 8, 0);
}

bool readTrailer(const uint8_t *trailer, uint32_t *archiveOffset) {
    const uint32_t offset = get32(trailer), negated = get32(trailer + 4), zero = get32(trailer + 8);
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
