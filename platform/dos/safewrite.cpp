// Safe writes of the Control Program layer: new files under temporary names renamed into place,
// the streams built on them, files kept open after their commit, the hold of a directory by one
// writer, and what an interrupt removes.
//
// Why temporary names: a destination directory may hold entries that someone else planted (a
// symbolic link to a file elsewhere, a hard link to another file). Opening such a name for writing
// would write into the target. A file created exclusively under a fresh name, never following a
// link, has exactly one name and belongs to us; renaming it replaces the entry, not its target.
// It also means that a failure or a kill never leaves a partial file under the final name.
//
// Each temporary file is locked by its writer from its creation until it is renamed or removed
// (an open-file-description lock on one marker byte far beyond any data): a sweep of leftovers
// takes only files whose lock it can take itself, so it never removes the file of a writer still
// at work, in this process or another.
#include "dosinternal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <new>
#include <sys/file.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace dos {
namespace {

// Temporary names: hidden, one fixed prefix and a random tail.
constexpr std::string_view tempPrefix = tempFilePrefix;
constexpr size_t tempPrefixLength = tempPrefix.size();
constexpr size_t tempTailLength = 8;

// The byte whose lock marks a temporary file as being written (see files.cpp for the markers
// of the share modes, which lie just below it).
constexpr off_t liveMarker = off_t(0x7FFFFFFF00000010LL);

// Takes the lock of a temporary file; false when another description holds it.
bool lockLive(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = liveMarker;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isTemporaryName(std::string_view name) {
    if (name.size() != tempPrefixLength + tempTailLength ||
        name.substr(0, tempPrefixLength) != tempPrefix)
        return false;
    for (char c : name.substr(tempPrefixLength))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::string temporaryName() {
    static uint64_t state = 0;
    if (state == 0) {
        struct timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        state =
            (uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40)) | 1;
    }
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name(tempPrefix);
    for (size_t i = 0; i < tempTailLength; ++i) {
        state ^= state << 13; // xorshift: names need to differ, not to be secret (O_EXCL guards)
        state ^= state >> 7;
        state ^= state << 17;
        name += digits[state % 36];
    }
    return name;
}

// ---------------------------------------------------------------------------------------------
// What an interrupt removes: bare names in fixed storage, each with the descriptor of the
// directory it lies in, so that the signal handler reads them without allocating or locking and
// removes them there, wherever that directory's name leads by then. An extraction on many threads
// has up to 64 files open at once.

constexpr int slotCount = 128;
constexpr size_t slotRoom = bareNameMax + 1;
struct Slot {
    volatile sig_atomic_t used;
    int dir;     // the directory's descriptor
    bool ownDir; // opened for this slot (not the held directory's)
    char name[slotRoom];
};
Slot slots[slotCount];
// Slots named with dosRemoveOnInterrupt, freed when the hold ends.
bool namedSlot[slotCount];

// The held directory while a hold lasts (the holder stays in it), so that the slot of each file it
// writes costs no descriptor of its own.
int heldDir = -1;

int addSlot(const std::string &name) {
    if (name.size() + 1 > slotRoom || name.find('/') != std::string::npos) return -1;
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used) continue;
        const int dir = heldDir >= 0 ? heldDir : open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return -1;
        slots[i].dir = dir;
        slots[i].ownDir = heldDir < 0;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[i].used = 1;
        return i;
    }
    return -1;
}

void dropSlot(int slot) {
    if (slot < 0) return;
    slots[slot].used = 0;
    namedSlot[slot] = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (slots[slot].ownDir) close(slots[slot].dir);
    slots[slot].ownDir = false;
    slots[slot].dir = -1;
}

// The folders an interrupt removes when they are empty, after the files: each by its name in the
// folder it was made in, the one made last first.
constexpr int folderSlotCount = 8;
struct FolderSlot {
    volatile sig_atomic_t used;
    int parent; // the descriptor of the folder it hangs in
    unsigned order;
    char name[slotRoom];
};
FolderSlot folderSlots[folderSlotCount];
unsigned folderOrder = 0;

