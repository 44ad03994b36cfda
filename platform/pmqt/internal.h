// Inside the Qt back end: dialogs built from templates and their controls. Only the back end's
// own files include this.
#pragma once

#include "pmbackend.h"
#include "pmitems.h"
#include "pmlayout.h"

#include <QDialog>
#include <QIcon>
#include <QString>
#include <vector>

namespace pmqt {

class Dialog;

// One control of a dialog: a template item made into a widget.
struct Control {
    HWND hwnd;
    const DLGTITEM *item;
    QWidget *widget;
    int group;    // controls between two WS_GROUP items share a group
    QString text; // as last set, with '~' marking the mnemonic
};

// A dialog window: the frame of a template with its controls. It turns the user's input into
// the messages of the dialog procedure: buttons post WM_COMMAND, check boxes and radio buttons
// send WM_CONTROL, the close button posts WM_CLOSE and Escape posts WM_COMMAND DID_CANCEL.
class Dialog : public QDialog {
  public:
    Dialog(const PmDialogRequest &request, QWidget *owner);

    const HWND hwnd;
    const DLGTEMPLATE &tmpl;
    std::vector<Control> controls;

    Control *controlOf(const QWidget *widget);
    // Arrow keys: the focus moves to the next (previous) control of the same group, wrapping
    // round; an auto radio button that gets it is clicked, as the mouse would.
    void moveInGroup(const QWidget *from, bool forward);
    // Places the frame at its template position on the desktop.
    void placeOnDesktop();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool focusNextPrevChild(bool next) override;

  private:
    void createControls(const HWND *handles);
    void linkMnemonics();
    bool takesFocus(const Control &c) const;
};

inline Dialog *dialogOf(PmDialog *dialog) {
    return reinterpret_cast<Dialog *>(dialog);
}

// Dialog units (pmlayout.h) of the system font.
struct DialogUnits : pmlayout::DialogUnits {
    static DialogUnits ofSystemFont();
};

// The program's dialog templates (null before initialize).
const DLGRESOURCES *programResources();
// Where the user's input goes.
const PmHost &host();

// The operations of the table (pmqtBackend) that live beside the dialogs.
void setText(PmDialog *dialog, size_t item, PCSZ utf8);
size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size);
void setCheck(PmDialog *dialog, size_t item, USHORT state);
USHORT queryCheck(PmDialog *dialog, size_t item);
void setTextLimit(PmDialog *dialog, size_t item, size_t bytes);
// The progress window (progress.cpp).
BOOL progress(PmDialog *owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total);

// Icon resource `id` of the program (":/pm/icon/<id>/"); null when there is none.
QIcon programIcon(ULONG id);

// Turns a text with '~' mnemonics into Qt's '&' form.
QString mnemonicText(const QString &text);
// The letter after '~', upper-cased; null when there is none.
QChar mnemonicOf(const QString &text);

// The property that carries a dialog's or a control's handle on its widget.
constexpr char handleProperty[] = "pmHandle";

} // namespace pmqt
