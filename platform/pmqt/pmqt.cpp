// The window-system back end on Qt Widgets: the QApplication, Qt's events run until the layer's
// queue has something, the pointer, message boxes and the desktop's file manager. The dialogs
// are in dialog.cpp, the progress window in progress.cpp.
#include "pmqt.h"
#include "codepage.h"
#include "display.h"
#include "internal.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace pmqt {

namespace {

QApplication *ownApplication = nullptr;
// QApplication keeps references to these for its whole life. The program's arguments are its
// own: Qt sees only the program's name.
int qtArgc = 1;
char *qtArgv[] = {program_invocation_short_name, nullptr};

// The program's dialog templates and the layer, as initialize received them.
const DLGRESOURCES *resources = nullptr;
const PmHost *layer = nullptr;

bool haveWidgets() {
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// A message box's keys go through the gate as a dialog's do: the key that brought the box (a
// press held until it repeats) does not answer it.
class BoxKeys : public QObject {
  public:
    explicit BoxKeys(unsigned long owner) : owner(owner) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            return !gateKey(owner, *static_cast<QKeyEvent *>(event));
        return QObject::eventFilter(watched, event);
    }

  private:
    const unsigned long owner;
};

// Message boxes are told apart from dialogs (whose handles are small) by numbers of their own.
unsigned long nextBoxNumber = 0xC0000000;

Qt::CursorShape shapeOf(LONG pointer) {
    switch (pointer) {
    case SPTR_WAIT:
        return Qt::WaitCursor;
    case SPTR_TEXT:
        return Qt::IBeamCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

const DLGRESOURCES *programResources() {
    return resources;
}

const PmHost &host() {
    return *layer;
}

// ---------------------------------------------------------------------------------------------
// The toolkit
// ---------------------------------------------------------------------------------------------

BOOL initialize(const DLGRESOURCES *templates, const PmHost *host, char *why, size_t whySize) {
    if (!QCoreApplication::instance()) {
        // Root's Qt takes no platform theme of the desktop: the GTK one would load GTK, and with
        // it the modules that the display's settings name. (Where its plugins come from is the
        // caller's to see to: the system's, and the program's own folder.)
        if (geteuid() == 0) QGuiApplication::setDesktopSettingsAware(false);
        if (!windowSystemReachable()) {
            std::snprintf(why, whySize, "no display answers");
            return FALSE;
        }
        ownApplication = new QApplication(qtArgc, qtArgv);
    } else if (!haveWidgets()) {
        std::snprintf(why, whySize, "the program runs Qt without widgets");
        return FALSE;
    }
    resources = templates;
    layer = host;
    // The program ends through WM_QUIT, never because its last window went.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return TRUE;
}

void terminate() {
    delete ownApplication;
    ownApplication = nullptr;
}

BOOL processEvents(BOOL wait) {
    if (!haveWidgets()) return FALSE;
    if (!wait) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return TRUE;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // What Qt itself left for deletion goes here, as its own loop would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return TRUE;
}

void wake() {
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

// ---------------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------------

PmDialog *createDialog(const PmDialogRequest *request) {
    if (!haveWidgets()) return nullptr;
    auto *dialog = new Dialog(*request, dialogOf(request->owner));
    dialog->placeOnDesktop();
    if (request->modal) dialog->setWindowModality(Qt::ApplicationModal);
    return reinterpret_cast<PmDialog *>(dialog);
}

void showDialog(PmDialog *dialog) {
    Dialog *d = dialogOf(dialog);
    d->show();
    d->raise();
    d->activateWindow();
}

void hideDialog(PmDialog *dialog) {
    dialogOf(dialog)->hide();
}

void destroyDialog(PmDialog *dialog) {
    delete dialogOf(dialog);
}

void focusControl(PmDialog *dialog, size_t item) {
    QWidget *w = dialogOf(dialog)->controls[item].widget;
    w->setFocus(Qt::TabFocusReason);
    if (auto *edit = dynamic_cast<QLineEdit *>(w)) edit->selectAll();
}

// ---------------------------------------------------------------------------------------------
// Pointers, message boxes, the desktop
// ---------------------------------------------------------------------------------------------

void showPointer(LONG pointer) {
    if (!haveWidgets()) return;
    const Qt::CursorShape shape = shapeOf(pointer);
    if (shape == Qt::ArrowCursor) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(shape));
    }
}

ULONG messageBox(PmDialog *owner, PCSZ text, PCSZ caption, ULONG style, const PCSZ *labels) {
    const bool question = style == MB_YESNO;
    const QString shownText = QString::fromUtf8(text);
    const QString shownCaption = QString::fromUtf8(caption);
    Dialog *owning = dialogOf(owner);
    if (!haveWidgets()) {
        // Never lose a message: without a desktop it goes to standard error.
        std::fprintf(stderr, "%s: %s\n", shownCaption.toLocal8Bit().constData(),
                     shownText.toLocal8Bit().constData());
        return question ? MBID_NO : MBID_OK;
    }
    // The box shows the normal pointer, even while the program shows the wait pointer.
    QList<QCursor> overrides;
    while (const QCursor *shown = QGuiApplication::overrideCursor()) {
        overrides.prepend(*shown);
        QGuiApplication::restoreOverrideCursor();
    }
    // A dialog of its owner's: no minimise or maximise buttons, no entry in the task list.
    QMessageBox box(QMessageBox::NoIcon, shownCaption, shownText, QMessageBox::NoButton, owning,
                    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName(QStringLiteral("WinMessageBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // The layer's labels, not Qt's (which a translation would change): a '&' shows as itself.
    const auto label = [](PCSZ utf8) { return QString::fromUtf8(utf8).replace('&', "&&"); };
    QPushButton *yes = nullptr, *no = nullptr;
    if (question) {
        yes = box.addButton(label(labels[0]), QMessageBox::YesRole);
        no = box.addButton(label(labels[1]), QMessageBox::NoRole);
    } else {
        yes = no = box.addButton(label(labels[0]), QMessageBox::AcceptRole);
    }
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    // The keys reach the box's buttons, one of which has the focus.
    BoxKeys keys(nextBoxNumber++);
    for (QAbstractButton *button : box.buttons())
        button->installEventFilter(&keys);
    box.exec();
    for (const QCursor &shown : overrides)
        QGuiApplication::setOverrideCursor(shown);
    if (!question) return MBID_OK;
    return box.clickedButton() == yes ? MBID_YES : MBID_NO;
}

BOOL openFolder(PCSZ hostPath) {
    if (!haveWidgets()) return FALSE;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(hostPath))) ? TRUE
                                                                                       : FALSE;
}

const PmBackend table = PM_BACKEND_TABLE("qt");

} // namespace pmqt

const PmBackend *pmqtBackend() {
    return &pmqt::table;
}

QWidget *pmqtWidget(HWND hwnd) {
    if (!hwnd || !pmqt::haveWidgets()) return nullptr;
    for (QWidget *w : QApplication::allWidgets())
        if (w->property(pmqt::handleProperty).toULongLong() == hwnd) return w;
    return nullptr;
}

HWND pmqtHandle(const QWidget *widget) {
    return widget ? HWND(widget->property(pmqt::handleProperty).toULongLong()) : NULLHANDLE;
}
