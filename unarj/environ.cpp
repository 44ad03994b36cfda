// The extractor's file layer over the standard library's streams. Streams get large buffers so
// that the extractor's small reads and writes cost memory copies, not system calls.
#include "environ.h"

#include "arjformat.h"
#include "crc.h"
#include "doscalls.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arj {

void (*file_read_observer)(size_t requested) = nullptr;

namespace {

// The extractor's small reads (header bytes, 4096-byte chunks) go through a large stream buffer,
// so they cost memory copies instead of system calls. The C library ignores the size asked for
// unless it is given the buffer too, so the layer keeps one per open archive (runs on several
// threads each have one).
constexpr size_t STREAM_BUFFER = 1 << 17;
struct StreamBuffer {
    FILE *stream;
    char *buffer;
};
std::mutex buffers_lock;
StreamBuffer buffers[16];

void give_buffer(FILE *f) {
    const std::lock_guard<std::mutex> lock(buffers_lock);
    for (StreamBuffer &b : buffers) {
        if (b.stream) continue;
        b.buffer = static_cast<char *>(std::malloc(STREAM_BUFFER));
        if (b.buffer && std::setvbuf(f, b.buffer, _IOFBF, STREAM_BUFFER) == 0) {
            b.stream = f;
        } else {
            std::free(b.buffer);
            b.buffer = nullptr;
        }
        return;
    }
}

} // namespace

FILE *file_open(const char *path, const char *mode) {
    // Names resolve as on the installer's own file systems, without regard to case, so a member
    // replaces an existing file whose name differs only in case. An output file is a bare name
    // and is resolved only as one entry of the current directory: nothing in an archive can
    // reach another directory. It is written under a temporary name and takes its own name only
    // when `file_close` finds it complete, so no link planted under that name is written
    // through and no partial file ever carries it.
    if (!path || !mode) return nullptr;
    const bool output = mode[0] == 'w';
    if (output) return dosCreateReplacementStream(path, mode);
    FILE *f = dosOpenReadStream(path);
    if (f) give_buffer(f);
    return f;
}

void file_adopt(FILE *f) {
    give_buffer(f);
}

namespace {

// A read-only stream over a buffer. Unlike fmemopen's, it lets a seek go past the end, as a file
// does, so that a member's data skipped beyond the end show as the end of file at the next read.
struct MemoryFile {
    const uint8_t *data;
    size_t size;
    uint64_t position;
};

ssize_t memory_read(void *cookie, char *buffer, size_t size) {
    auto *m = static_cast<MemoryFile *>(cookie);
    if (m->position >= m->size) return 0;
    const size_t n = std::min<uint64_t>(size, m->size - m->position);
    std::memcpy(buffer, m->data + m->position, n);
    m->position += n;
    return ssize_t(n);
}

int memory_seek(void *cookie, off64_t *offset, int whence) {
    auto *m = static_cast<MemoryFile *>(cookie);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? int64_t(m->position)
                                              : int64_t(m->size);
    if (*offset < -base || *offset > INT64_MAX - base) return -1;
    m->position = uint64_t(base + *offset);
    *offset = off64_t(m->position);
    return 0;
}

int memory_close(void *cookie) {
    delete static_cast<MemoryFile *>(cookie);
    return 0;
}

} // namespace

FILE *file_open_memory(const void *data, size_t size) {
    auto *m = new (std::nothrow) MemoryFile{static_cast<const uint8_t *>(data), size, 0};
    if (!m) return nullptr;
    FILE *f = fopencookie(m, "rb", {memory_read, nullptr, memory_seek, memory_close});
    if (!f) delete m;
    return f;
}

namespace {
void release_buffer(FILE *f) {
    const std::lock_guard<std::mutex> lock(buffers_lock);
    for (StreamBuffer &b : buffers) {
        if (b.stream == f) {
            std::free(b.buffer);
            b = StreamBuffer{};
        }
    }
}
} // namespace

void file_begin_outputs() {
    dosBeginWrites();
}

