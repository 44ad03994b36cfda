// The table of window-system operations that every back end fills in (the terminal, the Qt
// and GTK modules), and the entry point through which a loadable back end hands its table
// over. Everything here is plain C: handles and parameters are integers, texts are code page
// 850 bytes, templates are arrays of plain structures, procedures are C function pointers. A
// back end never lets an exception leave an operation.
#pragma once

#include "pmwin.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

extern "C" {

// Raised whenever an operation is added or changes; a back end built for another number is
// refused.
#define PM_BACKEND_VERSION 2u

struct PmBackend {
    uint32_t version; // PM_BACKEND_VERSION
    const char *name; // "qt", "text", ...

    // WinInitialize; `resources` are the program's dialog templates, which the back end places
    // on its screen as one set and loads by id. 0 when the back end cannot reach its screen,
    // with the reason (one line, no terminator) in `why`.
    HAB (*initialize)(ULONG options, const DLGRESOURCES *resources, char *why, size_t whySize);
    BOOL (*terminate)(HAB hab);
    HMQ (*createMsgQueue)(HAB hab, LONG queueSize);
    BOOL (*destroyMsgQueue)(HMQ hmq);

    HWND (*loadDlg)(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create);
    ULONG (*dlgBox)(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create);
    BOOL (*destroyWindow)(HWND hwnd);
    BOOL (*dismissDlg)(HWND hwnd, ULONG result);
    HWND (*windowFromID)(HWND dialog, ULONG id);

    BOOL (*getMsg)(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last);
    BOOL (*peekMsg)(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last, ULONG options);
    MRESULT (*dispatchMsg)(HAB hab, QMSG *qmsg);
    BOOL (*postMsg)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    MRESULT (*sendMsg)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    MRESULT (*defDlgProc)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

    BOOL (*setDlgItemText)(HWND dialog, ULONG item, PCSZ text);
    ULONG (*queryDlgItemText)(HWND dialog, ULONG item, LONG size, PSZ text);
    MRESULT (*sendDlgItemMsg)(HWND dialog, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2);

    HPOINTER (*queryPointer)(HWND desktop);
    HPOINTER (*querySysPointer)(HWND desktop, LONG id, BOOL copy);
    BOOL (*setPointer)(HWND desktop, HPOINTER pointer);

    ULONG (*messageBox)(HWND parent, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style);

    // Shows the folder at `hostPath` (UTF-8) in the desktop's file manager; null in a back end
    // without a desktop.
    BOOL (*openFolder)(PCSZ hostPath);

    // The progress of a long piece of work that runs inside a dialog procedure (the
    // installation): shows `item` and a bar of `done` out of `total` in a small window titled
    // `title`, owned by `owner` (0: the dialog that takes the program's input now), or in a line
    // of the screen; the first call shows it, later ones update it, a call with `total` 0 takes
    // it away. Texts are code page 850. Every call also lets the program's windows repaint what
    // was covered or moved, but leaves input where it is, as the wait pointer promises: it is
    // handled once the work is done. Callers limit the rate (a few dozen a second at most). Null
    // in a back end that cannot show progress.
    BOOL (*progress)(HWND owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total);
};

// The one symbol a loadable back end exports: its table when it was built for `version`, else
// null with the reason in `why`.
#define PM_BACKEND_ENTRY "pmBackendEntry"
typedef const struct PmBackend *(*PmBackendEntry)(uint32_t version, char *why, size_t whySize);

// What a module's entry answers: `table` when the program asks for the version the module was
// built for, else null with the reason.
static inline const struct PmBackend *
pmBackendForVersion(const struct PmBackend *table, uint32_t version, char *why, size_t whySize) {
    if (version == PM_BACKEND_VERSION) return table;
    snprintf(why, whySize, "module for version %u of the operations, not %u",
             (unsigned)PM_BACKEND_VERSION, (unsigned)version);
    return NULL;
}

} // extern "C"
