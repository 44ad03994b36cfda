// The Control Program operations that the installation engine and the extractor use: drives and
// current directories, file search, directory creation, file handles, deletion and sessions.
//
// On this host the operations sit on POSIX and give the engine the file-system behaviour it was
// written for:
// - Drive letters come from a drive table that maps letters to host directories. By default C: is
//   the user's home directory and Z: is `/`; the environment variable INSTZEF_DRIVES replaces the
//   table ("C=/srv/c;D=/mnt/data"). Each drive keeps its own current directory, and the process's
//   working directory follows the current drive's.
// - Path bytes are the host's (UTF-8): those above 0x7F pass to the host as they are, so a name
//   the user typed names exactly that entry. Only ASCII bytes have a meaning of their own here.
// - Paths: drive letter and colon are optional; '\' and '/' both separate. A path that begins
//   with '/' is a host path: it names the same file whatever the current drive is, and where it
//   names an existing entry as the host reads it ('\' being part of a name), that entry. A path
//   that begins with '\', or with a drive letter and a separator, is absolute on its drive; any
//   other is relative to the current directory of its drive. "." and ".." are folded by name and
//   never rise above the drive's root.
// - Names are case-insensitive and case-preserving: every component resolves to an existing entry
//   that matches without regard to ASCII case (an exact match first). Creating a file where one
//   exists that differs only in case replaces that file under its existing name.
// - Attributes: directory; read-only when the owner has no write permission; hidden when the name
//   starts with '.'; archived on every regular file; no system files.
// - Share modes hold between processes and between handles, kept with open-file-description locks.
//
// Every operation returns 0 or an error number of the ERROR_* set below.
#pragma once

#include "os2def.h"

#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------------------------
// Types

using HFILE = ULONG;
using HDIR = ULONG;
using PID = ULONG;
using PHFILE = HFILE *;
using PULONG = ULONG *;

// Extended attributes are not supported; the operations take the pointer and require null.
struct EAOP2;
using PEAOP2 = EAOP2 *;

// Date and time of a directory entry, in the packed form of the FAT file system.
struct FDATE {
    USHORT day : 5;
    USHORT month : 4;
    USHORT year : 7; // years since 1980
};
struct FTIME {
    USHORT twosecs : 5;
    USHORT minutes : 6;
    USHORT hours : 5;
};

constexpr ULONG CCHMAXPATH = 260;
constexpr ULONG CCHMAXPATHCOMP = 256;

// One directory entry as DosFindFirst returns it (level FIL_STANDARD).
struct FILEFINDBUF3 {
    ULONG oNextEntryOffset; // 0: one entry per call here
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;      // size in bytes (0xFFFFFFFF for larger files)
    ULONG cbFileAlloc; // allocated size in bytes (likewise)
    ULONG attrFile;    // FILE_* attribute bits
    UCHAR cchName;     // length of achName
    char achName[CCHMAXPATHCOMP];
};

// A request to start a program (DosStartSession). `Length` counts the bytes of the OS/2 layout
// that are given (24, 30, 32, 50 or 60); fields beyond it are not read.
struct STARTDATA {
    USHORT Length;
    USHORT Related;  // SSF_RELATED_*
    USHORT FgBg;     // SSF_FGBG_*
    USHORT TraceOpt; // SSF_TRACEOPT_*
    PCSZ PgmTitle;
    PCSZ PgmName;     // the program file
    PCSZ PgmInputs;   // arguments, separated by blanks; null or empty for none
    PCSZ TermQ;       // not supported: no termination queue
    PCSZ Environment; // "NAME=value\0...\0\0"; null inherits the installer's environment
    USHORT InheritOpt;
    USHORT SessionType;
    PCSZ IconFile;
    ULONG PgmHandle;
    USHORT PgmControl;
    USHORT InitXPos;
    USHORT InitYPos;
    USHORT InitXSize;
    USHORT InitYSize;
    USHORT Reserved;
    PSZ ObjectBuffer;    // receives the name of the program that failed to start
    ULONG ObjectBuffLen; // its size
};

