// zefpack l, t and x: listing, testing and extracting an archive or the archive inside an
// installer package, exactly as the installer reads it.
#include "commands.h"
#include "listing.h"
#include "terminal.h"

#include "doscalls.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zefpack {
namespace {

void showExtracted(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *) {
    static const char *const failures[] = {"", "  (CRC error)", "  (unsupported)",
                                           "  (not extractable)"};
    // The name the member is written under in DIR, not the one stored.
    say(escapeName(bareName(m.name)) + failures[outcome]);
}

// Makes `dir` (one level, as mkdir does) and enters it.
bool enter(const std::string &dir) {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
        complain("cannot create " + dir + ": " + std::strerror(errno));
        return false;
    }
    if (::chdir(dir.c_str()) != 0) {
        complain("cannot change to " + dir + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int cmdList(const ReadOptions &o) {
    return listArchive(o.archive, progressWanted(o.chatter.quiet), o.threads);
}

int cmdTest(const ReadOptions &o) {
    pkgsign::PublicKey key{};
    if (!o.key.empty()) {
        std::string error;
        if (!readPublicKeyFile(o.key, key, error)) {
            complain(error);
            return 1;
        }
    }
    return testArchive(o.archive, progressWanted(o.chatter.quiet), o.key.empty() ? nullptr : &key,
                       o.threads, o.chatter.quiet);
}

int cmdExtract(const ExtractOptions &o) {
    // The archive is opened from where the user stands, before the members' directory is
    // entered; the extractor reads the open stream, so the path's length is no limit.
    ArchiveFile archive;
    std::string error;
    if (!openArchive(o.archive, archive, error)) {
        complain(error);
        return EXIT_ARCHIVE_ERROR;
    }
    const bool showProgress = progressWanted(o.chatter.quiet);
    const uint64_t total = showProgress ? decodedTotal(o.archive) : 0;
    if (!o.dir.empty() && !enter(o.dir)) {
        std::fclose(archive.file);
        return 1;
    }
    // An interrupted extraction leaves no partial member behind under its temporary name.
    dosCleanUpOnInterrupt(TRUE);
    const int status = runExtractor(o.archive, archive,
                                    {.command = arj::CMD_EXTRACT,
                                     .observer = o.chatter.verbose ? showExtracted : nullptr,
                                     .verb = "extracting",
                                     .progress = showProgress,
                                     .total = total,
                                     .threads = o.threads});
    dosCleanUpOnInterrupt(FALSE);
    return status;
}

} // namespace zefpack
