// What the modules of the Control Program layer share: the drive table with the current drive and
// directories, the resolution of paths to host paths, entry attributes and error numbers.
// Single-threaded like the engine it serves.
#pragma once

#include "doscalls.h"
#include "dosnames.h"

#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace dos {

// A path resolved to the host: the directory that holds its last component and that component.
struct Resolved {
    std::string parent; // host path of the directory holding `last` (never empty)
    std::string last;   // the stored name if it exists, else as written; empty for a root
    bool exists = false;
    struct stat st {}; // of `last` when it exists (of the link itself when it dangles)
    int drive = -1;    // the drive for drive paths; -1 for host paths and the unmapped outside
    std::string rel;   // drive paths: the path below the drive root in stored case, '/'-joined

    std::string host() const;
};

// Whether the last component is looked up (Name) or left as written for a search (Pattern).
enum class Lookup { Name, Pattern };

// Resolves `path`: every component but the last must be an existing directory.
// ERROR_PATH_NOT_FOUND for a missing directory or an empty path, ERROR_INVALID_DRIVE for an
// unmapped or invalid drive letter. A missing last component is not an error here.
APIRET resolvePath(const char *path, Lookup lookup, Resolved *r);

// The stored name in directory `dir` that equals `name` without regard to ASCII case (the exact
// name first); false when there is none. The directory is read once and then kept in an index.
bool findName(const std::string &dir, std::string_view name, std::string *stored);

