// The install transaction: what every way of installing does, once. The options dialog's
// install command, the installer's --target and `zefpack install` each describe the install (an
// InstallRequest) and say how they show it (InstallFrontEnd); the transaction decides and does the
// rest in one order:
//
//   1. for an install for all users, whether the system places can be written (else 170);
//   2. the hooks of the install sequence (instfile.h), so that the front end hears of the check,
//      a wait for another install and the copy-out;
//   3. once the destination is held: what its record says of this package (below), which may
//      refuse it before anything is written;
//   4. once the package has passed its check: interrupts wait (dosHoldInterrupts) until what the
//      install adds is recorded, and the front end takes its own step (InstallFrontEnd::checked);
//      then the files the user changed are looked at (below);
//   5. the install sequence (install), whose members take their names with a record of them;
//   6. after success: the start-up entry (InstallFrontEnd::startup), then the record with the
//      uninstaller, the menu entry and the product's name, release and signer (recordInstall);
//   7. interrupts take effect again; a failure is reported (reportInstallError).
//
// An install into a folder whose record names a product:
// - another product is refused (INSTALL_OTHER_PRODUCT): two products never share a folder;
// - when the record names a signer, the package must be signed by that very key, checked against
//   the key in the record, not the one the package brings (else INSTALL_OTHER_SIGNER);
// - when both name a release, a newer one is an upgrade (a line "upgrading NAME A -> B"), the
//   same one a reinstall, and an older one is refused (INSTALL_OLDER_RELEASE, 2) unless the
//   request allows it or the front end, asked, says yes;
// - a file the user changed since the install before is replaced and named in one line, unless
//   the product names it as a configuration file: then it stays as the user left it and the new
//   version is written beside it as NAME.new (named in a line and in the outcome).
// A first install of a signed package names the signer's key in a line and in the outcome.
//
// What the front end does afterwards (a completion box, a line, the start of the program) is its
// own. No step here shows a window: boxes go through the window-system layer the program links.
#pragma once

#include "installpackage.h"
#include "os2def.h"
#include "pmmenu.h"

#include <cstdint>
#include <string>
#include <vector>

struct InstallRequest {
    const InstallPackage *package = nullptr; // opened and checked (openInstallPackage)
    PSZ destPath = nullptr; // the destination as entered; loses a trailing separator
    LONG langId = 0;        // 0 German, 1 English: what the clean-up list removes
    bool menu = true;       // write the menu entry
    // The profile application the front end stores its settings under, for the record; null
    // for none.
    PCSZ profileApplication = nullptr;
    // For every user of the machine: the menu entry, the icons and the start-up entry go to the
    // system places (pmmenu.h desktopUseSystemPlaces), which only root can write.
    bool system = false;
    bool allowDowngrade = false; // install an older release over a newer one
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
    // true when it wrote one, which is `*written` (desktopStartupEntryOf) and which the record
    // then names as it is found.
    bool (*startup)(DesktopFile *written, void *context) = nullptr;
    // An older release than the one installed is offered: whether to install it all the same.
    // Without this callback an older release is installed only when the request allows it.
    bool (*downgrade)(const std::string &installed, const std::string &offered,
                      void *context) = nullptr;
    // A line for the user (an upgrade, a kept file, the signer); without this callback it goes to
    // standard error at once.
    void (*tell)(const std::string &line, void *context) = nullptr;
    void *context = nullptr;
};

struct InstallOutcome {
    LONG status = 0;             // the install status code
    std::string folder;          // the destination as a host path, after a successful install
    std::string menuEntry;       // the menu entry's host path; empty when none was written
    bool recordComplete = false; // everything the record should name could be written
    std::vector<std::string> keptConfig; // changed files kept, each with NAME.new beside it
    std::string signer; // a first install of a signed package: the key's fingerprint
};

// Runs the transaction and returns its outcome. A failure has been reported (a box, or a line
// where no window can be shown) when this returns; an older release refused has its line only.
InstallOutcome runInstall(const InstallRequest &request, const InstallFrontEnd &frontEnd);

// One line with what a failure's box cannot say: which folder could not be made and why, or what
// is wrong with the package. Empty for the failures whose text says it all.
std::string installFailureExplanation(LONG status, const InstallPackage &package);

// What the completion line adds for `outcome`: the kept files and the signer ("; kept ...").
std::string installOutcomeNotes(const InstallOutcome &outcome);
