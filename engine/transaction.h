// The install transaction: what every way of installing does, once. The options dialog's
// install command, the installer's --target and `zefpack install` each describe the install (an
// InstallRequest) and say how they show it (InstallFrontEnd); the transaction decides and does the
// rest in one order:
//
//   1. the hooks of the install sequence (instfile.h), so that the front end hears of the check,
//      a wait for another install and the copy-out;
//   2. once the package has passed its check: interrupts wait (dosHoldInterrupts) until what the
//      install adds is recorded, and the front end takes its own step (InstallFrontEnd::checked);
//   3. the install sequence (install), whose members take their names with a record of them;
//   4. after success: the start-up entry (InstallFrontEnd::startup), then the record with the
//      uninstaller and the menu entry (recordInstall);
//   5. interrupts take effect again; a failure is reported (reportInstallError).
//
// What the front end does afterwards (a completion box, a line, the start of the program) is its
// own. No step here shows a window: boxes go through the window-system layer the program links.
#pragma once

#include "installpackage.h"
#include "os2def.h"

#include <cstdint>
#include <string>

struct InstallRequest {
    const InstallPackage *package = nullptr; // opened and checked (openInstallPackage)
    PSZ destPath = nullptr; // the destination as entered; loses a trailing separator
    LONG langId = 0;        // 0 German, 1 English: what the clean-up list removes
    bool menu = true;       // write the menu entry
    // The profile application the front end stores its settings under, for the record; null
    // for none.
    PCSZ profileApplication = nullptr;
};

// How a front end shows an install and what it adds; every callback may be null.
struct InstallFrontEnd {
    // The package has passed its check and no member has taken its name yet; interrupts wait
    // from here on. The dialogs store their settings and remove the earlier program's object.
    void (*checked)(void *context) = nullptr;
    // The install waits for another one into the same destination (InstallHooks::waiting).
    void (*waiting)(PCSZ text, void *context) = nullptr;
    // The copy-out's progress (InstallHooks::copied).
    void (*copied)(uint64_t done, uint64_t total, void *context) = nullptr;
    // The install sequence has ended with `status`, before anything is recorded or reported:
    // a progress display or a wait pointer goes.
    void (*ended)(LONG status, void *context) = nullptr;
    // After a successful install, before the record: makes (or removes) the start-up entry;
    // true when the install asked for one, which the record then names as it is found.
    bool (*startup)(void *context) = nullptr;
    void *context = nullptr;
};

struct InstallOutcome {
    LONG status = 0;             // the install status code
    std::string folder;          // the destination as a host path, after a successful install
    std::string menuEntry;       // the menu entry's host path; empty when none was written
    bool recordComplete = false; // everything the record should name could be written
};

// Runs the transaction and returns its outcome. A failure has been reported (a box, or a line
// where no window can be shown) when this returns.
InstallOutcome runInstall(const InstallRequest &request, const InstallFrontEnd &frontEnd);

// One line with what a failure's box cannot say: which folder could not be made and why, or what
// is wrong with the package. Empty for the failures whose text says it all.
std::string installFailureExplanation(LONG status, const InstallPackage &package);
