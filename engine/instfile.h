// The installation engine: the install sequence, the checks and creation of the destination, the
// copy-out of the archive from the installer package, the clean-up list and the start of the
// installed program.
//
// Every operation returns an install status code (0 or one of `InstallStatusCode`); failures are
// also kept in `installStatus` as listed per routine. The engine reaches the system only through
// the Control Program operations (doscalls.h) and WinMessageBox (pmwin.h).
#pragma once

#include "doscalls.h"
#include "installpackage.h"
#include "os2def.h"
#include "pkglayout.h"

#include <cstdint>
#include <string>
#include <vector>

// Install status codes.
enum InstallStatusCode : LONG {
    INSTALL_OK = 0,
    INSTALL_NO_MEMORY = 90,        // no memory for the copy of the archive
    INSTALL_NOT_FOUND = 100,       // file or directory not found; zefrin2.exe missing after unpack
    INSTALL_CURRENT_DIR = 110,     // querying the current drive or directory failed
    INSTALL_MAKE_DIR = 112,        // creating the destination directory failed
    INSTALL_NO_DRIVE = 115,        // the destination names no existing drive
    INSTALL_INVALID_PATH = 120,    // no path, a bare drive, an empty file name
    INSTALL_OPEN = 130,            // opening the installer's own file failed
    INSTALL_SEEK = 140,            // positioning in the installer's file failed
    INSTALL_READ = 150,            // reading the installer's file failed or came short
    INSTALL_FORMAT = 160,          // invalid package trailer or empty archive
    INSTALL_WRITE_PROTECTED = 170, // temporary archive refused: access, invalid access, sharing
    INSTALL_DISK_FULL = 180,       // temporary archive: disk full
    INSTALL_WRITE = 190,           // temporary archive: any other failure
    INSTALL_CHANGE_DRIVE = 200,    // making the destination's drive current failed
    INSTALL_CHANGE_DIR = 210,      // making the destination directory current failed
    INSTALL_START = 220,           // starting the installed program failed
    INSTALL_UNPACK = 230,          // the extractor stopped with a fatal error
    // An install over an earlier one that the destination's record refuses, and the install
    // that was cancelled (transaction.h); nothing of the destination changed.
    INSTALL_OLDER_RELEASE = 2,   // an older release than the one installed, not asked for
    INSTALL_OTHER_PRODUCT = 240, // the destination holds another product
    INSTALL_OTHER_SIGNER = 245,  // not signed by the key that signed the installed one
    INSTALL_CANCELLED = 250,     // Cancel, before the members took their names
};

// The latest failure (or the result of the last `install`); 0 at program start.
extern LONG installStatus;

// Installs into `destPath` (which may lose a trailing backslash) from the package `installerPath`,
// an absolute path; `langId` (0 German, 1 English) selects what the clean-up list removes.
// Restores the current directory on every path that changed it. Not re-entrant.
//
// - Whoever runs it, it refuses (170) a destination that another user could change, or the way
//   to it, or one reached through another user's symbolic link (dosCheckTrust); the reason goes
//   to standard error.
// - The destination is held from the copy-out to the end of the clean-up: another install into
//   it waits, and says so once on standard error (and to InstallHooks::waiting) after a second.
// - The temporary archive and the clean-up list are read through what this install wrote, never
//   reopened by name; the list is the `files.lst` member this install unpacked, not one that lay
//   in the destination, and without one in the package nothing but the archive is deleted.
// - The archive is checked against the product block's SHA-256, and every member is checked
//   before any takes its name: the archive is read once, each member unpacked under a temporary
//   name while it is checked, and the members take their names only when the whole archive has
//   passed. After a damaged package (230) only the temporary archive is removed and nothing else
//   of the destination changes. An install killed while the members take their names is
//   finished by the next install into the destination (dosCommitDeferred).
// - Whatever the umask, the files it writes get mode 0644 and the product's program (product.h)
//   and members a Unix host recorded as executable get the execute bits (0755), a destination it
//   makes 0755 (FixedModes).
// - No member may take the record's name (manifest.h): such a member fails as one the extractor
//   cannot write (230).
// - With InstallHooks::recorded, a destination without a record gets one at once that names
//   nothing (removed again when the install fails before its members take their names), and the
//   members take their names with a record of them (recordDeferred): an install killed at any
//   point leaves a record that the uninstall goes by.
// A destination that this call made and that a failure leaves empty is removed again.
// The package is opened once (dosOpenPackage) and read through that handle only.
LONG install(LONG langId, PCSZ installerPath, PSZ destPath);
// The same from a package opened before (installpackage.h), which every read of it goes through:
// the one the check read. The current product is the caller's (setCurrentProduct).
LONG install(LONG langId, const InstallPackage &package, PSZ destPath);

