// WinMessageBox for programs that have no window system at all (the archive tool).
#include "pmtext.h"

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ caption, ULONG, ULONG) {
    return pmtextMessageBox(owner, text, caption);
}