// ---------------------------------------------------------------------------------------------
// Constants

// Error numbers.
constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_ACCESS = 12;
constexpr APIRET ERROR_INVALID_DRIVE = 15;
constexpr APIRET ERROR_NO_MORE_FILES = 18;
constexpr APIRET ERROR_NOT_READY = 21;
constexpr APIRET ERROR_SEEK = 25;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_FILE_EXISTS = 80;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_INVALID_LEVEL = 124;
constexpr APIRET ERROR_NEGATIVE_SEEK = 131;
constexpr APIRET ERROR_BAD_EXE_FORMAT = 193;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;

// File attributes (low byte: the attributes; as a search mask: those an entry may have).
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_HIDDEN = 0x0002;
constexpr ULONG FILE_SYSTEM = 0x0004;
constexpr ULONG FILE_DIRECTORY = 0x0010;
constexpr ULONG FILE_ARCHIVED = 0x0020;
// Search mask, second byte: attributes an entry must have.
constexpr ULONG MUST_HAVE_READONLY = FILE_READONLY << 8;
constexpr ULONG MUST_HAVE_HIDDEN = FILE_HIDDEN << 8;
constexpr ULONG MUST_HAVE_SYSTEM = FILE_SYSTEM << 8;
constexpr ULONG MUST_HAVE_DIRECTORY = FILE_DIRECTORY << 8;
constexpr ULONG MUST_HAVE_ARCHIVED = FILE_ARCHIVED << 8;

// Search handles and levels.
constexpr HDIR HDIR_SYSTEM = 1;
constexpr HDIR HDIR_CREATE = 0xFFFFFFFF;
constexpr ULONG FIL_STANDARD = 1;

// DosOpen open flags: what to do if the file exists (low nibble) and if it is new (high nibble).
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// DosOpen open mode: access, sharing and inheritance.
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
constexpr ULONG OPEN_FLAGS_WRITE_THROUGH = 0x4000;
constexpr ULONG OPEN_FLAGS_DASD = 0x8000;

// DosOpen action taken.
constexpr ULONG FILE_EXISTED = 1;
constexpr ULONG FILE_CREATED = 2;
constexpr ULONG FILE_TRUNCATED = 3;

// DosSetFilePtr methods.
constexpr ULONG FILE_BEGIN = 0;
constexpr ULONG FILE_CURRENT = 1;
constexpr ULONG FILE_END = 2;

// STARTDATA values.
constexpr USHORT SSF_RELATED_INDEPENDENT = 0;
constexpr USHORT SSF_RELATED_CHILD = 1;
constexpr USHORT SSF_FGBG_FORE = 0;
constexpr USHORT SSF_FGBG_BACK = 1;
constexpr USHORT SSF_TRACEOPT_NONE = 0;
constexpr USHORT SSF_INHERTOPT_SHELL = 0;
constexpr USHORT SSF_INHERTOPT_PARENT = 1;
constexpr USHORT SSF_TYPE_DEFAULT = 0;
constexpr USHORT SSF_TYPE_PM = 3;
constexpr USHORT SSF_CONTROL_VISIBLE = 0x0000;

// ---------------------------------------------------------------------------------------------
// Drives and current directories

// The current drive (1 = A) and the map of existing drives (bit 0 = A). Fails only when no drive
// is mapped; both values are written in any case.
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical);

// The current directory of drive `disknum` (0: the current drive), without drive and leading
// backslash, with backslashes between the components; empty for the root. When the text with its
// terminator does not fit into *pcbBuf bytes, returns ERROR_BUFFER_OVERFLOW and sets *pcbBuf to
// the size needed. Fails with ERROR_PATH_NOT_FOUND when the process's working directory lies
// outside every drive.
APIRET DosQueryCurrentDir(ULONG disknum, PSZ pBuf, PULONG pcbBuf);

