// The installer's messages: the bilingual text of each install status code and the one routine
// for informational message boxes. Texts are code page 850 bytes.
#pragma once

#include "os2def.h"

// The welcome dialog's window, owner of every box from `MsgBox`; the front end sets it.
extern HWND welcomeWindow;

// Shows `text` in a box with caption "Info" and one OK button; returns the box's result.
ULONG MsgBox(PCSZ text);

// Shows the text of the install status code `status` with `MsgBox`.
ULONG reportInstallError(LONG status);

// The text that `reportInstallError` shows for `status` (the fallback text for unknown codes).
PCSZ installStatusText(LONG status);
