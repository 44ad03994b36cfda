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

// Takes over `fd` (closed unless the stream holds it).
bool openArchiveOn(int fd, const std::string &path, ArchiveFile &archive, std::string &error);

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
    return openArchiveOn(fd, path, archive, error);
}

bool openArchive(int file, const std::string &path, ArchiveFile &archive, std::string &error) {
    const int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return openArchiveOn(fd, path, archive, error);
}

bool openArchiveOn(int fd, const std::string &path, ArchiveFile &archive, std::string &error) {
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

namespace {

// Little-endian fields of an ELF header or table entry.
uint64_t field(const uint8_t *p, size_t width) {
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// Widens `end` to the end of the table of `count` entries of `entrySize` bytes at `offset`, and
// to the end of what each entry names (its offset and length fields at `offsetAt` and `lengthAt`,
// `width` bytes each), but for sections that take no room in the file. False when the table or
// an entry lies beyond `size`, or the table cannot be read.
bool tableEnd(int fd, uint64_t size, uint64_t offset, uint64_t count, uint64_t entrySize,
              size_t offsetAt, size_t lengthAt, size_t width, bool sections, uint64_t &end) {
    if (count == 0) return true;
    // No executable of ours has tables of more than a few kilobytes: larger ones are no headers
    // to reserve memory for.
    constexpr uint64_t tableMax = 1 << 20;
    if (entrySize < lengthAt + width || offset > size || count > (size - offset) / entrySize ||
        count * entrySize > tableMax)
        return false;
    std::vector<uint8_t> table(size_t(count * entrySize));
    if (::pread(fd, table.data(), table.size(), off_t(offset)) != ssize_t(table.size()))
        return false;
    end = std::max(end, offset + count * entrySize);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *entry = table.data() + i * entrySize;
        constexpr uint32_t sectionWithoutBytes = 8; // SHT_NOBITS
        if (sections && field(entry + 4, 4) == sectionWithoutBytes) continue;
        const uint64_t from = field(entry + offsetAt, width),
                       length = field(entry + lengthAt, width);
        if (from > size || length > size - from) return false;
        end = std::max(end, from + length);
    }
    return true;
}

} // namespace

uint64_t executableEnd(int fd) {
    struct stat info {};
    uint8_t h[64] = {};
    if (::fstat(fd, &info) != 0 || ::pread(fd, h, sizeof h, 0) < 52 ||
        std::memcmp(h,
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        h[5] != 1 /* little-endian */)
        return 0;
    const uint64_t size = uint64_t(info.st_size);
    const bool wide = h[4] == 2; // 64-bit
    if (!wide && h[4] != 1) return 0;
    const size_t w = wide ? 8 : 4;
    const uint64_t phoff = field(h + (wide ? 0x20 : 0x1C), w),
                   shoff = field(h + (wide ? 0x28 : 0x20), w);
    const size_t sizes = wide ? 0x34 : 0x28; // e_ehsize, then the tables' entry sizes and counts
    const uint64_t headerSize = field(h + sizes, 2), phentsize = field(h + sizes + 2, 2),
                   phnum = field(h + sizes + 4, 2), shentsize = field(h + sizes + 6, 2);
    uint64_t shnum = field(h + sizes + 8, 2);
    // With very many sections the count lies in the first section header.
    if (shnum == 0 && shoff != 0) {
        uint8_t first[64] = {};
        if (shoff > size || ::pread(fd, first, sizeof first, off_t(shoff)) != ssize_t(sizeof first))
            return 0;
        shnum = field(first + (wide ? 0x20 : 0x14), w);
    }
    uint64_t end = headerSize;
    if (end > size ||
        !tableEnd(fd, size, phoff, phnum, phentsize, wide ? 8 : 4, wide ? 32 : 16, w, false, end) ||
        !tableEnd(fd, size, shoff, shnum, shentsize, wide ? 24 : 16, wide ? 32 : 20, w, true, end))
        return 0;
    return end;
}

ProductBlock readProductBlock(int fd, uint64_t archiveOffset, bool atEnd) {
    ProductBlock block;
    const auto damaged = [&](uint64_t at, const std::string &why) -> ProductBlock & {
        block.state = ProductBlock::damaged;
        block.offset = at;
        block.fault = why;
        return block;
    };
    // Where the installer ends, the block begins (or, without a block, the archive).
    const uint64_t installerEnd = executableEnd(fd);
    if (installerEnd > archiveOffset)
        return damaged(archiveOffset, "the archive offset lies inside the installer, which ends "
                                      "at byte " +
                                          std::to_string(installerEnd));
    uint8_t footer[productFooterSize];
    uint32_t version = 0, bodyLength = 0, signatureLength = 0;
    if (archiveOffset < productFooterSize ||
        ::pread(fd, footer, sizeof footer, off_t(archiveOffset - productFooterSize)) !=
            ssize_t(sizeof footer) ||
        !readProductFooter(footer, &version, &bodyLength, &signatureLength)) {
        if (installerEnd == 0 || installerEnd == archiveOffset || atEnd) return block;
        return damaged(installerEnd, "the " + std::to_string(archiveOffset - installerEnd) +
                                         " bytes between the installer and the archive end in "
                                         "no product block footer (its magic is damaged)");
    }
    const uint64_t size = uint64_t(bodyLength) + signatureLength + productFooterSize;
    if (bodyLength > productBodyMax || signatureLength > productSignedSize || size > archiveOffset)
        return damaged(archiveOffset - productFooterSize, "the product block's lengths do not fit");
    if (installerEnd != 0 && archiveOffset - size != installerEnd)
        return damaged(archiveOffset - size, "the product block does not begin where the "
                                             "installer ends, at byte " +
                                                 std::to_string(installerEnd));
    block.offset = archiveOffset - size;
    std::vector<uint8_t> bytes(size);
    if (::pread(fd, bytes.data(), size, off_t(block.offset)) != ssize_t(size))
        return damaged(block.offset, "the product block cannot be read");
    decodeProductBlock(bytes.data(), bytes.size(), block);
    if (block.state != ProductBlock::valid) return block;
    // A signature that its own key does not confirm vouches for nothing: the block was changed
    // after signing, or made to look signed.
    if (!block.signature.empty()) {
        pkgsign::PublicKey carried{};
        std::copy_n(block.signature.begin(), carried.size(), carried.begin());
        if (pkgsign::verifyBlock(block, carried) == pkgsign::Verdict::bad)
            return damaged(block.offset, "the product block's signature does not match it");
    }
    if (block.product.hasInstallerDigest) {
        pkgsign::Digest digest{};
        if (!pkgsign::digestOfRange(fd, 0, block.offset, digest) ||
            digest != block.product.installerDigest) {
            damaged(block.offset, installerDigestMismatch);
            block.faultInBlock = false;
        }
    }
    return block;
}

ProductBlock packageProductBlock(const std::string &path, bool atEnd) {
    const int fd = openForReading(path);
    if (fd < 0) return {};
    const ProductBlock block = packageProductBlock(fd, atEnd);
    ::close(fd);
    return block;
}

ProductBlock packageProductBlock(int fd, bool atEnd) {
    ProductBlock block;
    uint64_t size = 0;
    uint32_t offset = 0;
    // An archive at byte 0 has no installer before it: such a trailer is none.
    if (trailerOf(fd, size, offset) && offset > 0)
        block = readProductBlock(fd, offset);
    else if (atEnd && size > 0)
        block = readProductBlock(fd, size, true);
    return block;
}

bool packageArchiveDigest(const std::string &path, pkgsign::Digest &digest) {
    const int fd = openForReading(path);
    if (fd < 0) return false;
    const bool done = packageArchiveDigest(fd, digest);
    ::close(fd);
    return done;
}

bool packageArchiveDigest(int fd, pkgsign::Digest &digest) {
    uint64_t size = 0;
    uint32_t offset = 0;
    return trailerOf(fd, size, offset) &&
           pkgsign::digestOfRange(fd, offset, size - trailerSize - offset, digest);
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