// Makes drive `disknum` (1 = A) current and moves the working directory to its current directory
// (to its root if that directory is gone). ERROR_INVALID_DRIVE for an unmapped drive,
// ERROR_NOT_READY when its host directory cannot be entered.
APIRET DosSetDefaultDisk(ULONG disknum);

// Sets the current directory of the drive that `pszDir` names (the current one if it names none).
// The working directory moves only when that is the current drive. A host path moves the
// working directory there and makes the drive that holds it current.
APIRET DosSetCurrentDir(PCSZ pszDir);

// ---------------------------------------------------------------------------------------------
// Directories and search

// Finds the first entry of the directory that matches the last component of `pszFileSpec`
// ('*' and '?' as wildcards, case-insensitive) and the attribute mask `flAttribute`: the entry's
// hidden, system and directory attributes must all be allowed by the low byte, and it must have
// every attribute of the second byte. Fills one FILEFINDBUF3 and sets *pcFileNames to 1.
// ERROR_NO_MORE_FILES when nothing matches. `*phdir` is HDIR_SYSTEM or HDIR_CREATE (a new handle
// is returned); the search stays open until DosFindClose.
APIRET DosFindFirst(PCSZ pszFileSpec, HDIR *phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel);
APIRET DosFindClose(HDIR hDir);

// Creates one directory level; its parent must exist. ERROR_ACCESS_DENIED when an entry of that
// name (in any case) exists already. Its mode is 0777 within the umask, or 0755 exactly under
// fixed modes (dosUseFixedModes).
APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2);
// Removes an empty directory (the last level only), through the descriptor of the directory that
// holds it. ERROR_ACCESS_DENIED when it is not empty or is a root, ERROR_PATH_NOT_FOUND when it
// is not there; a link in its place is neither followed nor removed.
APIRET DosDeleteDir(PCSZ pszDir);

// ---------------------------------------------------------------------------------------------
// Files

// Opens or creates a regular file; a FIFO, a device or a directory is refused at once with
// ERROR_ACCESS_DENIED, without waiting for a writer or a device. `fsOpenFlags` says what to do when
// it exists and when it is new, `fsOpenMode` the access, the share mode and inheritance
// (OPEN_FLAGS_NOINHERIT). A file created or replaced gets the size `cbFile`, reserved on the disk
// now, so a full disk answers ERROR_DISK_FULL here. An open that conflicts with the share mode or
// the access of another open handle, in this or another process, fails with ERROR_SHARING_VIOLATION
// before the file is touched. Writing to or replacing a read-only file, and opening a directory,
// give ERROR_ACCESS_DENIED. *pulAction tells FILE_EXISTED, FILE_CREATED or FILE_TRUNCATED.
APIRET DosOpen(PCSZ pszFileName, PHFILE pHf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, PEAOP2 peaop2);

// Moves the file pointer by `ib` from FILE_BEGIN, FILE_CURRENT or FILE_END. A position before the
// start gives ERROR_NEGATIVE_SEEK and one beyond 2 GiB - 1 ERROR_SEEK; the pointer stays then.
APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual);

// Reads up to `cbRead` bytes; fewer only at the end of the file. *pcbActual is the count read.
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual);

// Writes `cbWrite` bytes. When the disk fills up after some bytes were written, returns 0 with the
// smaller count; before any byte, ERROR_DISK_FULL.
APIRET DosWrite(HFILE hFile, const void *pBuffer, ULONG cbWrite, PULONG pcbActual);

// Closes the handle; a failure reported by the file system is returned, the handle is gone anyway.
APIRET DosClose(HFILE hFile);

// Deletes a file (not a directory, not a read-only file, not one open under a share mode).
// Wildcards are not accepted. Nothing is kept for recovery on this platform.
APIRET DosDelete(PCSZ pszFile);
// Deletes like DosDelete, without keeping a copy for recovery.
APIRET DosForceDelete(PCSZ pszFile);

