// The extractor's file layer: thin wrappers over the standard library through which it opens,
// reads, writes and positions files and takes memory, and the hooks for name case and for file
// time and mode. None of them reports an error itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace arj {

// Opens a file: "rb" for the archive (a regular file only), "wb" for binary members, "w" for
// text members. A member's file is new and has a temporary name until it is closed. The archive
// gets a large buffer; member files the standard one (see `file_unbuffer`).
FILE *file_open(const char *path, const char *mode);
// Takes on a stream that the caller opened for reading, untouched since, as if `file_open` had
// opened it.
void file_adopt(FILE *f);
// A stream for reading the `size` bytes at `data`, which must stay in place until it is closed:
// the file layer over a buffer, so that the extractor's layers can be driven without files. It
// behaves as a file of those bytes would: positions beyond the end can be sought and read from
// (they give the end of file). Null when no stream can be made.
FILE *file_open_memory(const void *data, size_t size);
// Brackets the member files of a run: made in the current directory, which stays the same
// meanwhile, whose names are read once for all of them (dosBeginWrites).
void file_begin_outputs();
void file_end_outputs();
// Closes a stream opened by `file_open`; 0 on success. A member's file takes its name here, once
// its buffered output is written; if that fails it is removed and the name keeps what it had.
int file_close(FILE *f);
// Closes a member's stream and removes its file: the member was not completed.
void file_discard(FILE *f);
// Makes a stream on which nothing has been read or written yet write each block straight to the
// file, for callers that write only large blocks.
void file_unbuffer(FILE *f);
// Reads up to `count` elements; returns how many were read.
size_t file_read(void *buffer, size_t size, size_t count, FILE *f);
// Reads up to `count` bytes at `offset` of the open file `fd`, without using or moving its
// position, so that several threads may read one file at once; returns how many were read
// (fewer only at the end of the file, or when reading fails).
size_t file_read_at(int fd, void *buffer, size_t count, uint64_t offset);
// The descriptor under a stream for `file_read_at`; -1 for a stream over memory.
int file_descriptor(FILE *f);
// The size of the open file `fd`, -1 when it cannot be told.
long long file_size_of(int fd);
// A read-only view of `length` bytes at `offset` of the open file `fd`: its pages mapped into
// memory rather than copied. False where none can be had; `file_unview` releases it.
struct FileView {
    const uint8_t *bytes = nullptr;
    void *base = nullptr; // the mapping
    size_t mapped = 0;
};
bool file_view(int fd, uint64_t offset, size_t length, FileView *view);
void file_unview(FileView *view);
// Folds the `count` viewed bytes at `data` into `crc`. False, instead of the fault, when the file
// turned out shorter than its view (it was cut short meanwhile): those bytes are missing.
bool file_view_crc(const uint8_t *data, size_t count, uint32_t *crc);
// Reserves room on the disk for the first `bytes` bytes of a member's file, so that a large
// member is laid out at once; the file's size still grows only as it is written.
void file_reserve(FILE *f, uint64_t bytes);
// Positions the stream; origin 0 start, 1 current position, 2 end. 0 on success.
int file_seek(FILE *f, long offset, int origin);
long file_tell(FILE *f);
// The size of the file in bytes, -1 when it cannot be told; the position stays where it was.
long file_size(FILE *f);
// Writes `count` elements; returns how many were written.
size_t file_write(const void *buffer, size_t size, size_t count, FILE *f);
void *xmalloc(size_t size);
// Whether the file layer keeps a bare name for itself (its temporary files): no member may take it.
bool file_name_reserved(const char *name);
// Name case hooks: names stay as they are on this system.
void case_path(char *path);
void default_case_path(char *path);
// File time and attributes: extracted files keep what the system gives them, but for the execute
// permission that a member from a Unix host records in its mode (within the umask). Returns 0.
int set_ftime_mode(const char *path, uint32_t time_stamp, uint32_t attributes, unsigned host_os);

// Observes block reads (size of each `file_read` and `file_read_at` request, and of each piece
// read through a view with `file_view_crc`); tests use it to see read patterns. Set it before the
// runs it is to see.
extern void (*file_read_observer)(size_t requested);

} // namespace arj
