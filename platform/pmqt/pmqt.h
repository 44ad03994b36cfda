// What the Qt window-system layer offers tests and tools beyond the window-system operations of
// pmwin.h: the widget behind a window handle. (Tests answer message boxes through the layer,
// pmwinAnswerBoxes.)
#pragma once

#include "pmbackend.h"

class QWidget;

// The back end's table of operations.
const PmBackend *pmqtBackend();

// The widget of a dialog or of one of its controls; null for any other handle.
QWidget *pmqtWidget(HWND hwnd);
// The handle of a dialog's or a control's widget; 0 for any other widget.
HWND pmqtHandle(const QWidget *widget);
