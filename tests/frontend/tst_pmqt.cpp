// The window-system layer on Qt, with the installer's own templates: controls at their places in
// dialog units, frames, texts in their code pages, and the rules of the original window system
// that the dialog procedures rely on (mnemonics, Enter, Tab, groups, check boxes that leave the
// tick to their owner, the entry field's limit, close and Escape, modal loops and WM_QUIT,
// message boxes, the wait pointer). Runs on Qt's offscreen platform with a recording procedure.
#include "dialog_cases.h"
#include "pmchoose.h"
#include "pmlayout.h"
#include "pmqt.h"
#include "pmwin.h"
#include "resource.h"
#include "text_fit.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>
#include <iterator>
#include <vector>

namespace {

struct Message {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};
std::vector<Message> received;
HAB hab = NULLHANDLE;

// Records every message; commands are ignored like the installer's procedures do, everything
// else goes to the default processing.
MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    received.push_back({hwnd, msg, mp1, mp2});
    return msg == WM_COMMAND ? 0 : WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Hands every posted message to its procedure.
void drain() {
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab, &qmsg);
}

std::vector<USHORT> idsOf(ULONG msg);
// The commands that arrived, after handing on what was posted.
std::vector<USHORT> commands() {
    drain();
    return idsOf(WM_COMMAND);
}

std::vector<USHORT> idsOf(ULONG msg) {
    std::vector<USHORT> ids;
    for (const Message &m : received)
        if (m.msg == msg) ids.push_back(SHORT1FROMMP(m.mp1));
    return ids;
}

QDialog *dialogOf(HWND hwnd) {
    return qobject_cast<QDialog *>(pmqtWidget(hwnd));
}
QWidget *itemOf(HWND hwnd, USHORT id) {
    return pmqtWidget(WinWindowFromID(hwnd, id));
}
QAbstractButton *buttonOf(HWND hwnd, USHORT id) {
    return qobject_cast<QAbstractButton *>(itemOf(hwnd, id));
}
QLineEdit *entryOf(HWND hwnd) {
    return qobject_cast<QLineEdit *>(itemOf(hwnd, DID_OPTIONS_PATH));
}

// The control at `order` (1-based, template order).
QWidget *controlAt(HWND hwnd, int order) {
    for (QWidget *w : dialogOf(hwnd)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->property("pmOrder").toInt() == order - 1 && w->property("pmOrder").isValid())
            return w;
    return nullptr;
}

// Characters typed one by one, as a keyboard of any layout would send them.
void typeText(QWidget *w, const QString &text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

HWND load(ULONG id) {
    const HWND hwnd =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, recordingProc, NULLHANDLE, id, nullptr);
    if (hwnd) {
        QDialog *dialog = dialogOf(hwnd);
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog))
            qWarning("dialog %lu did not become active", static_cast<unsigned long>(id));
    }
    return hwnd;
}

// Pixels per dialog unit of the system font.
double unitWidth() {
    return QFontMetrics(QApplication::font()).averageCharWidth() / 4.0;
}
double unitHeight() {
    return QFontMetrics(QApplication::font()).height() / 8.0;
}

} // namespace

class PmQtTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        pmwinUse(pmqtBackend());
        hab = WinInitialize(0);
        QVERIFY(hab);
        QVERIFY(WinCreateMsgQueue(hab, 0));
    }

    void cleanup() {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (QDialog *d = qobject_cast<QDialog *>(w); d && d->objectName().startsWith("dialog"))
                WinDestroyWindow(pmqtHandle(d));
        drain();
        received.clear();
    }

    // Every control where the template puts it: x, y from the lower left corner in dialog units.
    void layout_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("order");
        QTest::addColumn<QRect>("units"); // x, y (lower left), cx, cy
        QTest::addColumn<QString>("kind");
        for (const LayoutCase &c : layoutCases)
            QTest::newRow(c.name) << int(c.dialog) << c.order << QRect(c.x, c.y, c.cx, c.cy)
                                  << (c.kind == LayoutCase::exact    ? "exact"
                                      : c.kind == LayoutCase::margin ? "margin"
                                                                     : "icon");
    }
    void layout() {
        QFETCH(int, dialog);
        QFETCH(int, order);
        QFETCH(QRect, units);
        QFETCH(QString, kind);
        const HWND hwnd = load(dialog);
        QVERIFY(hwnd);
        const QWidget *w = controlAt(hwnd, order);
        QVERIFY(w);
        const int height = dialogOf(hwnd)->height();
        const double ux = unitWidth(), uy = unitHeight();
        // The widget's rectangle in dialog units, y upwards from the dialog's lower edge.
        const QRect g = w->geometry();
        const double left = g.left() / ux, right = (g.right() + 1) / ux;
        const double bottom = (height - g.bottom() - 1) / uy, top = (height - g.top()) / uy;
        const double x0 = units.x(), y0 = units.y(), x1 = x0 + units.width(),
                     y1 = y0 + units.height();
        if (kind == "exact") {
            QVERIFY2(qAbs(left - x0) < 0.6 && qAbs(right - x1) < 0.6,
                     qPrintable(QString::number(left)));
            QVERIFY2(qAbs(bottom - y0) < 0.6 && qAbs(top - y1) < 0.6,
                     qPrintable(QString::number(bottom)));
        } else if (kind == "margin") {
            // The border lies around the text area, which is the template's rectangle.
            QVERIFY(left < x0 && right > x1 && bottom < y0 && top > y1);
            QVERIFY(qAbs((left + right) / 2 - (x0 + x1) / 2) < 0.6);
            QVERIFY(qAbs((bottom + top) / 2 - (y0 + y1) / 2) < 0.6);
        } else if (units.width() == 0) {
            // An icon in its own size, its lower left corner at the control's place.
            QCOMPARE(g.size(), QSize(32, 32));
            QVERIFY(qAbs(left - x0) < 0.6 && qAbs(bottom - y0) < 0.6);
        } else {
            // An icon fitted into its box.
            QVERIFY(left >= x0 - 0.6 && right <= x1 + 0.6 && bottom >= y0 - 0.6 && top <= y1 + 0.6);
            QVERIFY(!qobject_cast<const QLabel *>(w)->pixmap().isNull());
        }
    }

    // What the window system does with a dialog's messages, alike on every toolkit.
    void messages_data() {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < std::size(messageCases); ++i)
            QTest::newRow(messageCases[i].name) << int(i);
    }
    void messages() {
        QFETCH(int, row);
        const MessageCase &c = messageCases[row];
        const MessageOutcome out = runMessageCase(
            c, [] { QCoreApplication::processEvents(); },
            [](HWND h) { return dialogOf(h) && dialogOf(h)->isVisible(); });
        const MessageOutcome expected = expectedOutcome(c);
        QCOMPARE(out.answer, expected.answer);
        QCOMPARE(out.shown, expected.shown);
        QCOMPARE(out.drawn, expected.drawn);
        QCOMPARE(out.check, expected.check);
    }

    // What a screen reader hears of each control (dialog_cases.h).
    void accessibleNames_data() {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < std::size(accessibleCases); ++i)
            QTest::newRow(accessibleCases[i].name) << int(i);
    }
    void accessibleNames() {
        QFETCH(int, row);
        const AccessibleCase &c = accessibleCases[row];
        const HWND hwnd = load(c.dialog);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(itemOf(hwnd, c.id));
        QVERIFY(a);
        const QAccessible::Role roles[] = {QAccessible::Button, QAccessible::EditableText,
                                           QAccessible::CheckBox, QAccessible::RadioButton};
        QCOMPARE(a->role(), roles[c.role]);
        QCOMPARE(a->text(QAccessible::Name), QString::fromUtf8(c.label));
        if (c.role == AccessibleCase::radio) {
            QCOMPARE(a->text(QAccessible::Description), QString::fromUtf8(c.group));
            QVERIFY(a->state().checkable);
        }
    }

    void frames_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("taskList");
        for (const FrameCase &c : frameCases)
            QTest::newRow(c.name) << int(c.dialog) << QString(c.title) << QSize(c.cx, c.cy)
                                  << c.icon << c.taskList;
    }
    void frames() {
        QFETCH(int, dialog);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(bool, icon);
        QFETCH(bool, taskList);
        const HWND hwnd = load(dialog);
        QDialog *d = dialogOf(hwnd);
        QCOMPARE(d->windowTitle(), title);
        const double ux = unitWidth(), uy = unitHeight();
        QVERIFY(qAbs(d->width() / ux - size.width()) < 0.6);
        QVERIFY(qAbs(d->height() / uy - size.height()) < 0.6);
        // A dialog border: no resizing.
        QCOMPARE(d->minimumSize(), d->maximumSize());
        const Qt::WindowFlags flags = d->windowFlags();
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(d->windowType() == Qt::Window, taskList);
        QCOMPARE(!d->windowIcon().isNull(), icon);
        // Where it stands: dialogsCentredAsASet.
    }

    // The welcome texts: eight centred lines per language, at most 68 characters, the German
    // ones shown with their letters (the template is code page 437).
    void welcomeTexts() {
        const HWND hwnd = load(DLG_WELCOME);
        QStringList german, english;
        for (int order = 3; order <= 18; ++order) {
            const auto *label = qobject_cast<QLabel *>(controlAt(hwnd, order));
            QVERIFY(label);
            QVERIFY2(label->text().size() <= 68, qPrintable(label->text()));
            QVERIFY(label->alignment() & Qt::AlignHCenter);
            (order <= 10 ? german : english) << label->text();
        }
        QCOMPARE(german.first(), "Willkommen!");
        QCOMPARE(english.first(), "Welcome!");
        const QString de = german.join(' '), en = english.join(' ');
        QVERIFY(de.contains(QString::fromUtf8("ist nütze zur Lehre")));
        QVERIFY(de.contains(QString::fromUtf8("zur Züchtigung in der Gerechtigkeit")));
        QVERIFY(de.contains("2. Timotheus 3,16"));
        QVERIFY(en.contains("All scripture is given by inspiration of God"));
        QVERIFY(en.contains("2 Timothy 3:16"));
        QCOMPARE(buttonOf(hwnd, DID_WELCOME_OK)->text(), "&Ok");
        QCOMPARE(buttonOf(hwnd, DID_WELCOME_STOP)->text(), "&Stop");
    }

    // A product's texts at the very length zefpack accepts, in the widest letters, show whole in
    // a screenshot of each dialog: every block inside the control's rectangle as the templates
    // place it, none cut.
    void productTextsAtTheirLimitShowWhole() {
        const Product product = textfit::productAtTheLimits();
        QVERIFY(productTextProblems(product).empty());
        const textfit::ProductTexts texts(product);
        const QFontMetrics fm(QApplication::font());
        const pmlayout::DialogUnits u = {fm.averageCharWidth(), fm.height()};
        int checked = 0;
        QStringList failures;
        for (const ULONG id : {DLG_WELCOME, DLG_OPTIONS}) {
            const HWND hwnd = load(id);
            QVERIFY(hwnd);
            const QImage shot = dialogOf(hwnd)->grab().toImage();
            const auto ink = [&](int x, int y) {
                return shot.rect().contains(x, y) && qGray(shot.pixel(x, y)) < 96;
            };
            const DLGTEMPLATE &t = *editableDialog(id);
            for (size_t i = 0; i < t.itemCount; ++i) {
                const DLGTITEM &item = t.items[i];
                const int blocks = textfit::blocksIn(item.text);
                if (blocks == 0) continue;
                const pmlayout::Rect r = pmlayout::controlRect(item, dialogOf(hwnd)->height(), u);
                textfit::Area area = {r.left, r.top, r.width, r.height};
                // A group box's title is the line at its top.
                if (qobject_cast<QGroupBox *>(controlAt(hwnd, int(i) + 1)))
                    area.height = fm.height() + 2;
                int textLeft = r.left;
                if (auto *button = qobject_cast<QAbstractButton *>(controlAt(hwnd, int(i) + 1))) {
                    QStyleOptionButton option;
                    option.initFrom(button);
                    option.text = button->text();
                    textLeft += button->style()
                                    ->subElementRect(QStyle::SE_CheckBoxContents, &option, button)
                                    .left();
                }
                const std::string why = textfit::blocksShownWhole(ink, area, textLeft, blocks);
                if (!why.empty())
                    failures << QStringLiteral("dialog %1 item %2: ").arg(id).arg(i + 1) +
                                    QString::fromStdString(why);
                ++checked;
            }
            WinDestroyWindow(hwnd);
        }
        for (const QString &failure : failures)
            qWarning("%s", qPrintable(failure));
        QVERIFY2(failures.isEmpty(), "texts cut: see the warnings above");
        // The welcome lines, the name in the box title and the start-up choice, the example,
        // the version and the credits.
        QCOMPARE(checked, 16 + 3 + 1 + 1 + 3);
    }

    // A product's own icon replaces the program's pictures of the icons it is given for: the
    // welcome dialog's foot shows it (here a red square), and the frame's icon is it.
    void givenIconPicturesReplaceTheProgramsOwn() {
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "PNG"));
        const auto *data = reinterpret_cast<const unsigned char *>(png.constData());
        const PmIconPicture pictures[] = {{ICON_WELCOME_FOOT, 32, data, size_t(png.size())},
                                          {ICON_WELCOME, 32, data, size_t(png.size())}};
        const PmIconTable before = *editableIcons();
        *editableIcons() = {pictures, std::size(pictures)};
        const HWND hwnd = load(DLG_WELCOME);
        *editableIcons() = before;
        QVERIFY(hwnd);
        const auto *foot = qobject_cast<QLabel *>(controlAt(hwnd, 19));
        QVERIFY(foot);
        const QImage shown = foot->pixmap().toImage();
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
        const QImage frame = dialogOf(hwnd)->windowIcon().pixmap(32, 32).toImage();
        QCOMPARE(frame.pixelColor(16, 16), QColor(Qt::red));
    }

    // '~' marks the mnemonic: the letter alone acts while the focus is on a button, and with
    // Alt anywhere; an entry field takes letters as text.
    void mnemonics_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<int>("command"); // 0: none
        for (const MnemonicCase &c : mnemonicCases)
            QTest::newRow(c.name) << int(c.dialog) << int(Qt::Key_A + (c.key - 'A')) << c.alt
                                  << int(c.command);
    }
    void mnemonics() {
        QFETCH(int, dialog);
        QFETCH(int, key);
        QFETCH(bool, alt);
        QFETCH(int, command);
        const HWND hwnd = load(dialog);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key(key), alt ? Qt::AltModifier : Qt::NoModifier);
        // With Alt the button is pressed a moment later, as the user sees it go down and up.
        const std::vector<USHORT> expected =
            command ? std::vector<USHORT>{USHORT(command)} : std::vector<USHORT>{};
        QTRY_COMPARE(commands(), expected);
        if (dialog == 35 && !alt) QCOMPARE(entryOf(hwnd)->text(), "i");
    }

    // Enter presses the push button that has the focus, and the default button when the focus
    // is on any other control.
    void enterPressesDefault_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("tabs"); // Tab presses before Enter
        QTest::addColumn<int>("command");
        for (const EnterCase &c : enterCases)
            QTest::newRow(c.name) << int(c.dialog) << c.tabs << int(c.command);
    }
    void enterPressesDefault() {
        QFETCH(int, dialog);
        QFETCH(int, tabs);
        QFETCH(int, command);
        load(dialog);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(commands(), std::vector<USHORT>{USHORT(command)});
    }

    // The two dialogs keep their template positions relative to each other, and the pair sits
    // in the middle of the primary screen, whole.
    void dialogsCentredAsASet() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QDialog *welcome = dialogOf(load(DLG_WELCOME));
        const QDialog *options = dialogOf(load(DLG_OPTIONS));
        QVERIFY(area.contains(welcome->geometry()));
        QVERIFY(area.contains(options->geometry()));
        // Template positions: welcome at (100, 100) and 308 x 180, options at (0, 0), 240 x 200.
        const QRect set = welcome->geometry().united(options->geometry());
        if (set.width() < area.width())
            QCOMPARE(welcome->x() - options->x(), qRound(100 * unitWidth()));
        if (set.height() + 32 < area.height()) {
            QCOMPARE(options->geometry().bottom() - welcome->geometry().bottom(),
                     qRound(100 * unitHeight()));
            QVERIFY(qAbs(set.center().y() - area.center().y()) <= 2);
        }
        QVERIFY(qAbs(set.center().x() - area.center().x()) <= 2);
    }

    // Tab stops at the WS_TABSTOP controls in template order; the radio buttons have none and
    // are reached with the arrow keys inside their group.
    void tabOrder() {
        const HWND hwnd = load(DLG_OPTIONS);
        const std::vector<USHORT> forward(std::begin(optionsTabOrder), std::end(optionsTabOrder));
        QCOMPARE(QApplication::focusWidget(), itemOf(hwnd, DID_OPTIONS_PATH));
        QCOMPARE(entryOf(hwnd)->selectedText(), entryOf(hwnd)->text()); // typing replaces it
        for (const USHORT id : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), itemOf(hwnd, id));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), itemOf(hwnd, DID_OPTIONS_STOP));
    }

    // Auto radio buttons check themselves and clear the others of the group; arrow keys move
    // inside the group (radio buttons and check box), checking an auto radio button they reach.
    void radioGroup() {
        const HWND hwnd = load(DLG_OPTIONS);
        WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, MPFROMSHORT(1), 0);
        QTest::mouseClick(buttonOf(hwnd, DID_OPTIONS_ENGLISH), Qt::LeftButton);
        QCOMPARE(idsOf(WM_CONTROL), std::vector<USHORT>{DID_OPTIONS_ENGLISH});
        QCOMPARE(SHORT2FROMMP(received.back().mp1), BN_CLICKED);
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_ENGLISH, BM_QUERYCHECK, 0, 0), MRESULT(1));
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_QUERYCHECK, 0, 0), MRESULT(0));

        received.clear();
        itemOf(hwnd, DID_OPTIONS_STARTUP)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); // wraps to the first
        QCOMPARE(QApplication::focusWidget(), itemOf(hwnd, DID_OPTIONS_GERMAN));
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_QUERYCHECK, 0, 0), MRESULT(1));
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_ENGLISH, BM_QUERYCHECK, 0, 0), MRESULT(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); // back to the check box
        QCOMPARE(QApplication::focusWidget(), itemOf(hwnd, DID_OPTIONS_STARTUP));
        QCOMPARE(idsOf(WM_CONTROL), std::vector<USHORT>{DID_OPTIONS_GERMAN});
        // The check box was passed over by the arrow keys, not clicked.
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_QUERYCHECK, 0, 0), MRESULT(0));
    }

    // BS_CHECKBOX reports clicks and keys but leaves the tick to BM_SETCHECK.
    void checkBoxLeavesTick() {
        const HWND hwnd = load(DLG_OPTIONS);
        QAbstractButton *box = buttonOf(hwnd, DID_OPTIONS_STARTUP);
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, MPFROMSHORT(1), 0),
                 MRESULT(0));
        QTest::mouseClick(box, Qt::LeftButton);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(idsOf(WM_CONTROL),
                 (std::vector<USHORT>{DID_OPTIONS_STARTUP, DID_OPTIONS_STARTUP}));
        QVERIFY(box->isChecked());
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, MPFROMSHORT(0), 0),
                 MRESULT(1));
        QCOMPARE(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_QUERYCHECK, 0, 0), MRESULT(0));
        QVERIFY(!box->isChecked());
    }

    // The typing limit in bytes (dialog_cases.h), typed and pasted.
    void entryLimit_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("paste");
        for (size_t i = 0; i < std::size(entryLimitCases); ++i) {
            QTest::newRow(qPrintable(QString(entryLimitCases[i].name) + ", typed"))
                << int(i) << false;
            QTest::newRow(qPrintable(QString(entryLimitCases[i].name) + ", pasted"))
                << int(i) << true;
        }
    }
    void entryLimit() {
        QFETCH(int, row);
        QFETCH(bool, paste);
        const EntryLimitCase &c = entryLimitCases[row];
        const HWND hwnd = load(DLG_OPTIONS);
        QLineEdit *field = entryOf(hwnd);
        if (c.limit)
            QCOMPARE(
                WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(c.limit), 0),
                MRESULT(TRUE));
        if (c.preset) QVERIFY(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, c.preset));
        field->end(false);
        const QString all = QString(c.lead, u'a') + QString::fromUtf8(c.typed);
        if (paste)
            field->insert(all);
        else
            typeText(field, all);
        const QByteArray expected = QByteArray(c.lead, 'a') + (paste ? c.pasted : c.result);
        QCOMPARE(field->text().toUtf8(), expected);
        char text[256];
        QCOMPARE(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text),
                 ULONG(expected.size()));
    }

    // A longer text set by the program stays whole, and typing can shorten but not lengthen it.
    void entryLimitAfterLongerText() {
        const HWND hwnd = load(DLG_OPTIONS);
        QLineEdit *field = entryOf(hwnd);
        WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(32), 0);
        const QByteArray longer(40, 'b');
        QVERIFY(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, longer.constData()));
        char text[256];
        QCOMPARE(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text), ULONG(40));
        QCOMPARE(QByteArray(text), longer);
        field->end(false);
        QTest::keyClicks(field, "c");
        QCOMPARE(field->text().size(), 40);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, "cc");
        QCOMPARE(field->text(), QString(39, 'b'));
    }

    // The close button posts WM_CLOSE, Escape WM_COMMAND with DID_CANCEL.
    void closeAndEscape() {
        const HWND hwnd = load(DLG_WELCOME);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        drain();
        QCOMPARE(idsOf(WM_COMMAND), std::vector<USHORT>{DID_CANCEL});
        QVERIFY(dialogOf(hwnd)->isVisible()); // the procedure ignored it
        dialogOf(hwnd)->close();
        QVERIFY(dialogOf(hwnd)->isVisible()); // only the procedure decides
        drain();
        QCOMPARE(received.back().msg, WM_CLOSE);
        QVERIFY(!dialogOf(hwnd)->isVisible()); // the default processing dismissed it
    }

    // Default processing of WM_CLOSE ends a modal dialog; its owner takes no input meanwhile.
    void defaultCloseEndsModal() {
        const HWND owner = load(DLG_WELCOME);
        bool ownerBlocked = false;
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            ownerBlocked = modal && modal->objectName() == "dialog35";
            if (modal) modal->close();
        });
        const ULONG result =
            WinDlgBox(HWND_DESKTOP, owner, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
        QCOMPARE(result, ULONG(DID_CANCEL));
        QVERIFY(ownerBlocked);
        QCOMPARE(idsOf(WM_INITDLG).size(), size_t(2));
        QCOMPARE(received.back().msg, WM_DESTROY);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // WM_QUIT in a modal dialog's loop ends that dialog, then the caller's loop.
    void quitEndsModalThenLoop() {
        QTimer::singleShot(0, [] { WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0); });
        const ULONG result =
            WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
        QCOMPARE(result, ULONG(DID_ERROR));
        QVERIFY(!QApplication::activeModalWidget());
        QMSG qmsg;
        QCOMPARE(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0), BOOL(FALSE));
        QCOMPARE(qmsg.msg, WM_QUIT);
    }

    // An entry field holds a host name: typed or set, it comes back as the same UTF-8, so that
    // no character the user types turns into another (or into a wildcard). Bytes that are not
    // UTF-8 (a profile of an earlier version) are read as code page 850.
    void entryTextIsHostText_data() {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("queried");
        const QByteArray umlaut = QString::fromUtf8("C:\\Meine Übung").toUtf8();
        QTest::newRow("umlaut set") << false << umlaut << QString::fromUtf8(umlaut) << umlaut;
        const QByteArray euro = QString::fromUtf8("C:\\Zefrin€").toUtf8();
        QTest::newRow("euro typed") << true << euro << QString::fromUtf8(euro) << euro;
        const QByteArray host = QString::fromUtf8("/home/u/Müll").toUtf8();
        QTest::newRow("host path typed") << true << host << QString::fromUtf8(host) << host;
        const QByteArray cjk = QString::fromUtf8("/home/u/安装程序").toUtf8();
        QTest::newRow("CJK typed") << true << cjk << QString::fromUtf8(cjk) << cjk;
        QTest::newRow("code page 850 set")
            << false
            << QByteArray("C:\\\x9A"
                          "BER")
            << QString::fromUtf8("C:\\ÜBER") << QString::fromUtf8("C:\\ÜBER").toUtf8();
    }
    void entryTextIsHostText() {
        QFETCH(bool, typed);
        QFETCH(QByteArray, given);
        QFETCH(QString, shown);
        QFETCH(QByteArray, queried);
        const HWND hwnd = load(DLG_OPTIONS);
        QLineEdit *field = entryOf(hwnd);
        if (typed) {
            field->clear();
            // QTest::keyClicks takes Latin-1 only; a keyboard delivers any character as text.
            for (const QChar c : QString::fromUtf8(given)) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &press);
            }
        } else {
            QVERIFY(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, given.constData()));
        }
        QCOMPARE(field->text(), shown);
        char text[256];
        QCOMPARE(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text),
                 ULONG(queried.size()));
        QCOMPARE(QByteArray(text), queried);
    }

    // A text cut to the caller's buffer ends before a character that does not fit whole.
    void entryTextCutBetweenCharacters() {
        const HWND hwnd = load(DLG_OPTIONS);
        QVERIFY(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, "C:\\\xC3\x9C"));
        char text[5];
        QCOMPARE(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text), ULONG(3));
        QCOMPARE(QByteArray(text), QByteArray("C:\\"));
        QCOMPARE(WinQueryDlgItemText(hwnd, 999, sizeof text, text), ULONG(0));
        QCOMPARE(text[0], '\0');
    }

    // A message box: caption and text from code page 850, one OK button, modal to the
    // application, owned by the given window; it returns when the user confirms it.
    void messageBox_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("caption");
        QTest::addColumn<QString>("shown");
        for (const MessageBoxCase &c : messageBoxCases)
            QTest::newRow(c.name) << QByteArray(c.text) << QByteArray(c.caption)
                                  << QString::fromUtf8(c.shown);
    }
    void messageBox() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, caption);
        QFETCH(QString, shown);
        const HWND owner = load(DLG_WELCOME);
        QString seenText, seenCaption;
        int buttons = 0;
        bool modal = false;
        const QWidget *parent = nullptr;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            seenText = box->text();
            seenCaption = box->windowTitle();
            buttons = int(box->buttons().size());
            modal = box->windowModality() == Qt::ApplicationModal;
            parent = box->parentWidget();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        QCOMPARE(
            WinMessageBox(HWND_DESKTOP, owner, text.constData(), caption.constData(), 0, MB_OK),
            MBID_OK);
        QVERIFY2(seenText.contains(shown), qPrintable(seenText));
        QCOMPARE(seenCaption, QString::fromLatin1(caption));
        QCOMPARE(buttons, 1);
        QVERIFY(modal);
        QCOMPARE(parent, pmqtWidget(owner));
    }

    // A box owned by the welcome dialog while the modal options dialog shows goes above the
    // options dialog, as a dialog without minimise or maximise buttons.
    void messageBoxAboveModalDialog() {
        const HWND owner = load(DLG_WELCOME);
        static QWidget *options = nullptr;
        static const QWidget *parent = nullptr;
        static Qt::WindowFlags flags;
        static QString optionsName;
        options = nullptr;
        parent = nullptr;
        QTimer::singleShot(50, [owner] {
            options = QApplication::activeModalWidget();
            optionsName = options ? options->objectName() : QString();
            QTimer::singleShot(0, [] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (!box) return;
                parent = box->parentWidget();
                flags = box->windowFlags();
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            WinMessageBox(HWND_DESKTOP, owner, "Fehler / error", "Info", 0, MB_OK);
            WinPostMsg(pmqtHandle(options), WM_CLOSE, 0, 0);
        });
        QCOMPARE(WinDlgBox(HWND_DESKTOP, owner, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr),
                 ULONG(DID_CANCEL));
        // The options dialog is gone by now: only its name and place are compared.
        QCOMPARE(optionsName, QStringLiteral("dialog35"));
        QVERIFY(parent && parent == options);
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    // The wait pointer shows over the program until the remembered one is set again.
    void waitPointer() {
        load(DLG_WELCOME);
        const HPOINTER normal = WinQueryPointer(HWND_DESKTOP);
        const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
        QVERIFY(wait && wait != normal);
        QVERIFY(WinSetPointer(HWND_DESKTOP, wait));
        QCOMPARE(WinQueryPointer(HWND_DESKTOP), wait);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QVERIFY(WinSetPointer(HWND_DESKTOP, normal));
        QCOMPARE(WinQueryPointer(HWND_DESKTOP), normal);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Without a reachable display and without a terminal the installer says so in one line that
    // names its own way to install, and fails, without crashing.
    void noDisplay_data() {
        QTest::addColumn<QString>("display");
        QTest::newRow("no DISPLAY") << QString();
        QTest::newRow("unreachable DISPLAY") << ":65000";
    }
    void noDisplay() {
        QFETCH(QString, display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        QProcess installer;
        installer.setProcessEnvironment(env);
        installer.start(INSTZEF_PROGRAM, {});
        QVERIFY(installer.waitForFinished(60000));
        QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
        QVERIFY(installer.exitCode() != 0);
        const QString err = QString::fromLocal8Bit(installer.readAllStandardError()).trimmed();
        QVERIFY2(!err.contains('\n') && err.contains("--target DEST"), qPrintable(err));
        QCOMPARE(installer.exitCode(), 1);
    }
};

QTEST_MAIN(PmQtTest)
#include "tst_pmqt.moc"