// What the caller hears from an install beyond its status code: the install transaction
// (transaction.h) sets these for every front end.
struct InstallHooks {
    // Once the package has been checked and before the first member is written; not at all when
    // the check fails. The dialogs remove the earlier program's object here, so that a package
    // that cannot be installed leaves the earlier program in place.
    void (*checked)(void *context) = nullptr;
    // Once, when the install has waited about a second for another install into the same
    // destination: `text` says so, in both languages (ASCII).
    void (*waiting)(PCSZ text, void *context) = nullptr;
    // As the archive is copied out of the package: `done` of `total` bytes, first with 0 as soon
    // as the copy begins, last with `total`. The unpacking's progress follows from the
    // extractor's watcher (unarj.h), over the same `total` bytes.
    void (*copied)(uint64_t done, uint64_t total, void *context) = nullptr;
    // Once the destination is held, before anything is written there: 0 to go on, or the status
    // that ends the install (what the destination's record says may refuse the package).
    LONG (*decide)(void *context) = nullptr;
    // After `checked`, while the members wait for their commit (dosDeferCommits): the caller may
    // still give a waiting file another name (dosRedirectDeferred).
    void (*committing)(void *context) = nullptr;
    void *context = nullptr;
    // The caller records the installation once it has succeeded (recordInstall). The members then
    // take their names together with a record of them (recordDeferred), so that an install killed
    // between the renames and its full record leaves nothing the uninstall does not know.
    bool recorded = false;
};
// A member as the install wrote it: its bare name and, where its file holds the bytes that its
// check covered (arj::written_as_checked), their size and CRC-32, so that the record names the
// file without reading it again.
struct UnpackedMember {
    std::string name;
    bool checked = false; // `size` and `crc` describe the file
    uint32_t size = 0;
    uint32_t crc = 0;
};

// The members that the latest install unpacked, each name (without regard to case) once, in the
// order first written, with what was written under it last: what the record names (recordInstall)
// without reading the files again. Valid once an install has passed its unpacking, until the
// next install.
const std::vector<UnpackedMember> &unpackedMembers();

// Asks the install that runs to stop (the front end's Cancel, from within the install's
// progress): until its members begin to take their names, it discards every file it wrote (the
// waiting members, the temporary archive, its record) and the destination it made, and ends with
// INSTALL_CANCELLED without a box of its own; after that it completes as if nothing was asked.
// Each install starts without the request.
void cancelInstall();
// Whether the install that runs has been cancelled and still stops for it.
bool installCancelled();

// Replaces the hooks of every later install.
void setInstallHooks(const InstallHooks &hooks);
// The hooks in effect, for the engine's own steps.
const InstallHooks &installHooks();

// How every later install decodes its members: up to `threads` at once (0, the default: one per
// processor the process may use), those of at least `parallelFrom` compressed bytes on threads of
// their own (negative: the extractor's own bound; tests lower it). Every count gives the same
// files, the same first failure with the same message and status, and the same progress order.
void setUnpackThreads(unsigned threads, long long parallelFrom = -1);