APIRET addFolderSlot(int parent, const std::string &name) {
    if (name.empty() || name.size() + 1 > slotRoom || name.find('/') != std::string::npos)
        return ERROR_INVALID_NAME;
    for (FolderSlot &f : folderSlots) {
        if (f.used) continue;
        f.parent = fcntl(parent, F_DUPFD_CLOEXEC, 0);
        if (f.parent < 0) return fromErrno(errno);
        f.order = ++folderOrder;
        std::memcpy(f.name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        f.used = 1;
        return NO_ERROR;
    }
    return ERROR_BUFFER_OVERFLOW;
}

void dropFolderSlots() {
    for (FolderSlot &f : folderSlots) {
        if (!f.used) continue;
        f.used = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        close(f.parent);
        f.parent = -1;
    }
}

// In the signal handler: newest first, only while empty.
void removeFolderSlots() {
    for (;;) {
        FolderSlot *last = nullptr;
        for (FolderSlot &f : folderSlots)
            if (f.used && (!last || f.order > last->order)) last = &f;
        if (!last) return;
        unlinkat(last->parent, last->name, AT_REMOVEDIR);
        last->used = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// The files of a deferred commit, as the signal handler sees them: their temporary names (all of
// one length) in chunks that are never moved, published by a count, in the directory `stagedDir`.

constexpr size_t nameRoom = tempPrefixLength + tempTailLength + 1;
constexpr size_t namesPerChunk = 1024;
struct NameChunk {
    char names[namesPerChunk][nameRoom];
};
constexpr size_t chunkCount = 16384; // 16 million files
NameChunk *stagedChunks[chunkCount];
volatile sig_atomic_t stagedCount = 0;
int stagedDir = -1;

bool publishStaged(const std::string &temporary) {
    const size_t i = size_t(stagedCount);
    if (i / namesPerChunk >= chunkCount || temporary.size() + 1 > nameRoom) return false;
    NameChunk *&chunk = stagedChunks[i / namesPerChunk];
    if (!chunk && !(chunk = new (std::nothrow) NameChunk)) return false;
    std::memcpy(chunk->names[i % namesPerChunk], temporary.c_str(), temporary.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stagedCount = sig_atomic_t(i + 1);
    return true;
}

void removeStaged() {
    for (sig_atomic_t i = 0; i < stagedCount; ++i)
        unlinkat(stagedDir, stagedChunks[i / namesPerChunk]->names[i % namesPerChunk], 0);
}

// ---------------------------------------------------------------------------------------------
// The removal on interrupt, and the hold

constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction savedActions[std::size(interruptSignals)];
bool armed[std::size(interruptSignals)]; // the handler is ours (the signal was not ignored)
bool cleaningUp = false;

sigset_t interruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interruptSignals)
        sigaddset(&set, sig);
    return set;
}

void onInterrupt(int sig) {
    const int saved = errno;
    for (Slot &s : slots)
        if (s.used) unlinkat(s.dir, s.name, 0);
    if (stagedDir >= 0) removeStaged();
    removeFolderSlots();
    // The signal is blocked while its handler runs; it is delivered again when the handler
    // returns, to the handler that was there before (the terminal front end restores the screen
    // there) or with its default action, so the process ends as the signal says.
    struct sigaction next {};
    next.sa_handler = SIG_DFL;
    for (size_t i = 0; i < std::size(interruptSignals); ++i)
        if (interruptSignals[i] == sig) next = savedActions[i];
    sigaction(sig, &next, nullptr);
    raise(sig);
    errno = saved;
}

void armInterrupts() {
    if (cleaningUp) return;
    cleaningUp = true;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_mask = interruptSet();
    for (size_t i = 0; i < std::size(interruptSignals); ++i) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored: the
        // user asked for the work to go on through it.
        sigaction(interruptSignals[i], nullptr, &savedActions[i]);
        armed[i] = savedActions[i].sa_handler != SIG_IGN;
        if (armed[i]) sigaction(interruptSignals[i], &action, nullptr);
    }
}

void disarmInterrupts() {
    if (!cleaningUp) return;
    for (size_t i = 0; i < std::size(interruptSignals); ++i)
        if (armed[i]) sigaction(interruptSignals[i], &savedActions[i], nullptr);
    cleaningUp = false;
}

// The lock file of the hold: only its user can open it, so only its user can lock it.
constexpr char lockName[] = ".zeftmp-lock";
int heldDirectory = -1; // the lock file's descriptor while the hold lasts
int lockSlot = -1;      // its entry in the table of what an interrupt removes
bool holdArmed = false; // the hold armed the removal on interrupt

// Opens the lock file, making it if needed; one that is not ours alone (planted by someone else,
// a link, open to others) is removed and made anew. -1 when none can be had.
int openLockFile() {
    const uid_t me = geteuid();
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd =
            open(lockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
                !(st.st_mode & 077) && st.st_nlink == 1)
                return fd;
            close(fd);
        } else if (errno != ELOOP && errno != EACCES && errno != EPERM) {
            return -1;
        }
        // Not ours alone (a link, a file of another user that we may not open, one open to
        // others): it cannot count as the lock, nor may it stay where ours belongs. Where it cannot
        // be removed there is no hold, and no one is kept waiting by it either.
        if (unlink(lockName) != 0) return -1;
    }
    return -1;
}

