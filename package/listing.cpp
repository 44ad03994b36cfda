// Running the extractor for zefpack, and the member list and member check built on it.
#include "listing.h"
#include "pkgfault.h"
#include "terminal.h"

#include "dosnames.h"
#include "pkglayout.h"
#include "pkgsign.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zefpack {
namespace {

void showDecoded(const char *name, uint64_t run_bytes, void *) {
    progress.update(name, run_bytes);
}

struct Summary {
    bool quiet = false; // only what fails is named
    int members = 0;
    int failed = 0;           // members an installation would fail
    int extractor_failed = 0; // those of them that the extractor counts
    uint64_t original = 0;
    uint64_t compressed = 0;
};

// Why an installation would fail the member, or "" when it would not.
std::string verdict(const arj::MemberInfo &m, arj::MemberOutcome outcome) {
    switch (outcome) {
    case arj::MEMBER_CRC_ERROR:
        return "CRC error";
    case arj::MEMBER_UNSUPPORTED:
        return "unsupported";
    case arj::MEMBER_NOT_WRITTEN:
        if (const char *why = unwritableNameReason(::bareName(m.name)))
            return std::string("not extractable: the name ") + why;
        return "not extractable";
    case arj::MEMBER_OK:
        break;
    }
    return isTemporaryArchiveName(m.name) ? "named like the installer's temporary archive" : "";
}

std::string dosDate(uint32_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (t >> 25),
                  (t >> 21) & 15, (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
    return buf;
}

void listMember(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *context) {
    auto &s = *static_cast<Summary *>(context);
    ++s.members;
    s.original += uint32_t(m.origsize);
    s.compressed += uint32_t(m.compsize);
    const std::string why = verdict(m, outcome);
    s.failed += !why.empty();
    s.extractor_failed += outcome != arj::MEMBER_OK;
    // The name last, so that a long one keeps the columns in line.
    char line[160];
    std::snprintf(line, sizeof line, "%6u %10u %10u %s %08X %s  ", unsigned(m.method),
                  uint32_t(m.origsize), uint32_t(m.compsize),
                  percent(uint32_t(m.compsize), uint32_t(m.origsize)).c_str(), m.file_crc,
                  dosDate(m.time_stamp).c_str());
    say(line + escapeName(m.name) + (why.empty() ? "" : "  (" + why + ")"));
}

void testMember(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *context) {
    auto &s = *static_cast<Summary *>(context);
    ++s.members;
    const std::string why = verdict(m, outcome);
    s.failed += !why.empty();
    s.extractor_failed += outcome != arj::MEMBER_OK;
    if (s.quiet && why.empty()) return;
    std::string name = escapeName(m.name);
    if (name.size() < 40) name.resize(40, ' ');
    say("Testing " + name + " " + (why.empty() ? "OK" : why));
}

void addOriginal(const arj::MemberInfo &m, arj::MemberOutcome, void *context) {
    *static_cast<uint64_t *>(context) += uint32_t(m.origsize);
}

} // namespace

std::string percent(uint64_t part, uint64_t whole) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5.1f%%", whole ? 100.0 * double(part) / double(whole) : 100.0);
    return buf;
}

std::string bareName(const std::string &stored_name) {
    return std::string(::bareName(stored_name));
}

bool isTemporaryArchiveName(const std::string &stored_name) {
    return equalsIgnoringCase(::bareName(stored_name), tempArchiveName);
}

namespace {

// What decodedTotal counts, in `archive` (which the extractor closes).
uint64_t countedTotal(ArchiveFile archive, const std::string &path) {
    uint64_t total = 0;
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run_stream(archive.file, path.c_str(), arj::CMD_LIST, archive.start, addOriginal,
                              &total);
    } catch (const arj::ExtractError &) {
        // What was counted before the damage is still the best estimate there is.
    }
    return total;
}

} // namespace

uint64_t decodedTotal(const std::string &path) {
    ArchiveFile archive;
    std::string error;
    return openArchive(path, archive, error) ? countedTotal(archive, path) : 0;
}

uint64_t decodedTotal(int fd, const std::string &path) {
    ArchiveFile archive;
    std::string error;
    return openArchive(fd, path, archive, error) ? countedTotal(archive, path) : 0;
}

void watchExtractor(const ExtractorRun &run) {
    progress.start(run.progress, run.verb, run.total);
    arj::setWatcher({.decoded = progress.shown() ? showDecoded : nullptr,
                     .handled = run.observer,
                     .context = run.context,
                     .command = run.command});
}

