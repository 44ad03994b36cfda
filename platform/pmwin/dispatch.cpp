// The window-system operations of pmwin.h, handed to the back end chosen at WinInitialize.
//
// The choice: a graphical back end when one opens and its display answers, else the next one
// offered (the terminal's own check is that standard input and output are a terminal); a
// forced name allows that back end alone. Before a back end is in place, and after
// WinTerminate, only WinMessageBox works: the box becomes a line on standard error.
#include "pmchoose.h"
#include "pmtext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const PmOffer *offers = nullptr;
size_t offerCount = 0;
std::string forcedName;

const PmBackend *chosen = nullptr; // set by pmwinUse or by the choice
const PmBackend *active = nullptr; // between WinInitialize and WinTerminate
std::string failure;
bool progressShown = false; // the back end shows a progress display

// A message box or a new pointer ends the stretch of work that the display belongs to.
void endProgress() {
    if (!progressShown) return;
    progressShown = false;
    if (active && active->progress) active->progress(NULLHANDLE, "", "", 0, 0);
}

// One reason per back end tried, joined for the user.
void addReason(const char *name, const char *why) {
    if (!failure.empty()) failure += "; ";
    failure += name;
    failure += ": ";
    failure += why[0] ? why : "not available";
}

HAB tryBackend(const PmOffer &offer, ULONG options) {
    char why[256] = "";
    const PmBackend *backend = offer.open(why, sizeof why);
    if (backend && backend->version != PM_BACKEND_VERSION) {
        std::snprintf(why, sizeof why, "built for another version of the installer");
        backend = nullptr;
    }
    if (!backend) {
        addReason(offer.name, why);
        return NULLHANDLE;
    }
    why[0] = '\0';
    const HAB hab = backend->initialize(options, &programDialogs, why, sizeof why);
    if (!hab) {
        addReason(offer.name, why);
        return NULLHANDLE;
    }
    active = backend;
    return hab;
}

} // namespace

void pmwinOffer(const PmOffer *list, size_t count, const char *forced) {
    offers = list;
    offerCount = count;
    forcedName = forced ? forced : "";
}

void pmwinUse(const PmBackend *backend) {
    chosen = backend;
}

const PmBackend *pmwinActive() {
    return active;
}

const char *pmwinFailure() {
    return failure.c_str();
}

HAB WinInitialize(ULONG options) {
    failure.clear();
    if (active) { // the back end in use answers a second connection itself
        char why[256] = "";
        const HAB hab = active->initialize(options, &programDialogs, why, sizeof why);
        if (!hab) addReason(active->name, why);
        return hab;
    }
    if (chosen) {
        char why[256] = "";
        const HAB hab = chosen->initialize(options, &programDialogs, why, sizeof why);
        if (hab)
            active = chosen;
        else
            addReason(chosen->name, why);
        return hab;
    }
    if (!forcedName.empty()) {
        for (size_t i = 0; i < offerCount; ++i)
            if (forcedName == offers[i].name) return tryBackend(offers[i], options);
        std::string known;
        for (size_t i = 0; i < offerCount; ++i)
            known += std::string(i ? ", " : "") + offers[i].name;
        failure = "no user interface named \"" + forcedName + "\" (there are: " + known + ")";
        return NULLHANDLE;
    }
    for (size_t i = 0; i < offerCount; ++i)
        if (const HAB hab = tryBackend(offers[i], options)) {
            failure.clear();
            return hab;
        }
    return NULLHANDLE;
}

BOOL WinTerminate(HAB hab) {
    if (!active) return FALSE;
    endProgress();
    const BOOL done = active->terminate(hab);
    if (done) active = nullptr;
    return done;
}

HMQ WinCreateMsgQueue(HAB hab, LONG size) {
    return active ? active->createMsgQueue(hab, size) : NULLHANDLE;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    return active ? active->destroyMsgQueue(hmq) : FALSE;
}

HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    return active ? active->loadDlg(parent, owner, proc, module, id, create) : NULLHANDLE;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    return active ? active->dlgBox(parent, owner, proc, module, id, create) : DID_ERROR;
}

BOOL WinDestroyWindow(HWND hwnd) {
    return active ? active->destroyWindow(hwnd) : FALSE;
}

BOOL WinDismissDlg(HWND hwnd, ULONG result) {
    return active ? active->dismissDlg(hwnd, result) : FALSE;
}

HWND WinWindowFromID(HWND dialog, ULONG id) {
    return active ? active->windowFromID(dialog, id) : NULLHANDLE;
}

BOOL WinGetMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last) {
    if (active) return active->getMsg(hab, qmsg, filter, first, last);
    *qmsg = QMSG{NULLHANDLE, WM_QUIT, 0, 0, 0, {0, 0}, 0};
    return FALSE;
}

BOOL WinPeekMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last, ULONG options) {
    return active ? active->peekMsg(hab, qmsg, filter, first, last, options) : FALSE;
}

MRESULT WinDispatchMsg(HAB hab, QMSG *qmsg) {
    return active ? active->dispatchMsg(hab, qmsg) : 0;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return active ? active->postMsg(hwnd, msg, mp1, mp2) : FALSE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return active ? active->sendMsg(hwnd, msg, mp1, mp2) : 0;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return active ? active->defDlgProc(hwnd, msg, mp1, mp2) : 0;
}

BOOL WinSetDlgItemText(HWND dialog, ULONG item, PCSZ text) {
    return active ? active->setDlgItemText(dialog, item, text) : FALSE;
}

ULONG WinQueryDlgItemText(HWND dialog, ULONG item, LONG size, PSZ text) {
    if (active) return active->queryDlgItemText(dialog, item, size, text);
    if (text && size > 0) text[0] = '\0';
    return 0;
}

MRESULT WinSendDlgItemMsg(HWND dialog, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return active ? active->sendDlgItemMsg(dialog, item, msg, mp1, mp2) : 0;
}

HPOINTER WinQueryPointer(HWND desktop) {
    return active ? active->queryPointer(desktop) : NULLHANDLE;
}

HPOINTER WinQuerySysPointer(HWND desktop, LONG id, BOOL copy) {
    return active ? active->querySysPointer(desktop, id, copy) : NULLHANDLE;
}

BOOL WinSetPointer(HWND desktop, HPOINTER pointer) {
    endProgress();
    return active ? active->setPointer(desktop, pointer) : FALSE;
}

ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style) {
    endProgress();
    if (active) return active->messageBox(parent, owner, text, caption, id, style);
    // A line asks nobody: a question is answered No.
    const ULONG shown = pmtextMessageBox(owner, text, caption);
    return (style & 0x000F) == MB_YESNO && shown == MBID_OK ? MBID_NO : shown;
}

BOOL pmwinOpenFolder(PCSZ hostPath) {
    return active && active->openFolder ? active->openFolder(hostPath) : FALSE;
}

BOOL pmwinProgress(HWND owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total) {
    if (total == 0) {
        endProgress();
        return FALSE;
    }
    if (!active || !active->progress) return FALSE;
    progressShown = active->progress(owner, title ? title : "", item ? item : "", done, total);
    return progressShown;
}