// Locks the lock file, waiting up to `msWait` milliseconds (forever when negative). The file is
// made anew when the holder before removed it while we waited. -1 with `*busy` after the wait.
int lockDirectory(long msWait, bool *busy) {
    *busy = false;
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int fd = openLockFile();
        if (fd < 0) return -1;
        bool locked = false;
        while (!locked) {
            if (msWait < 0) {
                locked = flock(fd, LOCK_EX) == 0;
                if (!locked && errno != EINTR) break;
                continue;
            }
            locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (locked || errno != EWOULDBLOCK) break;
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long waited =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited >= msWait) {
                *busy = true;
                break;
            }
            struct timespec step {
                0, 20 * 1000 * 1000
            };
            nanosleep(&step, nullptr);
        }
        if (!locked) {
            close(fd);
            return -1;
        }
        // The name must still be this file: the holder before us removes it at its end.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && lstat(lockName, &named) == 0 && sameFile(held, named))
            return fd;
        close(fd);
    }
}

// Removes the temporary files that interrupted writers left in the held directory.
void removeLeftovers() {
    const int copy = openat(heldDir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DirPtr dir(copy >= 0 ? fdopendir(copy) : nullptr);
    if (!dir) {
        if (copy >= 0) close(copy);
        return;
    }
    while (const dirent *e = readdir(dir.get())) {
        struct stat st;
        if (!isTemporaryName(e->d_name) ||
            fstatat(heldDir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Only a file whose writer is gone: its lock is free, and we hold it while it goes, so
        // that a writer that just made it (and has not locked it yet) gives it up.
        const int fd =
            openat(heldDir, e->d_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat opened;
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lockLive(fd))
            removeIfSame(heldDir, e->d_name, opened);
        close(fd);
    }
}

// Streams that replace a file, with their files.
std::map<FILE *, NewFile> replacementStreams;

} // namespace

std::string temporaryEntryName() {
    return temporaryName();
}

APIRET createNewFile(PCSZ name, NewFile *file, int *fd) {
    *file = NewFile{};
    *fd = -1;
    std::string target;
    bool exists = false;
    if (APIRET rc = newNameOf(name, &target, &exists)) return rc;
    // Only an entry that is there can be held open by another.
    if (exists && deniesWriting(target)) return ERROR_SHARING_VIOLATION;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = temporaryName();
        const int slot = addSlot(temporary);
        const int f = open(temporary.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (f < 0) {
            const int e = errno;
            dropSlot(slot);
            if (e == EEXIST) continue;
            return fromErrno(e, ERROR_PATH_NOT_FOUND);
        }
        // Locked as ours before anything is written; a sweep that came first has it (or has
        // removed it already), and another name is taken.
        struct stat st;
        const int live = lockLive(f) && fstat(f, &st) == 0 && st.st_nlink > 0
                             ? fcntl(f, F_DUPFD_CLOEXEC, 0)
                             : -1;
        if (live < 0) {
            close(f);
            dropSlot(slot);
            continue;
        }
        // Under fixed modes the file gets its mode now, whatever the umask or a default access
        // list of the directory gave it.
        if (fixedModes() && fchmod(f, 0644) != 0) {
            const int e = errno;
            removeIfSame(AT_FDCWD, temporary.c_str(), st);
            close(live);
            close(f);
            dropSlot(slot);
            return fromErrno(e);
        }
        *file = NewFile{std::move(temporary), std::move(target), slot, live, name};
        *fd = f;
        return NO_ERROR;
    }
    return ERROR_ACCESS_DENIED;
}

namespace {

// The file kept after its commit (dosKeepCommitted).
struct Kept {
    bool keeping = false;
    std::string folded; // the name it is kept for, in upper case
    int fd = -1;        // the file committed last under that name
    std::string target; // the name it took
};
Kept kept;

std::string foldedName(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        c = asciiUpper(c);
    return out;
}

void letGoOfKept() {
    if (kept.fd >= 0) close(kept.fd);
    kept.fd = -1;
    kept.target.clear();
}

// ---------------------------------------------------------------------------------------------
// Deferred commits

// What a deferred commit has waiting: the files in the order they were written, each under its
// temporary name with the final name it is to take, and the final names without regard to case.
struct Staged {
    std::string temporary;
    std::string name;   // the bare name asked for
    std::string target; // the entry it replaces, as found when it was written
};
bool deferring = false;
std::vector<Staged> staged;
std::unordered_map<std::string, size_t> stagedByName;

// The note of a commit under way: its first line, then for each rename the temporary and the
// final name, each ended by a zero byte. Its name is one of the layer's own, which no member
// takes and no sweep removes.
constexpr char noteName[] = ".zeftmp-commit";
constexpr std::string_view noteHead = "instzef commit 1\n";
constexpr size_t noteMax = size_t(1) << 30;

// Holds the file back: it keeps its temporary name, and its lock goes (the hold keeps sweeps
// away), so that thousands can wait without as many descriptors.
APIRET stageNewFile(NewFile &file) {
    const std::string folded = foldedName(file.target);
    auto [it, fresh] = stagedByName.emplace(folded, staged.size());
    if (!publishStaged(file.temporary)) {
        if (fresh) stagedByName.erase(it);
        discardNewFile(file);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (fresh) {
        staged.push_back({file.temporary, file.name, file.target});
    } else {
        // A later member of the same name: the earlier file is replaced, the name it found kept.
        unlink(staged[it->second].temporary.c_str());
        staged[it->second].temporary = file.temporary;
    }
    dropSlot(file.slot);
    file.slot = -1;
    if (kept.keeping && folded == kept.folded) {
        letGoOfKept();
        kept.fd = file.live;
        kept.target = staged[it->second].target;
    } else if (file.live >= 0) {
        close(file.live);
    }
    file.live = -1;
    return NO_ERROR;
}

void endDeferral() {
    staged.clear();
    stagedByName.clear();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stagedCount = 0;
    if (stagedDir >= 0) close(stagedDir);
    stagedDir = -1;
    deferring = false;
}

// Writes the note under a temporary name and renames it into place, so that a note is whole or
// absent.
APIRET writeNote() {
    std::string text(noteHead);
    for (const Staged &f : staged) {
        text.append(f.temporary).push_back('\0');
        text.append(f.target).push_back('\0');
    }
    const std::string temporary = temporaryName();
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    size_t done = 0;
    int failure = 0;
    while (done < text.size() && !failure) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n == 0)
            failure = ENOSPC;
    }
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure && rename(temporary.c_str(), noteName) != 0) failure = errno;
    if (failure) unlink(temporary.c_str());
    return failure ? fromErrno(failure) : NO_ERROR;
}

// Whether `name` may be the final name of a noted rename: a bare name the layer does not keep.
bool fitsTarget(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && !isTempFileName(std::string(name).c_str());
}

// Finishes the renames of a note that an interrupted commit left in the held directory, then
// removes it. A note this user did not write alone (another owner, open to others, a link) is
// removed unread; so is a damaged one after the renames it names whole.
void finishNotedCommit() {
    const int fd =
        openat(heldDir, noteName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP)
            unlinkat(heldDir, noteName, 0); // a link: the entry goes, not its target
        return;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        !(st.st_mode & 022) && size_t(st.st_size) <= noteMax) {
        text.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        text.resize(done);
    }
    close(fd);
    if (std::string_view(text).substr(0, noteHead.size()) == noteHead) {
        std::string_view rest = std::string_view(text).substr(noteHead.size());
        for (;;) {
            const size_t a = rest.find('\0');
            if (a == std::string_view::npos) break;
            const size_t b = rest.find('\0', a + 1);
            if (b == std::string_view::npos) break;
            const std::string temporary(rest.substr(0, a));
            const std::string target(rest.substr(a + 1, b - a - 1));
            rest = rest.substr(b + 1);
            struct stat t;
            if (isTemporaryName(temporary) && fitsTarget(target) &&
                fstatat(heldDir, temporary.c_str(), &t, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(t.st_mode))
                renameat(heldDir, temporary.c_str(), heldDir, target.c_str());
        }
    }
    removeIfSame(heldDir, noteName, st);
}

} // namespace