// Thrown by `handleUnpackError` and caught in `install`: the resume point after a fatal extractor
// error. An exception rather than a long jump, so the frames in between are unwound properly.
struct UnpackJump {};

// The extractor's error callback: formats the message as fprintf would (cut to 255 characters),
// shows it in a box with caption "Error" and throws UnpackJump. Outside `install` it returns after
// the box, which makes the extractor end the process.
void handleUnpackError(const char *format, ...);

// Fixed modes (dosUseFixedModes) while it lives: what an installation writes gets the same modes
// whatever the umask.
struct FixedModes {
    FixedModes() { dosUseFixedModes(TRUE); }
    ~FixedModes() { dosUseFixedModes(FALSE); }
    FixedModes(const FixedModes &) = delete;
    FixedModes &operator=(const FixedModes &) = delete;
};

// A line on standard error after the program's name, with bytes below 0x20 and 0x7F of `line`
// written as \xNN: what a package names is never a terminal's control sequence.
void tellUser(const std::string &line);

// Whether the current directory, entered as `destPath` by the host path `host`, is one that no
// other user can change (dosCheckTrust, as `install` applies it); else says why on standard
// error: `refusal`, the destination and the reason ("not installing into C:\ZEF: the folder ...").
// `removing`: before an uninstall, which its owner may always run in a folder of their own
// (dosCheckTrustToRemove).
bool checkDestinationTrust(PCSZ destPath, const std::string &host, const char *refusal,
                           bool removing = false);

// Removes one trailing separator unless the path is a drive root. 120 for a null path.
LONG preparePath(PSZ path);
// 115 when the path starts with a drive letter and colon and that drive does not exist, or the
// character before the colon is no letter; else 0.
LONG checkDriveExists(PCSZ path);
// 0 when the file (isDirectory 0) or directory (non-zero) exists; 100, 115 or 120. A root (C:\,
// \ or /) counts as an existing directory without a search.
LONG checkFileExists(PCSZ path, LONG isDirectory);
// Creates the last level of the directory if it is missing: 0, 112, 115 or 120.
LONG ensurePath(PCSZ path);
// Joins directory and file name with a backslash unless the directory ends in ':' or a separator.
// 120 for an empty file name (the result keeps the directory) or when the result with its
// terminator does not fit into `resultSize` bytes (the result is then empty).
LONG buildFilename(PSZ result, PCSZ directory, PCSZ fileName, ULONG resultSize);
// The current drive and directory as "C:\DIR" into `buffer` of `size` bytes: 0 or 110.
LONG getCurrentDir(PSZ buffer, LONG size);
// Makes the path's drive and then its directory current: 0, 200 or 210.
LONG changeDir(PCSZ path);
// 0 when the product program exists in the current directory, else 100.
LONG checkFilesExist();

// Copies the archive out of the package into `archiveName`: 0, 90, 130 to 190. On success the
// archive stays open for reading in `tempArchive` (one left open by an earlier call is closed).
LONG extractArchive(PCSZ installerPath, PCSZ archiveName);
// The same from the package open as `package` (0: not open, 130), which stays open.
LONG extractArchive(HFILE package, PCSZ archiveName);
// The temporary archive as the last successful extractArchive wrote it; 0 when none is open.
extern HFILE tempArchive;
// Closes `tempArchive`.
void closeTempArchive();

// Whether the temporary archive (as extractArchive left it open) has the SHA-256 that the current
// product (product.h) names; true when it names none. A mismatch is shown in a box, as the
// extractor's fatal errors are.
bool archiveMatchesProduct();

// Deletes the temporary archive and works through the clean-up list: the file that this process
// last unpacked as the list (dosKeepCommitted with `cleanupListName`), read through what was
// written, whatever lies under its name now. Without one nothing else is deleted. Always 0.
LONG deleteObsoleteFiles(LONG langId, PCSZ archiveName);

// Starts the installed program as an independent session: 0 or 220.
LONG startProgram(PCSZ programFile);