// ---------------------------------------------------------------------------------------------
// Sessions

// Starts `PgmName` as an independent session: a new process in a session of its own (setsid),
// not waited for, in the folder that holds the program as its working directory, inheriting the
// environment (or taking the one given in `Environment`), with the arguments of `PgmInputs`. A
// program file without the owner's execute permission gets it first (dosAllowExecute), as OS/2 runs
// any program file. Returns only when the program is running or has failed to start:
// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT..., with the program name in
// ObjectBuffer. *pidSession and *ppid receive the new process's id.
APIRET DosStartSession(const STARTDATA *psd, PULONG pidSession, PID *ppid);

// ---------------------------------------------------------------------------------------------
// Host extensions (not Control Program operations)

// Reads the drive table again (INSTZEF_DRIVES, HOME) and takes the current drive and directory
// from the process's working directory. The table is read on first use; tests call this after
// changing the environment.
void dosResetDrives();

// Keeps the current drive and the working directory, to come back to with dosRestoreCurrentDir
// whatever the directory is called (its name may hold a backslash) and wherever it lies (also
// outside every drive, or too deep to be written in CCHMAXPATH bytes). *phSaved receives a
// handle; ERROR_TOO_MANY_OPEN_FILES or ERROR_PATH_NOT_FOUND when it cannot be kept.
APIRET dosSaveCurrentDir(PULONG phSaved);
// Makes the kept drive current and returns to the kept directory, then releases the handle.
// ERROR_PATH_NOT_FOUND when the directory cannot be entered; the handle is released anyway.
APIRET dosRestoreCurrentDir(ULONG hSaved);

// Why the latest DosCreateDir failed, in the host's words: the folder's host path, ": " and the
// system's reason ("/home/u/~/zef: No such file or directory"); empty after a success.
std::string dosCreateDirFailure();

// How dosHostPath resolves its argument.
enum DosHostMode : ULONG {
    // A full path (drive, separators, host paths). The last component may be missing.
    DOS_HOST_PATH = 0,
    // One bare name in the current directory, to be created or replaced: no drive, no separators,
    // not "." or ".." and no wildcards. An existing entry of that name in another case is taken;
    // a read-only file or a directory is refused with ERROR_ACCESS_DENIED.
    DOS_HOST_NEWNAME = 1,
};

// The host path that `path` names, with existing components in their stored case, for opening
// with the standard library.
APIRET dosHostPath(PCSZ path, DosHostMode mode, std::string *host);

// Gives a regular file execute permission: the bits of `who` (0100 owner, 0010 group, 0001
// others, as in a Unix file mode) are added, those that the process's umask lets through, or
// all of them under fixed modes (so a file this layer wrote becomes 0755 with 0111). Nothing else
// about the file changes, its times included. A link is not followed. OS/2 needs no such
// permission to run a program; this host does.
APIRET dosAllowExecute(PCSZ path, ULONG who);

// Fixed modes, for what an installation writes: with TRUE, until called as often with FALSE,
// every file this layer creates gets mode 0644 and every folder DosCreateDir makes 0755, whatever
// the umask, and dosAllowExecute adds the bits asked for whatever the umask. The files an
// installation leaves are then the same whoever installed them: readable by all, writable only
// by their owner, whatever the umask or a default access list would have given.
APIRET dosUseFixedModes(BOOL fOn);

// ---------------------------------------------------------------------------------------------
// Safe writes (host extensions)
//
// A file that an installation writes into a directory never reaches its final name half done and
// is never written through an entry that stands there already. It is created new and exclusively,
// not following links, in the directory held by its descriptor: without any name where its final
// name is free and it takes it at once (linked there when it is complete; a killed process leaves
// nothing of it), else under a temporary name beside its final name, renamed over the final name
// when it is complete. Whatever entry had the final name (a file, a symbolic link, a hard link to
// another file) is replaced as an entry; its target is never opened. Temporary names are hidden
// names of one pattern, each naming its writer's lock, so that leftovers of a killed process can
// be recognised and those of a live one are never removed. A new file has mode 0666 within the
// umask, or 0644 exactly under fixed modes (dosUseFixedModes), before anything is written.