APIRET commitNewFile(NewFile &file, int *keep) {
    APIRET rc = NO_ERROR;
    if (rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        rc = fromErrno(errno);
        unlink(file.temporary.c_str());
    }
    dropSlot(file.slot);
    file.slot = -1;
    // The file stays open (and locked) until the rename is done: a sweep cannot take it between.
    if (rc == NO_ERROR && keep) {
        *keep = file.live;
    } else if (rc == NO_ERROR && kept.keeping && foldedName(file.target) == kept.folded) {
        letGoOfKept();
        kept.fd = file.live;
        kept.target = file.target;
    } else if (file.live >= 0) {
        close(file.live);
    }
    file.live = -1;
    return rc;
}

void discardNewFile(NewFile &file) {
    unlink(file.temporary.c_str());
    dropSlot(file.slot);
    file.slot = -1;
    if (file.live >= 0) close(file.live);
    file.live = -1;
}

} // namespace dos

using namespace dos;

FILE *dosCreateReplacementStream(PCSZ pszFileName, const char *mode) {
    if (!pszFileName || !mode || mode[0] != 'w') return nullptr;
    NewFile file;
    int fd;
    if (createNewFile(pszFileName, &file, &fd) != NO_ERROR) return nullptr;
    FILE *stream = fdopen(fd, mode);
    if (!stream) {
        close(fd);
        discardNewFile(file);
        return nullptr;
    }
    replacementStreams[stream] = std::move(file);
    return stream;
}

