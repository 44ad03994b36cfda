// The installer's messages: the bilingual text of each install status code and the one routine
// for informational message boxes. Texts are code page 850 bytes.
#pragma once

#include "os2def.h"

// The welcome dialog's window, owner of every box from `MsgBox`; the front end sets it.
extern HWND welcomeWindow;

// The identity of each box the program shows (WinMessageBox's id), by which tests answer a box
// without reading its text.
constexpr ULONG BOX_INFO = 1;           // a message of MsgBox without an identity of its own
constexpr ULONG BOX_COMPLETED = 2;      // the installation is complete
constexpr ULONG BOX_PATH_TOO_LONG = 3;  // the installer's own path does not fit its buffer
constexpr ULONG BOX_UNPACK_ERROR = 4;   // a fatal error of the extractor (caption "Error")
constexpr ULONG BOX_DIGEST = 5;         // the archive does not match its SHA-256 ("Error")
constexpr ULONG BOX_UNINSTALL_ASK = 6;  // whether to uninstall
constexpr ULONG BOX_UNINSTALL_DONE = 7; // what the uninstall removed or kept
constexpr ULONG BOX_DOWNGRADE = 8;      // whether an older release is to replace the installed one
// reportInstallError's box: this and the install status code.
constexpr ULONG BOX_STATUS = 0x1000;
constexpr ULONG statusBox(LONG status) {
    return BOX_STATUS + ULONG(status);
}

// Shows `text` in a box with caption "Info" and one OK button; returns the box's result.
ULONG MsgBox(PCSZ text, ULONG box = BOX_INFO);

// Shows the text of the install status code `status` with `MsgBox`.
ULONG reportInstallError(LONG status);

// The text that `reportInstallError` shows for `status` (the fallback text for unknown codes).
PCSZ installStatusText(LONG status);
// The text of an uninstall that ends with `status`: that no installation is recorded there for
// 100 (a folder that holds no record, or is not there), else installStatusText's.
PCSZ uninstallStatusText(LONG status);