// Begins a batch of new files in the current directory, which stays the directory of every new
// file until dosEndWrites (calls nest); the current directory must not change meanwhile. The
// directory's names are read once for the batch rather than looked up for each file, so an entry
// that another process makes meanwhile may be missed by the match without regard to case (a new
// file then takes its name as asked beside it). For an extraction's files.
APIRET dosBeginWrites();
// Ends the batch of dosBeginWrites. ERROR_INVALID_FUNCTION without one.
APIRET dosEndWrites();

// Creates the file that is to replace `pszFileName`, a bare name in the current directory under
// the rules of DOS_HOST_NEWNAME (an existing read-only file or directory of that name:
// ERROR_ACCESS_DENIED). `cbFile` bytes are reserved as by DosOpen. The handle has write access,
// denies writing to others, is not inherited and works with DosWrite, DosSetFilePtr and DosRead.
APIRET dosCreateReplacement(PCSZ pszFileName, ULONG cbFile, PHFILE pHf);
// Closes the handle and renames the file over its final name. On failure the new file is removed
// and the final name keeps what it had.
APIRET dosCommitReplacement(HFILE hFile);
// Closes the handle and removes the new file; the final name keeps what it had.
APIRET dosDiscardReplacement(HFILE hFile);
// Commits like dosCommitReplacement and gives in *phRead a handle that reads the file just
// committed, whatever becomes of its name afterwards (DosRead, DosSetFilePtr, DosClose).
APIRET dosCommitReplacementKeep(HFILE hFile, PHFILE phRead);
// A stream that reads the file of `hFile` from its start, on a descriptor of its own (it shares
// the file pointer with the handle); null when none can be had. The caller closes it.
FILE *dosOpenHandleStream(HFILE hFile);

// Keeps the file that this process commits next under the bare name `pszFileName` (matched without
// regard to case, by any of the commits above), so that it can be read afterwards through what
// was written, not through whatever its name names by then; a later commit under that name
// replaces the one kept. A null name ends the keeping and lets go of the file kept.
APIRET dosKeepCommitted(PCSZ pszFileName);
// The kept file as a stream read from its start; null when nothing was committed under the name
// since dosKeepCommitted. The caller closes the stream; the keeping goes on.
FILE *dosOpenKeptStream();
// Deletes the kept file's entry if its name still names that file (not what took the name
// since), and ends the keeping.
APIRET dosDeleteKept();

// Deferred commits: from dosDeferCommits on, a replacement stream that closes complete
// (dosCloseStream) keeps its temporary name instead of taking its final one, so that a set of
// files can be written and checked as a whole before any of them replaces what is there. A later
// stream for the same final name (matched without regard to case) replaces the earlier one's
// file, as a commit would, and dosAllowExecute on that name reaches the waiting file.
// Meant for the holder of the current directory (dosHoldDirectory), whose hold keeps every sweep
// away from the waiting files; an interrupt during the hold removes them too.
APIRET dosDeferCommits();
// Renames every waiting file over its final name, in the order they were written, and ends the
// deferral. A note of the renames is written into the directory first: if the process dies
// before all are done, the next dosHoldDirectory of that directory finishes them, so the
// directory never stays a mix of earlier and new files. Interrupts wait until the renames are
// done. Without room for the note nothing is renamed, the waiting files are removed and
// ERROR_DISK_FULL (or the write's own error) is returned; a rename that fails removes its file and
// its error is returned after the others are done.
APIRET dosCommitDeferred();
// Removes every waiting file and ends the deferral; the final names keep what they had.
APIRET dosDiscardDeferred();
// While commits are deferred: the waiting file for the final name `pszName` is to take the bare
// name `pszNewName` instead (under the rules of DOS_HOST_NEWNAME), so that what `pszName` names
// now stays. ERROR_FILE_NOT_FOUND when no file waits for `pszName`, ERROR_FILE_EXISTS when
// another one waits for `pszNewName`.
APIRET dosRedirectDeferred(PCSZ pszName, PCSZ pszNewName);
// While commits are deferred: hands the final name of every waiting file to `each`, in the order
// they were written, as the entry they replace stores it (or as asked when there is none).
APIRET dosQueryDeferred(void (*each)(PCSZ pszName, void *context), void *context);
// Reads the waiting file of the final name `pszName` as dosReadEntryIn reads a file.
APIRET dosReadDeferred(PCSZ pszName, BOOL (*take)(const void *data, ULONG length, void *context),
                       void *context);

