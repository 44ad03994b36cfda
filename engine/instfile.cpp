// The install sequence, the extractor's error callback, the path and directory routines and the
// start of the installed program.
#include "instfile.h"

#include "doscalls.h"
#include "dosnames.h"
#include "manifest.h"
#include "messages.h"
#include "pmwin.h"
#include "product.h"
#include "record.h"
#include "unarj.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

LONG installStatus = INSTALL_OK;

namespace {

InstallHooks hooks;

// How long an install waits silently for another one into the same destination.
constexpr ULONG quietWait = 1000;
constexpr char waitingText[] = "Warten auf eine andere Installation in diesen Ordner / Waiting "
                               "for another installation into this folder";

// Whether `install` waits for UnpackJump, i.e. the extractor runs inside it.
bool unpackJumpArmed = false;

// Cancel, asked for while the install runs (cancelInstall) and heard until its members begin to
// take their names.
bool cancelAsked = false;
bool cancelHeard = true; // the install still stops for it

// How the members are decoded (setUnpackThreads).
unsigned unpackThreads = 0;
long long unpackParallelFrom = -1;

// The members the latest extraction wrote, each name (without regard to case) once in the order
// first written; a later member of the same name replaced the earlier one's file.
std::vector<UnpackedMember> unpackedFiles;
std::unordered_map<std::string, size_t> unpackedAt; // folded name -> index

void noteUnpacked(const arj::MemberInfo &info, arj::MemberOutcome outcome, void *) {
    const std::string name(bareName(info.name));
    const auto [at, added] = unpackedAt.emplace(foldedName(name), unpackedFiles.size());
    if (added) unpackedFiles.push_back({name});
    UnpackedMember &member = unpackedFiles[at->second];
    member.checked = outcome == arj::MEMBER_OK && arj::written_as_checked(info);
    member.size = uint32_t(info.origsize);
    member.crc = info.file_crc;
}

LONG fail(LONG status) {
    installStatus = status;
    return status;
}

// Runs the extractor with `command` over the temporary archive, read through the handle the
// copy-out left open; false after a fatal error, which the callback has shown. The members are
// decoded side by side; files are made, checked and named on this thread only, in archive order,
// and the callback runs here too, so the outcome is the one of a run on one thread. Once the
// install is cancelled the run ends as at a read error, the members under way given up.
bool runExtractor(arj::Command command) {
    try {
        unpackJumpArmed = true;
        arj::setErrFunc(handleUnpackError);
        FILE *archive = dosOpenHandleStream(tempArchive);
        if (!archive) handleUnpackError(arj::M_CANTOPEN, tempArchiveName);
        unpackedFiles.clear();
        unpackedAt.clear();
        arj::RunOptions options{.command = command,
                                .observer = noteUnpacked,
                                .threads = unpackThreads,
                                .cancelled = [](void *) { return installCancelled(); }};
        if (unpackParallelFrom >= 0) options.parallel_from = uint64_t(unpackParallelFrom);
        arj::unarj_run_stream(archive, tempArchiveName, options);
        unpackJumpArmed = false;
        return true;
    } catch (const UnpackJump &) {
        unpackJumpArmed = false;
        return false;
    }
}

// Holds the destination for this install, saying once that it waits when another install has
// it for longer than a second.
bool holdDestination(PCSZ destPath, HFILE *hold) {
    APIRET rc = dosTryHoldDirectory(hold, quietWait);
    if (rc == ERROR_SHARING_VIOLATION) {
        tellUser(std::string("waiting for another installation into ") + destPath);
        if (hooks.waiting) hooks.waiting(waitingText, hooks.context);
        rc = dosHoldDirectory(hold);
    }
    return rc == NO_ERROR;
}

// Whether the latest ensurePath made the directory, and the guard that removes it again when
// the install then fails and leaves it empty: a failed attempt leaves no folder behind.
// The folder itself is removed once it has been entered, whatever its name leads to by then.
bool destinationMade = false;
struct MadeDestination {
    PCSZ path;
    bool made;
    HFILE folder = 0;
    bool entered = false;
    ~MadeDestination() {
        if (made && installStatus != INSTALL_OK) {
            if (entered)
                dosDeleteFolder(folder);
            else
                DosDeleteDir(path);
        }
        if (entered) dosCloseFolder(folder);
    }
};

// Members may not take the record's name while the extractor writes them: the record is the
// install's own.
struct RecordNameReserved {
    RecordNameReserved() { dosReserveName(manifestName); }
    ~RecordNameReserved() { dosReserveName(nullptr); }
};

} // namespace

