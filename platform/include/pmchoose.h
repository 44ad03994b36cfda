// Which window-system back end serves the program: the choice at WinInitialize among the back
// ends the program offers, and the way tests put one in place directly.
#pragma once

#include "pmbackend.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// How much a back end is wanted where the program runs now: the back ends are tried from the
// highest, and in the order offered among equals; `never` is not tried unless named.
enum class PmPriority { never, last, normal, first };

// A back end the program can offer.
struct PmOffer {
    const char *name;         // as the user names it to ask for it ("qt", "text", ...)
    PmPriority (*priority)(); // how much it is wanted here and now
    // The back end's table, or null with the reason in `why` (the back end cannot be had here:
    // no display, libraries missing, ...).
    const PmBackend *(*open)(char *why, size_t whySize);
};

// Sets what WinInitialize chooses from: `offers`, tried by their priority, the first whose table
// opens and whose `initialize` succeeds winning; when `forced` is neither null nor empty (the
// user named one), that one alone.
void pmwinOffer(const PmOffer *offers, size_t count, const char *forced);

// Puts `backend` in place for every later operation without a choice (tests).
void pmwinUse(const PmBackend *backend);

// The back end in use after a successful WinInitialize; null before and after.
const PmBackend *pmwinActive();

// Why the last WinInitialize gave 0: one line without a newline, empty when it did not fail.
const char *pmwinFailure();

// Shows a folder (its host path, UTF-8) in the file manager of the back end in use; FALSE when
// there is none or it has no desktop. The desktop objects open the Startup folder with it.
BOOL pmwinOpenFolder(PCSZ hostPath);

// Shows the progress of the work running under the wait pointer through the back end in use
// (PmBackend::progress); `total` 0 takes the display away. The display belongs to that stretch of
// work: a message box or a change of the pointer takes it away first. FALSE when nothing is shown
// (no back end, or one without a progress display).
BOOL pmwinProgress(HWND owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total);
// Whether the user asked to cancel the work that the progress display shows (its button, Escape
// in the terminal) since the display came: the work looks at it after each pmwinProgress.
BOOL pmwinProgressCancelled();

// A message box as the program asks for it, for tests that answer boxes in a person's stead.
struct PmBoxAsked {
    ULONG id;      // its identity, WinMessageBox's `id`: the program's number for this box
    PCSZ text;     // code page 850, or host text
    PCSZ caption;  // likewise
    ULONG style;   // MB_OK or MB_YESNO
    HWND above;    // the dialog it shows above; 0 for none
    BOOL hostText; // text and caption are host text (MB_HOSTTEXT)
};
// While `answer` is set, every WinMessageBox asks it first: a result other than 0 (MBID_OK,
// MBID_YES, MBID_NO) is the box's, which is then not shown; 0 shows the box as usual. An empty
// function ends it. Alike for every back end, and without one.
void pmwinAnswerBoxes(std::function<ULONG(const PmBoxAsked &)> answer);

// Runs `step` once, the next time a message loop (WinGetMsg, also a modal dialog's) finds the
// queue empty and would wait for the toolkit: tests act from inside modal loops with it.
void pmwinWhenIdle(std::function<void()> step);

// The dialog that takes the program's input now: the modal one shown last, else the one shown
// last; 0 when none shows. Test drivers send their keys there.
HWND pmwinInputDialog();

// A module handle for dialog templates that are not the program's own (test templates), as
// loading a resource module would give one: WinLoadDlg and WinDlgBox find the templates of
// `resources` under it. The table must outlive every dialog made from it.
HMODULE pmwinResourceModule(const DLGRESOURCES *resources);
