// The installer's entry and its two dialog procedures: `main` runs the welcome dialog and the
// message loop; `MainDialog` leads to the options dialog or to the end; `OptionsDialog` takes
// the destination, the language and the start-up choice, and its install command does the whole
// installation.
#include "cmdline.h"
#include "doscalls.h"
#include "frontend.h"
#include "instfile.h"
#include "messages.h"
#include "package.h"
#include "pkgfault.h"
#include "pmchoose.h"
#include "pmmenu.h"
#include "pmwp.h"
#include "product.h"
#include "record.h"
#include "resource.h"
#include "terminal.h"
#include "transaction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

char installerPath[256];
InstallPackage installerPackage;
char destPath[256];
LONG langId = 0;
LONG showAtSystemStart = 1;
bool writeMenuEntry = true;
bool systemInstall = false;
bool allowDowngrade = false;

namespace {

// The package a front end without one of its own installs from, by its name; null for the file
// that runs.
PCSZ packageByName = nullptr;

// Code page 850: the built-in product's completion text.
constexpr char textCompleted[] = "Die Installation ist abgeschlossen. Anschlie\xE1"
                                 "end werden die Zefrinen angezeigt... / Installation complete. "
                                 "Now the watch word will be displayed...";
constexpr char textPathTooLong[] = "Der Pfad des Installationsprogramms ist zu lang / The "
                                   "installer's path is too long";

// The completion text, code page 850: the product's own in both languages, or the installer's.
std::string completedText() {
    const Product &p = currentProduct();
    if (std::all_of(p.done.begin(), p.done.end(), [](const std::string &t) { return t.empty(); }))
        return textCompleted;
    return productTextCp850(productCompletionText(p));
}

// The completion text when the program is not started after the install: of each language's
// part only its first sentence, which does not promise that the watch word comes up now.
std::string completedWithoutStart() {
    const std::string text = completedText();
    const auto firstSentence = [](const std::string &part) {
        const size_t end = part.find(". ");
        return end == std::string::npos ? part : part.substr(0, end + 1);
    };
    const size_t slash = text.find(" / ");
    return firstSentence(text.substr(0, slash)) + " / " + firstSentence(text.substr(slash + 3));
}

// Takes the settings from the options dialog and installs with them.
void installCommand(HWND hwnd) {
    // The language of the button that is checked (the last, should more be), else the first.
    LONG selected = 0;
    for (size_t i = 0; i < languages::count; ++i)
        if (LONGFROMMR(WinSendDlgItemMsg(hwnd, languageButton(i), BM_QUERYCHECK, 0, 0)) == 1)
            selected = languages::table[i].profileId;
    char entered[256];
    WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof entered, entered);
    showAtSystemStart = WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_QUERYCHECK, 0, 0) ? 1 : 0;
    std::strcpy(destPath, entered);
    langId = selected;
    installSettings(hwnd, true, true);
}

// What the dialogs' failures had to say beyond their boxes, for standard error once the dialogs
// are gone (a terminal that shows them would be written over).
std::vector<std::string> laterExplanations;
// The program that an install from the dialogs starts once they are gone; empty for none.
std::string programToStart;

// What the options dialog's install adds to the transaction: the settings stored and the earlier
// program's object removed once the package has passed its check, the progress and the wait
// pointer, the start-up entry.
struct DialogInstall {
    PCSZ programFile;
    char entered[sizeof destPath]; // the destination as entered, which is what is stored
    HPOINTER normal;               // the pointer before the wait pointer
};

// The settings are stored and the earlier program's object goes only once the package has passed
// its check: a package that cannot be installed leaves the earlier installation whole, and the
// destination that an uninstall finds in the profile with it.
void storeSettings(void *context) {
    const auto &c = *static_cast<const DialogInstall *>(context);
    // The install has made the destination its own (without a trailing separator) by now.
    char installing[sizeof destPath];
    std::strcpy(installing, destPath);
    std::strcpy(destPath, c.entered);
    // An install for every user leaves nothing in a home, the settings included.
    if (!systemInstall) writeProfileData();
    std::strcpy(destPath, installing);
    removeProgramObject(c.programFile);
}