int dosCloseStream(FILE *stream) {
    auto it = replacementStreams.find(stream);
    if (it == replacementStreams.end()) return std::fclose(stream);
    NewFile file = std::move(it->second);
    replacementStreams.erase(it);
    // Buffered bytes are written at the latest here: a file that lost some never takes the name.
    if (std::fclose(stream) != 0) {
        discardNewFile(file);
        return EOF;
    }
    if (deferring) return stageNewFile(file) == NO_ERROR ? 0 : EOF;
    return commitNewFile(file, nullptr) == NO_ERROR ? 0 : EOF;
}

void dosDiscardStream(FILE *stream) {
    auto it = replacementStreams.find(stream);
    if (it == replacementStreams.end()) {
        std::fclose(stream);
        return;
    }
    NewFile file = std::move(it->second);
    replacementStreams.erase(it);
    std::fclose(stream);
    discardNewFile(file);
}

FILE *dosOpenReadStream(PCSZ pszFileName) {
    std::string host;
    if (!pszFileName || dosHostPath(pszFileName, DOS_HOST_PATH, &host) != NO_ERROR) return nullptr;
    // Looked at before and after opening: opening a FIFO for reading waits for a writer, and a
    // device may do anything; neither is an archive.
    struct stat st;
    if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *stream = fdopen(fd, "rb");
    if (!stream) close(fd);
    return stream;
}

namespace {

APIRET hold(PHFILE pHdir, long msWait) {
    if (!pHdir) return ERROR_INVALID_PARAMETER;
    if (heldDirectory >= 0) return ERROR_SHARING_VIOLATION; // one hold per process
    bool busy = false;
    const int fd = lockDirectory(msWait, &busy);
    if (fd < 0) return busy ? ERROR_SHARING_VIOLATION : fromErrno(errno, ERROR_PATH_NOT_FOUND);
    heldDir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (heldDir < 0) {
        const int e = errno;
        struct stat st;
        if (fstat(fd, &st) == 0) removeIfSame(AT_FDCWD, lockName, st);
        close(fd);
        return fromErrno(e, ERROR_PATH_NOT_FOUND);
    }
    heldDirectory = fd;
    lockSlot = addSlot(lockName);
    finishNotedCommit();
    removeLeftovers();
    holdArmed = !cleaningUp;
    armInterrupts();
    *pHdir = HFILE(fd);
    return NO_ERROR;
}

} // namespace

APIRET dosHoldDirectory(PHFILE pHdir) {
    return hold(pHdir, -1);
}

