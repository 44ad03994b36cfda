// WinMessageBox for programs that have no window system at all (the archive tool).
#include "pmtext.h"

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ caption, ULONG, ULONG style) {
    // A line asks nobody: a question is answered No.
    const ULONG shown = pmtextMessageBox(owner, text, caption, (style & MB_HOSTTEXT) != 0);
    return (style & 0x000F) == MB_YESNO && shown == MBID_OK ? MBID_NO : shown;
}