void file_end_outputs() {
    dosEndWrites();
}

int file_close(FILE *f) {
    const int result = dosCloseStream(f);
    release_buffer(f);
    return result;
}

void file_discard(FILE *f) {
    dosDiscardStream(f);
    release_buffer(f);
}

void file_unbuffer(FILE *f) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    release_buffer(f); // no longer the stream's
}

size_t file_read(void *buffer, size_t size, size_t count, FILE *f) {
    if (file_read_observer) file_read_observer(size * count);
    return std::fread(buffer, size, count, f);
}

size_t file_read_at(int fd, void *buffer, size_t count, uint64_t offset) {
    if (file_read_observer) file_read_observer(count);
    size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, static_cast<char *>(buffer) + done, count - done, off_t(offset + done));
        if (n > 0)
            done += size_t(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return done;
}

int file_descriptor(FILE *f) {
    return ::fileno(f);
}

long long file_size_of(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
}

bool file_view(int fd, uint64_t offset, size_t length, FileView *view) {
    *view = FileView{};
    if (length == 0) return false;
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const size_t mapped = size_t(offset - start) + length;
    void *base = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, off_t(start));
    if (base == MAP_FAILED) return false;
    *view = {static_cast<const uint8_t *>(base) + (offset - start), base, mapped};
    return true;
}

void file_unview(FileView *view) {
    if (view->base) ::munmap(view->base, view->mapped);
    *view = FileView{};
}

namespace {

// A view's pages that the file no longer holds fault (SIGBUS) when read. The reading thread
// leaves its read through the jump it set; any other fault goes where it went before.
thread_local sigjmp_buf *view_guard = nullptr;
struct sigaction bus_before;

void on_bus(int sig, siginfo_t *info, void *context) {
    if (view_guard) siglongjmp(*view_guard, 1);
    if (bus_before.sa_flags & SA_SIGINFO) {
        if (bus_before.sa_sigaction) bus_before.sa_sigaction(sig, info, context);
        return;
    }
    if (bus_before.sa_handler != SIG_DFL && bus_before.sa_handler != SIG_IGN) {
        bus_before.sa_handler(sig);
        return;
    }
    // Returning faults again, now with the action it had.
    ::sigaction(SIGBUS, &bus_before, nullptr);
}

void guard_views() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &bus_before);
    });
}

} // namespace

bool file_view_crc(const uint8_t *data, size_t count, uint32_t *crc) {
    if (file_read_observer) file_read_observer(count);
    guard_views();
    sigjmp_buf guard;
    if (sigsetjmp(guard, 1)) {
        view_guard = nullptr;
        return false;
    }
    view_guard = &guard;
    const uint32_t folded = crc32_update(*crc, data, count);
    view_guard = nullptr;
    *crc = folded;
    return true;
}

void file_reserve(FILE *f, uint64_t bytes) {
    dosReserveStreamSpace(f, bytes);
}

int file_seek(FILE *f, long offset, int origin) {
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    return std::fseek(f, offset, whence[origin]);
}

long file_tell(FILE *f) {
    return std::ftell(f);
}

long file_size(FILE *f) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(f);
    return std::fseek(f, here, SEEK_SET) == 0 ? size : -1;
}

size_t file_write(const void *buffer, size_t size, size_t count, FILE *f) {
    return std::fwrite(buffer, size, count, f);
}

void *xmalloc(size_t size) {
    return std::malloc(size);
}

bool file_name_reserved(const char *name) {
    return dosIsReservedName(name) != FALSE;
}

void case_path(char *) {}

void default_case_path(char *) {}

int set_ftime_mode(const char *path, uint32_t, uint32_t attributes, unsigned host_os) {
    // Times and attributes stay as the system gave them, except that a program from a Unix host
    // keeps its execute permission, without which it would not run here.
    const uint32_t execute = attributes & 0111;
    if (host_os == arjfmt::HOST_OS_UNIX && execute) dosAllowExecute(path, execute);
    return 0;
}

} // namespace arj
