// What only the Qt back end shows, with the installer's own templates (the dialogs' keys, focus,
// messages, texts, names, places and boxes as every back end has them: dialog_suite.cpp): a
// product's texts at their limit whole on the screen, a product's icon in place of the program's,
// the two dialogs centred as a set, a message box as a dialog of its owner's, and the installer's
// one line where no display answers. Runs on Qt's offscreen platform.
#include "pmchoose.h"
#include "pmlayout.h"
#include "pmqt.h"
#include "pmwin.h"
#include "resource.h"
#include "text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>
#include <iterator>
#include <vector>

namespace {

HAB hab = NULLHANDLE;

// Hands every posted message to its procedure.
void drain() {
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab, &qmsg);
}

QDialog *dialogOf(HWND hwnd) {
    return qobject_cast<QDialog *>(pmqtWidget(hwnd));
}

// The control at `order` (1-based, template order).
QWidget *controlAt(HWND hwnd, int order) {
    for (QWidget *w : dialogOf(hwnd)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (w->property("pmOrder").toInt() == order - 1 && w->property("pmOrder").isValid())
            return w;
    return nullptr;
}

HWND load(ULONG id) {
    const HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, id, nullptr);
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

    // A message box is a dialog of its owner's: no minimise or maximise buttons, modal to the
    // application. (Where it shows and how keys answer it: the dialog suite.)
    void messageBoxIsADialog() {
        const HWND owner = load(DLG_WELCOME);
        Qt::WindowFlags flags;
        Qt::WindowModality modality = Qt::NonModal;
        const QWidget *parent = nullptr;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            flags = box->windowFlags();
            modality = box->windowModality();
            parent = box->parentWidget();
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
        });
        QCOMPARE(WinMessageBox(HWND_DESKTOP, owner, "Fehler / error", "Info", 0, MB_OK), MBID_OK);
        QCOMPARE(parent, pmqtWidget(owner));
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(modality, Qt::ApplicationModal);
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
