// WinMessageBox for programs without a window system: the box becomes a line on standard error,
// converted from code page 850 to the locale's character set. Tests divert the boxes to a sink.
#pragma once

#include "pmwin.h"

#include <string>

// Receives each box instead of standard error: its owner, text and caption as given (code page
// 850).
using PmTextSink = void (*)(HWND owner, PCSZ text, PCSZ caption, void *context);

// Diverts every later box to `sink` (null restores standard error).
void pmtextSetSink(PmTextSink sink, void *context);

// A message box as a line on standard error (or handed to the sink, in code page 850): MBID_OK.
// With `hostText` the text and the caption are host text (UTF-8, MB_HOSTTEXT).
ULONG pmtextMessageBox(HWND owner, PCSZ text, PCSZ caption, bool hostText = false);

// `text` converted from code page 850 (with `hostText`: from host text) to the character set of
// the user's locale (LC_CTYPE from the environment); characters that set lacks are spelt in ASCII
// (cp::asciiFallback: "ue" for u-umlaut, "ss" for sharp s).
std::string pmtextToLocale(PCSZ text, bool hostText = false);
