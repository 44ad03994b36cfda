// The installer driven as a person would, in-process on Qt's offscreen platform: `main` with the
// welcome dialog, the options dialog and its install command on real packages, with the
// settings in the user profile, the Startup folder, the start-up entry and the start of the
// installed program. Every case has its own drive C:, configuration directory and package;
// message boxes are recorded and confirmed, the opening of folders is recorded.
#include "arj_builder.h"
#include "codepage.h"
#include "doscalls.h"
#include "environ.h"
#include "frontend.h"
#include "instfile.h"
#include "messages.h"
#include "pmchoose.h"
#include "pmqt.h"
#include "pmshl.h"
#include "product.h"
#include "resource.h"
#include "text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// In the tests the front end runs on the Qt back end alone, linked in.
void offerBackends() {
    static const PmOffer qt = {"qt", [] { return PmPriority::normal; },
                               [](char *, size_t) { return pmqtBackend(); }};
    pmwinOffer(&qt, 1, nullptr);
}

namespace {

struct Box {
    ULONG id; // its identity
    QString caption;
    QString text;
    QString above;    // the dialog the box shows above
    bool waitPointer; // the wait pointer was shown when the box came
};

// A step of a session: when `ready` holds, `act` runs once.
struct Step {
    QString what;
    std::function<bool()> ready;
    std::function<void()> act;
};

QDialog *shown(ULONG id) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("dialog%1").arg(id) && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

QAbstractButton *button(ULONG dialog, USHORT id) {
    QDialog *d = shown(dialog);
    return d ? d->findChild<QAbstractButton *>(QStringLiteral("item%1").arg(id)) : nullptr;
}

QLineEdit *pathField() {
    QDialog *d = shown(DLG_OPTIONS);
    return d ? d->findChild<QLineEdit *>(QStringLiteral("item%1").arg(DID_OPTIONS_PATH)) : nullptr;
}

void click(ULONG dialog, USHORT id) {
    QTest::mouseClick(button(dialog, id), Qt::LeftButton);
}

void press(ULONG dialog, Qt::Key key) {
    QDialog *d = shown(dialog);
    QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, key);
}

// Types into the destination field as the user would: the field opens with its text selected,
// so typing replaces it.
void typePath(const QString &text) {
    QLineEdit *field = pathField();
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Backspace);
        return;
    }
    // QTest::keyClicks takes Latin-1 only; a keyboard delivers any character as text.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

bool checked(USHORT id) {
    return button(DLG_OPTIONS, id)->isChecked();
}

QString profilePath() {
    char value[256];
    ULONG size = sizeof value;
    if (!PrfQueryProfileData(HINI_USERPROFILE, "Zefrin/2", "Path", value, &size) || size == 0)
        return QStringLiteral("<none>");
    return QString::fromUtf8(value, qsizetype(size) - 1);
}

LONG profileLanguage() {
    unsigned char value[4] = {};
    ULONG size = sizeof value;
    PrfQueryProfileData(HINI_USERPROFILE, "Zefrin/2", "LangID", value, &size);
    return LONG(value[0] | value[1] << 8 | value[2] << 16 | ULONG(value[3]) << 24);
}

// The progress window of an install, while it is shown.
QDialog *progressWindow() {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("progress") && w->isVisible())
            return qobject_cast<QDialog *>(w);
    return nullptr;
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList filesIn(const QString &dir) {
    return sorted(QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot));
}

// A message text as the user reads it (the engine's texts are code page 850).
QString cp850(PCSZ text) {
    return pmqt::fromCodePage(pmqt::CodePage::cp850, text);
}

} // namespace

class FrontendTest : public QObject {
    Q_OBJECT

  public slots:
    void recordOpening(const QUrl &url) { opened << url.toLocalFile(); }

  private:
    std::unique_ptr<QTemporaryDir> root;
    QString drive, package, marker, autostart;
    std::vector<Box> boxes;
    QStringList opened;
    HWND welcome = NULLHANDLE;

    void recordBoxes() {
        pmwinAnswerBoxes([this](const PmBoxAsked &box) {
            const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
            const QWidget *above = pmqtWidget(box.above);
            boxes.push_back({box.id, cp850(box.caption), cp850(box.text),
                             above ? above->objectName() : QString(),
                             WinQueryPointer(HWND_DESKTOP) == wait});
            return MBID_OK;
        });
    }