const std::vector<UnpackedMember> &unpackedMembers() {
    return unpackedFiles;
}

void tellUser(const std::string &line) {
    std::string shown;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            shown += hex;
        } else {
            shown += c;
        }
    }
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, shown.c_str());
}

bool checkDestinationTrust(PCSZ destPath, const std::string &host, const char *refusal,
                           bool removing) {
    char why[1024];
    const APIRET rc = removing ? dosCheckTrustToRemove(host.c_str(), why, sizeof why)
                               : dosCheckTrust(host.c_str(), why, sizeof why);
    if (rc == NO_ERROR) return true;
    tellUser(std::string(refusal) + " " + destPath + ": " + why);
    return false;
}

void setUnpackThreads(unsigned threads, long long parallelFrom) {
    unpackThreads = threads;
    unpackParallelFrom = parallelFrom;
}

void setInstallHooks(const InstallHooks &h) {
    hooks = h;
}

const InstallHooks &installHooks() {
    return hooks;
}

LONG install(LONG langId, PCSZ installerPath, PSZ destPath) {
    // Not checked here: the caller has set the product the package installs.
    InstallPackage package;
    package.path = installerPath ? installerPath : "";
    if (!installerPath || dosOpenPackage(installerPath, &package.file) != NO_ERROR)
        package.file = 0;
    const LONG status = install(langId, package, destPath);
    if (package.file) DosClose(package.file);
    return status;
}

void cancelInstall() {
    cancelAsked = true;
}

bool installCancelled() {
    return cancelAsked && cancelHeard;
}

LONG install(LONG langId, const InstallPackage &package, PSZ destPath) {
    const FixedModes modes;
    cancelAsked = false;
    cancelHeard = true;
    if ((installStatus = preparePath(destPath))) return installStatus;
    if ((installStatus = ensurePath(destPath))) return installStatus;
    // Where the destination's name leads, from where we stand now, for the check of the way.
    std::string host;
    dosHostPath(destPath, DOS_HOST_PATH, &host);
    MadeDestination made{destPath, destinationMade};
    // The directory is kept by the platform rather than by its name: a name need not be
    // writable as a path (it may hold a backslash), and the directory need not lie on a drive.
    ULONG savedDir = 0;
    if (dosSaveCurrentDir(&savedDir)) return fail(INSTALL_CURRENT_DIR);
    if ((installStatus = changeDir(destPath))) {
        // The drive may have been switched before the directory failed; go back to where we were.
        dosRestoreCurrentDir(savedDir);
        return installStatus;
    }
    // From here on the destination is the current directory, reached by no name again. A
    // destination that another user could change is refused before anything is written there.
    if (made.made) made.entered = dosOpenFolder(".", &made.folder) == NO_ERROR;
    if (!checkDestinationTrust(destPath, host, "not installing into")) {
        fail(INSTALL_WRITE_PROTECTED);
        if (dosRestoreCurrentDir(savedDir)) fail(INSTALL_CHANGE_DIR);
        return installStatus;
    }
    // One install at a time per destination: a second one waits here until the first has
    // cleaned up. The hold also removes what an interrupted install left behind.
    HFILE hold = 0;
    const bool held = holdDestination(destPath, &hold);
    // What the destination holds may refuse this package, before anything is written there.
    if (hooks.decide && (installStatus = hooks.decide(hooks.context)) != INSTALL_OK) {
        if (held) dosReleaseDirectory(hold);
        if (dosRestoreCurrentDir(savedDir)) fail(INSTALL_CHANGE_DIR);
        return installStatus;
    }
    // A folder this install made goes again when an interrupt ends it before the members take
    // their names.
    if (made.entered && held) dosRemoveFolderOnInterrupt(made.folder);
    // With a record to follow, a folder without one gets one at once, so that an uninstall after
    // a kill from here on finds the installation and removes what it left.
    DOSENTRYID underWay{};
    const bool recordedUnderWay = held && hooks.recorded && recordUnderWay(&underWay);
    // An interrupt takes it away again, as everything else of an install that ends unfinished.
    if (recordedUnderWay) dosRemoveOnInterrupt(manifestName);
    bool committed = false;
    if ((installStatus = extractArchive(package.file, tempArchiveName)) == INSTALL_OK) {
        dosRemoveOnInterrupt(tempArchiveName);
        // The archive must be the one the product block names. Then one reading of it: each
        // member is unpacked under a temporary name while it is checked, and all take their names
        // only once every one has passed, so a damaged package leaves the destination as it was,
        // the earlier program included.
        dosKeepCommitted(cleanupListName);
        const bool deferred = archiveMatchesProduct() && dosDeferCommits() == NO_ERROR;
        bool unpacked = false;
        if (deferred) {
            const RecordNameReserved reserved;
            unpacked = runExtractor(arj::CMD_EXTRACT) && !installCancelled();
        }
        // From here on the install completes: the members take their names next.
        cancelHeard = !unpacked;
        if (!unpacked) {
            if (deferred) dosDiscardDeferred();
            dosKeepCommitted(nullptr);
            installStatus = installCancelled() ? INSTALL_CANCELLED : INSTALL_UNPACK;
            DosForceDelete(tempArchiveName);
        } else {
            if (hooks.checked) hooks.checked(hooks.context);
            if (hooks.committing) hooks.committing(hooks.context);
            // Should this fail, the full record after the install is still written, or says so.
            // From the commit on, the record's name holds what the members took their names with.
            if (hooks.recorded) recordDeferred(package, unpackedFiles);
            if (recordedUnderWay) dosForgetOnInterrupt(manifestName);
            if (dosCommitDeferred() != NO_ERROR) {
                // No room for the note of the renames (nothing was renamed), or a name that
                // could not be taken.
                installStatus = INSTALL_UNPACK;
                handleUnpackError(arj::M_CANTWRIT, "");
            } else {
                committed = true;
                installStatus = checkFilesExist();
            }
            // The program must run whether or not its archive recorded execute permission.
            if (installStatus == INSTALL_OK)
                dosAllowExecute(currentProduct().program.c_str(), 0111);
            deleteObsoleteFiles(langId, tempArchiveName);
        }
    }
    closeTempArchive();
    if (recordedUnderWay && !committed) forgetUnderWay(underWay);
    if (held) dosReleaseDirectory(hold);
    if (dosRestoreCurrentDir(savedDir)) fail(INSTALL_CHANGE_DIR);
    return installStatus;
}

