// Safe writes of the Control Program layer: new files made and named through a run of new files
// (writerun.cpp), the streams built on them, deferred commits, files kept open after their
// commit, the hold of a directory by one writer, and what an interrupt removes.
//
// Why new files and names of our own: a destination directory may hold entries that someone else
// planted (a symbolic link to a file elsewhere, a hard link to another file). Opening such a name
// for writing would write into the target. A file created exclusively (or without a name),
// never following a link, belongs to us; giving it its name replaces the entry, not its target.
// It also means that a failure or a kill never leaves a partial file under the final name.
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
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace dos {
namespace {

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    bool ownDir; // opened for this slot (not the held directory's or a run's)
    bool last;   // a run's lock file: removed after every other file
    char name[slotRoom];
};
Slot slots[slotCount];
// Slots named with dosRemoveOnInterrupt, freed when the hold ends.
bool namedSlot[slotCount];

// The held directory while a hold lasts (the holder stays in it), so that the slot of each file it
// names costs no descriptor of its own.
int heldDir = -1;

int addSlotIn(int dir, bool ownDir, const std::string &name, bool last) {
    if (name.size() + 1 > slotRoom || name.find('/') != std::string::npos) return -1;
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used) continue;
        slots[i].dir = dir;
        slots[i].ownDir = ownDir;
        slots[i].last = last;
        std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slots[i].used = 1;
        return i;
    }
    return -1;
}

// A slot for a file of the current directory.
int addSlot(const std::string &name) {
    if (heldDir >= 0) return addSlotIn(heldDir, false, name, false);
    const int dir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const int slot = addSlotIn(dir, true, name, false);
    if (slot < 0) close(dir);
    return slot;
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
// The files of a deferred commit, as the signal handler sees them: their temporary names in
// chunks that are never moved, published by a count, in the directory `stagedDir`.

constexpr size_t nameRoom = tempFilePrefix.size() + runIdLength + 1 + runNumberDigits + 1;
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
        if (s.used && !s.last) unlinkat(s.dir, s.name, 0);
    if (stagedDir >= 0) removeStaged();
    // The runs' lock files go once their files have gone.
    for (Slot &s : slots)
        if (s.used && s.last) unlinkat(s.dir, s.name, 0);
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

// Streams that replace a file, with their files.
std::map<FILE *, NewFile> replacementStreams;

// Commits are deferred (dosDeferCommits).
bool deferring = false;
// Waiting files held without a name by their descriptors, and how many may be: the descriptors
// the process may open, less a reserve for everything else.
size_t unnamedHeld = 0, unnamedBudget = 0;
constexpr rlim_t descriptorReserve = 512;

// The target of a new file `name` in the run's directory, as newNameOf finds it; within a batch
// from the names the run has read.
APIRET targetOf(WriteRun &run, PCSZ name, std::string *target, bool *exists) {
    if (!inBatch(run)) return newNameOf(name, target, exists);
    target->clear();
    *exists = false;
    const std::string_view bare = name;
    if (unwritableNameReason(bare))
        return bare.size() > bareNameMax ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_NAME;
    if (dosIsReservedName(name)) return ERROR_ACCESS_DENIED;
    std::string stored;
    struct stat st;
    if (findRunName(run, bare, &stored) &&
        fstatat(runDirectory(run), stored.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // The entry itself counts, not what a link points to.
        if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && isReadOnly(st)))
            return ERROR_ACCESS_DENIED;
        *target = std::move(stored);
        *exists = true;
    } else {
        *target = std::string(bare);
    }
    return NO_ERROR;
}