// Code page 850; the folder, the product's name and the two releases fill it in.
constexpr char textOlderRelease[] =
    "Im Ordner %s ist %s %s installiert. Die \x84ltere Version %s installieren? / %s %s is "
    "installed in the folder %s. Install the older release %s?";

// The dialogs ask before an older release replaces a newer one, naming the folder as the host
// names it.
bool askDowngrade(const std::string &installed, const std::string &offered, void *) {
    const std::string folder = destPath, name = hostText(programTitle());
    const std::string format = hostText(textOlderRelease);
    std::string text(format.size() + 4 * (folder.size() + name.size()) + 64, '\0');
    text.resize(size_t(std::snprintf(text.data(), text.size(), format.c_str(), folder.c_str(),
                                     name.c_str(), installed.c_str(), offered.c_str(), name.c_str(),
                                     installed.c_str(), folder.c_str(), offered.c_str())));
    return WinMessageBox(HWND_DESKTOP, welcomeWindow, text.c_str(), name.c_str(), BOX_DOWNGRADE,
                         MB_YESNO | MB_HOSTTEXT) == MBID_YES;
}

// What the install has to say goes into the progress now and to standard error once the dialogs
// are gone.
void tellLater(const std::string &line, void *) {
    showInstallNote(line.c_str());
    laterExplanations.push_back(line);
}

bool makeStartupEntry(DesktopFile *written, void *context) {
    const auto &c = *static_cast<const DialogInstall *>(context);
    if (showAtSystemStart != 1) {
        removeSystemStart();
        return false;
    }
    return handleSystemStart(c.programFile, written) == 0;
}

const char *programName(const char *argv0) {
    const char *slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
    return slash ? slash + 1 : (argv0 && *argv0 ? argv0 : "instzef");
}

} // namespace

LONG installSettings(HWND dialog, bool openFolder, bool startAfter) {
    // An interrupt before the members take their names undoes what this command made, the
    // Startup folder it opens included (pmwp.h).
    dosCleanUpOnInterrupt(TRUE);
    if (openFolder) openStartupFolder();

    char programFile[256];
    // A destination too long for the program's path is refused before anything is installed.
    LONG status =
        buildFilename(programFile, destPath, currentProduct().program.c_str(), sizeof programFile);
    if (status == 0) {
        DialogInstall install{programFile, {}, WinQueryPointer(HWND_DESKTOP)};
        std::strcpy(install.entered, destPath);
        InstallFrontEnd frontEnd;
        frontEnd.checked = storeSettings;
        frontEnd.waiting = [](PCSZ text, void *) { showInstallWaiting(text); };
        frontEnd.copied = [](uint64_t done, uint64_t total, void *) {
            showCopyProgress(done, total);
        };
        frontEnd.ended = [](LONG ended, void *context) {
            WinSetPointer(HWND_DESKTOP, static_cast<const DialogInstall *>(context)->normal);
            // Cancelled, the install leaves no Startup folder that this command made either.
            if (ended == INSTALL_CANCELLED) desktopRemoveMadeStartupFolders();
        };
        frontEnd.startup = makeStartupEntry;
        if (dialog) {
            frontEnd.downgrade = askDowngrade;
            frontEnd.tell = tellLater;
        }
        frontEnd.context = &install;
        const std::string title = programTitle();
        InstallRequest request;
        request.package = &installerPackage;
        request.destPath = destPath;
        request.langId = langId;
        request.menu = writeMenuEntry;
        request.profileApplication = systemInstall ? nullptr : title.c_str();
        request.system = systemInstall;
        request.allowDowngrade = allowDowngrade;

        showInstallNote(""); // what an attempt before had to say is over
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
        const InstallOutcome outcome = runInstall(request, frontEnd);
        status = outcome.status;
        if (status == 0) {
            noteInstalled(outcome);
            MsgBox((startAfter ? completedText() : completedWithoutStart()).c_str(), BOX_COMPLETED);
            if (dialog) WinPostMsg(dialog, WM_QUIT, 0, 0);
            // After the dialogs, the program starts once they have left the screen (instzefMain):
            // a program of the terminal finds it as the user left it. Its output follows what
            // the installer has to say.
            if (startAfter && dialog) {
                programToStart = programFile;
            } else if (startAfter) {
                sayInstalled();
                if ((status = startProgram(programFile)) != 0) reportInstallError(status);
            }
        }
    } else {
        reportInstallError(status);
    }
    const std::string why = status ? installFailureExplanation(status, installerPackage) : "";
    if (!why.empty()) {
        if (dialog)
            laterExplanations.push_back(why);
        else
            zefpack::complain(why);
    }
    dosCleanUpOnInterrupt(FALSE);
    return status;
}