APIRET dosTryHoldDirectory(PHFILE pHdir, ULONG msWait) {
    return hold(pHdir, long(msWait));
}

APIRET dosReleaseDirectory(HFILE hDir) {
    if (heldDirectory < 0 || int(hDir) != heldDirectory) return ERROR_INVALID_HANDLE;
    if (holdArmed) disarmInterrupts();
    holdArmed = false;
    for (int i = 0; i < slotCount; ++i)
        if (namedSlot[i]) dropSlot(i);
    dropFolderSlots();
    dropSlot(lockSlot);
    lockSlot = -1;
    // Removed while it is still locked, so that whoever waits for it sees that it went and makes
    // a new one; only if the name is still ours.
    struct stat held;
    if (fstat(heldDirectory, &held) == 0) removeIfSame(heldDir, lockName, held);
    close(heldDirectory);
    heldDirectory = -1;
    // A file still being written keeps a directory of its own for the interrupt to remove it in.
    for (Slot &slot : slots)
        if (slot.used && !slot.ownDir && slot.dir == heldDir) {
            slot.dir = fcntl(heldDir, F_DUPFD_CLOEXEC, 0);
            slot.ownDir = slot.dir >= 0;
        }
    close(heldDir);
    heldDir = -1;
    return NO_ERROR;
}

APIRET dosRemoveOnInterrupt(PCSZ pszFileName) {
    std::string host;
    if (APIRET rc = dosHostPath(pszFileName, DOS_HOST_NEWNAME, &host)) return rc;
    const int slot = addSlot(host);
    if (slot < 0) return ERROR_BUFFER_OVERFLOW;
    namedSlot[slot] = true;
    return NO_ERROR;
}

APIRET dosRemoveFolderOnInterrupt(HFILE hDir) {
    int parent = -1;
    std::string name;
    if (APIRET rc = folderEntryOf(hDir, &parent, &name)) return rc;
    const APIRET rc = addFolderSlot(parent, name);
    close(parent);
    return rc;
}

APIRET dosRemoveDirectoryOnInterrupt(int hostParent, PCSZ pszName) {
    if (hostParent < 0 || !pszName) return ERROR_INVALID_PARAMETER;
    return addFolderSlot(hostParent, pszName);
}

APIRET dosForgetOnInterrupt(PCSZ pszFileName) {
    if (!pszFileName) return ERROR_INVALID_PARAMETER;
    APIRET rc = ERROR_FILE_NOT_FOUND;
    for (int i = 0; i < slotCount; ++i)
        if (namedSlot[i] && slots[i].used && equalsIgnoringCase(slots[i].name, pszFileName)) {
            dropSlot(i);
            rc = NO_ERROR;
        }
    return rc;
}

APIRET dosCleanUpOnInterrupt(BOOL fOn) {
    if (fOn)
        armInterrupts();
    else if (!holdArmed || heldDirectory < 0)
        disarmInterrupts();
    return NO_ERROR;
}