// Gives a file made without a name a temporary one: linked there, or where no link can be made,
// its bytes copied into a new file of that name. 0 or the errno.
int nameTemporarily(NewFile &file) {
    WriteRun &run = *file.run;
    const int dir = runDirectory(run);
    std::string temporary;
    if (const int e = temporaryName(run, &temporary)) return e;
    const int slot = addInterruptSlot(dir, temporary, false);
    int e = linkUnnamed(run, file.fd, temporary.c_str());
    if (e == ENOTSUP) {
        struct stat st;
        const int copy =
            fstat(file.fd, &st) == 0
                ? openat(dir, temporary.c_str(),
                         O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600)
                : -1;
        e = copy < 0 ? errno : 0;
        loff_t from = 0;
        while (!e && from < st.st_size) {
            const ssize_t n =
                copy_file_range(file.fd, &from, copy, nullptr, size_t(st.st_size - from), 0);
            if (n <= 0) e = n < 0 ? errno : EIO;
        }
        if (!e && fchmod(copy, st.st_mode & 07777) != 0) e = errno;
        if (copy >= 0) {
            if (e) {
                unlinkat(dir, temporary.c_str(), 0);
                close(copy);
            } else {
                close(file.fd);
                file.fd = copy;
            }
        }
    }
    if (e) {
        dropInterruptSlot(slot);
        return e;
    }
    file.temporary = std::move(temporary);
    file.slot = slot;
    return 0;
}

// Gives the complete file its final name: a file without a name is linked under it, or, where an
// entry has the name, takes a temporary name that is renamed over it. 0 or the errno.
int nameFinally(NewFile &file) {
    const int dir = runDirectory(*file.run);
    if (file.temporary.empty()) {
        const int e = linkUnnamed(*file.run, file.fd, file.target.c_str());
        if (e != EEXIST && e != ENOTSUP) return e;
        if (const int t = nameTemporarily(file)) return t;
    }
    return renameat(dir, file.temporary.c_str(), dir, file.target.c_str()) == 0 ? 0 : errno;
}

} // namespace

int addInterruptSlot(int dir, const std::string &name, bool last) {
    return addSlotIn(dir, false, name, last);
}

void dropInterruptSlot(int slot) {
    dropSlot(slot);
}

APIRET createNewFile(PCSZ name, NewFile *file, bool unnamed) {
    *file = NewFile{};
    APIRET rc = NO_ERROR;
    WriteRun *run = joinRun(&rc);
    if (!run) return rc;
    struct Leave {
        WriteRun *run;
        ~Leave() { leaveRun(run); }
    } leave{run};
    std::string target;
    bool exists = false;
    if ((rc = targetOf(*run, name, &target, &exists))) return rc;
    const int dir = runDirectory(*run);
    // Only an entry that is there can be held open by another.
    if (exists && deniesWritingAt(dir, target)) return ERROR_SHARING_VIOLATION;
    // Under fixed modes the file gets its mode from the start, or is given it at once where the
    // umask or a default access list of the directory would give it another.
    bool fix = false;
    const mode_t mode = newFileMode(*run, &fix);
    // A file whose name is free is made without a name: it takes the name at once, or waits for
    // the deferred commit held by its descriptor while descriptors are to spare.
    int fd = unnamed && !exists && (!deferring || unnamedHeld < unnamedBudget)
                 ? makeUnnamed(*run, mode)
                 : -1;
    std::string temporary;
    int slot = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        if (const int e = temporaryName(*run, &temporary))
            return fromErrno(e, ERROR_PATH_NOT_FOUND);
        slot = addInterruptSlot(dir, temporary, false);
        fd = openat(dir, temporary.c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            const int e = errno;
            dropInterruptSlot(slot);
            slot = -1;
            if (e != EEXIST) return fromErrno(e, ERROR_PATH_NOT_FOUND);
        }
    }
    if (fd < 0) return ERROR_ACCESS_DENIED;
    if (fix && fchmod(fd, 0644) != 0) {
        const int e = errno;
        if (!temporary.empty()) unlinkat(dir, temporary.c_str(), 0);
        dropInterruptSlot(slot);
        close(fd);
        return fromErrno(e);
    }
    *file = NewFile{std::move(temporary), std::move(target), name, slot, fd, run};
    leave.run = nullptr;
    return NO_ERROR;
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
// Each stays in its run until it is renamed or removed.
struct Staged {
    std::string temporary; // empty for a file without a name
    std::string name;      // the bare name asked for
    std::string target;    // the entry it replaces, as found when it was written
    WriteRun *run;
    int fd = -1;   // a file without a name: its descriptor, linked under `target` at the commit
    ino_t ino = 0; // and its inode, which the note names
};
std::vector<Staged> staged;
std::unordered_map<std::string, size_t> stagedByName;

