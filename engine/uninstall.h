// The uninstall: removes what the record of an installation (manifest.h) names, each file only
// while it is still as the installation left it, and then the folder if nothing else is left in
// it. It never follows a link and never removes anything the record does not name; a record
// that names anything outside its places is damaged and nothing of it is used.
//
// - The folder is held by its descriptor once it has been entered (doscalls.h): every file is
//   read, measured and removed through it, and the folder itself is removed from the folder it
//   hangs in, so that no rename of the folder or of a folder above it, nor a link put in its
//   place, turns the uninstall to another folder.
// - Run by root or by a user who does not own the folder, it applies the install's trust rule
//   first (dosCheckTrustToRemove): a folder that another user could change is refused with 170
//   and the reason on standard error, and nothing is removed.
// - The desktop files and the profile entry that a record names are only used when the record
//   was written by the user who runs the uninstall; the folder's files are removed all the same.
// - What an interrupted install left in the folder goes too: its renames are finished and its
//   temporary files swept when the folder is held (dosHoldDirectory), and the temporary archive
//   is removed.
#pragma once

#include "os2def.h"

#include <string>
#include <vector>

// The uninstall's result when files were kept (changed since the installation) or the record is
// damaged (then nothing is removed).
inline constexpr LONG UNINSTALL_KEPT = 1;

struct UninstallReport {
    std::string folder;            // the destination as a host path
    std::vector<std::string> kept; // files of the destination kept because they were changed
    std::vector<std::string> left; // desktop files and profile entries left because another
                                   // installation wrote them since
    int removed = 0;               // files removed
    bool folderRemoved = false;    // the destination itself is gone
    bool noRecord = false;         // the destination holds no record of an installation
    bool damaged = false;          // the record is damaged; nothing was removed
    bool ofAnotherUser = false;    // the record was written by another user: its desktop files
                                   // and profile entry were left alone
};

// Uninstalls what the record in `destPath` names: 0 when everything recorded is gone,
// UNINSTALL_KEPT when files were kept or the record is damaged, and for a destination that is not
// there the install status codes of checkFileExists (100, 115, 120); 100 also when it holds no
// record; 170 for a folder that another user could change. `report->folder` stays empty when the
// folder was not worked in. `destPath` may lose a trailing backslash.
LONG uninstall(PSZ destPath, UninstallReport *report);

// The report as lines for the user: one per kept or left file, and last the counts.
std::vector<std::string> uninstallLines(const UninstallReport &report);
