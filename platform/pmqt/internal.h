// Inside the Qt window-system layer: dialogs built from templates, their controls, and the
// table that turns window handles into them. Only the layer's own files include this.
#pragma once

#include "pmbackend.h"
#include "pmlayout.h"
#include "wintable.h"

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
    Dialog(HWND hwnd, const DLGTEMPLATE &tmpl, PFNWP proc, QWidget *owner);
    ~Dialog() override;

    const HWND hwnd;
    const DLGTEMPLATE &tmpl;
    const PFNWP proc;
    std::vector<Control> controls;
    bool dismissed = false;
    ULONG result = 0;

    Control *controlById(ULONG id);
    Control *controlOf(const QWidget *widget);
    // The first control that Tab stops at; null when none.
    Control *firstTabStop();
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
    void createControls();
    void linkMnemonics();
    bool takesFocus(const Control &c) const;
};

// Dialog units (pmlayout.h) of the system font.
struct DialogUnits : pmlayout::DialogUnits {
    static DialogUnits ofSystemFont();
};

// The window table.
extern pmwin::WindowTable<Dialog> windows;
inline Dialog *dialogOf(HWND hwnd) {
    return windows.dialogOf(hwnd);
}
inline Control *controlOf(HWND hwnd, Dialog **dialog) {
    return windows.controlOf(hwnd, dialog);
}

// The program's dialog templates (null before WinInitialize).
const DLGRESOURCES *programResources();

// The operations of the table (pmqtBackend), under the names the dialogs call them by.
HAB WinInitialize(ULONG options, const DLGRESOURCES *templates, char *why, size_t whySize);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG queueSize);
BOOL WinDestroyMsgQueue(HMQ hmq);
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create);
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinDismissDlg(HWND hwnd, ULONG result);
HWND WinWindowFromID(HWND dialog, ULONG id);
BOOL WinGetMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last);
BOOL WinPeekMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last, ULONG options);
MRESULT WinDispatchMsg(HAB hab, QMSG *qmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinSetDlgItemText(HWND dialog, ULONG item, PCSZ text);
ULONG WinQueryDlgItemText(HWND dialog, ULONG item, LONG size, PSZ text);
MRESULT WinSendDlgItemMsg(HWND dialog, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2);
HPOINTER WinQueryPointer(HWND desktop);
HPOINTER WinQuerySysPointer(HWND desktop, LONG id, BOOL copy);
BOOL WinSetPointer(HWND desktop, HPOINTER pointer);
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style);
// The progress window (progress.cpp).
BOOL WinProgress(HWND owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total);

// Icon resource `id` of the program (":/pm/icon/<id>/"); null when there is none.
QIcon programIcon(ULONG id);

// Turns a text with '~' mnemonics into Qt's '&' form.
QString mnemonicText(const QString &text);
// The letter after '~', upper-cased; null when there is none.
QChar mnemonicOf(const QString &text);

// The control procedure: what a control answers to messages sent to it.
MRESULT controlMessage(Control &control, ULONG msg, MPARAM mp1, MPARAM mp2);
void setControlText(Control &control, const QString &text);
QString controlText(const Control &control);

} // namespace pmqt