// Whether a bare name is one this layer keeps for itself in the directories it writes (its
// temporary files: names that begin with ".zeftmp-" in any case), or one reserved with
// dosReserveName: such a name is never created, replaced or swept on anyone else's behalf.
BOOL dosIsReservedName(PCSZ pszName);
// Reserves the bare name `pszName` (matched without regard to case) until it is called with null:
// no file of that name is created or replaced meanwhile (ERROR_ACCESS_DENIED). For a file the
// caller writes itself once the reservation ends, which nothing written before may take.
APIRET dosReserveName(PCSZ pszName);

// The same for a buffered stream ("w" text or "wb" binary): null when the file cannot be created.
FILE *dosCreateReplacementStream(PCSZ pszFileName, const char *mode);
// Closes a stream of this layer. A replacement stream is renamed over its final name when every
// buffered byte was written; else it is removed. 0 on success.
int dosCloseStream(FILE *stream);
// Closes a replacement stream and removes its file, leaving the final name alone.
void dosDiscardStream(FILE *stream);
// Reserves room on the disk for the first `bytes` bytes of a replacement stream's file where the
// file system can, so that a large file is laid out at once; the file's size still grows only as
// it is written. ERROR_INVALID_HANDLE for another stream; a file system that reserves nothing
// ahead is no error.
APIRET dosReserveStreamSpace(FILE *stream, unsigned long long bytes);
// Opens an existing regular file for reading ("rb"); null for anything else (a FIFO, a device, a
// directory are refused at once).
FILE *dosOpenReadStream(PCSZ pszFileName);

// Opens an installer package for reading: the existing regular file `pszFileName` (a path as
// DosOpen takes it; links are followed), read-only, sharing with every other handle, not
// inherited. Everything an install reads of the package afterwards (its check, the copy-out,
// the uninstaller, the list of members) goes through this handle, so it reads the file that was
// opened whatever comes to stand under its name meanwhile. ERROR_ACCESS_DENIED for a directory,
// a FIFO or a device (refused at once); the errors of DosOpen otherwise.
APIRET dosOpenPackage(PCSZ pszFileName, PHFILE pHf);
// Opens the file of the program that runs as dosOpenPackage opens a package: the very file the
// system started, not whatever stands under its name now (a file renamed over it after the start
// is not read). ERROR_FILE_NOT_FOUND when the system cannot say (no /proc).
APIRET dosOpenRunningProgram(PHFILE pHf);
// The host descriptor behind a handle of this layer, for code below the engine that reads the
// file with the host's own positioned reads (pread, fstat): it must not be closed or moved.
// -1 for no handle.
int dosHostDescriptor(HFILE hFile);

// Copies up to `cbCopy` bytes from the file pointer of `hFrom` to that of `hTo` and moves both: by
// the kernel where the file systems allow it, else through `pBuffer` of `cbBuffer` bytes. Fewer
// bytes only at the end of `hFrom`. ERROR_READ_FAULT when reading fails; a write failure gives
// its own error number (ERROR_DISK_FULL, ...). *pcbActual is the count copied.
APIRET dosCopyFileData(HFILE hFrom, HFILE hTo, ULONG cbCopy, PVOID pBuffer, ULONG cbBuffer,
                       PULONG pcbActual);

