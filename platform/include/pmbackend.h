// What a toolkit must do for the window-system layer: make the dialogs of templates, show,
// hide and destroy them, set and read their controls' texts and states, wait for its own
// events and be woken, show a pointer, a message box, a progress display and a folder. The
// message queue, the modal loop, the window handles, the routing of messages to procedures
// and the default processing are the layer's own (`pmwin/`), alike for every toolkit.
//
// A toolkit hands the user's input back through the host table it receives at `initialize`, as
// the messages the original window system would post or send (WM_COMMAND, WM_CONTROL,
// WM_CLOSE). Texts between the layer and a toolkit are UTF-8; the layer converts the program's
// code pages. A toolkit never lets an exception leave an operation. The table is handed over
// across a module boundary (a back end loaded at run time), so it holds plain function
// pointers and plain data only.
#pragma once

#include "pmwin.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

// A dialog as the toolkit made it; the layer only passes it back.
struct PmDialog;

// What the layer tells a toolkit about a dialog it is to make.
struct PmDialogRequest {
    HWND hwnd;            // the dialog's handle
    const HWND *controls; // the handle of each template item, in template order
    const DLGTEMPLATE *tmpl;
    PmDialog *owner; // null: owned by the desktop
    BOOL modal;      // the owner and every other dialog take no input while it shows
};

// The layer's side: where a toolkit's input goes.
struct PmHost {
    BOOL (*postMsg)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    MRESULT (*sendMsg)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
    // The user asked to cancel the work that the progress display shows: its button
    // "Abbrechen / Cancel", or Escape in the terminal. The work hears of it at its next report.
    void (*cancelProgress)(void);
};

// The operations, written once: result, name, parameters. `item` is a control's place in its
// template (0-based).
#define PM_BACKEND_OPERATIONS(OP)                                                                  \
    /* Reaches the toolkit's screen; FALSE with the reason (one line) in `why` when it cannot.     \
       `resources` are the program's templates, which the toolkit places on its screen as one      \
       set. */                                                                                     \
    OP(BOOL, initialize,                                                                           \
       (const DLGRESOURCES *resources, const PmHost *host, char *why, size_t whySize))             \
    OP(void, terminate, (void))                                                                    \
    /* Builds a dialog and its controls, hidden; its texts are the template's. */                  \
    OP(PmDialog *, createDialog, (const PmDialogRequest *request))                                 \
    OP(void, showDialog, (PmDialog * dialog))                                                      \
    OP(void, hideDialog, (PmDialog * dialog))                                                      \
    OP(void, destroyDialog, (PmDialog * dialog))                                                   \
    /* The first control to take input when the dialog opens; an entry field with its text         \
       selected, so that typing replaces it. */                                                    \
    OP(void, focusControl, (PmDialog * dialog, size_t item))                                       \
    OP(void, setText, (PmDialog * dialog, size_t item, PCSZ utf8))                                 \
    /* Copies at most size - 1 bytes of the text and a terminator; returns the whole length. */    \
    OP(size_t, queryText, (PmDialog * dialog, size_t item, char *utf8, size_t size))               \
    /* A button's check state: 0, 1, or 2 (a check box neither on nor off). */                     \
    OP(void, setCheck, (PmDialog * dialog, size_t item, USHORT state))                             \
    OP(USHORT, queryCheck, (PmDialog * dialog, size_t item))                                       \
    /* The most bytes (UTF-8) that typing may bring an entry field's text to. */                   \
    OP(void, setTextLimit, (PmDialog * dialog, size_t item, size_t bytes))                         \
    /* Lets the toolkit deliver its events, first waiting for one when `wait` is set (a wake       \
       ends the wait); FALSE when the toolkit has gone and nothing can come any more. */           \
    OP(BOOL, processEvents, (BOOL wait))                                                           \
    /* Ends a wait of processEvents; the layer has posted a message. */                            \
    OP(void, wake, (void))                                                                         \
    /* SPTR_ARROW, SPTR_TEXT or SPTR_WAIT over every dialog, also those made later. */             \
    OP(void, showPointer, (LONG pointer))                                                          \
    /* A box with one OK button (MB_OK) or "Yes" and "No" (MB_YESNO), modal, owned by `owner`      \
       (null: none); returns when it was closed: MBID_OK, MBID_YES or MBID_NO (also when closed    \
       without an answer), or MBID_ERROR when it cannot be shown. `labels` are the buttons' texts  \
       (UTF-8, no mnemonic marks): OK's, or Yes's and No's, which the toolkit shows as they are,   \
       never labels of its own or of the locale. */                                                \
    OP(ULONG, messageBox,                                                                          \
       (PmDialog * owner, PCSZ text, PCSZ caption, ULONG style, const PCSZ *labels))               \
    /* The progress of the work running under the wait pointer: `item` and a share of `done`       \
       out of `total`, in a window titled `title` above `owner` with a button "Abbrechen /         \
       Cancel", or in a line of the screen where Escape cancels; the first call shows it, `total`  \
       0 takes it away. Every call lets the dialogs repaint and the Cancel reach the host          \
       (PmHost::cancelProgress), but keeps the user's other input for later. FALSE when nothing    \
       is shown. */                                                                                \
    OP(BOOL, progress, (PmDialog * owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total))   \
    /* Shows the folder at `hostPath` in the desktop's file manager; FALSE without one. */         \
    OP(BOOL, openFolder, (PCSZ hostPath))

// Raised whenever an operation is added or changes; a back end built for another number is
// refused.
#define PM_BACKEND_VERSION 7u

#define PM_BACKEND_SLOT(result, name, parameters) result(*name) parameters;
struct PmBackend {
    uint32_t version; // PM_BACKEND_VERSION
    const char *name; // "qt", "text", ...
    PM_BACKEND_OPERATIONS(PM_BACKEND_SLOT)
};
#undef PM_BACKEND_SLOT

// A back end's table, from functions named as the operations in the current namespace:
// `const PmBackend table = PM_BACKEND_TABLE("qt");`.
#define PM_BACKEND_FILL(result, name, parameters) .name = name,
#define PM_BACKEND_TABLE(backendName)                                                              \
    { .version = PM_BACKEND_VERSION, .name = backendName, PM_BACKEND_OPERATIONS(PM_BACKEND_FILL) }

extern "C" {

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

// What queryText answers for a control's `length` bytes of `text`: as much as fits into `size`
// bytes with its terminator (nothing when `size` is 0), and the whole text's length.
static inline size_t pmBackendAnswerText(const char *text, size_t length, char *utf8, size_t size) {
    if (size > 0) {
        const size_t n = length < size - 1 ? length : size - 1;
        memcpy(utf8, text, n);
        utf8[n] = '\0';
    }
    return length;
}

} // extern "C"
