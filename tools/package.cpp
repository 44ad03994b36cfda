// The package trailer: building it and finding the archive through it.
#include "package.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zefpack {

std::array<uint8_t, trailerSize> packageTrailer(uint32_t archive_offset) {
    std::array<uint8_t, trailerSize> t{};
    writeTrailer(t.data(), archive_offset);
    return t;
}

bool parseTrailer(const uint8_t *trailer, uint64_t file_size, uint32_t &archive_offset) {
    if (file_size < trailerSize) return false;
    uint32_t a = 0;
    if (!readTrailer(trailer, &a)) return false;
    // A negative offset passes the field test but names no place in the file.
    if (a > uint32_t(INT32_MAX) || uint64_t(a) >= file_size - trailerSize) return false;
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
    if (size < long(trailerSize))
        return true; // too short for a package; the extractor says what it is
    uint8_t trailer[trailerSize];
    if (std::fseek(f.get(), size - long(trailerSize), SEEK_SET) != 0 ||
        std::fread(trailer, 1, trailerSize, f.get()) != trailerSize) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint32_t offset = 0;
    if (parseTrailer(trailer, uint64_t(size), offset)) start = long(offset);
    return true;
}

} // namespace zefpack