// The note of a commit under way: its first line, then for each file three fields, each ended
// by a zero byte: "L", the inode and the final name of a file without a name, linked first; "R",
// the temporary and the final name of one renamed once all are linked. Its name is one of the
// layer's own, which no member takes and no sweep removes. Notes of the first version name
// renames only, as pairs.
constexpr char noteName[] = ".zeftmp-commit";
constexpr std::string_view noteHead = "instzef commit 2\n";
constexpr std::string_view noteHeadRenames = "instzef commit 1\n";
constexpr size_t noteMax = size_t(1) << 30;

// Lets go of a waiting file: one without a name goes with its descriptor.
void dropStaged(Staged &f) {
    if (f.fd >= 0) {
        close(f.fd);
        f.fd = -1;
        --unnamedHeld;
    } else {
        unlinkat(runDirectory(*f.run), f.temporary.c_str(), 0);
    }
}

// Holds the file back. A file without a name stays so, held by its descriptor, where linking
// one is known to work here and descriptors are to spare: nothing of it is in the directory until
// the commit links it, and it goes with the process. Any other keeps a temporary name that its
// run's lock guards; its descriptor goes, so that any number can wait.
APIRET stageNewFile(NewFile &file) {
    struct stat st {};
    const bool unnamed = file.temporary.empty() && linksUnnamed(*file.run) &&
                         unnamedHeld < unnamedBudget && fstat(file.fd, &st) == 0;
    if (file.temporary.empty() && !unnamed) {
        if (const int e = nameTemporarily(file)) {
            discardNewFile(file);
            return fromErrno(e);
        }
    }
    const std::string folded = foldedName(file.target);
    auto [it, fresh] = stagedByName.emplace(folded, staged.size());
    if (!unnamed && !publishStaged(file.temporary)) {
        if (fresh) stagedByName.erase(it);
        discardNewFile(file);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    const int held = unnamed ? file.fd : -1;
    if (fresh) {
        staged.push_back({file.temporary, file.name, file.target, file.run, held, st.st_ino});
    } else {
        // A later member of the same name: the earlier file is replaced, the name it found kept.
        Staged &earlier = staged[it->second];
        dropStaged(earlier);
        leaveRun(earlier.run);
        earlier.temporary = file.temporary;
        earlier.run = file.run;
        earlier.fd = held;
        earlier.ino = st.st_ino;
    }
    if (unnamed) ++unnamedHeld;
    file.run = nullptr;
    dropSlot(file.slot);
    file.slot = -1;
    if (kept.keeping && folded == kept.folded) {
        letGoOfKept();
        kept.fd = unnamed ? fcntl(file.fd, F_DUPFD_CLOEXEC, 0) : file.fd;
        kept.target = staged[it->second].target;
    } else if (file.fd >= 0 && !unnamed) {
        close(file.fd);
    }
    file.fd = -1;
    return NO_ERROR;
}

// The descriptor limit while commits are deferred: raised as far as the process may, so that
// thousands of files can wait without a name; restored when the deferral ends.
struct rlimit limitBefore {};
bool limitRaised = false;

void raiseDescriptorLimit() {
    struct rlimit r {};
    unnamedBudget = 0;
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    const rlim_t want = std::min<rlim_t>(r.rlim_max, rlim_t(1) << 20);
    if (r.rlim_cur < want) {
        struct rlimit raised = r;
        raised.rlim_cur = want;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limitBefore = r;
            limitRaised = true;
            r = raised;
        }
    }
    if (r.rlim_cur > descriptorReserve) unnamedBudget = size_t(r.rlim_cur - descriptorReserve);
}