int runExtractor(const std::string &path, ArchiveFile archive, const ExtractorRun &run) {
    arj::setErrFunc(arj::throwError);
    watchExtractor(
        {.command = run.command, .verb = run.verb, .progress = run.progress, .total = run.total});
    int status = 0;
    try {
        arj::unarj_run_stream(archive.file, path.c_str(),
                              {.command = run.command,
                               .start = archive.start,
                               .observer = run.observer,
                               .context = run.context,
                               .threads = run.threads});
    } catch (const arj::ExtractError &e) {
        if (run.reported_failures && e.id == arj::MSG_ERRORCNT &&
            e.count == *run.reported_failures) {
            // The observer has named each failed member already.
        } else {
            status = EXIT_ARCHIVE_ERROR;
            complain(arj::names_file(e.id) ? e.what() : path + ": " + e.what());
        }
    }
    arj::setWatcher({});
    progress.stop();
    return status;
}

namespace {

// The listing's line on the block's signature. A signature that its own key does not confirm
// made the block damaged already, so the key named here is the one that signed; whether it is
// the publisher's only a key the user has (--key) can tell.
std::string signatureLine(const ProductBlock &block) {
    if (block.signature.empty()) return "Signature: none";
    pkgsign::PublicKey carried{};
    std::copy_n(block.signature.begin(), carried.size(), carried.begin());
    const std::string key = "Signature: key " + pkgsign::fingerprint(carried.data());
    switch (pkgsign::verifyBlock(block, carried)) {
    case pkgsign::Verdict::good:
        return key + " (it signed the whole package; --key tells whether it is the publisher's)";
    case pkgsign::Verdict::uncovered:
        return key + " (an old product block's signature: it does not cover the installer part)";
    default:
        return "Signature: does not match the product block";
    }
}

// What `l` and `t` share: the input opened (a failure reported), the installer of a package
// named (or a warning that it is none of ours), the progress total read ahead when the line is
// shown, `heading` printed, and every member checked as extraction would,
// handed to `observer` with `s`; with `s.quiet` without the package's heading lines (a warning
// stays). nullopt when the input could not be opened or its product block
// is damaged (reported), else the status of the run. With `product`, the block read, and in
// `*kept` a descriptor of the file it was read from (for the caller to close) with the archive's
// offset in it.
struct Kept {
    int fd = -1;
    uint64_t start = 0;
};
std::optional<int> checkEveryMember(const std::string &path, bool showProgress, const char *verb,
                                    arj::MemberObserver observer, Summary &s, unsigned threads,
                                    void (*heading)() = nullptr, ProductBlock *product = nullptr,
                                    Kept *kept = nullptr) {
    ArchiveFile archive;
    std::string error;
    if (!openArchive(path, archive, error)) {
        complain(error);
        return std::nullopt;
    }
    // A package names the installer it starts with; packages made by other tools install as well,
    // so an installer without the marker is a warning, not a failure.
    if (archive.start > 0) {
        const std::string version =
            installerVersion(::fileno(archive.file), uint64_t(archive.start));
        if (version.empty())
            warn(escapeName(path) + ": the installer part is not an instzef installer");
        else if (!s.quiet)
            say("Installer: instzef " + version);
        // A damaged product block fails as a damaged archive does, before the members.
        const ProductBlock block =
            readProductBlock(::fileno(archive.file), uint64_t(archive.start));
        if (block.state == ProductBlock::damaged) {
            complain(escapeName(path) + ": " + block.fault +
                     (block.faultInBlock
                          ? " (product block at byte " + std::to_string(block.offset) + ")"
                          : ""));
            std::fclose(archive.file);
            return std::nullopt;
        }
        if (block.state == ProductBlock::valid && !s.quiet) {
            const Product &p = block.product;
            say("Product: " + escapeName(p.name) + " (program " + escapeName(p.program) +
                (p.version.empty() ? "" : ", " + escapeName(p.version)) + ")");
            say(signatureLine(block));
        }
        if (product) *product = block;
    }
    if (kept)
        *kept = {::fcntl(::fileno(archive.file), F_DUPFD_CLOEXEC, 0), uint64_t(archive.start)};
    const uint64_t total = showProgress ? decodedTotal(path) : 0;
    if (heading) heading();
    return runExtractor(path, archive,
                        {.command = arj::CMD_CHECK,
                         .observer = observer,
                         .context = &s,
                         .verb = verb,
                         .progress = showProgress,
                         .total = total,
                         .reported_failures = &s.extractor_failed,
                         .threads = threads});
}

// The rule under the list's heading and above its total.
void printListRule() {
    std::printf("%s\n", std::string(6 + 11 + 11 + 7 + 9 + 20 + 2 + 4, '-').c_str());
}

void printListHeading() {
    std::printf("%6s %10s %10s %6s %-8s %-19s  %s\n", "Method", "Original", "Compressed", "Ratio",
                "CRC-32", "Date       Time", "Name");
    printListRule();
}

// The archive of the package open as `fd` (whose archive begins at `start`) against the product
// block's SHA-256 (the installer part passed its own as the block was read), and the block's
// signature against `key` when one is given: what passed in `passed`, what failed on standard
// error; 0 when sound.
int checkProduct(const std::string &path, int fd, uint64_t start, const ProductBlock &block,
                 const pkgsign::PublicKey *key, std::vector<std::string> &passed) {
    if (block.state == ProductBlock::valid && block.product.hasInstallerDigest)
        passed.push_back("Installer SHA-256 OK");
    if (block.state == ProductBlock::valid && block.product.hasDigest) {
        pkgsign::Digest digest{};
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || uint64_t(info.st_size) < start + trailerSize ||
            !pkgsign::digestOfRange(fd, start, uint64_t(info.st_size) - trailerSize - start,
                                    digest) ||
            digest != block.product.archiveDigest) {
            complain(escapeName(path) + ": " + archiveDigestMismatch);
            return EXIT_ARCHIVE_ERROR;
        }
        passed.push_back("Archive SHA-256 OK");
    }
    if (!key) return 0;
    if (const std::string fault = keyFault(block, *key); !fault.empty()) {
        complain(escapeName(path) + ": " + fault);
        return EXIT_ARCHIVE_ERROR;
    }
    passed.push_back("Signature OK, key " + pkgsign::fingerprint(key->data()));
    return 0;
}

} // namespace

