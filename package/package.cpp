// The package trailer: building it and finding the archive through it.
#include "package.h"
#include "pkgsign.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zefpack {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// True when the last 12 bytes of a file of `file_size` bytes form a valid trailer: the first two
// fields add up to 0, the third is 0, and the archive offset leaves a non-empty archive between
// executable and trailer. Stores the offset.
bool parseTrailer(const uint8_t *trailer, uint64_t file_size, uint32_t &archive_offset) {
    if (file_size < trailerSize) return false;
    uint32_t a = 0;
    if (!readTrailer(trailer, &a)) return false;
    // A negative offset passes the field test but names no place in the file.
    if (a > uint32_t(INT32_MAX) || uint64_t(a) >= file_size - trailerSize) return false;
    archive_offset = a;
    return true;
}

// Opened for reading only; without O_NONBLOCK, opening a FIFO would wait for a writer.
int openForReading(const std::string &path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// The file's size, and whether its last bytes are a package trailer (then the archive offset
// that it names).
bool trailerOf(int fd, uint64_t &size, uint32_t &offset) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    uint8_t trailer[trailerSize];
    size = end < 0 ? 0 : uint64_t(end);
    return end >= off_t(trailerSize) &&
           ::pread(fd, trailer, trailerSize, end - off_t(trailerSize)) == ssize_t(trailerSize) &&
           parseTrailer(trailer, size, offset);
}

// Where the archive starts in the file: behind the installer when the last bytes are a package
// trailer. Read without the stream, which the extractor must get untouched.
bool findArchiveStart(int fd, const std::string &path, long &start, std::string &error) {
    start = 0;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    uint8_t trailer[trailerSize];
    if (size < 0 ||
        (size >= off_t(trailerSize) &&
         ::pread(fd, trailer, trailerSize, size - off_t(trailerSize)) != ssize_t(trailerSize)) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // A file too short for a package is left to the extractor, which says what it is.
    uint32_t offset = 0;
    if (size >= off_t(trailerSize) && parseTrailer(trailer, uint64_t(size), offset))
        start = long(offset);
    return true;
}

} // namespace

std::array<uint8_t, trailerSize> packageTrailer(uint32_t archive_offset) {
    std::array<uint8_t, trailerSize> t{};
    writeTrailer(t.data(), archive_offset);
    return t;
}

bool openArchive(const std::string &path, ArchiveFile &archive, std::string &error) {
    const int fd = openForReading(path);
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

std::string installerVersion(int fd, uint64_t length) {
    // Read in pieces that overlap by a marker's length, so that none is missed at a seam.
    constexpr size_t piece = 1 << 20;
    constexpr size_t overlap = sizeof installerMarker + installerVersionMax + 1;
    std::vector<uint8_t> buffer(piece + overlap);
    for (uint64_t at = 0; at < length; at += piece) {
        const size_t want = size_t(std::min<uint64_t>(piece + overlap, length - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, off_t(at));
        if (got <= 0) return "";
        const std::string version = installerVersionIn(buffer.data(), size_t(got));
        if (!version.empty()) return version;
    }
    return "";
}

ProductBlock readProductBlock(int fd, uint64_t archiveOffset) {
    ProductBlock block;
    uint8_t footer[productFooterSize];
    uint32_t version = 0, bodyLength = 0, signatureLength = 0;
    if (archiveOffset < productFooterSize ||
        ::pread(fd, footer, sizeof footer, off_t(archiveOffset - productFooterSize)) !=
            ssize_t(sizeof footer) ||
        !readProductFooter(footer, &version, &bodyLength, &signatureLength))
        return block;
    block.state = ProductBlock::damaged;
    const uint64_t size = uint64_t(bodyLength) + signatureLength + productFooterSize;
    if (bodyLength > productBodyMax || signatureLength > productSignedSize ||
        size > archiveOffset) {
        block.fault = "the product block's lengths do not fit";
        return block;
    }
    block.offset = archiveOffset - size;
    std::vector<uint8_t> bytes(size);
    if (::pread(fd, bytes.data(), size, off_t(block.offset)) != ssize_t(size)) {
        block.fault = "the product block cannot be read";
        return block;
    }
    decodeProductBlock(bytes.data(), bytes.size(), block);
    return block;
}

ProductBlock packageProductBlock(const std::string &path, bool atEnd) {
    const int fd = openForReading(path);
    if (fd < 0) return {};
    ProductBlock block;
    uint64_t size = 0;
    uint32_t offset = 0;
    if (trailerOf(fd, size, offset))
        block = readProductBlock(fd, offset);
    else if (atEnd && size > 0)
        block = readProductBlock(fd, size);
    ::close(fd);
    return block;
}

bool packageArchiveDigest(const std::string &path, pkgsign::Digest &digest) {
    const int fd = openForReading(path);
    if (fd < 0) return false;
    uint64_t size = 0;
    uint32_t offset = 0;
    const bool done = trailerOf(fd, size, offset) &&
                      pkgsign::digestOfRange(fd, offset, size - trailerSize - offset, digest);
    ::close(fd);
    return done;
}

bool readPublicKeyFile(const std::string &path, pkgsign::PublicKey &key, std::string &error) {
    const int fd = openForReading(path);
    std::string text(4096, '\0');
    const ssize_t got = fd < 0 ? -1 : ::read(fd, text.data(), text.size());
    if (fd >= 0) ::close(fd);
    if (got < 0) {
        error = "cannot read the key " + path + ": " + std::strerror(errno);
        return false;
    }
    text.resize(size_t(got));
    std::string why;
    if (pkgsign::parsePublicKey(text, key, why)) return true;
    error = "the key " + path + " cannot be used: " + why;
    return false;
}

std::string specialFileKind(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "";
    return kindOf(info.st_mode);
}

} // namespace zefpack
