// Inside the GTK back end: dialogs built from templates, their controls, and the template texts
// between their code page and GTK's UTF-8. Only the back end's own files include this.
#pragma once

#include "cpconv.h"
#include "pmbackend.h"
#include "pmitems.h"
#include "pmlayout.h"

#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace pmgtk {

// One control of a dialog: a template item made into a widget.
struct Control {
    HWND hwnd;
    const DLGTITEM *item;
    GtkWidget *widget;
    int group;        // controls between two WS_GROUP items share a group
    std::string text; // UTF-8, as last set, with '~' marking the mnemonic
    // A radio button's hidden partner in its own GTK group: checking the partner clears the
    // button, which GTK does not allow on a radio button directly.
    GtkWidget *unchecked = nullptr;
    bool tick = false;                       // a button's check state as the program set it last
    size_t limit = ENTRYFIELD_DEFAULT_LIMIT; // an entry field's typing limit, in bytes
};

// A dialog window: the frame of a template with its controls. It turns the user's input into
// the messages of the dialog procedure: buttons post WM_COMMAND, check boxes and radio buttons
// send WM_CONTROL, the close button posts WM_CLOSE and Escape posts WM_COMMAND DID_CANCEL.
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
    // Tab and Shift+Tab: the next (previous) WS_TABSTOP control in template order.
    void tabFrom(const Control *current, bool forward);
    // Arrow keys: the focus moves to the next (previous) control of the same group, wrapping
    // round; an auto radio button that gets it is clicked, as the mouse would.
    void moveInGroup(const Control &from, bool forward);
    bool takesFocus(const Control &c) const;
    // The keyboard rules of the dialog; true when the key was used.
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

// The operations of the table (pmgtkBackend) that live beside the dialogs.
void setText(PmDialog *dialog, size_t item, PCSZ utf8);
size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size);
void setCheck(PmDialog *dialog, size_t item, USHORT state);
USHORT queryCheck(PmDialog *dialog, size_t item);
void setTextLimit(PmDialog *dialog, size_t item, size_t bytes);
// The progress window (progress.cpp).
BOOL progress(PmDialog *owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total);

// Icon resource `id` of the program in its sizes (square pictures), largest last; empty when
// there is none. The caller owns the references.
std::vector<GdkPixbuf *> programIcons(ULONG id);

// Code page texts for GTK, and GTK's texts (UTF-8) as characters.
std::string fromCodePage(cp::CodePage page, const char *bytes);
std::u32string fromUtf8(const std::string &utf8);
// Turns a text with '~' mnemonics into GTK's '_' form.
std::string mnemonicText(const std::string &text);
// The letter after '~', upper-cased; 0 when there is none.
gunichar mnemonicOf(const std::string &text);

// The data key that carries a dialog's or a control's handle on its widget.
constexpr char handleKey[] = "pm-handle";

} // namespace pmgtk
