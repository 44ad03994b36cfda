// The dialog suite's driver (dialog_driver.h) for the Qt back end, on Qt's offscreen platform:
// key events go to the focus widget of the dialog that takes the input, as the window system
// would route them (a key held down comes as X delivers it: a release and a press at one time,
// which Qt does not always tell as a repeat), clicks through QTest, and what the widgets show is
// read from them.
#include "dialog_driver.h"
#include "pmqt.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <cmath>

namespace {

struct QtKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

QtKey qtKeyOf(const KeyPress &k) {
    switch (k.key) {
    case Key::tab:
        return {Qt::Key_Tab, Qt::NoModifier, "\t"};
    case Key::backTab:
        return {Qt::Key_Backtab, Qt::ShiftModifier, {}};
    case Key::enter:
        return {Qt::Key_Return, Qt::NoModifier, "\r"};
    case Key::escape:
        return {Qt::Key_Escape, Qt::NoModifier, "\x1b"};
    case Key::space:
        return {Qt::Key_Space, Qt::NoModifier, " "};
    case Key::up:
        return {Qt::Key_Up, Qt::NoModifier, {}};
    case Key::down:
        return {Qt::Key_Down, Qt::NoModifier, {}};
    case Key::left:
        return {Qt::Key_Left, Qt::NoModifier, {}};
    case Key::right:
        return {Qt::Key_Right, Qt::NoModifier, {}};
    case Key::pageUp:
        return {Qt::Key_PageUp, Qt::NoModifier, {}};
    case Key::pageDown:
        return {Qt::Key_PageDown, Qt::NoModifier, {}};
    case Key::home:
        return {Qt::Key_Home, Qt::NoModifier, {}};
    case Key::end:
        return {Qt::Key_End, Qt::NoModifier, {}};
    case Key::character: {
        const char32_t c = k.character;
        int key = Qt::Key_unknown;
        if (c >= 'a' && c <= 'z') key = Qt::Key_A + int(c - 'a');
        if (c >= 'A' && c <= 'Z') key = Qt::Key_A + int(c - 'A');
        if (c >= '0' && c <= '9') key = Qt::Key_0 + int(c - '0');
        return {key, k.alt ? Qt::AltModifier : Qt::NoModifier, QString::fromUcs4(&c, 1)};
    }
    case Key::other:
        if (k.character == U'\b') return {Qt::Key_Backspace, Qt::NoModifier, "\b"};
        break;
    }
    return {Qt::Key_unknown, Qt::NoModifier, {}};
}

QString withoutMnemonic(QString text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

double unitWidth() {
    return QFontMetrics(QApplication::font()).averageCharWidth() / 4.0;
}
double unitHeight() {
    return QFontMetrics(QApplication::font()).height() / 8.0;
}

class QtDriver : public DialogDriver {
  public:
    Abilities abilities() const override {
        return {.releases = true,
                .typing = true,
                .paste = true,
                .mouse = true,
                .boxOwner = true,
                .shownTexts = true,
                .accessible = true,
                .pixels = true,
                .radioGroups = false,
                .progress = true,
                .terminal = false};
    }

    HAB start() override {
        pmwinUse(pmqtBackend());
        const HAB hab = WinInitialize(0);
        if (hab) WinCreateMsgQueue(hab, 0);
        return hab;
    }

    void settle() override {
        for (int quiet = 0; quiet < 3;) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            bool any = false;
            QMSG qmsg;
            while (WinPeekMsg(0, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
                WinDispatchMsg(0, &qmsg);
                any = true;
            }
            quiet = any ? 0 : quiet + 1;
        }
    }

    void keyDown(const KeyPress &k, bool repeat) override {
        const QtKey q = qtKeyOf(k);
        const ulong time = next();
        // A held key repeats as X repeats it: its release and its press at the same time.
        if (repeat) send(QEvent::KeyRelease, q, time);
        send(QEvent::KeyPress, q, time);
    }
    void keyUp(const KeyPress &k) override { send(QEvent::KeyRelease, qtKeyOf(k), next()); }

    void paste(const std::string &utf8) override {
        if (auto *edit = qobject_cast<QLineEdit *>(target()))
            edit->insert(QString::fromStdString(utf8));
    }

    HWND focus() override {
        QWidget *d = pmqtWidget(pmwinInputDialog());
        return d ? pmqtHandle(d->focusWidget()) : NULLHANDLE;
    }
    bool drawn(HWND dialog) override {
        QWidget *d = pmqtWidget(dialog);
        return d && d->isVisible();
    }
    bool modal(HWND dialog) override {
        QWidget *d = pmqtWidget(dialog);
        return d && d->windowModality() != Qt::NonModal;
    }
    void click(HWND control) override { QTest::mouseClick(pmqtWidget(control), Qt::LeftButton); }
    void closeButton(HWND dialog) override { pmqtWidget(dialog)->close(); }
    long topLine(HWND control) override {
        auto *text = qobject_cast<QPlainTextEdit *>(pmqtWidget(control));
        return text ? text->verticalScrollBar()->value() : -1;
    }
    std::string selection(HWND entry) override {
        auto *edit = qobject_cast<QLineEdit *>(pmqtWidget(entry));
        return edit ? edit->selectedText().toStdString() : "";
    }
    LONG pointer(HWND) override {
        const QCursor *shown = QGuiApplication::overrideCursor();
        return shown && shown->shape() == Qt::WaitCursor ? SPTR_WAIT : SPTR_ARROW;
    }

    void answerNextBox(const KeyPress &k) override {
        last_ = {};
        auto *poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [this, poll, k] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            last_.seen = true;
            last_.text = box->text().toStdString();
            last_.caption = box->windowTitle().toStdString();
            last_.buttons = int(box->buttons().size());
            for (const QAbstractButton *b : box->buttons())
                last_.labels.push_back(b->text().remove('&').toStdString());
            std::sort(last_.labels.begin(), last_.labels.end());
            last_.above = pmqtHandle(box->parentWidget());
            QWidget *to = box->focusWidget() ? box->focusWidget() : box;
            const QtKey q = qtKeyOf(k);
            const ulong time = next();
            QKeyEvent press(QEvent::KeyPress, q.key, q.modifiers, q.text);
            press.setTimestamp(time);
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, q.key, q.modifiers, q.text);
            release.setTimestamp(next());
            QApplication::sendEvent(to, &release);
            poll->stop();
            poll->deleteLater();
        });
        poll->start();
    }
    ShownBox lastBox() override { return last_; }

    ProgressSeen progress() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "progress" && w->isVisible()) {
                const auto *item = w->findChild<QLabel *>("progressItem");
                const auto *bar = w->findChild<QProgressBar *>("progressBar");
                return {true, item ? item->text().toStdString() : "",
                        bar ? int(std::lround(100.0 * bar->value() / bar->maximum())) : -1};
            }
        return {};
    }

    bool showsText(HWND dialog, const std::string &utf8) override {
        const QString wanted = QString::fromStdString(utf8);
        for (const QWidget *w : pmqtWidget(dialog)->findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<const QLabel *>(w); label && label->text() == wanted)
                return true;
            if (auto *button = qobject_cast<const QAbstractButton *>(w);
                button && withoutMnemonic(button->text()) == wanted)
                return true;
            if (auto *box = qobject_cast<const QGroupBox *>(w); box && box->title() == wanted)
                return true;
        }
        return false;
    }

    HeardControl heard(HWND control) override {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(pmqtWidget(control));
        if (!a) return {};
        const std::string role = a->role() == QAccessible::Button         ? "push button"
                                 : a->role() == QAccessible::EditableText ? "text"
                                 : a->role() == QAccessible::CheckBox     ? "check box"
                                 : a->role() == QAccessible::RadioButton  ? "radio button"
                                                                          : "other";
        return {role,
                a->text(QAccessible::Name).toStdString(),
                a->text(QAccessible::Description).toStdString(),
                {}};
    }

    FrameSeen frame(HWND dialog) override {
        const QWidget *d = pmqtWidget(dialog);
        const Qt::WindowFlags flags = d->windowFlags();
        return {d->windowTitle().toStdString(),
                d->width() / unitWidth(),
                d->height() / unitHeight(),
                !d->windowIcon().isNull(),
                d->windowType() == Qt::Window,
                d->minimumSize() == d->maximumSize(),
                (flags & Qt::WindowTitleHint) && (flags & Qt::WindowSystemMenuHint) &&
                    (flags & Qt::WindowCloseButtonHint) &&
                    !(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))};
    }

    UnitsRect rectInUnits(HWND dialog, int order) override {
        const QWidget *d = pmqtWidget(dialog);
        for (const QWidget *w : d->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->property("pmOrder").isValid() && w->property("pmOrder").toInt() == order - 1) {
                const QRect g = w->geometry();
                const double ux = unitWidth(), uy = unitHeight();
                return {g.left() / ux, (d->height() - g.bottom() - 1) / uy, (g.right() + 1) / ux,
                        (d->height() - g.top()) / uy};
            }
        return {};
    }

  private:
    // The widget that takes keys now: the focus widget of the dialog that takes the input.
    QWidget *target() const {
        QWidget *d = pmqtWidget(pmwinInputDialog());
        if (!d) return QApplication::focusWidget();
        return d->focusWidget() ? d->focusWidget() : d;
    }
    void send(QEvent::Type type, const QtKey &q, ulong time) {
        QWidget *to = target();
        if (!to) return;
        QKeyEvent event(type, q.key, q.modifiers, q.text);
        event.setTimestamp(time);
        QApplication::sendEvent(to, &event);
    }
    // The display's clock, in milliseconds.
    ulong next() { return clock_ += 10; }

    ulong clock_ = 1000;
    ShownBox last_;
};

} // namespace

DialogDriver &dialogDriver() {
    static QtDriver driver;
    return driver;
}
