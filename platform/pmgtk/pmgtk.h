// What the GTK window-system layer offers tests and tools beyond the window-system operations
// of pmwin.h: the table of operations and the widget behind a window handle.
#pragma once

#include "pmbackend.h"

typedef struct _GtkWidget GtkWidget;

// The back end's table of operations.
const PmBackend *pmgtkBackend();

// The widget of a dialog (its GtkWindow) or of one of its controls; null for any other handle.
GtkWidget *pmgtkWidget(HWND hwnd);
// The handle of a dialog's or a control's widget; 0 for any other widget.
HWND pmgtkHandle(const GtkWidget *widget);

// Where the back end asks which keys are down on the display (a hardware key code each); null,
// the default, asks the display. A test that hands GTK key events of its own answers for the
// keyboard those events pretend.
void pmgtkKeyboardFrom(bool (*keyDown)(unsigned keycode));
