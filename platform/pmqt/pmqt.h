// What the Qt window-system layer offers tests and tools beyond the window-system operations of
// pmwin.h: the widget behind a window handle, and a seam that answers message boxes.
#pragma once

#include "pmbackend.h"

#include <QString>
#include <functional>

class QWidget;

// The back end's table of operations.
const PmBackend *pmqtBackend();

// The widget of a dialog or of one of its controls; null for any other handle.
QWidget *pmqtWidget(HWND hwnd);
// The handle of a dialog's or a control's widget; 0 for any other widget.
HWND pmqtHandle(const QWidget *widget);

// A message box as the user would read it.
struct PmMessageBox {
    HWND owner;
    QString caption;
    QString text;
    ULONG style;
};
using PmMessageBoxHook = std::function<ULONG(const PmMessageBox &box)>;
// While a hook is set, WinMessageBox hands each box to it instead of showing it and returns the
// hook's answer. An empty hook brings the real boxes back.
void pmqtSetMessageBoxHook(PmMessageBoxHook hook);
