// Runs of new files: where the safe writes (safewrite.cpp) make their files, how a file gets its
// name, and how the leftovers of writers that are gone are told from the files of writers at work.
//
// A run is one writer's new files in one directory. It holds the directory by its descriptor, so
// that every file is made, named and removed there (openat, linkat, renameat, unlinkat), never by
// a path. Between dosBeginWrites and dosEndWrites the run lasts and knows the directory's names:
// they are read once, and the run adds what it names itself, so that a member costs no look-up of
// its own; outside such a batch a run lasts as long as its files and names are looked up as
// every other name is (names.cpp).
//
// A file whose name is free is made without any name (O_TMPFILE) and linked under its name when it
// is complete: until then no one can see, sweep or open it, and a process that dies leaves
// nothing. A file that replaces another, waits for a deferred commit, or lies where unnamed files
// cannot be made gets a temporary name instead: the run's lock file's name and a number,
// ".zeftmp-<run>-<n>". The run's lock file, ".zeftmp-<run>", is locked (an open-file-description
// lock on one marker byte far beyond any data) from before the first such file is made until the
// last is renamed or removed. A sweep of leftovers removes a temporary file only when it can take
// the lock of its run itself, that is when its writer is gone; it holds that lock while it
// removes the run's files, so no new run can take the same name meanwhile. One lock per run
// instead of one per file, and the sweep still never removes a live writer's file.
#include "dosinternal.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <map>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace dos {

namespace {

constexpr std::string_view tempPrefix = tempFilePrefix;

// The byte whose lock marks a run as at work (see files.cpp for the markers of the share modes,
// which lie just below it). Earlier versions locked it on each temporary file; a file of theirs
// has the form of a run's lock file and is honoured as one.
constexpr off_t liveMarker = off_t(0x7FFFFFFF00000010LL);

bool lockLive(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = liveMarker;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool isRunChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool allRunChars(std::string_view s) {
    for (char c : s)
        if (!isRunChar(c)) return false;
    return !s.empty();
}

uint64_t randomState() {
    static uint64_t state = 0;
    if (state == 0) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        state =
            (uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40)) | 1;
    }
    state ^= state << 13; // xorshift: names need to differ, not to be secret (O_EXCL guards)
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string folded(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        c = asciiUpper(c);
    return out;
}

} // namespace

std::string temporaryEntryName() {
    std::string name(tempPrefix);
    for (size_t i = 0; i < runIdLength; ++i)
        name += digits[randomState() % 36];
    return name;
}

TempName parseTemporaryName(std::string_view name) {
    if (name.size() < tempPrefix.size() + runIdLength ||
        name.substr(0, tempPrefix.size()) != tempPrefix)
        return {};
    const std::string_view id = name.substr(tempPrefix.size(), runIdLength);
    const std::string_view rest = name.substr(tempPrefix.size() + runIdLength);
    if (!allRunChars(id)) return {};
    if (rest.empty()) return {TempName::RunLock, id};
    if (rest[0] == '-' && rest.size() <= 1 + runNumberDigits && allRunChars(rest.substr(1)))
        return {TempName::RunFile, id};
    return {};
}

// ---------------------------------------------------------------------------------------------
// The runs

struct WriteRun {
    int dir = -1; // the directory's descriptor
    dev_t dev = 0;
    ino_t ino = 0;
    unsigned batches = 0; // dosBeginWrites not yet ended
    unsigned files = 0;   // its files not yet named or removed

    // The run's lock file, made with its first temporary name.
    int lock = -1;
    std::string lockName;
    int lockSlot = -1;
    uint64_t number = 0; // of the last temporary name

    // The directory's names, read once for a batch: folded -> the smallest stored; and the names
    // of those that differ from others only in case, rare, where the exact one wins.
    bool namesRead = false;
    std::unordered_map<std::string, std::string> byFolded;
    std::unordered_set<std::string> variants;

    // What the file system offers, learned on first use.
    bool unnamedTried = false, unnamedWorks = false;
    enum Link { UNTRIED, EMPTY_PATH, PROC, NONE } link = UNTRIED;
    bool modesKnown = false, modesExact = false;
};

