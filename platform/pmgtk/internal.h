// Inside the GTK back end: dialogs built from templates, their controls, and the template texts
// between their code page and GTK's UTF-8. Only the back end's own files include this.
#pragma once

#include "cpconv.h"
#include "pmbackend.h"
#include "pmdialog.h"
#include "pmlayout.h"

#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace pmgtk {

// One control of a dialog: a template item made into a widget.
struct Control {
    HWND hwnd;
    const DLGTITEM *item;
    GtkWidget *widget; // the widget that takes the focus and carries the handle
    GtkWidget *placed; // the widget at the control's place: `widget`, or what holds it
    std::string text;  // UTF-8, as last set, with '~' marking the mnemonic
    // A radio button's hidden partner in its own GTK group: checking the partner clears the
    // button, which GTK does not allow on a radio button directly.
    GtkWidget *unchecked = nullptr;
    bool tick = false;                       // a button's check state as the program set it last
    size_t limit = ENTRYFIELD_DEFAULT_LIMIT; // an entry field's typing limit, in bytes
};

// A dialog window: the frame of a template with its controls. It turns the user's input into
// the messages of the dialog procedure: buttons post WM_COMMAND, check boxes and radio buttons
// send WM_CONTROL, the close button posts WM_CLOSE; its keys go to the dialog manager.
struct Dialog {
    explicit Dialog(const PmDialogRequest &request);
    ~Dialog();
    Dialog(const Dialog &) = delete;
    Dialog &operator=(const Dialog &) = delete;

    const HWND hwnd;
    const DLGTEMPLATE &tmpl;
    GtkWidget *window;
    GtkWidget *fixed;
    std::vector<Control> controls;

    Control *controlOf(const GtkWidget *widget);
    // Places the frame at its template position on the desktop.
    void placeOnDesktop();
    bool takesFocus(const Control &c) const;
    // The controls as the dialog manager sees them.
    pmdialog::Controls rules();
    // A key pressed, through the gate to the dialog manager; true when it was used.
    bool keyPressed(const GdkEventKey &key);

  private:
    void createControls(const HWND *handles);
};

inline Dialog *dialogOf(PmDialog *dialog) {
    return reinterpret_cast<Dialog *>(dialog);
}

// Dialog units of the system font.
pmlayout::DialogUnits systemFontUnits();

// The program's dialog templates (null before initialize).
const DLGRESOURCES *programResources();
// Where the user's input goes.
const PmHost &host();

// The pointer the program shows now, over every dialog (also those made later).
void showPointerOn(GtkWidget *window);

// Where each key went down, for every dialog and message box of the back end.
pmdialog::KeyGate &keyGate();
// Whether each key (a hardware key code) is down on the display now; where the display cannot be
// asked (not an X display), every key is (keyboard.cpp).
std::function<bool(unsigned key)> keysDownNow();
// Key press and release handlers of a window that belongs to `owner` (a dialog's handle or a
// message box's number) as its data: what the gate holds back does not reach the window.
gboolean gateKeyPress(GtkWidget *window, GdkEventKey *event, gpointer owner);
gboolean gateKeyRelease(GtkWidget *window, GdkEventKey *event, gpointer owner);

// The operations of the table (pmgtkBackend) that live beside the dialogs.
void setText(PmDialog *dialog, size_t item, PCSZ utf8);
size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size);
void setCheck(PmDialog *dialog, size_t item, USHORT state);
USHORT queryCheck(PmDialog *dialog, size_t item);
void setTextLimit(PmDialog *dialog, size_t item, size_t bytes);
// The progress window (progress.cpp).
BOOL progress(PmDialog *owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total);

// Icon `id` of the program in its sizes (square pictures), largest last, from the icon table of
// its resources; empty when there is none. The caller owns the references.
std::vector<GdkPixbuf *> programIcons(ULONG id);

// Code page texts for GTK, and GTK's texts (UTF-8) as characters.
std::string fromCodePage(cp::CodePage page, const char *bytes);
std::u32string fromUtf8(const std::string &utf8);
// Turns a text with '~' mnemonics into GTK's '_' form.
std::string mnemonicText(const std::string &text);

// The data key that carries a dialog's or a control's handle on its widget.
constexpr char handleKey[] = "pm-handle";

} // namespace pmgtk