std::string installTitle() {
    return "Install - " + programTitle();
}

bool takeProduct(std::string &fault) {
    fault.clear();
    // The installer's package is the file that runs, never what its name leads to by now: a file
    // renamed over it after the start is not what is installed. Only where the system cannot tell
    // the running file is it opened by its name.
    HFILE file = 0;
    APIRET rc = packageByName ? dosOpenPackage(packageByName, &file) : dosOpenRunningProgram(&file);
    if (!packageByName && rc == ERROR_FILE_NOT_FOUND) rc = dosOpenPackage(installerPath, &file);
    if (rc != NO_ERROR) file = 0;
    // The uninstaller is the package's first part, which ends in the product block. The package
    // stays open for the install, which reads what was checked here.
    if (!checkInstallPackage(file, installerPath, true, &installerPackage)) {
        const ProductBlock &block = installerPackage.block;
        // The uninstaller has no trailer and no archive to blame; what is wrong is its block or
        // the program before it.
        if (isUninstallerPackage(installerPackage))
            fault = std::string("the uninstaller ") + installerPath + " is damaged (" +
                    block.fault +
                    "); remove the installation with the package's --uninstall instead";
        else if ((fault = installerPackage.file
                              ? zefpack::packageFault(dosHostDescriptor(installerPackage.file),
                                                      installerPath)
                              : "")
                     .empty())
            fault = std::string("the package ") + installerPath +
                    " cannot be installed: " + block.fault;
        return false;
    }
    // The templates keep pointers into the product's texts and pictures: those of the current
    // product, which lives as long as the program.
    if (installerPackage.block.state == ProductBlock::valid) applyProductTexts(currentProduct());
    return true;
}

bool takeInstallerPath(const char *firstArgument) {
    installerPath[0] = '\0';
    if (firstArgument && firstArgument[0] == '/') {
        if (std::strlen(firstArgument) >= sizeof installerPath) return false;
        std::strcpy(installerPath, firstArgument);
        return true;
    }
    const ssize_t n = readlink("/proc/self/exe", installerPath, sizeof installerPath);
    if (n <= 0 || size_t(n) >= sizeof installerPath) {
        installerPath[0] = '\0';
        return false;
    }
    installerPath[n] = '\0';
    return true;
}

MRESULT MainDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        // An install for every user is no user's: no settings of one are proposed.
        if (!systemInstall) readProfileData();
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_WELCOME_OK:
            runInstallPages(welcomeWindow);
            break;
        case DID_WELCOME_STOP:
            WinPostMsg(welcomeWindow, WM_QUIT, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
        WinPostMsg(welcomeWindow, WM_QUIT, 0, 0);
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT OptionsDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        WinSetDlgItemText(hwnd, DID_OPTIONS_PATH,
                          destPath[0]     ? destPath
                          : systemInstall ? ("/opt/" + programStem()).c_str()
                                          : currentProduct().destination.c_str());
        WinSendDlgItemMsg(hwnd, languageButton(0), BM_SETCHECK, MPFROMSHORT(1), 0);
        WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK,
                          MPFROMSHORT(currentProduct().startup ? 1 : 0), 0);
        return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == DID_OPTIONS_STARTUP) {
            showAtSystemStart =
                WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_QUERYCHECK, 0, 0) == 0 ? 1 : 0;
            WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK,
                              MPFROMSHORT(USHORT(showAtSystemStart)), 0);
        }
        return 0;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OPTIONS_INSTALL:
            installCommand(hwnd);
            break;
        case DID_OPTIONS_STOP:
        case DID_CANCEL: // Escape leaves the dialog as "~Stop" does
            WinPostMsg(hwnd, WM_CLOSE, 0, 0);
            break;
        default:
            break; // not for the default processing, which would end the dialog
        }
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