namespace {

std::list<WriteRun> runs;
WriteRun *batchRun = nullptr; // the run of the batch under way

void endRun(WriteRun *run) {
    if (run->lock >= 0) {
        // Removed while it is still locked, so that a sweep never sees it free with files.
        struct stat st;
        if (fstat(run->lock, &st) == 0) removeIfSame(run->dir, run->lockName.c_str(), st);
        dropInterruptSlot(run->lockSlot);
        close(run->lock);
    }
    close(run->dir);
    if (batchRun == run) batchRun = nullptr;
    for (auto it = runs.begin(); it != runs.end(); ++it)
        if (&*it == run) {
            runs.erase(it);
            break;
        }
}

void maybeEnd(WriteRun *run) {
    if (run->files == 0 && run->batches == 0) endRun(run);
}

// The run for the current directory: an existing one of the same directory, or a new one.
WriteRun *runHere(APIRET *rc) {
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (dir < 0 || fstat(dir, &st) != 0) {
        *rc = fromErrno(errno, ERROR_PATH_NOT_FOUND);
        if (dir >= 0) close(dir);
        return nullptr;
    }
    for (WriteRun &r : runs)
        if (r.dev == st.st_dev && r.ino == st.st_ino) {
            close(dir);
            return &r;
        }
    WriteRun &r = runs.emplace_back();
    r.dir = dir;
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    return &r;
}

void readNames(WriteRun &run) {
    run.namesRead = true;
    const int copy = openat(run.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirPtr d(copy >= 0 ? fdopendir(copy) : nullptr);
    if (!d) {
        if (copy >= 0) close(copy);
        return;
    }
    while (const dirent *e = readdir(d.get())) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") addRunName(run, n);
    }
}

} // namespace

WriteRun *joinRun(APIRET *rc) {
    WriteRun *run = batchRun ? batchRun : runHere(rc);
    if (run) ++run->files;
    return run;
}

void leaveRun(WriteRun *run) {
    if (!run) return;
    if (run->files > 0) --run->files;
    maybeEnd(run);
}

int runDirectory(const WriteRun &run) {
    return run.dir;
}

bool inBatch(const WriteRun &run) {
    return run.batches > 0;
}

void addRunName(WriteRun &run, std::string_view name) {
    if (!run.namesRead) return; // read with the others when first asked
    auto [it, added] = run.byFolded.try_emplace(folded(name), name);
    if (added || it->second == name) return;
    run.variants.emplace(it->second);
    run.variants.emplace(name);
    if (name < it->second) it->second = std::string(name);
}

bool findRunName(WriteRun &run, std::string_view name, std::string *stored) {
    if (!run.namesRead) readNames(run);
    const auto it = run.byFolded.find(folded(name));
    if (it == run.byFolded.end()) return false;
    // The name as written wins over another entry that differs from it only in case.
    *stored = it->second == name || !run.variants.count(std::string(name)) ? it->second
                                                                           : std::string(name);
    return true;
}

int temporaryName(WriteRun &run, std::string *name) {
    if (run.lock < 0) {
        for (int attempt = 0; attempt < 100 && run.lock < 0; ++attempt) {
            std::string lockName = temporaryEntryName();
            const int fd =
                openat(run.dir, lockName.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return errno;
            }
            // Locked as ours before any file of the run is made; a sweep that came first has it
            // (or has removed it already), and another name is taken.
            struct stat st;
            if (!lockLive(fd) || fstat(fd, &st) != 0 || st.st_nlink == 0) {
                close(fd);
                continue;
            }
            run.lock = fd;
            run.lockName = std::move(lockName);
            run.lockSlot = addInterruptSlot(run.dir, run.lockName, true);
        }
        if (run.lock < 0) return EACCES;
    }
    std::string n = run.lockName + '-';
    char tail[runNumberDigits];
    size_t length = 0;
    for (uint64_t v = ++run.number; v && length < runNumberDigits; v /= 36)
        tail[length++] = digits[v % 36];
    while (length)
        n += tail[--length];
    *name = std::move(n);
    return 0;
}

