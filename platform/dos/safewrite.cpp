// Safe writes of the Control Program layer: new files under temporary names renamed into place,
// the streams built on them, the hold of a directory by one writer, and what an interrupt removes.
//
// Why temporary names: a destination directory may hold entries that someone else planted (a
// symbolic link to a file elsewhere, a hard link to another file). Opening such a name for writing
// would write into the target. A file created exclusively under a fresh name, never following a
// link, has exactly one name and belongs to us; renaming it replaces the entry, not its target.
// It also means that a failure or a kill never leaves a partial file under the final name.
#include "dosinternal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <unistd.h>

namespace dos {
namespace {

// Temporary names: hidden, one fixed prefix and a random tail.
constexpr char tempPrefix[] = ".zeftmp-";
constexpr size_t tempPrefixLength = sizeof tempPrefix - 1;
constexpr size_t tempTailLength = 8;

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
        state = (uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40)) | 1;
    }
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = tempPrefix;
    for (size_t i = 0; i < tempTailLength; ++i) {
        state ^= state << 13; // xorshift: names need to differ, not to be secret (O_EXCL guards)
        state ^= state >> 7;
        state ^= state << 17;
        name += digits[state % 36];
    }
    return name;
}

// ---------------------------------------------------------------------------------------------
// What an interrupt removes: absolute paths in fixed storage, so that the signal handler reads
// them without allocating or locking.

constexpr int slotCount = 8;
constexpr size_t slotRoom = 4096;
struct Slot {
    volatile sig_atomic_t used;
    char path[slotRoom];
};
Slot slots[slotCount];
// Slots named with dosRemoveOnInterrupt, freed when the hold ends.
bool namedSlot[slotCount];

int addSlot(const std::string &name) {
    char cwd[slotRoom];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    const size_t length = std::strlen(cwd);
    if (length + 1 + name.size() + 1 > slotRoom) return -1;
    for (int i = 0; i < slotCount; ++i) {
        if (slots[i].used) continue;
        std::memcpy(slots[i].path, cwd, length);
        slots[i].path[length] = '/';
        std::memcpy(slots[i].path + length + 1, name.c_str(), name.size() + 1);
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
}

// ---------------------------------------------------------------------------------------------
// The hold

constexpr int interruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction savedActions[std::size(interruptSignals)];
int heldDirectory = -1;

void onInterrupt(int sig) {
    const int saved = errno;
    for (Slot &s : slots)
        if (s.used) unlink(s.path);
    // The signal is blocked while its handler runs; it is delivered again, now with its default
    // action, when the handler returns, so the process ends as the signal says.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved;
}

void removeLeftovers() {
    DirPtr dir(opendir("."));
    if (!dir) return;
    while (const dirent *e = readdir(dir.get())) {
        struct stat st;
        if (isTemporaryName(e->d_name) && lstat(e->d_name, &st) == 0 && S_ISREG(st.st_mode))
            unlink(e->d_name);
    }
}

// Streams that replace a file, with their files.
std::map<FILE *, NewFile> replacementStreams;

} // namespace

APIRET createNewFile(PCSZ name, NewFile *file, int *fd) {
    *file = NewFile{};
    *fd = -1;
    std::string target;
    if (APIRET rc = dosHostPath(name, DOS_HOST_NEWNAME, &target)) return rc;
    if (deniesWriting(target)) return ERROR_SHARING_VIOLATION;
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
        *file = NewFile{std::move(temporary), std::move(target), slot};
        *fd = f;
        return NO_ERROR;
    }
    return ERROR_ACCESS_DENIED;
}

APIRET commitNewFile(NewFile &file) {
    APIRET rc = NO_ERROR;
    if (rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        rc = fromErrno(errno);
        unlink(file.temporary.c_str());
    }
    dropSlot(file.slot);
    file.slot = -1;
    return rc;
}

void discardNewFile(NewFile &file) {
    unlink(file.temporary.c_str());
    dropSlot(file.slot);
    file.slot = -1;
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
    return commitNewFile(file) == NO_ERROR ? 0 : EOF;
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

APIRET dosHoldDirectory(PHFILE pHdir) {
    if (!pHdir) return ERROR_INVALID_PARAMETER;
    if (heldDirectory >= 0) return ERROR_SHARING_VIOLATION; // one hold per process
    const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    // The lock belongs to the directory itself, so every name of it (another case, a link to it)
    // meets the same lock, and it goes with the process however the process ends. A file system
    // without locks only loses the waiting, not the rest of the hold.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    heldDirectory = fd;
    removeLeftovers();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int sig : interruptSignals)
        sigaddset(&action.sa_mask, sig);
    for (size_t i = 0; i < std::size(interruptSignals); ++i)
        sigaction(interruptSignals[i], &action, &savedActions[i]);
    *pHdir = HFILE(fd);
    return NO_ERROR;
}

APIRET dosReleaseDirectory(HFILE hDir) {
    if (heldDirectory < 0 || int(hDir) != heldDirectory) return ERROR_INVALID_HANDLE;
    for (size_t i = 0; i < std::size(interruptSignals); ++i)
        sigaction(interruptSignals[i], &savedActions[i], nullptr);
    for (int i = 0; i < slotCount; ++i)
        if (namedSlot[i]) dropSlot(i);
    close(heldDirectory);
    heldDirectory = -1;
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
