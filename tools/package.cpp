// The package trailer: building it and finding the archive through it.
#include "package.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zefpack {
namespace {

uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void set32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Where the archive starts in the file: behind the installer when the last 12 bytes are a
// package trailer. Read without the stream, which the extractor must get untouched.
bool findArchiveStart(int fd, const std::string &path, long &start, std::string &error) {
    start = 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    uint8_t trailer[TRAILER_SIZE];
    if (size < 0 ||
        (size >= off_t(TRAILER_SIZE) &&
         ::pread(fd, trailer, TRAILER_SIZE, size - off_t(TRAILER_SIZE)) != ssize_t(TRAILER_SIZE)) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // A file too short for a package is left to the extractor, which says what it is.
    uint32_t offset = 0;
    if (size >= off_t(TRAILER_SIZE) && parseTrailer(trailer, uint64_t(size), offset))
        start = long(offset);
    return true;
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

bool openArchive(const std::string &path, ArchiveFile &archive, std::string &error) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
    } else if (const std::string kind = kindOf(info.st_mode); !kind.empty()) {
        error = path + " is " + kind + ", not an archive or package";
    } else if (findArchiveStart(fd, path, archive.start, error)) {
        archive.file = ::fcntl(fd, F_SETFL, O_RDONLY) == 0 ? ::fdopen(fd, "rb") : nullptr;
        if (archive.file) return true;
        error = "cannot open " + path + ": " + std::strerror(errno);
    }
    ::close(fd);
    return false;
}

std::string specialFileKind(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "";
    return kindOf(info.st_mode);
}

} // namespace zefpack