std::string keyFault(const ProductBlock &block, const pkgsign::PublicKey &key) {
    const std::string expected = pkgsign::fingerprint(key.data());
    switch (block.state == ProductBlock::valid ? pkgsign::verifyBlock(block, key)
                                               : pkgsign::Verdict::unsigned_) {
    case pkgsign::Verdict::good:
        return "";
    case pkgsign::Verdict::unsigned_:
        return "the package is not signed (expected key " + expected + ")";
    case pkgsign::Verdict::otherKey:
        return "the package is signed by key " + pkgsign::fingerprint(block.signature.data()) +
               ", not by key " + expected;
    case pkgsign::Verdict::bad:
        return "the package's signature by key " + expected + " does not match its product block";
    case pkgsign::Verdict::uncovered:
        break;
    }
    return "the package's signature by key " + expected +
           " is an old product block's (version 1), which does not cover the installer part: it "
           "cannot vouch for the code that runs; the package must be signed again";
}

int listArchive(const std::string &path, bool showProgress, unsigned threads) {
    Summary s;
    const std::optional<int> status =
        checkEveryMember(path, showProgress, "reading", listMember, s, threads, printListHeading);
    if (!status) return EXIT_ARCHIVE_ERROR;
    printListRule();
    std::printf(
        "%6s %10llu %10llu %s %-8s %-19s  %d %s\n", "", static_cast<unsigned long long>(s.original),
        static_cast<unsigned long long>(s.compressed), percent(s.compressed, s.original).c_str(),
        "", "", s.members, s.members == 1 ? "file" : "files");
    return *status != 0 || s.failed > 0 ? EXIT_ARCHIVE_ERROR : 0;
}

int testArchive(const std::string &path, bool showProgress, const pkgsign::PublicKey *key,
                unsigned threads, bool quiet) {
    Summary s;
    s.quiet = quiet;
    ProductBlock block;
    Kept kept;
    const std::optional<int> status = checkEveryMember(path, showProgress, "testing", testMember, s,
                                                       threads, nullptr, &block, &kept);
    if (!status) return EXIT_ARCHIVE_ERROR;
    const char *plural = s.members == 1 ? "" : "s";
    if (*status == 0 && s.failed == 0) {
        std::vector<std::string> passed;
        const int checked = checkProduct(path, kept.fd, kept.start, block, key, passed);
        if (kept.fd >= 0) ::close(kept.fd);
        // Quiet, the count and what passed make the one line, as the last line of a report.
        std::string line = std::to_string(s.members) + " member" + plural + " tested, all OK";
        for (std::string check : passed) {
            if (quiet) check[0] = char(std::tolower(uint8_t(check[0])));
            line += (quiet ? "; " : "\n") + check;
        }
        say(line);
        return checked;
    }
    if (kept.fd >= 0) ::close(kept.fd);
    std::printf("%d member%s tested, %d failed%s\n", s.members, plural, s.failed,
                *status != 0 ? ", archive error" : "");
    return EXIT_ARCHIVE_ERROR;
}

} // namespace zefpack