void handleUnpackError(const char *format, ...) {
    // Longer texts are cut at the buffer's end; the box shows the first 255 characters.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    // A cancelled install ends the extraction by a read that fails: nothing to tell about it.
    if (!installCancelled())
        WinMessageBox(HWND_DESKTOP, NULLHANDLE, text, "Error", BOX_UNPACK_ERROR, MB_OK);
    if (unpackJumpArmed) throw UnpackJump{};
}

LONG preparePath(PSZ path) {
    if (!path) return INSTALL_INVALID_PATH;
    size_t n = std::strlen(path);
    bool driveRoot = n >= 2 && path[1] == ':' && n <= 3;
    if (n > 1 && isSeparator(path[n - 1]) && !driveRoot) path[n - 1] = '\0';
    return INSTALL_OK;
}

LONG checkDriveExists(PCSZ path) {
    if (!path || !path[0] || path[1] != ':') return INSTALL_OK;
    // A colon behind anything but a letter names no drive.
    if (!isAsciiLetter(path[0])) return INSTALL_NO_DRIVE;
    int index = asciiUpper(path[0]) - 'A';
    ULONG current = 0, map = 0;
    DosQueryCurrentDisk(&current, &map);
    if (!(map & (ULONG(1) << index))) return INSTALL_NO_DRIVE;
    return INSTALL_OK;
}

LONG checkFileExists(PCSZ path, LONG isDirectory) {
    if (!path) return INSTALL_INVALID_PATH;
    if (isDirectory) {
        if ((installStatus = checkDriveExists(path))) return installStatus;
        size_t n = std::strlen(path);
        if (n == 2 && path[1] == ':') return INSTALL_INVALID_PATH;
        // A root is in no directory, so no search finds it: a drive's root, the current drive's
        // root and the host's root exist as such.
        if (n == 3 && path[1] == ':' && isSeparator(path[2])) return INSTALL_OK;
        if (n == 1 && isSeparator(path[0])) return INSTALL_OK;
    }
    const ULONG mask = isDirectory ? MUST_HAVE_DIRECTORY | FILE_DIRECTORY | FILE_ARCHIVED |
                                         FILE_HIDDEN | FILE_READONLY
                                   : FILE_ARCHIVED | FILE_HIDDEN | FILE_READONLY;
    HDIR search = HDIR_SYSTEM;
    FILEFINDBUF3 entry;
    ULONG count = 1;
    APIRET rc = DosFindFirst(path, &search, mask, &entry, sizeof entry, &count, FIL_STANDARD);
    DosFindClose(search);
    if (rc) return fail(INSTALL_NOT_FOUND);
    return INSTALL_OK;
}