APIRET dosHoldInterrupts(BOOL fOn) {
    static unsigned holds = 0;
    static sigset_t before;
    if (fOn && holds++ == 0) {
        const sigset_t interrupts = interruptSet();
        sigprocmask(SIG_BLOCK, &interrupts, &before);
    } else if (!fOn && holds > 0 && --holds == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    return NO_ERROR;
}

APIRET dosKeepCommitted(PCSZ pszFileName) {
    letGoOfKept();
    kept.keeping = pszFileName && *pszFileName;
    kept.folded = kept.keeping ? foldedName(pszFileName) : std::string();
    return NO_ERROR;
}

FILE *dosOpenKeptStream() {
    if (kept.fd < 0) return nullptr;
    const int fd = fcntl(kept.fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    FILE *stream = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!stream) close(fd);
    return stream;
}

APIRET dosDeleteKept() {
    APIRET rc = ERROR_FILE_NOT_FOUND;
    struct stat held;
    if (kept.fd >= 0 && fstat(kept.fd, &held) == 0) {
        const int e = removeIfSame(heldDir >= 0 ? heldDir : AT_FDCWD, kept.target.c_str(), held);
        rc = e == ESTALE ? ERROR_ACCESS_DENIED : fromErrno(e);
    }
    dosKeepCommitted(nullptr);
    return rc;
}

namespace {
std::string reservedName; // folded; empty for none
} // namespace

BOOL dosIsReservedName(PCSZ pszName) {
    if (!pszName) return FALSE;
    return isTempFileName(pszName) || (!reservedName.empty() && foldedName(pszName) == reservedName)
               ? TRUE
               : FALSE;
}

APIRET dosReserveName(PCSZ pszName) {
    if (pszName && unwritableNameReason(pszName)) return ERROR_INVALID_NAME;
    reservedName = pszName ? foldedName(pszName) : std::string();
    return NO_ERROR;
}

APIRET dosQueryDeferred(void (*each)(PCSZ pszName, void *context), void *context) {
    if (!each) return ERROR_INVALID_PARAMETER;
    if (!deferring) return ERROR_INVALID_FUNCTION;
    for (const Staged &f : staged)
        each(f.target.c_str(), context);
    return NO_ERROR;
}

APIRET dosReadDeferred(PCSZ pszName, BOOL (*take)(const void *data, ULONG length, void *context),
                       void *context) {
    if (!pszName || !take) return ERROR_INVALID_PARAMETER;
    const std::string temporary = stagedTemporary(pszName);
    if (temporary.empty()) return ERROR_FILE_NOT_FOUND;
    const int fd = openat(stagedDir, temporary.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fromErrno(errno);
    struct stat st;
    APIRET rc = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readWhole(fd, take, context)
                                                           : ERROR_ACCESS_DENIED;
    close(fd);
    return rc;
}

std::string dos::stagedTemporary(std::string_view name) {
    if (!deferring) return {};
    const auto it = stagedByName.find(foldedName(name));
    return it == stagedByName.end() ? std::string() : staged[it->second].temporary;
}

APIRET dosRedirectDeferred(PCSZ pszName, PCSZ pszNewName) {
    if (!pszName || !pszNewName) return ERROR_INVALID_PARAMETER;
    if (!deferring) return ERROR_INVALID_FUNCTION;
    const auto it = stagedByName.find(foldedName(pszName));
    if (it == stagedByName.end()) return ERROR_FILE_NOT_FOUND;
    std::string target;
    bool exists = false;
    if (APIRET rc = newNameOf(pszNewName, &target, &exists)) return rc;
    const std::string folded = foldedName(target);
    if (stagedByName.count(folded)) return ERROR_FILE_EXISTS;
    const size_t index = it->second;
    stagedByName.erase(it);
    stagedByName.emplace(folded, index);
    staged[index].name = pszNewName;
    staged[index].target = target;
    return NO_ERROR;
}

APIRET dosDeferCommits() {
    if (deferring) return ERROR_INVALID_FUNCTION;
    // The handler removes the waiting files through the directory itself, wherever it is then.
    stagedDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (stagedDir < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    deferring = true;
    return NO_ERROR;
}

APIRET dosDiscardDeferred() {
    if (!deferring) return ERROR_INVALID_FUNCTION;
    for (const Staged &f : staged)
        unlink(f.temporary.c_str());
    if (kept.fd >= 0 && stagedByName.count(kept.folded)) letGoOfKept();
    endDeferral();
    return NO_ERROR;
}

APIRET dosCommitDeferred() {
    if (!deferring) return ERROR_INVALID_FUNCTION;
    // An interrupt now would leave some files renamed and others not; it waits for the end.
    const sigset_t interrupts = interruptSet();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    // The names are looked up again: an entry that was there when a file was written may have
    // gone since (the earlier program, which goes once everything has passed), and the new file
    // then takes its name as asked, as an immediate commit would have.
    for (Staged &f : staged) {
        std::string now;
        if (dosHostPath(f.name.c_str(), DOS_HOST_NEWNAME, &now) == NO_ERROR && now != f.target) {
            if (kept.fd >= 0 && kept.target == f.target) kept.target = now;
            f.target = std::move(now);
        }
    }
    APIRET rc = writeNote();
    if (rc != NO_ERROR) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        dosDiscardDeferred();
        return rc;
    }
    for (const Staged &f : staged) {
        if (rename(f.temporary.c_str(), f.target.c_str()) == 0) continue;
        if (rc == NO_ERROR) rc = fromErrno(errno);
        unlink(f.temporary.c_str());
    }
    unlink(noteName);
    endDeferral();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return rc;
}