    // A package: some installer bytes, the archive of the program, both watch word files and
    // the clean-up list, the trailer. `program` is what zefrin2.exe holds.
    void makePackage(const std::string &program, bool damaged = false,
                     const testarj::Bytes &block = {}) {
        std::vector<testarj::Member> members(4);
        members[0].name = "zefrin2.exe";
        members[0].data = testarj::bytesOf(program);
        members[1].name = "zefrin_d.dat";
        members[1].data = testarj::bytesOf("Psalm 23,1|Der HERR ist mein Hirte\n");
        members[2].name = "zefrin_e.dat";
        members[2].data = testarj::bytesOf("Psalm 23:1|The LORD is my shepherd\n");
        members[3].name = "files.lst";
        members[3].data = testarj::bytesOf("Ezefrin_e.dat\nGzefrin_d.dat\n");
        if (damaged) members[2].crc = 0x12345678; // the data fail their check
        testarj::Bytes exe = testarj::bytesOf("the installer program would be here");
        exe.insert(exe.end(), block.begin(), block.end()); // a product block before the archive
        testarj::writeFile(package.toStdString(), testarj::package(exe, testarj::archive(members)));
    }

    std::string startingProgram() const {
        return "#!/bin/sh\necho started > '" + marker.toStdString() + "'\n";
    }

