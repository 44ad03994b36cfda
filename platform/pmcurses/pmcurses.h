// The terminal back end of the window-system layer: the installer's dialogs, message boxes and
// wait pointer in a character terminal, with ncurses. The terminal is the back end's from
// WinInitialize while something of it shows: once the last dialog or box has gone it is given
// back in the state it was found in (modes, screen), so that the program can write below what it
// showed before, or start another program that uses it; a box or a dialog shown later takes it
// again.
#pragma once

#include "pmbackend.h"

#include <string>

// The back end's table of operations.
const PmBackend *pmcursesBackend();

// What tests look at beyond the operations: the control that has the keyboard focus (0 when no
// dialog is shown), whether a dialog is on the screen and whether it is modal, the first line a
// shown multi-line field shows (-1 for any other control), the text selected in a shown entry
// field (UTF-8), and a hook that sees every key after the back end has handled it.
HWND pmcursesFocus();
BOOL pmcursesShown(HWND dialog);
BOOL pmcursesModal(HWND dialog);
LONG pmcursesTopLine(HWND control);
std::string pmcursesSelection(HWND entry);
using PmcursesKeyHook = void (*)(int key);
void pmcursesSetKeyHook(PmcursesKeyHook hook);