// The FILE_* attributes of an entry.
ULONG attributesOf(std::string_view name, const struct stat &st);
inline bool isReadOnly(const struct stat &st) {
    return !(st.st_mode & S_IWUSR);
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

inline bool hasWildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

// dosHostPath with DOS_HOST_NEWNAME, telling whether an entry has the name now.
APIRET newNameOf(PCSZ name, std::string *host, bool *exists);

// ---- Runs of new files (writerun.cpp) ----
// One writer's new files in one directory, held by its descriptor; see writerun.cpp.
struct WriteRun;
// The run a new file of the current directory belongs to (the batch's between dosBeginWrites and
// dosEndWrites, else one of the current directory), counted as one of its files until
// `leaveRun`; null with the error where the directory cannot be opened.
WriteRun *joinRun(APIRET *rc);
// A file of the run has been named or removed: a run that no batch holds ends with its last file.
void leaveRun(WriteRun *run);
int runDirectory(const WriteRun &run);
// Whether the run is a batch's, whose names `findRunName` gives.
bool inBatch(const WriteRun &run);
// The stored name in the batch's directory that equals `name` without regard to ASCII case (the
// exact name first), from the names read once for the batch and those the run named since.
bool findRunName(WriteRun &run, std::string_view name, std::string *stored);
// The run has given a file the name `name`.
void addRunName(WriteRun &run, std::string_view name);
// A fresh temporary name of the run (".zeftmp-<run>-<n>"); the run's lock is taken first. 0 or
// the errno of the failure.
int temporaryName(WriteRun &run, std::string *name);
// The mode to make a new file with; `*fix` when the file must be given it afterwards (fixed modes
// where the umask or a default access list would give another).
mode_t newFileMode(WriteRun &run, bool *fix);
// A new file without a name in the run's directory, or -1 where the file system makes none.
int makeUnnamed(WriteRun &run, mode_t mode);
// Gives the file without a name `fd` the name `name`: 0, EEXIST where an entry has it, ENOTSUP
// where no file without a name can be linked (none is made from then on), or another errno.
int linkUnnamed(WriteRun &run, int fd, const char *name);
// Whether the run has linked a file without a name before, so that linking one works here.
bool linksUnnamed(const WriteRun &run);
// Removes the temporary files of runs whose writers are gone from the directory `dir` (the held
// one), and their lock files.
void removeLeftovers(int dir);

// What a name of the layer's temporary pattern is: a run's lock file (or a temporary file of an
// earlier version, locked the same way) or a temporary file of the run `run`.
constexpr size_t runIdLength = 8;
constexpr size_t runNumberDigits = 13;
struct TempName {
    enum Kind { None, RunLock, RunFile } kind = None;
    std::string_view run;
};
TempName parseTemporaryName(std::string_view name);

// A file being written under a temporary name, or without a name, in a run's directory
// (safewrite.cpp).
struct NewFile {
    std::string temporary; // the temporary name; empty while the file has none
    std::string target;    // the final name, in its stored case when an entry had it
    std::string name;      // the bare name it was asked for
    int slot = -1;         // its entry in the table of what an interrupt removes
    int fd = -1;           // the file, read and write, close-on-exec; kept until its commit
    WriteRun *run = nullptr;
};
// Creates the new file for the bare name `name` exclusively, without following links; with
// `unnamed`, a file whose name is free and that is not held back for a deferred commit is made
// without a name until its commit.
APIRET createNewFile(PCSZ name, NewFile *file, bool unnamed);
// Gives the complete file its final name (replacing the entry there); on failure it is removed.
// With `keep`, its descriptor is left there; else the file may be kept for dosKeepCommitted.
APIRET commitNewFile(NewFile &file, int *keep);
// Removes the file.
void discardNewFile(NewFile &file);
// While commits are deferred (dosDeferCommits): the temporary name of the file waiting to take
// the bare name `name` (matched without regard to case), else empty.
std::string stagedTemporary(std::string_view name);
// ... and the descriptor of one that waits without a name, else -1.
int stagedDescriptor(std::string_view name);
// The table of what an interrupt removes (safewrite.cpp): a file `name` of the directory `dir`
// (which stays open while it is there); with `last`, removed after all others. -1 when full.
int addInterruptSlot(int dir, const std::string &name, bool last);
void dropInterruptSlot(int slot);

// Whether another handle has the regular file `name` of `dir` open and denies writing to it
// (files.cpp).
bool deniesWritingAt(int dir, const std::string &name);
// Whether any other handle, of this process or another, has the file of `fd` open (files.cpp).
bool heldByOthers(int fd);

// Entries through the descriptor of the directory that holds them (entries.cpp).
// The stored name in the directory `dir` that equals the bare name `name` without regard to ASCII
// case (the exact name first); false when there is none.
bool findNameAt(int dir, std::string_view name, std::string *stored);
// The folder that the folder handle `hDir` hangs in now (a descriptor the caller closes) and the
// name of its entry there.
APIRET folderEntryOf(HFILE hDir, int *parent, std::string *name);
// Removes the entry `name` of `dir` if it is still the file or (empty) directory `st`: 0, or the
// errno of the failure (ESTALE when another entry has the name now).
int removeIfSame(int dir, const char *name, const struct stat &st);
// Deletes the entry `name` (as stored) of `dir`, as dosDeleteEntryIn does.
APIRET deleteEntryAt(int dir, const std::string &name, const DOSENTRYID *id);
// Removes the empty directory `name` (as stored) of `parent`, as DosDeleteDir does; with
// `expected`, only while it is still that directory.
APIRET removeDirectoryAt(int parent, const std::string &name,
                         const struct stat *expected = nullptr);
// A fresh name of the layer's temporary pattern (writerun.cpp).
std::string temporaryEntryName();
// Reads `fd` to its end into `take`, as dosReadEntryIn does.
APIRET readWhole(int fd, BOOL (*take)(const void *data, ULONG length, void *context),
                 void *context);

// Whether fixed modes are in effect (dosUseFixedModes, sessions.cpp).
bool fixedModes();
// The process's umask, read without changing it (sessions.cpp).
mode_t processUmask();

// The error number for a host errno; `notFound` is what ENOENT means at the call.
APIRET fromErrno(int e, APIRET notFound = ERROR_FILE_NOT_FOUND);

} // namespace dos