    // Runs the installer's `main` on the package while the steps are taken one after the other;
    // returns its exit status. A step that never becomes ready fails the test and ends the run.
    int runInstaller(const std::vector<Step> &steps) {
        size_t next = 0;
        bool stuck = false;
        QElapsedTimer sinceLastStep;
        sinceLastStep.start();
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            if (next < steps.size() && steps[next].ready()) {
                sinceLastStep.restart();
                if (!welcome && shown(DLG_WELCOME)) welcome = pmqtHandle(shown(DLG_WELCOME));
                steps[next++].act();
            } else if (!stuck && sinceLastStep.elapsed() > 30000) {
                stuck = true;
                WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
            }
        });
        poll.start();
        QByteArray path = package.toLocal8Bit();
        char user[] = "--user"; // the tests run as root, whose install is for every user
        char *argv[] = {path.data(), user, nullptr};
        const int status = instzefMain(2, argv, path.constData());
        poll.stop();
        if (next < steps.size()) {
            QTest::qFail(qPrintable("never came: " + steps[next].what), __FILE__, __LINE__);
            return -1;
        }
        return status;
    }

    Step whenShown(ULONG dialog, const QString &what, std::function<void()> act) {
        return {what, [dialog] { return shown(dialog) != nullptr; }, std::move(act)};
    }

    QString completionText() const {
        return QString::fromUtf8("Die Installation ist abgeschlossen. Anschließend werden die "
                                 "Zefrinen angezeigt... / Installation complete. Now the watch "
                                 "word will be displayed...");
    }

  private slots:
    void initTestCase() {
        offerBackends();
        QVERIFY(WinInitialize(0));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "recordOpening");
    }

    void init() {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        drive = root->filePath("c");
        QVERIFY(QDir().mkpath(drive));
        QVERIFY(QDir().mkpath(root->filePath("home")));
        qputenv("XDG_CONFIG_HOME", root->filePath("config").toLocal8Bit());
        qputenv("HOME", root->filePath("home").toLocal8Bit());
        qputenv("XDG_DATA_HOME", root->filePath("data").toLocal8Bit());
        qputenv("INSTZEF_DRIVES", ("C=" + drive + ";Z=/").toLocal8Bit());
        dosResetDrives();
        package = root->filePath("zefrin2-setup");
        marker = root->filePath("started");
        autostart = root->filePath("config/autostart");
        makePackage(startingProgram());
        boxes.clear();
        opened.clear();
        welcome = NULLHANDLE;
        recordBoxes();
    }

    void cleanup() { pmwinAnswerBoxes({}); }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // "~Stop" or a close request ends the program with status 0; nothing is written anywhere.
    void stopOrClose_data() {
        QTest::addColumn<bool>("close");
        QTest::newRow("Stop") << false;
        QTest::newRow("close button") << true;
    }
    void stopOrClose() {
        QFETCH(bool, close);
        const int status = runInstaller({whenShown(DLG_WELCOME, "welcome", [close] {
            if (close)
                shown(DLG_WELCOME)->close();
            else
                click(DLG_WELCOME, DID_WELCOME_STOP);
        })});
        QCOMPARE(status, 0);
        QVERIFY(!QFile::exists(root->filePath("config")));
        QVERIFY(filesIn(drive).isEmpty());
        QVERIFY(boxes.empty());
        QVERIFY(opened.isEmpty());
    }

    // Enter opens the options dialog; every opening shows the proposal or the stored path,
    // German and a ticked box, whatever the last opening left; unknown commands change nothing;
    // "~Stop" and Escape return to the welcome dialog without writing anything, where Escape
    // changes nothing.
    void optionsOpenFresh() {
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { press(DLG_WELCOME, Qt::Key_Return); }),
            whenShown(DLG_OPTIONS, "options",
                      [] {
                          QCOMPARE(pathField()->text(), "C:\\ZEFRIN");
                          QVERIFY(checked(DID_OPTIONS_GERMAN));
                          QVERIFY(!checked(DID_OPTIONS_ENGLISH));
                          QVERIFY(checked(DID_OPTIONS_STARTUP));
                          click(DLG_OPTIONS, DID_OPTIONS_ENGLISH);
                          click(DLG_OPTIONS, DID_OPTIONS_STARTUP);
                          QVERIFY(!checked(DID_OPTIONS_STARTUP));
                          typePath("D:\\ANDERS");
                          click(DLG_OPTIONS, DID_OPTIONS_STOP);
                      }),
            {"back at the welcome", [] { return !shown(DLG_OPTIONS) && shown(DLG_WELCOME); },
             [] { click(DLG_WELCOME, DID_WELCOME_OK); }},
            whenShown(DLG_OPTIONS, "options again",
                      [] {
                          QCOMPARE(pathField()->text(), "C:\\ZEFRIN");
                          QVERIFY(checked(DID_OPTIONS_GERMAN));
                          QVERIFY(!checked(DID_OPTIONS_ENGLISH));
                          QVERIFY(checked(DID_OPTIONS_STARTUP));
                          const HWND options = pmqtHandle(shown(DLG_OPTIONS));
                          WinPostMsg(options, WM_COMMAND, MPFROMSHORT(99), 0);
                          WinPostMsg(options, WM_CONTROL, MPFROM2SHORT(DID_OPTIONS_PATH, 1), 0);
                      }),
            whenShown(DLG_OPTIONS, "options still open",
                      [] {
                          QVERIFY(checked(DID_OPTIONS_STARTUP));
                          press(DLG_OPTIONS, Qt::Key_Escape);
                      }),
            {"welcome after Escape", [] { return !shown(DLG_OPTIONS) && shown(DLG_WELCOME); },
             [] {
                 WinPostMsg(pmqtHandle(shown(DLG_WELCOME)), WM_COMMAND, MPFROMSHORT(99), 0);
                 press(DLG_WELCOME, Qt::Key_Escape);
             }},
            whenShown(DLG_WELCOME, "welcome still open",
                      [] { click(DLG_WELCOME, DID_WELCOME_STOP); }),
        };
        QCOMPARE(runInstaller(steps), 0);
        QVERIFY(!QFile::exists(root->filePath("config")));
        QVERIFY(opened.isEmpty());
        QVERIFY(boxes.empty());
    }

    // A stored destination is proposed; German is preselected even when English was stored.
    void storedSettingsShown() {
        PrfWriteProfileString(HINI_USERPROFILE, "Zefrin/2", "Version", "1");
        PrfWriteProfileString(HINI_USERPROFILE, "Zefrin/2", "Path", "C:\\ALT");
        PrfWriteProfileData(HINI_USERPROFILE, "Zefrin/2", "LangID", "\1\0\0\0", 4);
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options",
                      [] {
                          QCOMPARE(pathField()->text(), "C:\\ALT");
                          QVERIFY(checked(DID_OPTIONS_GERMAN));
                          QVERIFY(!checked(DID_OPTIONS_ENGLISH));
                          click(DLG_OPTIONS, DID_OPTIONS_STOP);
                      }),
            {"welcome", [] { return !shown(DLG_OPTIONS) && shown(DLG_WELCOME); },
             [] { click(DLG_WELCOME, DID_WELCOME_STOP); }},
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(profilePath(), "C:\\ALT");
    }

    // A successful installation: the files of the chosen language in the destination, the
    // settings stored, the Startup folder opened, the start-up entry as the box said, the
    // completion message, the program started, the installer ended with status 0.
    void install_data() {
        QTest::addColumn<QString>("typed"); // empty: the proposal stays
        QTest::addColumn<bool>("english");
        QTest::addColumn<int>("boxClicks");
        QTest::addColumn<bool>("enter"); // Enter instead of a click on "~Install"
        QTest::addColumn<QString>("hostDir");
        QTest::newRow("proposal, German, Enter") << "" << false << 0 << true << "ZEFRIN";
        QTest::newRow("English, no start-up") << "" << true << 1 << false << "ZEFRIN";
        QTest::newRow("box clicked twice")
            << "C:\\Zefrin Demo" << false << 2 << false << "Zefrin Demo";
        QTest::newRow("trailing backslash") << "C:\\NEU\\" << true << 0 << true << "NEU";
        // Whatever the user types names that folder, in the host's encoding.
        QTest::newRow("umlaut") << QString::fromUtf8("C:\\Meine Übung") << false << 0 << false
                                << QString::fromUtf8("Meine Übung");
        QTest::newRow("euro, outside code page 850") << QString::fromUtf8("C:\\Zefrin€") << false
                                                     << 0 << false << QString::fromUtf8("Zefrin€");
        QTest::newRow("CJK") << QString::fromUtf8("C:\\安装程序") << true << 0 << true
                             << QString::fromUtf8("安装程序");
    }
    void install() {
        QFETCH(QString, typed);
        QFETCH(bool, english);
        QFETCH(int, boxClicks);
        QFETCH(bool, enter);
        QFETCH(QString, hostDir);
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { press(DLG_WELCOME, Qt::Key_Return); }),
            whenShown(DLG_OPTIONS, "options",
                      [&] {
                          if (!typed.isEmpty()) typePath(typed);
                          if (english) click(DLG_OPTIONS, DID_OPTIONS_ENGLISH);
                          for (int i = 0; i < boxClicks; ++i)
                              click(DLG_OPTIONS, DID_OPTIONS_STARTUP);
                          if (enter)
                              QTest::keyClick(pathField(), Qt::Key_Return);
                          else
                              click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
                      }),
        };
        QCOMPARE(runInstaller(steps), 0);

        const QString dir = drive + "/" + hostDir;
        const QString kept = english ? "zefrin_e.dat" : "zefrin_d.dat";
        QCOMPARE(filesIn(dir), sorted({kept, "zefrin2.exe", "uninstall"}));
        QCOMPARE(profilePath(), typed.isEmpty() ? "C:\\ZEFRIN" : typed);
        QCOMPARE(profileLanguage(), LONG(english ? 1 : 0));
        QCOMPARE(opened, QStringList{autostart});
        const bool shadow = boxClicks % 2 == 0;
        QCOMPARE(filesIn(autostart), shadow ? QStringList{"Zefrin_2.desktop"} : QStringList{});
        if (shadow) {
            QFile entry(autostart + "/Zefrin_2.desktop");
            QVERIFY(entry.open(QIODevice::ReadOnly));
            QVERIFY(entry.readAll().contains("TryExec=" + dir.toUtf8() + "/zefrin2.exe\n"));
        }
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].id, BOX_COMPLETED);
        QCOMPARE(boxes[0].caption, "Info");
        QCOMPARE(boxes[0].text, completionText());
        // Above the options dialog, which takes the input while it shows.
        QCOMPARE(boxes[0].above, QStringLiteral("dialog35"));
        QVERIFY(!boxes[0].waitPointer);
        QTRY_VERIFY(QFile::exists(marker)); // the installed program runs
    }

    // A host path typed with an umlaut reaches the existing folder of that name.
    void installIntoExistingHostFolder() {
        QTemporaryDir shortRoot(QStringLiteral("/tmp/zXXXXXX")); // the field takes 32
        QVERIFY(shortRoot.isValid());
        const QString folder = shortRoot.path() + QString::fromUtf8("/Müll");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(folder.size() <= 32);
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options",
                      [&] {
                          typePath(folder);
                          click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
                      }),
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(filesIn(folder), sorted({"zefrin_d.dat", "zefrin2.exe", "uninstall"}));
        QCOMPARE(QDir(shortRoot.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QString::fromUtf8("Müll")});
        QCOMPARE(profilePath(), folder);
        QFile entry(autostart + "/Zefrin_2.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll().contains("TryExec=" + folder.toUtf8() + "/zefrin2.exe\n"));
        QTRY_VERIFY(QFile::exists(marker));
    }

    // An empty field fails with the engine's own code and the dialog stays, and nothing is stored
    // of the failed attempt; the second "~Install" repeats everything: the desktop steps, the
    // install sequence, and the settings once the package has passed.
    void failedAttemptThenRetry() {
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options",
                      [] {
                          typePath("");
                          click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
                      }),
            {"the failure's message", [this] { return boxes.size() == 1; },
             [this] {
                 QVERIFY(shown(DLG_OPTIONS));
                 QCOMPARE(profilePath(), "<none>");
                 QCOMPARE(opened.size(), 1);
                 QCOMPARE(WinQueryPointer(HWND_DESKTOP),
                          WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
                 QCOMPARE(pathField()->text(), "");
                 typePath("C:\\ZEFRIN");
                 click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
             }},
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(boxes.size(), size_t(2));
        QCOMPARE(boxes[0].id, statusBox(INSTALL_MAKE_DIR));
        QCOMPARE(boxes[0].text, cp850(installStatusText(INSTALL_MAKE_DIR)));
        QCOMPARE(boxes[0].caption, "Info");
        QCOMPARE(boxes[1].text, completionText());
        QCOMPARE(opened.size(), 2);
        QCOMPARE(profilePath(), "C:\\ZEFRIN");
        QCOMPARE(filesIn(drive + "/ZEFRIN"), sorted({"zefrin2.exe", "zefrin_d.dat", "uninstall"}));
    }

    // The extractor's own error comes while the wait pointer shows, then the status message
    // with the normal pointer; the dialog stays open and the temporary archive is gone.
    void extractorError() {
        makePackage(startingProgram(), true);
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options", [] { click(DLG_OPTIONS, DID_OPTIONS_INSTALL); }),
            {"both messages", [this] { return boxes.size() == 2; },
             [] { click(DLG_OPTIONS, DID_OPTIONS_STOP); }},
            {"welcome", [] { return !shown(DLG_OPTIONS) && shown(DLG_WELCOME); },
             [] { click(DLG_WELCOME, DID_WELCOME_STOP); }},
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(boxes[0].id, BOX_UNPACK_ERROR);
        QCOMPARE(boxes[0].caption, "Error");
        QVERIFY(boxes[0].waitPointer);
        QCOMPARE(boxes[1].id, statusBox(INSTALL_UNPACK));
        QCOMPARE(boxes[1].caption, "Info");
        QCOMPARE(boxes[1].text, cp850(installStatusText(INSTALL_UNPACK)));
        QVERIFY(!boxes[1].waitPointer);
        QVERIFY(!filesIn(drive + "/ZEFRIN").contains("_os2zef.arj"));
        QVERIFY(!QFile::exists(marker));
    }

    // A program that cannot start: the completion message, then the message for 220, and the
    // installer still ends with status 0. The start comes once the dialogs are gone: its box
    // shows above none.
    void startFails() {
        makePackage("no program, only text\n");
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options", [] { click(DLG_OPTIONS, DID_OPTIONS_INSTALL); }),
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(boxes.size(), size_t(2));
        QCOMPARE(boxes[0].text, completionText());
        QCOMPARE(boxes[1].id, statusBox(INSTALL_START));
        QCOMPARE(boxes[1].text,
                 QString::fromUtf8("Das Zefrinsprogramm kann im Moment nicht gestartet werden / "
                                   "Cannot start the watch word program just now"));
        QCOMPARE(boxes[1].above, QString());
    }

    // A stored destination too long for the program's path is shown whole and refused as an
    // invalid path before anything is installed; the dialog stays open.
    void longDestinationRefused() {
        const QByteArray stored = "C:\\" + QByteArray(247, 'A');
        PrfWriteProfileString(HINI_USERPROFILE, "Zefrin/2", "Version", "1");
        PrfWriteProfileString(HINI_USERPROFILE, "Zefrin/2", "Path", stored.constData());
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options",
                      [&] {
                          QCOMPARE(pathField()->text().toLatin1(), stored);
                          click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
                      }),
            {"the refusal", [this] { return boxes.size() == 1; },
             [] { click(DLG_OPTIONS, DID_OPTIONS_STOP); }},
            {"welcome", [] { return !shown(DLG_OPTIONS) && shown(DLG_WELCOME); },
             [] { click(DLG_WELCOME, DID_WELCOME_STOP); }},
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(boxes[0].text, cp850(installStatusText(INSTALL_INVALID_PATH)));
        QVERIFY(filesIn(drive).isEmpty());
        QCOMPARE(profilePath().toLatin1(), stored);
    }

    // The installer's own path: the first argument when it is fully qualified, else the
    // running program's file.
    void installerPath_data() {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QString>("taken");
        QTest::newRow("fully qualified")
            << QByteArray("/srv/zefrin2-setup") << "/srv/zefrin2-setup";
        QTest::newRow("relative") << QByteArray("zefrin2-setup")
                                  << QCoreApplication::applicationFilePath();
        QTest::newRow("none") << QByteArray() << QCoreApplication::applicationFilePath();
        QTest::newRow("longest") << "/" + QByteArray(254, 'p') << "/" + QString(254, 'p');
    }
    void installerPath() {
        QFETCH(QByteArray, argument);
        QFETCH(QString, taken);
        QVERIFY(takeInstallerPath(argument.isNull() ? nullptr : argument.constData()));
        QCOMPARE(QString::fromLocal8Bit(::installerPath), taken);
    }

    // A path that does not fit is refused with a message, before any dialog; the installer
    // fails.
    void installerPathTooLong() {
        QByteArray path = "/" + QByteArray(255, 'p');
        char *argv[] = {path.data(), nullptr};
        QCOMPARE(instzefMain(1, argv), 1);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].id, BOX_PATH_TOO_LONG);
        QVERIFY(boxes[0].text.contains("The installer's path is too long"));
        QCOMPARE(boxes[0].caption, "Info");
        QVERIFY(!shown(DLG_WELCOME));
        QVERIFY(!QFile::exists(root->filePath("config")));
    }

    // Reinstalling: the earlier program file goes before the install sequence runs, whatever
    // the case of its name.
    // An install that runs for seconds (the archive's reads are slowed) shows a window above
    // the options dialog, under the wait pointer, with the member being unpacked and a bar that
    // only grows over the check and the unpacking; the window goes when the install is done.
    void progressDuringLongInstall() {
        std::vector<testarj::Member> members(3);
        members[0].name = "zefrin2.exe";
        members[0].data = testarj::bytesOf(startingProgram());
        members[1].name = "big.dat";
        members[1].data = testarj::Bytes(4 << 20, 0x5A);
        members[2].name = "zefrin_d.dat";
        members[2].data = testarj::bytesOf("Psalm 23,1|Der HERR ist mein Hirte\n");
        testarj::writeFile(package.toStdString(),
                           testarj::package(testarj::bytesOf("exe"), testarj::archive(members)));
        struct Sample {
            int value;
            QString item;
        };
        std::vector<Sample> samples;
        QString title;
        QWidget *owner = nullptr, *options = nullptr;
        bool waitPointer = false;
        QTimer sampler;
        sampler.setInterval(20);
        connect(&sampler, &QTimer::timeout, [&] {
            if (QDialog *w = progressWindow()) {
                if (samples.empty()) {
                    title = w->windowTitle();
                    owner = w->parentWidget();
                    options = shown(DLG_OPTIONS);
                    waitPointer = WinQueryPointer(HWND_DESKTOP) ==
                                  WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
                }
                samples.push_back(
                    {w->findChild<QProgressBar *>()->value(), w->findChild<QLabel *>()->text()});
            }
        });
        // The unpacking takes about a second and a half to read the member, whatever the size
        // of its reads (4096 bytes on one thread, larger blocks on several).
        arj::file_read_observer = [](size_t requested) {
            std::this_thread::sleep_for(std::chrono::microseconds(1500 * (requested / 4096 + 1)));
        };
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            whenShown(DLG_OPTIONS, "options",
                      [&] {
                          sampler.start();
                          click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
                      }),
        };
        const int status = runInstaller(steps);
        arj::file_read_observer = nullptr;
        sampler.stop();
        QCOMPARE(status, 0);
        QCOMPARE(filesIn(drive + "/ZEFRIN"),
                 sorted({"big.dat", "zefrin2.exe", "zefrin_d.dat", "uninstall"}));

        QVERIFY2(samples.size() >= 10, qPrintable(QString::number(samples.size())));
        QCOMPARE(title, QStringLiteral("Install - Zefrin/2"));
        QVERIFY(options);
        QCOMPARE(owner, options);
        QVERIFY(waitPointer);
        for (size_t i = 1; i < samples.size(); ++i)
            QVERIFY2(samples[i].value >= samples[i - 1].value, qPrintable(QString::number(i)));
        // One bar over the copy-out (its first half, done in the kernel at once here) and the
        // unpacking, which moves it on.
        QVERIFY(samples.front().value >= 500);
        QVERIFY(samples.back().value > samples.front().value);
        QVERIFY(std::any_of(samples.begin(), samples.end(),
                            [](const Sample &s) { return s.item == "big.dat"; }));
        QVERIFY(!progressWindow());
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, completionText());
    }

    void earlierProgramRemoved() {
        QVERIFY(QDir().mkpath(drive + "/ZEFRIN"));
        QFile earlier(drive + "/ZEFRIN/ZEFRIN2.EXE");
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("the old program");
        earlier.close();
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", [] { click(DLG_WELCOME, DID_WELCOME_OK); }),
            {"options, start-up box off", [] { return shown(DLG_OPTIONS) != nullptr; },
             [] {
                 click(DLG_OPTIONS, DID_OPTIONS_STARTUP);
                 click(DLG_OPTIONS, DID_OPTIONS_INSTALL);
             }},
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(filesIn(drive + "/ZEFRIN"), sorted({"zefrin2.exe", "zefrin_d.dat", "uninstall"}));
        QTRY_VERIFY(QFile::exists(marker));
    }

    // A product with a licence: "~Ok" leads to the licence page, which shows it; its close
    // request, "Ablehnen / Decline" and Escape lead back to the welcome dialog, "Annehmen /
    // Accept" on to the options dialog, and "~Stop" there back again. Nothing is written.
    void licencePage() {
        Product product = builtinProduct();
        product.license = "Lizenz\n\nSie d\xC3\xBC"
                          "rfen das Programm benutzen. / You may use the program.\n";
        const std::vector<uint8_t> block = assembleProductBlock(encodeProductBody(product), {}, 1);
        makePackage(startingProgram(), false, testarj::Bytes(block.begin(), block.end()));
        // The templates as they were once the run has put the product's texts into them.
        const textfit::ProductTexts keep(product);
        const auto licence = [] { return shown(DLG_LICENSE) != nullptr; };
        const auto backAtWelcome = [] {
            return !shown(DLG_LICENSE) && !shown(DLG_OPTIONS) && shown(DLG_WELCOME);
        };
        const auto toLicence = [] { click(DLG_WELCOME, DID_WELCOME_OK); };
        QString text;
        const std::vector<Step> steps = {
            whenShown(DLG_WELCOME, "welcome", toLicence),
            {"licence, closed", licence,
             [&] {
                 text = shown(DLG_LICENSE)
                            ->findChild<QPlainTextEdit *>(
                                QStringLiteral("item%1").arg(DID_LICENSE_TEXT))
                            ->toPlainText();
                 shown(DLG_LICENSE)->close();
             }},
            {"welcome after the close request", backAtWelcome, toLicence},
            {"licence, declined", licence, [] { click(DLG_LICENSE, DID_LICENSE_DECLINE); }},
            {"welcome after Decline", backAtWelcome, toLicence},
            {"licence, Escape", licence, [] { press(DLG_LICENSE, Qt::Key_Escape); }},
            {"welcome after Escape", backAtWelcome, toLicence},
            {"licence, accepted", licence, [] { click(DLG_LICENSE, DID_LICENSE_ACCEPT); }},
            whenShown(DLG_OPTIONS, "options", [] { click(DLG_OPTIONS, DID_OPTIONS_STOP); }),
            {"welcome after Stop", backAtWelcome, [] { click(DLG_WELCOME, DID_WELCOME_STOP); }},
        };
        QCOMPARE(runInstaller(steps), 0);
        QCOMPARE(text, QString::fromUtf8(productLicenseText(product).c_str()));
        QVERIFY(filesIn(drive).isEmpty());
        QVERIFY(boxes.empty());
        setCurrentProduct(builtinProduct());
    }
};

QTEST_MAIN(FrontendTest)
#include "tst_frontend.moc"
