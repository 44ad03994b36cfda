// The installer front end: the program-wide state, the dialog procedures of the welcome and the
// options dialog, the stored settings and the desktop steps of the install command.
#pragma once

#include "installpackage.h"
#include "os2def.h"
#include "pkglayout.h"
#include "pmwin.h"
#include "transaction.h"

#include <cstdint>
#include <string>

// The name of the package, the installer's own file, as a fully qualified path (code page of the
// system): for messages, the record and the folder an uninstaller removes. What is read is
// `installerPackage`, never the file this name leads to.
extern char installerPath[256];
// The package opened and checked by takeProduct, which every install reads through.
extern InstallPackage installerPackage;
// The destination directory; empty when none is stored.
extern char destPath[256];
// The language of the watch word files: 0 German, 1 English.
extern LONG langId;
// 1: put a shadow of the program into the Startup folder after a successful installation.
extern LONG showAtSystemStart;
// Add the program to the desktop's application menu after a successful installation.
extern bool writeMenuEntry;
// Install for every user of the machine (--system, and root's default): the system's places
// for the desktop files, no settings in a home, /opt/<stem> proposed.
extern bool systemInstall;
// --downgrade: an older release may replace the one installed.
extern bool allowDowngrade;

// The application name of the settings in the user profile: the product's name (programTitle,
// record.h); `profileApplication` is the built-in product's.
inline constexpr const char *profileApplication = builtinProductName;

// `text` with every `from` replaced by `to`: the built-in product's words in the program's texts
// made the current product's.
std::string replaceEvery(std::string text, const std::string &from, const std::string &to);

// The options dialog's title, which the progress window of an installation shares: "Install - "
// and the product's name, code page 850.
std::string installTitle();

// The whole program: takes the installer's path and either does what its options ask
// (cmdline.h) or shows the welcome dialog on the back end chosen among those offered
// (offerBackends) and runs the message loop until the end is asked for. 0; 1 when no dialogs
// can be shown; with options, their status.
// The package is the file that runs (dosOpenRunningProgram), named by `installerPath`; with
// `packageFile` the file of that name instead, for a program that carries no package itself.
int instzefMain(int argc, char *argv[], PCSZ packageFile = nullptr);

// Opens the package (instzefMain) into `installerPackage` and takes its product (its product
// block, product.h), or that of the uninstaller that carries the block at its end: the built-in
// product without one. False, with the fault as a damaged package's line, when the block is
// damaged.
bool takeProduct(std::string &fault);

// The install command with the settings in `destPath`, `langId` and `showAtSystemStart`: opens
// the Startup folder (when `openFolder`), runs the install transaction (transaction.h) of
// `installerPackage` under the wait pointer (storing the settings and removing the earlier
// program's object once the package has passed its check, making the start-up entry after
// success), and then confirms, posts WM_QUIT to `dialog` (when not 0) and starts the program (when
// `startAfter`: with a dialog once the dialogs are gone, see instzefMain; else at once, after
// the line of sayInstalled); a failure has been reported. Returns the install status code.
LONG installSettings(HWND dialog, bool openFolder, bool startAfter);

// After a successful installation: keeps the line that `installedLine` returns.
void noteInstalled(const InstallOutcome &outcome);
// What a successful installation of this run added, for standard error: the folder as a host
// path and the menu entry; empty when nothing was installed.
const std::string &installedLine();
// Writes that line on standard error once, the first time it is asked to after the install.
void sayInstalled();

// Uninstalls from `dest` (empty: the destination stored in the profile): asks first on the
// dialogs' back end unless `yes`, then removes what the installation's record names and reports
// each kept file and the counts on standard error (and, after a question, in a box). Returns 0,
// 1 (files kept, nothing removed, or the answer was No), 2 when it cannot ask and `yes` is not
// given, or the install status code of a destination that is not there.
int runUninstall(const std::string &dest, bool yes, const char *program);

// The folder that holds the file at `path` (a fully qualified path).
std::string folderOf(PCSZ path);

// Shows the progress of every later installation through the window-system back end
// (progress.cpp): a window (or a line) with the member being unpacked and a bar over the
// archive, once an install has run for half a second.
void watchInstallProgress();
// Shows `text` in the progress display while an install waits for another one.
void showInstallWaiting(PCSZ text);
// Shows `text` (an upgrade, a kept file) in the progress display while the archive is copied out.
void showInstallNote(PCSZ text);
// A box text (code page 850) as host text, for a box that names a host path (MB_HOSTTEXT): the
// path then shows as the host names it, with characters the code page lacks.
std::string hostText(const std::string &cp850);
// The copy-out's part of the progress display (InstallHooks::copied).
void showCopyProgress(uint64_t done, uint64_t total);

// Makes the installer's window-system back ends known to WinInitialize (pmwinOffer): the Qt
// and GTK modules it carries, the terminal. The installer's `main` calls it before `instzefMain`.
void offerBackends();

// Whether the desktop named by XDG_CURRENT_DESKTOP (`currentDesktop`, may be null) is built on
// Qt (KDE, LXQt), so that the Qt back end is tried before the GTK one.
bool desktopPrefersQt(const char *currentDesktop);

// Takes the installer's name from the first program argument when that is a fully qualified
// path, else from the name of the running executable. False (and an empty path) when it does not
// fit.
bool takeInstallerPath(const char *firstArgument);

// The welcome dialog (template 10): reads the settings, leads through the pages on "~Ok", asks
// for the end on "~Stop" and on a close request.
MRESULT MainDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The pages after the welcome dialog (pages.cpp), modal above `owner`: the licence page when the
// product has a licence, then the options dialog; back to the welcome dialog when one is left
// other than by going on.
void runInstallPages(HWND owner);
// The licence page (template 50): the product's licence (productLicenseText) to read;
// "Annehmen / Accept" goes on, "Ablehnen / Decline", Escape and the close request go back.
MRESULT LicenseDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// The options dialog (template 35): destination, language, start-up choice; "~Install" runs
// the installation.
MRESULT OptionsDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Loads `destPath` and `langId` from the user profile: 1 when an earlier installation left
// "Version" and "Path", else 0 with the defaults (no path, German).
int readProfileData();
// Stores "Path", "Version", "LangID" and "NewInstalled"; failures are not reported.
void writeProfileData();

// Opens the desktop's Startup folder.
void openStartupFolder();
// Destroys the desktop object of an earlier program file at `programFile`, if there is one.
void removeProgramObject(PCSZ programFile);
// The object identifier of the start-up shadow, which marks it as this product's installer's:
// "<ZEFRIN2_STARTUP>" for the built-in product, from the product's stem (product.h).
std::string startupObjectId();
// Puts a shadow of `programFile` into the Startup folder, or points the one made before (found by
// `startupObjectId`) at it: 0 when it was created or updated, 1 when not (also when the setup
// string would not fit its buffer). With `written`, the entry it wrote, as a record names it.
int handleSystemStart(PCSZ programFile, DesktopFile *written = nullptr);
// Removes the start-up shadow that an earlier install made, if there is one; nothing else.
void removeSystemStart();
