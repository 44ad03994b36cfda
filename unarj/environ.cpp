// The extractor's file layer over the standard library's streams. Streams get large buffers so
// that the extractor's small reads and writes cost memory copies, not system calls.
#include "environ.h"

#include "arjformat.h"
#include "doscalls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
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
