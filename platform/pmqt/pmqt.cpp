// The window-system operations on Qt Widgets: the anchor block (the QApplication), the one
// message queue of the thread, the message loop that lets Qt deliver input meanwhile, the window
// table, dialog items, pointers and message boxes.
//
// Messages live in a queue of their own, beside Qt's events: WinGetMsg lets Qt run until the
// queue has something, so input turns into posted messages exactly where the original window
// system would post them, and dialog procedures always run outside Qt's event handlers, except
// for WM_CONTROL, which controls send while they handle a click.
#include "pmqt.h"
#include "codepage.h"
#include "display.h"
#include "internal.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace pmqt {

namespace {

constexpr HAB anchorBlock = 0x100;
constexpr HMQ messageQueue = 0x200;
// System pointers are handed out as this base plus their SPTR_ number.
constexpr HPOINTER systemPointerBase = 0x300;

std::deque<QMSG> queue;

QApplication *ownApplication = nullptr;
// QApplication keeps references to these for its whole life. The program's arguments are its
// own: Qt sees only the program's name.
int qtArgc = 1;
char *qtArgv[] = {program_invocation_short_name, nullptr};

PmMessageBoxHook messageBoxHook;

// The program's dialog templates, as WinInitialize received them.
const DLGRESOURCES *resources = nullptr;

const DLGTEMPLATE *findTemplate(HMODULE module, ULONG id) {
    if (module != NULLHANDLE || !resources) return nullptr;
    for (size_t i = 0; i < resources->count; ++i)
        if (resources->dialogs[i]->id == id) return resources->dialogs[i];
    return nullptr;
}

bool haveWidgets() {
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

HWND loadDialog(HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create, bool modal) {
    const DLGTEMPLATE *tmpl = findTemplate(module, id);
    if (!tmpl || !haveWidgets()) return NULLHANDLE;
    const HWND hwnd = windows.newHandle();
    auto *dialog = new Dialog(hwnd, *tmpl, proc, dialogOf(owner));
    dialog->placeOnDesktop();
    if (modal) dialog->setWindowModality(Qt::ApplicationModal);
    const Control *first = dialog->firstTabStop();
    const HWND focus = first ? first->hwnd : NULLHANDLE;
    const MRESULT focusSet = WinSendMsg(hwnd, WM_INITDLG, focus, MPARAM(create));
    dialog = dialogOf(hwnd);
    if (!dialog) return NULLHANDLE; // destroyed while it was initialised
    Dialog *owning = nullptr;
    if (Control *c = controlOf(focus, &owning); c && !focusSet) {
        // The first control to stop at gets the focus; an entry field with all its text
        // selected, so that typing replaces it.
        c->widget->setFocus(Qt::TabFocusReason);
        if (auto *edit = dynamic_cast<QLineEdit *>(c->widget)) edit->selectAll();
    }
    if ((tmpl->style & WS_VISIBLE) && !dialog->dismissed) {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    return hwnd;
}

ULONG currentMillis() {
    return ULONG(QDateTime::currentMSecsSinceEpoch());
}

Qt::CursorShape shapeOf(HPOINTER pointer) {
    switch (LONG(pointer - systemPointerBase)) {
    case SPTR_WAIT:
        return Qt::WaitCursor;
    case SPTR_TEXT:
        return Qt::IBeamCursor;
    default:
        return Qt::ArrowCursor;
    }
}

HPOINTER pointerOf(Qt::CursorShape shape) {
    switch (shape) {
    case Qt::WaitCursor:
        return systemPointerBase + SPTR_WAIT;
    case Qt::IBeamCursor:
        return systemPointerBase + SPTR_TEXT;
    default:
        return systemPointerBase + SPTR_ARROW;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The window table
// ---------------------------------------------------------------------------------------------

const DLGRESOURCES *programResources() {
    return resources;
}

pmwin::WindowTable<Dialog> windows;

} // namespace pmqt

using namespace pmqt;

QWidget *pmqtWidget(HWND hwnd) {
    if (Dialog *dialog = dialogOf(hwnd)) return dialog;
    Dialog *dialog = nullptr;
    Control *control = controlOf(hwnd, &dialog);
    return control ? control->widget : nullptr;
}

HWND pmqtHandle(const QWidget *widget) {
    return windows.find([widget](const Dialog &dialog, const Control *control) {
        return (control ? control->widget : &dialog) == widget;
    });
}

void pmqtSetMessageBoxHook(PmMessageBoxHook hook) {
    messageBoxHook = std::move(hook);
}

namespace pmqt {

// ---------------------------------------------------------------------------------------------
// Anchor block and queue
// ---------------------------------------------------------------------------------------------

HAB WinInitialize(ULONG, const DLGRESOURCES *templates, char *why, size_t whySize) {
    if (!QCoreApplication::instance()) {
        if (!windowSystemReachable()) {
            std::snprintf(why, whySize, "no display answers");
            return NULLHANDLE;
        }
        ownApplication = new QApplication(qtArgc, qtArgv);
    } else if (!haveWidgets()) {
        std::snprintf(why, whySize, "the program runs Qt without widgets");
        return NULLHANDLE;
    }
    resources = templates;
    // The program ends through WM_QUIT, never because its last window went.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return anchorBlock;
}

BOOL WinTerminate(HAB hab) {
    if (hab != anchorBlock) return FALSE;
    // Owned dialogs go with their owners.
    std::vector<Dialog *> owners = windows.dialogs();
    std::erase_if(owners, [](const Dialog *dialog) { return dialog->parentWidget() != nullptr; });
    for (Dialog *dialog : owners)
        delete dialog;
    queue.clear();
    delete ownApplication;
    ownApplication = nullptr;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    return hab == anchorBlock ? messageQueue : NULLHANDLE;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (hmq != messageQueue) return FALSE;
    queue.clear();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------------

HWND WinLoadDlg(HWND, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    return loadDialog(owner, proc, module, id, create, false);
}

ULONG WinDlgBox(HWND, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    const HWND hwnd = loadDialog(owner, proc, module, id, create, true);
    if (!hwnd) return DID_ERROR;
    for (Dialog *dialog; (dialog = dialogOf(hwnd)) && !dialog->dismissed;) {
        if (!dialog->isVisible()) dialog->show();
        QMSG qmsg;
        if (!pmqt::WinGetMsg(anchorBlock, &qmsg, NULLHANDLE, 0, 0)) {
            // The quit request ends this dialog, then the loop that runs it.
            queue.push_front(qmsg);
            WinDismissDlg(hwnd, DID_ERROR);
            break;
        }
        pmqt::WinDispatchMsg(anchorBlock, &qmsg);
    }
    const Dialog *dialog = dialogOf(hwnd);
    const ULONG result = dialog ? dialog->result : DID_ERROR;
    WinDestroyWindow(hwnd);
    return result;
}

BOOL WinDestroyWindow(HWND hwnd) {
    if (!dialogOf(hwnd)) return FALSE; // only dialogs are destroyed; their controls go with them
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    delete dialogOf(hwnd);
    return TRUE;
}

BOOL WinDismissDlg(HWND hwnd, ULONG result) {
    Dialog *dialog = dialogOf(hwnd);
    if (!dialog) return FALSE;
    dialog->dismissed = true;
    dialog->result = result;
    dialog->hide();
    return TRUE;
}

HWND WinWindowFromID(HWND hwnd, ULONG id) {
    Dialog *dialog = dialogOf(hwnd);
    const Control *control = dialog ? dialog->controlById(id) : nullptr;
    return control ? control->hwnd : NULLHANDLE;
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

BOOL WinGetMsg(HAB, QMSG *qmsg, HWND, ULONG, ULONG) {
    while (queue.empty()) {
        if (!haveWidgets()) {
            *qmsg = QMSG{NULLHANDLE, WM_QUIT, 0, 0, currentMillis(), {0, 0}, 0};
            return FALSE;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // What Qt itself left for deletion goes here, as its own loop would do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    *qmsg = queue.front();
    queue.pop_front();
    return qmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB, QMSG *qmsg, HWND, ULONG, ULONG, ULONG options) {
    if (haveWidgets()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (queue.empty()) return FALSE;
    *qmsg = queue.front();
    if (options & PM_REMOVE) queue.pop_front();
    return TRUE;
}

MRESULT WinDispatchMsg(HAB, QMSG *qmsg) {
    return qmsg->hwnd ? WinSendMsg(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2) : 0;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (hwnd != NULLHANDLE && !windows.contains(hwnd)) return FALSE;
    const QPoint at = QCursor::pos();
    queue.push_back(QMSG{hwnd, msg, mp1, mp2, currentMillis(), {at.x(), at.y()}, 0});
    // A loop waiting inside Qt must come back to look at the queue.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (Dialog *dialog = dialogOf(hwnd))
        return dialog->proc ? dialog->proc(hwnd, msg, mp1, mp2)
                            : WinDefDlgProc(hwnd, msg, mp1, mp2);
    Dialog *dialog = nullptr;
    if (Control *control = controlOf(hwnd, &dialog)) return controlMessage(*control, msg, mp1, mp2);
    return 0;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    return pmwin::defaultDialogProcessing(hwnd, msg, mp1, WinDismissDlg);
}

// ---------------------------------------------------------------------------------------------
// Dialog items
// ---------------------------------------------------------------------------------------------

BOOL WinSetDlgItemText(HWND hwnd, ULONG item, PCSZ text) {
    Dialog *dialog = dialogOf(hwnd);
    Control *control = dialog ? dialog->controlById(item) : nullptr;
    if (!control) return FALSE;
    setControlText(*control, control->item->windowClass == WC_ENTRYFIELD
                                 ? QString::fromStdU32String(cp::fromHostText(text))
                                 : fromCodePage(CodePage::cp850, text));
    return TRUE;
}

ULONG WinQueryDlgItemText(HWND hwnd, ULONG item, LONG size, PSZ text) {
    if (!text || size <= 0) return 0;
    text[0] = '\0';
    Dialog *dialog = dialogOf(hwnd);
    const Control *control = dialog ? dialog->controlById(item) : nullptr;
    if (!control) return 0;
    const QString shown = controlText(*control);
    const std::string bytes = control->item->windowClass == WC_ENTRYFIELD
                                  ? cp::toHostText(shown.toStdU32String(), size_t(size) - 1)
                                  : toCodePage(CodePage::cp850, shown).toStdString();
    const size_t n = std::min(bytes.size(), size_t(size) - 1);
    std::memcpy(text, bytes.data(), n);
    text[n] = '\0';
    return ULONG(n);
}

MRESULT WinSendDlgItemMsg(HWND hwnd, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const HWND control = WinWindowFromID(hwnd, item);
    return control ? WinSendMsg(control, msg, mp1, mp2) : 0;
}

// ---------------------------------------------------------------------------------------------
// Pointers
// ---------------------------------------------------------------------------------------------

HPOINTER WinQueryPointer(HWND) {
    const QCursor *shown = QGuiApplication::overrideCursor();
    return pointerOf(shown ? shown->shape() : Qt::ArrowCursor);
}

HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL) {
    return id == SPTR_ARROW || id == SPTR_TEXT || id == SPTR_WAIT ? systemPointerBase + id
                                                                  : NULLHANDLE;
}

BOOL WinSetPointer(HWND, HPOINTER pointer) {
    if (!pointer || !haveWidgets()) return FALSE;
    const Qt::CursorShape shape = shapeOf(pointer);
    if (shape == Qt::ArrowCursor) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------------

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ caption, ULONG, ULONG style) {
    const QString shownText = fromCodePage(CodePage::cp850, text);
    const QString shownCaption = fromCodePage(CodePage::cp850, caption);
    if (messageBoxHook) return messageBoxHook({owner, shownCaption, shownText, style});
    if (!haveWidgets()) {
        // Never lose a message: without a desktop it goes to standard error.
        std::fprintf(stderr, "%s: %s\n", shownCaption.toLocal8Bit().constData(),
                     shownText.toLocal8Bit().constData());
        return (style & 0x000F) == MB_YESNO ? MBID_NO : MBID_OK;
    }
    // The box shows the normal pointer, even while the program shows the wait pointer.
    QList<QCursor> overrides;
    while (const QCursor *shown = QGuiApplication::overrideCursor()) {
        overrides.prepend(*shown);
        QGuiApplication::restoreOverrideCursor();
    }
    const bool question = (style & 0x000F) == MB_YESNO;
    QMessageBox box(QMessageBox::NoIcon, shownCaption, shownText,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    dialogOf(owner));
    box.setObjectName(QStringLiteral("WinMessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (question) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    for (const QCursor &shown : overrides)
        QGuiApplication::setOverrideCursor(shown);
    if (!question) return MBID_OK;
    return answer == QMessageBox::Yes ? MBID_YES : MBID_NO;
}

BOOL openFolder(PCSZ hostPath) {
    if (!hostPath || !haveWidgets()) return FALSE;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(hostPath))) ? TRUE
                                                                                       : FALSE;
}

const PmBackend table = {
    PM_BACKEND_VERSION,  "qt",
    WinInitialize,       WinTerminate,
    WinCreateMsgQueue,   WinDestroyMsgQueue,
    WinLoadDlg,          WinDlgBox,
    WinDestroyWindow,    WinDismissDlg,
    WinWindowFromID,     WinGetMsg,
    WinPeekMsg,          WinDispatchMsg,
    WinPostMsg,          WinSendMsg,
    WinDefDlgProc,       WinSetDlgItemText,
    WinQueryDlgItemText, WinSendDlgItemMsg,
    WinQueryPointer,     WinQuerySysPointer,
    WinSetPointer,       WinMessageBox,
    openFolder,          WinProgress,
};

} // namespace pmqt

const PmBackend *pmqtBackend() {
    return &pmqt::table;
}
