// The package trailer: building it and finding the archive through it.
#include "package.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zefpack {
namespace {

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void set32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

std::array<uint8_t, TRAILER_SIZE> packageTrailer(uint32_t archive_offset) {
    std::array<uint8_t, TRAILER_SIZE> t{};
    set32(&t[0], archive_offset);
    set32(&t[4], 0u - archive_offset);
    set32(&t[8], 0);
    return t;
}

bool parseTrailer(const uint8_t *trailer, uint64_t file_size, uint32_t &archive_offset) {
    if (file_size < TRAILER_SIZE) return false;
    const uint32_t a = get32(trailer), b = get32(trailer + 4), c = get32(trailer + 8);
    if (uint32_t(a + b) != 0 || c != 0) return false;
    // A negative offset passes the field test but names no place in the file.
    if (a > uint32_t(INT32_MAX) || uint64_t(a) >= file_size - TRAILER_SIZE) return false;
    archive_offset = a;
    return true;
}

bool findArchiveStart(const std::string &path, long &start, std::string &error) {
    start = 0;
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fseek(f.get(), 0, SEEK_END) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const long size = std::ftell(f.get());
    if (size < long(TRAILER_SIZE))
        return true; // too short for a package; the extractor says what it is
    uint8_t trailer[TRAILER_SIZE];
    if (std::fseek(f.get(), size - long(TRAILER_SIZE), SEEK_SET) != 0 ||
        std::fread(trailer, 1, TRAILER_SIZE, f.get()) != TRAILER_SIZE) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint32_t offset = 0;
    if (parseTrailer(trailer, uint64_t(size), offset)) start = long(offset);
    return true;
}

} // namespace zefpack