LONG ensurePath(PCSZ path) {
    destinationMade = false;
    LONG rc = checkFileExists(path, 1);
    if (rc != INSTALL_NOT_FOUND) return rc;
    if (DosCreateDir(path, nullptr)) return fail(INSTALL_MAKE_DIR);
    destinationMade = true;
    return INSTALL_OK;
}

LONG buildFilename(PSZ result, PCSZ directory, PCSZ fileName, ULONG resultSize) {
    if (!result || resultSize == 0) return INSTALL_INVALID_PATH;
    result[0] = '\0';
    size_t dirLength = directory ? std::strlen(directory) : 0;
    bool addSeparator =
        dirLength > 0 && directory[dirLength - 1] != ':' && !isSeparator(directory[dirLength - 1]);
    size_t prefix = dirLength + (addSeparator ? 1 : 0);
    if (prefix + 1 > resultSize) return INSTALL_INVALID_PATH;
    if (dirLength) std::memcpy(result, directory, dirLength);
    if (addSeparator) result[dirLength] = '\\';
    result[prefix] = '\0';
    size_t nameLength = fileName ? std::strlen(fileName) : 0;
    if (nameLength == 0) return INSTALL_INVALID_PATH;
    if (prefix + nameLength + 1 > resultSize) {
        result[0] = '\0';
        return INSTALL_INVALID_PATH;
    }
    std::memcpy(result + prefix, fileName, nameLength + 1);
    return INSTALL_OK;
}

LONG getCurrentDir(PSZ buffer, LONG size) {
    ULONG drive = 0, map = 0;
    if (!buffer || size < 4 || DosQueryCurrentDisk(&drive, &map) || drive < 1 || drive > 26)
        return fail(INSTALL_CURRENT_DIR);
    buffer[0] = char('A' + drive - 1);
    buffer[1] = ':';
    buffer[2] = '\\';
    buffer[3] = '\0';
    ULONG room = ULONG(size - 3);
    if (DosQueryCurrentDir(0, buffer + 3, &room)) return fail(INSTALL_CURRENT_DIR);
    return INSTALL_OK;
}

LONG changeDir(PCSZ path) {
    if (!path || !*path) return INSTALL_OK;
    PCSZ rest = path;
    if (std::strchr(path, ':') == path + 1 && isAsciiLetter(path[0])) {
        if (DosSetDefaultDisk(ULONG(asciiLower(path[0]) - 'a' + 1)))
            return fail(INSTALL_CHANGE_DRIVE);
        // Behind a drive, '/' separates as '\' does; alone at the start it names a host path
        // (doscalls.h), so such a rest goes with its drive.
        rest = path[2] == '/' ? path : path + 2;
    }
    if (*rest && DosSetCurrentDir(rest)) return fail(INSTALL_CHANGE_DIR);
    return INSTALL_OK;
}

LONG checkFilesExist() {
    return checkFileExists(currentProduct().program.c_str(), 0);
}

LONG startProgram(PCSZ programFile) {
    char objectBuffer[100] = "";
    STARTDATA start{};
    start.Length = 60;
    start.Related = SSF_RELATED_INDEPENDENT;
    start.FgBg = SSF_FGBG_FORE;
    start.TraceOpt = SSF_TRACEOPT_NONE;
    const std::string title = programTitle();
    start.PgmTitle = title.c_str();
    start.PgmName = programFile;
    start.PgmInputs = "";
    start.TermQ = nullptr;
    start.Environment = nullptr;
    start.InheritOpt = SSF_INHERTOPT_PARENT;
    start.SessionType = SSF_TYPE_PM;
    start.IconFile = nullptr;
    start.PgmHandle = 0;
    start.PgmControl = SSF_CONTROL_VISIBLE;
    start.InitXPos = 0;
    start.InitYPos = 0;
    start.InitXSize = 200;
    start.InitYSize = 200;
    start.Reserved = 0;
    start.ObjectBuffer = objectBuffer;
    start.ObjectBuffLen = sizeof objectBuffer;
    ULONG session = 0;
    PID process = 0;
    if (DosStartSession(&start, &session, &process)) return fail(INSTALL_START);
    return INSTALL_OK;
}