mode_t newFileMode(WriteRun &run, bool *fix) {
    *fix = false;
    if (!fixedModes()) return 0666;
    if (!run.modesKnown) {
        // Created with 0644, a file gets that mode itself unless the umask takes some of it or a
        // default access list of the directory decides instead; then it is given its mode.
        run.modesKnown = true;
        const bool defaultAcl =
            fgetxattr(run.dir, "system.posix_acl_default", nullptr, 0) >= 0 || errno == ERANGE;
        run.modesExact = !defaultAcl && (processUmask() & 0644) == 0;
    }
    *fix = !run.modesExact;
    return 0644;
}

int makeUnnamed(WriteRun &run, mode_t mode) {
    if (run.unnamedTried && !run.unnamedWorks) return -1;
    const int fd = openat(run.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (!run.unnamedTried) {
        run.unnamedTried = true;
        run.unnamedWorks = fd >= 0;
    }
    return fd;
}

int linkUnnamed(WriteRun &run, int fd, const char *name) {
    // Linked through the descriptor itself where the kernel lets this process, else through its
    // name in /proc; where neither works, unnamed files are not made again.
    if (run.link == WriteRun::UNTRIED || run.link == WriteRun::EMPTY_PATH) {
        if (linkat(fd, "", run.dir, name, AT_EMPTY_PATH) == 0) {
            run.link = WriteRun::EMPTY_PATH;
            return 0;
        }
        if (errno == EEXIST || run.link == WriteRun::EMPTY_PATH) return errno;
        run.link = WriteRun::PROC;
    }
    if (run.link == WriteRun::PROC) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (linkat(AT_FDCWD, self.c_str(), run.dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno == EEXIST) return errno;
        run.link = WriteRun::NONE;
        run.unnamedWorks = false;
    }
    return ENOTSUP;
}

bool linksUnnamed(const WriteRun &run) {
    return run.link == WriteRun::EMPTY_PATH || run.link == WriteRun::PROC;
}

// ---------------------------------------------------------------------------------------------
// The sweep of leftovers

void removeLeftovers(int dir) {
    const int copy = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirPtr d(copy >= 0 ? fdopendir(copy) : nullptr);
    if (!d) {
        if (copy >= 0) close(copy);
        return;
    }
    // The temporary files by their run, and the runs whose lock files are there.
    std::map<std::string, std::vector<std::string>> files;
    while (const dirent *e = readdir(d.get())) {
        const TempName t = parseTemporaryName(e->d_name);
        if (t.kind == TempName::None) continue;
        auto &list = files[std::string(t.run)];
        if (t.kind == TempName::RunFile) list.emplace_back(e->d_name);
    }
    for (auto &[id, names] : files) {
        const std::string lockName = std::string(tempPrefix) + id;
        // The run's lock, taken by us: made anew where it has gone, so that no run takes its
        // name while its files go.
        int fd =
            openat(dir, lockName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENOENT)
            fd = openat(dir, lockName.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0) continue;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !lockLive(fd) || st.st_nlink == 0) {
            close(fd); // a writer at work, or no file we can judge
            continue;
        }
        for (const std::string &name : names) {
            struct stat f;
            if (fstatat(dir, name.c_str(), &f, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(f.st_mode))
                unlinkat(dir, name.c_str(), 0);
        }
        removeIfSame(dir, lockName.c_str(), st);
        close(fd);
    }
}

} // namespace dos

using namespace dos;

APIRET dosBeginWrites() {
    if (batchRun) {
        ++batchRun->batches;
        return NO_ERROR;
    }
    APIRET rc = NO_ERROR;
    WriteRun *run = runHere(&rc);
    if (!run) return rc;
    ++run->batches;
    batchRun = run;
    return NO_ERROR;
}

APIRET dosEndWrites() {
    WriteRun *run = batchRun;
    if (!run) return ERROR_INVALID_FUNCTION;
    if (--run->batches == 0) {
        batchRun = nullptr;
        // What the batch read of the directory is not kept up to date beyond it.
        run->namesRead = false;
        run->byFolded.clear();
        run->variants.clear();
        maybeEnd(run);
    }
    return NO_ERROR;
}