// ---------------------------------------------------------------------------------------------
// One writer per directory (host extensions)

// Waits until no other process holds the current directory, then holds it until
// dosReleaseDirectory (or the end of the process, also a killed one). The hold is a lock on a
// file in the directory that only this process's user can open (".zeftmp-lock", mode 0600), so
// no other user can take it or keep it; the file goes when the hold ends. Once held, the renames
// of a deferred commit that an earlier holder left unfinished are done (dosCommitDeferred), then
// the temporary files that an interrupted writer left there are removed (never those of a writer
// still at work: each is locked by its writer while it lives). While the hold lasts, SIGINT,
// SIGTERM and SIGHUP remove the files being written and those named with dosRemoveOnInterrupt,
// as with dosCleanUpOnInterrupt. Everything the hold removes, then or on an interrupt, it removes
// through the directory's descriptor, never by a path.
APIRET dosHoldDirectory(PHFILE pHdir);
// As dosHoldDirectory, but gives up with ERROR_SHARING_VIOLATION when another process still holds
// the directory after `msWait` milliseconds.
APIRET dosTryHoldDirectory(PHFILE pHdir, ULONG msWait);
// Ends the hold and the removal on interrupt.
APIRET dosReleaseDirectory(HFILE hDir);
// Names a file of the current directory that an interrupt during the hold removes.
APIRET dosRemoveOnInterrupt(PCSZ pszFileName);
// Names a folder, held as `hDir` (dosOpenFolder), that an interrupt during the hold removes when
// it is empty by then, after the files: a folder an install made for itself. It is removed by its
// entry in the folder it hangs in now, found when it is named. The naming ends with the hold.
APIRET dosRemoveFolderOnInterrupt(HFILE hDir);
// The same for the folder `pszName` in the folder open as the host descriptor `hostParent`, for
// the layers that walk folders by host descriptors (the desktop's); also outside a hold, while
// dosCleanUpOnInterrupt is on, until a hold ends.
APIRET dosRemoveDirectoryOnInterrupt(int hostParent, PCSZ pszName);
// Takes back a name given to dosRemoveOnInterrupt (matched without regard to case): an interrupt
// leaves that file alone from now on.
APIRET dosForgetOnInterrupt(PCSZ pszFileName);
// With TRUE: until it is called with FALSE, SIGINT, SIGTERM and SIGHUP remove the files being
// written by this layer (and those named with dosRemoveOnInterrupt) and then end the process as
// the signal does (through the handler that was there before, if any). A signal that is ignored
// when this is called stays ignored.
APIRET dosCleanUpOnInterrupt(BOOL fOn);
// With TRUE: until it is called as often with FALSE, SIGINT, SIGTERM and SIGHUP wait; one that
// came in between takes effect then, as it would have. For work that must not stop half-way: an
// install from the moment its members take their names until what it added is recorded, a file
// written under a temporary name until it has its own. A FALSE without a TRUE is no error.
APIRET dosHoldInterrupts(BOOL fOn);

// ---------------------------------------------------------------------------------------------
// Trust in a destination (host extension)

// Whether the current directory, entered by the host path `pszHostPath` (dosHostPath), can be
// changed only by this process's user and root, whoever runs: the directory may not belong to
// another user nor be writable for one; a directory above it may not belong to another user nor be
// writable for one unless its sticky bit is set; a symbolic link on the way may never belong to
// another user (not root, not this one); and the path must still lead to the directory entered.
// Writable for another user means: by others, by a group (any group but the user's private one,
// which is named as the user, is the user's group in the password database and nobody else's
// there; root's group is never private), or by a user or group of an access list after its mask.
// A default access list of the directory that lets another user, such a group or every user write
// what is made in it is refused as well. ERROR_ACCESS_DENIED with the reason in `pszWhy` (one line
// naming the folder and its owner, at most `cbWhy` bytes) otherwise.
APIRET dosCheckTrust(PCSZ pszHostPath, PSZ pszWhy, ULONG cbWhy);
// The same, before the removal of what was installed: in a directory of the user's own only a
// link of another user on the way counts, so that its owner can always take away what they
// installed there. Root, and a user in a directory they do not own, get the whole rule.
APIRET dosCheckTrustToRemove(PCSZ pszHostPath, PSZ pszWhy, ULONG cbWhy);

