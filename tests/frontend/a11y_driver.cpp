// Shows the installer's dialogs on a desktop toolkit (first argument: qt or gtk) for a screen
// reader's view from outside (atspi_names.py): the welcome dialog, and the options dialog modal
// above it, the licence page and the tests' dialog with a multi-line field beside them. First
// prints what the reader should hear of each control, from the tables of dialog_cases.h, one line
// each: "ROLE<tab>NAME<tab>GROUP", then "ready"; then runs until it is ended.
#include "dialog_cases.h"
#include "pmchoose.h"
#include "pmgtk.h"
#include "pmqt.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr USHORT showOptions = 1000;

MRESULT Welcome(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_INITDLG) WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(showOptions), 0);
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == showOptions)
        WinDlgBox(HWND_DESKTOP, hwnd, nullptr, NULLHANDLE, DLG_OPTIONS, nullptr);
    return msg == WM_COMMAND ? 0 : WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    pmwinUse(std::strcmp(argv[1], "qt") == 0 ? pmqtBackend() : pmgtkBackend());
    const HAB hab = WinInitialize(0);
    if (!hab) {
        std::fprintf(stderr, "%s\n", pmwinFailure());
        return 1;
    }
    const char *roles[] = {"push button", "text", "check box", "radio button"};
    for (const AccessibleCase &c : accessibleCases)
        std::printf("%s\t%s\t%s\n", roles[c.role], c.label, c.group);
    std::printf("%s\t%s\t%s\n", roles[textAccessible.role], textAccessible.label,
                textAccessible.group);
    std::printf("ready\n");
    std::fflush(stdout);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    const HWND text = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr,
                                 pmwinResourceModule(&textResources), DLG_TEXT, nullptr);
    WinSetDlgItemText(text, DID_TEXT, "Lizenztext / licence text");
    const HWND license =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, DLG_LICENSE, nullptr);
    WinSetDlgItemText(license, DID_LICENSE_TEXT,
                      "Lizenz des Gr\xC3\xBC\xC3\x9F"
                      "ers / the greeter's licence\n");
    const HWND welcome =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, Welcome, NULLHANDLE, DLG_WELCOME, nullptr);
    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    WinDestroyWindow(welcome);
    WinDestroyWindow(license);
    WinDestroyWindow(text);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}
