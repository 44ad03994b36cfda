// zefpack l, t and x: listing, testing and extracting an archive or the archive inside an
// installer package, exactly as the installer reads it.
#include "commands.h"
#include "listing.h"
#include "terminal.h"

#include "doscalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zefpack {
namespace {

void showExtracted(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *) {
    static const char *const failures[] = {"", "  (CRC error)", "  (unsupported)",
                                           "  (not extractable)"};
    // The name the member is written under in DIR, not the one stored.
    say(escapeName(bareName(m.name)) + failures[outcome]);
}

std::string currentFolder() {
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Makes `dir` (one level, as mkdir does) and enters it through what stands at its name, never
// through a link put there: the members are written into the folder entered and nowhere else.
// Run by root, the folder must also be one that no other user can change, nor the way to it (the
// install's rule): another user's folder, or one in a folder they may rename, would let them put
// root's files where they like. A refused folder that was made here is removed again.
bool enter(const std::string &dir) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string name = last.empty() ? std::string(".") : last; // "." for the root itself
    // Where the name leads from here, for the check of the way; taken before it is entered.
    std::string host = path;
    if (path[0] != '/') {
        const std::string here = currentFolder();
        host = here.empty() ? std::string() : here + "/" + path;
    }

    const int up = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up < 0) {
        complain("cannot create " + dir + ": " + std::strerror(errno));
        return false;
    }
    const bool made = ::mkdirat(up, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) {
        complain("cannot create " + dir + ": " + std::strerror(errno));
        ::close(up);
        return false;
    }
    const int folder = ::openat(up, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int e = errno;
        struct stat st;
        if (::fstatat(up, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            complain("not extracting into " + dir +
                     ": it is a symbolic link, which is not followed");
        else
            complain("cannot change to " + dir + ": " + std::strerror(e));
        ::close(up);
        return false;
    }
    const bool entered = ::fchdir(folder) == 0;
    const int e = errno;
    ::close(folder);
    if (!entered) {
        complain("cannot change to " + dir + ": " + std::strerror(e));
        ::close(up);
        return false;
    }
    char why[1024] = "the current folder has no name to find it by";
    if (::geteuid() == 0 &&
        (host.empty() || dosCheckTrust(host.c_str(), why, sizeof why) != NO_ERROR)) {
        complain("not extracting into " + dir + ": " + why);
        if (made) ::unlinkat(up, name.c_str(), AT_REMOVEDIR);
        ::close(up);
        return false;
    }
    ::close(up);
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