void endDeferral() {
    for (Staged &f : staged)
        if (f.fd >= 0) close(f.fd);
    unnamedHeld = 0;
    unnamedBudget = 0;
    if (limitRaised) setrlimit(RLIMIT_NOFILE, &limitBefore);
    limitRaised = false;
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
        if (f.fd >= 0)
            text.append("L").append(1, '\0').append(std::to_string(f.ino)).push_back('\0');
        else
            text.append("R").append(1, '\0').append(f.temporary).push_back('\0');
        text.append(f.target).push_back('\0');
    }
    const std::string temporary = temporaryEntryName();
    const int fd = openat(stagedDir, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    if (!failure && renameat(stagedDir, temporary.c_str(), stagedDir, noteName) != 0)
        failure = errno;
    if (failure) unlinkat(stagedDir, temporary.c_str(), 0);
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
    // The note's fields, each ended by a zero byte; a field cut short ends them.
    const std::string_view head = std::string_view(text).substr(0, noteHead.size());
    const bool renamesOnly = head == noteHeadRenames;
    std::vector<std::string> fields;
    if (renamesOnly || head == noteHead) {
        std::string_view rest = std::string_view(text).substr(noteHead.size());
        for (size_t end; (end = rest.find('\0')) != std::string_view::npos;
             rest = rest.substr(end + 1))
            fields.emplace_back(rest.substr(0, end));
    }
    struct Noted {
        bool link;
        std::string from; // the temporary name, or the inode of a file without a name
        std::string target;
    };
    std::vector<Noted> noted;
    const size_t width = renamesOnly ? 2 : 3;
    for (size_t i = 0; i + width <= fields.size(); i += width) {
        const bool link = !renamesOnly && fields[i] == "L";
        if (!renamesOnly && !link && fields[i] != "R") break;
        noted.push_back({link, fields[i + width - 2], fields[i + width - 1]});
    }
    // Whether the commit got past its links: every file without a name is under its final name.
    // If not, it had renamed nothing: the links it made go again (each only while its name still
    // names that file), and the waiting files go with the sweep, so the directory is as it was
    // before; else the renames are finished.
    const auto linkedThere = [](const Noted &n) {
        struct stat t;
        return fitsTarget(n.target) &&
               fstatat(heldDir, n.target.c_str(), &t, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(t.st_mode) && std::to_string(t.st_ino) == n.from;
    };
    bool linked = true;
    for (const Noted &n : noted)
        linked = linked && (!n.link || linkedThere(n));
    for (const Noted &n : noted) {
        struct stat t;
        if (n.link && !linked && linkedThere(n)) {
            unlinkat(heldDir, n.target.c_str(), 0);
        } else if (!n.link && linked && parseTemporaryName(n.from).kind != TempName::None &&
                   fitsTarget(n.target) &&
                   fstatat(heldDir, n.from.c_str(), &t, AT_SYMLINK_NOFOLLOW) == 0 &&
                   S_ISREG(t.st_mode)) {
            renameat(heldDir, n.from.c_str(), heldDir, n.target.c_str());
        }
    }
    removeIfSame(heldDir, noteName, st);
}

} // namespace

APIRET commitNewFile(NewFile &file, int *keep) {
    APIRET rc = NO_ERROR;
    if (const int e = nameFinally(file)) {
        rc = fromErrno(e);
        if (!file.temporary.empty()) unlinkat(runDirectory(*file.run), file.temporary.c_str(), 0);
    } else {
        addRunName(*file.run, file.target);
    }
    dropSlot(file.slot);
    file.slot = -1;
    if (rc == NO_ERROR && keep) {
        *keep = file.fd;
    } else if (rc == NO_ERROR && kept.keeping && foldedName(file.target) == kept.folded) {
        letGoOfKept();
        kept.fd = file.fd;
        kept.target = file.target;
    } else {
        close(file.fd);
    }
    file.fd = -1;
    leaveRun(file.run);
    file.run = nullptr;
    return rc;
}

void discardNewFile(NewFile &file) {
    if (!file.run) return;
    // A file without a name goes with its last descriptor.
    if (!file.temporary.empty()) unlinkat(runDirectory(*file.run), file.temporary.c_str(), 0);
    dropSlot(file.slot);
    file.slot = -1;
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    leaveRun(file.run);
    file.run = nullptr;
}

} // namespace dos

using namespace dos;

