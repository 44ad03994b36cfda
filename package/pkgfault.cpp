// Telling a broken download from a sound package: the trailer first (a cut-off download has
// none), then every member checked as an installation checks it.
#include "pkgfault.h"
#include "listing.h"
#include "package.h"
#include "terminal.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zefpack {
namespace {

std::string faultLine(const std::string &path, const std::string &what) {
    return "the package " + escapeName(path) + " is incomplete or damaged (" + what +
           "); download it again";
}

// The first member that the check fails, and the last one it passed.
struct Walk {
    std::string failed;
    const char *why = nullptr;
    std::string lastWhole;
};

void noteMember(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *context) {
    Walk &walk = *static_cast<Walk *>(context);
    if (!walk.failed.empty()) return;
    if (outcome == arj::MEMBER_OK) {
        walk.lastWhole = m.name;
        return;
    }
    walk.failed = m.name;
    walk.why = outcome == arj::MEMBER_CRC_ERROR     ? "fails its CRC check"
               : outcome == arj::MEMBER_UNSUPPORTED ? "cannot be unpacked by this installer"
                                                    : "cannot be written";
}

} // namespace

std::string trailerFault(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string fault = trailerFault(fd, path);
    ::close(fd);
    return fault;
}

std::string trailerFault(int fd, const std::string &path) {
    struct stat info {};
    uint8_t trailer[trailerSize] = {};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_size >= off_t(trailerSize) &&
                      ::pread(fd, trailer, trailerSize, info.st_size - off_t(trailerSize)) ==
                          ssize_t(trailerSize);
    if (!read) return faultLine(path, "it is only " + std::to_string(info.st_size) + " bytes long");
    uint32_t offset = 0;
    // The installer stands before the archive, so an archive at byte 0 is no package either: a
    // download cut off into zero bytes ends like that.
    if (readTrailer(trailer, &offset) && offset > 0 && offset <= uint32_t(INT32_MAX) &&
        uint64_t(offset) < uint64_t(info.st_size) - trailerSize)
        return "";
    return faultLine(path, "it ends at byte " + std::to_string(info.st_size) +
                               " without the package trailer");
}

namespace {

// productFault for the package open as `fd`.
std::string productFaultOf(int fd) {
    const ProductBlock block = packageProductBlock(fd);
    if (block.state == ProductBlock::damaged)
        return block.faultInBlock
                   ? block.fault + ", in the product block at byte " + std::to_string(block.offset)
                   : block.fault;
    if (block.state != ProductBlock::valid || !block.product.hasDigest) return "";
    pkgsign::Digest digest{};
    if (!packageArchiveDigest(fd, digest)) return "the archive cannot be read";
    return digest == block.product.archiveDigest ? "" : archiveDigestMismatch;
}

} // namespace

std::string productFault(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string fault = productFaultOf(fd);
    ::close(fd);
    return fault;
}

std::string packageFault(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string fault = packageFault(fd, path);
    ::close(fd);
    return fault;
}

std::string packageFault(int fd, const std::string &path) {
    if (std::string fault = trailerFault(fd, path); !fault.empty()) return fault;
    if (std::string fault = productFaultOf(fd); !fault.empty()) return faultLine(path, fault);
    ArchiveFile archive;
    std::string error;
    if (!openArchive(fd, path, archive, error)) return "";
    Walk walk;
    std::string stopped;
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run_stream(archive.file, path.c_str(), arj::CMD_CHECK, archive.start, noteMember,
                              &walk);
    } catch (const arj::ExtractError &e) {
        stopped = e.what();
    }
    if (!walk.failed.empty())
        return faultLine(path, "member " + escapeName(walk.failed) + " " + walk.why);
    if (stopped.empty()) return "";
    // Where the extractor names the archive, the package is named already: say where in it.
    const std::string archiveAt = "the archive at byte " + std::to_string(archive.start);
    const size_t named = stopped.find(path);
    if (named != std::string::npos) stopped.replace(named, path.size(), archiveAt);
    const std::string where = !walk.lastWhole.empty()
                                  ? ", after member " + escapeName(walk.lastWhole)
                              : named == std::string::npos ? ", in " + archiveAt
                                                           : "";
    return faultLine(path, stopped + where);
}

} // namespace zefpack