int instzefMain(int argc, char *argv[], PCSZ packageFile) {
    packageByName = packageFile;
    const bool pathTaken = takeInstallerPath(argc > 0 ? argv[0] : nullptr);
    const char *program = programName(argc > 0 ? argv[0] : nullptr);
    zefpack::programName = program;
    const CommandLine line = parseCommandLine(argc, argv);
    // The product's names and texts come before anything is shown; a damaged product block is a
    // damaged package (--list and --check say so themselves).
    std::string productFault;
    const bool productTaken = !pathTaken || takeProduct(productFault);
    if (!productTaken && line.mode == RunMode::target) {
        zefpack::complain(productFault);
        return INSTALL_FORMAT;
    }
    // The uninstaller that an installation leaves in its folder uninstalls that folder, with a
    // command line of its own; one that is not the program its block names removes nothing.
    if (pathTaken && isUninstallerPackage(installerPackage)) {
        if (!productTaken) {
            zefpack::complain(productFault);
            return 1;
        }
        return runUninstallerLine(argc, argv, folderOf(installerPath), program);
    }
    writeMenuEntry = line.menu;
    // Root installs for every user unless asked otherwise.
    systemInstall = line.scope >= 0 ? line.scope == 1 : dosQueryProcessUser() == 0;
    if (line.mode != RunMode::dialogs) {
        if (!pathTaken && (line.mode == RunMode::list || line.mode == RunMode::check ||
                           line.mode == RunMode::target)) {
            std::fprintf(stderr, "%s: the installer's own path is too long\n", program);
            return 1;
        }
        return runCommandLine(line, program);
    }

    // The Startup folder that the options dialog opens is that of the install.
    desktopUseSystemPlaces(systemInstall ? TRUE : FALSE);
    const HAB hab = WinInitialize(0);
    if (!hab) {
        std::fprintf(stderr, "%s: the dialogs cannot be shown (%s); %s\n", program, pmwinFailure(),
                     withoutDialogsHint(program).c_str());
        return 1;
    }
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    watchInstallProgress();
    if (!productTaken) {
        reportInstallError(INSTALL_FORMAT);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        zefpack::complain(productFault);
        return 1;
    }
    if (!pathTaken) {
        // The install sequence changes the current directory before it opens the package, so
        // only the package's full path will do.
        MsgBox(textPathTooLong, BOX_PATH_TOO_LONG);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }

    welcomeWindow =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDialog, NULLHANDLE, DLG_WELCOME, nullptr);
    if (!welcomeWindow) {
        // Nothing would ever end the loop below.
        std::fputs("instzef: the welcome dialog cannot be created\n", stderr);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    WinDestroyWindow(welcomeWindow);
    welcomeWindow = NULLHANDLE;
    // No dialog shows now, and the terminal back end has given the terminal back as it found it
    // (pmcurses.h): the lines go below what the terminal showed before, and the program starts
    // there after them. A start that fails still has its box.
    for (const std::string &why : laterExplanations)
        zefpack::complain(why);
    sayInstalled();
    const std::string installed = std::exchange(programToStart, std::string());
    if (!installed.empty() && startProgram(installed.c_str()) != 0)
        reportInstallError(INSTALL_START);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