namespace {

// A replacement stream writes to its file's descriptor, which stays with the file when the stream
// is closed: a file without a name must still be there to take its name.
ssize_t writeToFile(void *cookie, const char *data, size_t size) {
    const int fd = int(reinterpret_cast<intptr_t>(cookie));
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return done ? ssize_t(done) : -1;
    }
    return ssize_t(done);
}

int keepTheFile(void *) {
    return 0;
}

} // namespace

FILE *dosCreateReplacementStream(PCSZ pszFileName, const char *mode) {
    if (!pszFileName || !mode || mode[0] != 'w') return nullptr;
    NewFile file;
    if (createNewFile(pszFileName, &file, true) != NO_ERROR) return nullptr;
    FILE *stream = fopencookie(reinterpret_cast<void *>(intptr_t(file.fd)), "w",
                               {nullptr, writeToFile, nullptr, keepTheFile});
    if (!stream) {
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

APIRET dosReserveStreamSpace(FILE *stream, unsigned long long bytes) {
    const auto it = replacementStreams.find(stream);
    if (it == replacementStreams.end()) return ERROR_INVALID_HANDLE;
    if (bytes == 0 || fallocate(it->second.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0)
        return NO_ERROR;
    return errno == EOPNOTSUPP || errno == ENOSYS ? NO_ERROR : fromErrno(errno);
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
    removeLeftovers(heldDir);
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
    if (const int held = stagedDescriptor(pszName); held >= 0)
        return lseek(held, 0, SEEK_SET) == 0 ? readWhole(held, take, context) : fromErrno(errno);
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

int dos::stagedDescriptor(std::string_view name) {
    if (!deferring) return -1;
    const auto it = stagedByName.find(foldedName(name));
    return it == stagedByName.end() ? -1 : staged[it->second].fd;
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
    Staged &f = staged[index];
    if (f.fd >= 0 && exists) {
        // A file without a name cannot be linked over an entry: it waits under a temporary name
        // from now on, to be renamed over it.
        NewFile named{"", target, pszNewName, -1, f.fd, f.run};
        if (const int e = nameTemporarily(named)) return fromErrno(e);
        if (!publishStaged(named.temporary)) {
            unlinkat(runDirectory(*f.run), named.temporary.c_str(), 0);
            dropSlot(named.slot);
            if (named.fd != f.fd) close(named.fd);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        dropSlot(named.slot);
        if (named.fd != f.fd) close(named.fd);
        close(f.fd);
        f.fd = -1;
        --unnamedHeld;
        f.temporary = named.temporary;
    }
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
    raiseDescriptorLimit();
    deferring = true;
    return NO_ERROR;
}

APIRET dosDiscardDeferred() {
    if (!deferring) return ERROR_INVALID_FUNCTION;
    for (Staged &f : staged) {
        dropStaged(f);
        leaveRun(f.run);
    }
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
    // The names found in another case are looked up again: such an entry may have gone since
    // (the earlier program, which goes once everything has passed), and the new file then takes
    // its name as asked, as an immediate commit would have. A name found as asked stays.
    for (Staged &f : staged) {
        std::string now;
        if (f.target != f.name && dosHostPath(f.name.c_str(), DOS_HOST_NEWNAME, &now) == NO_ERROR &&
            now != f.target) {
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
    // The files without a name are linked first, then the others renamed: a note found with
    // a link missing tells of a commit that had renamed nothing yet (finishNotedCommit).
    for (Staged &f : staged) {
        if (f.fd < 0) continue;
        if (const int e = linkUnnamed(*f.run, f.fd, f.target.c_str()); e && rc == NO_ERROR)
            rc = fromErrno(e);
        close(f.fd);
        f.fd = -1;
        --unnamedHeld;
    }
    for (const Staged &f : staged) {
        const int dir = runDirectory(*f.run);
        if (!f.temporary.empty() &&
            renameat(dir, f.temporary.c_str(), dir, f.target.c_str()) != 0) {
            if (rc == NO_ERROR) rc = fromErrno(errno);
            unlinkat(dir, f.temporary.c_str(), 0);
        }
        leaveRun(f.run);
    }
    unlinkat(stagedDir, noteName, 0);
    endDeferral();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return rc;
}