// ---------------------------------------------------------------------------------------------
// Folders held by their descriptors (host extensions)
//
// A folder opened here is held as the directory itself, not by its name: its entries are found,
// read and removed in that folder whatever becomes of its name or of the folders above it
// meanwhile, so a check and the act it guards go through the same descriptor. Entry names are
// bare names (no separator, not "." or ".."), matched without regard to case with an exact match
// first; a subfolder is reached only through dosOpenFolderIn, which follows no link.

constexpr APIRET ERROR_INVALID_DATA = 13;
constexpr APIRET ERROR_WRITE_FAULT = 29;

// Which file an entry named when it was read, so that a later deletion can tell it still names
// that file, unchanged (device, inode and the time its inode last changed, which also tells a new
// file that took over a freed inode number), and the host user who owns it.
struct DOSENTRYID {
    unsigned long long device;
    unsigned long long inode;
    unsigned long long changed; // nanoseconds
    ULONG owner;
};

// Opens the folder `pszDir`, a path as DosSetCurrentDir takes it ("." is the current directory);
// links on the way are followed, and the folder reached is held from then on.
// ERROR_PATH_NOT_FOUND when it is no folder. Close the handle with dosCloseFolder.
APIRET dosOpenFolder(PCSZ pszDir, PHFILE phDir);
// Opens the subfolder `pszName` of `hDir` without following a link: a link, or an entry that is
// no directory, gives ERROR_PATH_NOT_FOUND.
APIRET dosOpenFolderIn(HFILE hDir, PCSZ pszName, PHFILE phSub);
APIRET dosCloseFolder(HFILE hDir);
// The name as stored of the entry that `pszName` names in `hDir` (ERROR_FILE_NOT_FOUND: none).
APIRET dosFindEntryIn(HFILE hDir, PCSZ pszName, std::string *stored);

// Reads the regular file `pszName` of `hDir` from its start to its end without following a link
// and hands the bytes to `take` in pieces; when `take` answers FALSE the reading stops there with
// ERROR_BUFFER_OVERFLOW. A symbolic link, a directory, a FIFO or a device gives
// ERROR_ACCESS_DENIED without being opened through; a missing entry ERROR_FILE_NOT_FOUND. *pId
// receives the file's identity.
APIRET dosReadEntryIn(HFILE hDir, PCSZ pszName,
                      BOOL (*take)(const void *data, ULONG length, void *context), void *context,
                      DOSENTRYID *pId);
// Deletes the entry `pszName` of `hDir`. With `pId`: only while it is still the regular file
// that dosReadEntryIn read, whatever its attributes; ERROR_ACCESS_DENIED when another file, a
// link or a directory has taken the name since. Without: as DosDelete (not a directory, not a
// read-only file, not one open under a share mode; a link is removed, not followed).
APIRET dosDeleteEntryIn(HFILE hDir, PCSZ pszName, const DOSENTRYID *pId);
// Removes the folder that `hDir` holds, if it is empty, from the folder it hangs in now (found
// through the folder itself, not by a name); the handle stays open. ERROR_ACCESS_DENIED when it
// is not empty, is a root or can no longer be found in its parent. Only an entry that is still
// this very folder is removed.
APIRET dosDeleteFolder(HFILE hDir);

// The host user this process runs as (its effective user id).
ULONG dosQueryProcessUser();
