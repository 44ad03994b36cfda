// Inside the Qt back end: dialogs built from templates and their controls. Only the back end's
// own files include this.
#pragma once

#include "pmbackend.h"
#include "pmdialog.h"
#include "pmlayout.h"

#include <QAbstractButton>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QString>
#include <vector>

namespace pmqt {

class Dialog;

// One control of a dialog: a template item made into a widget.
struct Control {
    HWND hwnd;
    const DLGTITEM *item;
    QWidget *widget;
    QString text; // as last set, with '~' marking the mnemonic
};

// A dialog window: the frame of a template with its controls. It turns the user's input into
// the messages of the dialog procedure: buttons post WM_COMMAND, check boxes and radio buttons
// send WM_CONTROL, the close button posts WM_CLOSE; its keys go to the dialog manager.
class Dialog : public QDialog {
  public:
    Dialog(const PmDialogRequest &request, QWidget *owner);

    const HWND hwnd;
    const DLGTEMPLATE &tmpl;
    std::vector<Control> controls;

    Control *controlOf(const QWidget *widget);
    // Places the frame at its template position on the desktop.
    void placeOnDesktop();
    // Sets the ticks that a click on `button` gives (pmdialog::clickTicks).
    void tickAfterClick(const QAbstractButton *button);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Posts the cancel command (WM_COMMAND DID_CANCEL).
    void reject() override;
    bool focusNextPrevChild(bool next) override;

  private:
    void createControls(const HWND *handles);
    bool takesFocus(const Control &c) const;
    size_t focusedItem() const;
    pmdialog::Controls rules();
    // A key through the gate to the dialog manager; true when it was used.
    bool keyEvent(QKeyEvent *event);
};

// Where each key went down, for every dialog and message box of the back end.
pmdialog::KeyGate &keyGate();
// A physical key: the display's key code where there is one, else Qt's key.
unsigned keyOf(const QKeyEvent &e);
// A key press or release of `owner` (a dialog's handle or a message box's number) through the
// gate: true when the owner may act on it.
bool gateKey(unsigned long owner, const QKeyEvent &e);

// A button's check state, as BM_SETCHECK and BM_QUERYCHECK see it.
void setCheckOf(QWidget *button, USHORT state);
USHORT checkOf(const QWidget *button);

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

// Icon `id` of the program, from the icon table of its resources; null when there is none.
QIcon programIcon(ULONG id);

// Turns a text with '~' mnemonics into Qt's '&' form.
QString mnemonicText(const QString &text);

// The property that carries a dialog's or a control's handle on its widget.
constexpr char handleProperty[] = "pmHandle";

} // namespace pmqt
