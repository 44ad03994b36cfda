// Runs the installer's two templates on the terminal back end with recording procedures, for
// terminal_test: every command, every control notification and, after every key, the focus and
// the state of the options dialog's controls go to the log file named by the first argument.
// The procedures behave like the installer's own (the check box's owner sets the tick, "~Ok"
// runs the options dialog, "~Install" shows a progress line for a while and then a message box)
// but install nothing.
#include "dialog_cases.h"
#include "pmchoose.h"
#include "pmcurses.h"
#include "pmwin.h"
#include "resource.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

FILE *logFile = nullptr;
HWND welcome = NULLHANDLE;
HWND options = NULLHANDLE;

void logLine(const std::string &line) {
    std::fprintf(logFile, "%s\n", line.c_str());
    std::fflush(logFile);
}

std::string idOf(HWND control) {
    for (HWND dialog : {options, welcome}) {
        if (!dialog) continue;
        for (USHORT id :
             {DID_WELCOME_OK, DID_WELCOME_STOP, DID_OPTIONS_INSTALL, DID_OPTIONS_STOP,
              DID_OPTIONS_PATH, DID_OPTIONS_GERMAN, DID_OPTIONS_ENGLISH, DID_OPTIONS_STARTUP})
            if (control && WinWindowFromID(dialog, id) == control) return std::to_string(id);
    }
    return "none";
}

// "key FOCUS CHECKS TEXT": CHECKS are the ticks of 130, 131 and 132.
void afterKey(int) {
    std::string line = "key " + idOf(pmcursesFocus());
    if (options) {
        line += ' ';
        for (USHORT id : {DID_OPTIONS_GERMAN, DID_OPTIONS_ENGLISH, DID_OPTIONS_STARTUP})
            line += char('0' + WinSendDlgItemMsg(options, id, BM_QUERYCHECK, 0, 0));
        char text[256];
        WinQueryDlgItemText(options, DID_OPTIONS_PATH, sizeof text, text);
        line += ' ';
        line += text;
    }
    logLine(line);
}

MRESULT Options(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        options = hwnd;
        if (const char *limit = std::getenv("ZEF_TEST_LIMIT"); limit && std::atoi(limit) > 0)
            WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, std::atoi(limit), 0);
        WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, "C:\\ZEFRIN");
        WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, 1, 0);
        WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, 1, 0);
        return 0;
    case WM_CONTROL:
        logLine("control " + std::to_string(SHORT1FROMMP(mp1)));
        if (SHORT1FROMMP(mp1) == DID_OPTIONS_STARTUP) {
            const MRESULT ticked =
                WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_QUERYCHECK, 0, 0);
            WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, ticked ? 0 : 1, 0);
        }
        return 0;
    case WM_COMMAND:
        logLine("command " + std::to_string(SHORT1FROMMP(mp1)));
        if (SHORT1FROMMP(mp1) == DID_OPTIONS_INSTALL) {
            const HPOINTER normal = WinQueryPointer(HWND_DESKTOP);
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            // Work that takes a while, with its progress line; the box takes the line away.
            pmwinProgress(NULLHANDLE, "Install - Zefrin/2", "zefrin_d.dat", 3, 4);
            logLine("progress");
            usleep(700000);
            // Code page 850: "Schlüssel geprüft".
            WinMessageBox(HWND_DESKTOP, hwnd,
                          "Schl\x81ssel gepr\x81"
                          "ft / keys checked",
                          "Info", 0, MB_OK);
            WinSetPointer(HWND_DESKTOP, normal);
            logLine("box closed");
        } else if (SHORT1FROMMP(mp1) == DID_OPTIONS_STOP || SHORT1FROMMP(mp1) == DID_CANCEL) {
            WinPostMsg(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT Welcome(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_COMMAND:
        logLine("command " + std::to_string(SHORT1FROMMP(mp1)));
        if (SHORT1FROMMP(mp1) == DID_WELCOME_OK) {
            WinDlgBox(HWND_DESKTOP, hwnd, Options, NULLHANDLE, DLG_OPTIONS, nullptr);
            options = NULLHANDLE;
            logLine("options closed");
        } else if (SHORT1FROMMP(mp1) == DID_WELCOME_STOP) {
            WinPostMsg(hwnd, WM_QUIT, 0, 0);
        }
        return 0;
    case WM_CLOSE:
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
        return 0;
    default:
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// "case NAME ANSWER SHOWN DRAWN CHECK" for each of the dialog message cases.
int runMessageCases() {
    if (!WinInitialize(0)) {
        logLine(std::string("failed ") + pmwinFailure());
        return 1;
    }
    for (const MessageCase &c : messageCases) {
        const MessageOutcome out = runMessageCase(
            c, [] {}, [](HWND h) { return pmcursesShown(h) != 0; });
        logLine(std::string("case ") + c.name + " " + std::to_string(out.answer) + " " +
                std::to_string(out.shown) + " " + std::to_string(out.drawn) + " " +
                std::to_string(out.check));
    }
    WinTerminate(0x100);
    logLine("ended");
    return 0;
}

} // namespace

// Arguments: the log file, and "cases" to run the dialog message cases instead of the dialogs.
int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) return 2;
    logFile = std::fopen(argv[1], "w");
    if (!logFile) return 2;
    pmwinUse(pmcursesBackend());
    if (argc == 3) return runMessageCases();
    pmcursesSetKeyHook(afterKey);
    const HAB hab = WinInitialize(0);
    if (!hab) {
        logLine(std::string("failed ") + pmwinFailure());
        return 1;
    }
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    welcome = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, Welcome, NULLHANDLE, DLG_WELCOME, nullptr);
    logLine("ready " + idOf(pmcursesFocus()) + " " + std::to_string(getpid()));
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    WinDestroyWindow(welcome);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    logLine("ended");
    return 0;
}
