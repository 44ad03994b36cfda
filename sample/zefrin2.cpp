// Zefrin/2, the demo watch word program: shows the day's watch word from the watch word file
// installed beside it, the German "zefrin_d.dat" or the English "zefrin_e.dat" (the installer
// removes the other one). A watch word file is UTF-8 text, one watch word a line as
// "reference|text"; lines starting with '#' are comments. The day of the year picks the line.
// Where no display can be reached, the watch word goes to the terminal instead of a window.
#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct WatchWord {
    QString reference;
    QString text;
};

struct Edition {
    QString fileName;
    QLocale locale;
    QString close; // the label of the button that ends the program
};

// The installed file of an edition, whatever case the archive gave its name.
QString findFile(const QDir &dir, const QString &name) {
    const QStringList found = dir.entryList({name}, QDir::Files | QDir::CaseSensitive);
    if (!found.isEmpty()) return dir.filePath(found.first());
    for (const QString &entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    return {};
}

QList<WatchWord> readWatchWords(const QString &path) {
    QList<WatchWord> words;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return words;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype bar = line.indexOf(u'|');
        if (line.isEmpty() || line.startsWith(u'#') || bar <= 0) continue;
        words.append({line.left(bar), line.mid(bar + 1)});
    }
    return words;
}

// Whether a window can be shown. Qt ends a program whose display does not answer, so the
// connection is tried in a child process first, its messages silenced.
bool displayAnswers() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM"))
        return false;
    const pid_t child = fork();
    if (child < 0) return true;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDERR_FILENO);
        int argc = 1;
        char name[] = "probe";
        char *argv[] = {name, nullptr};
        QGuiApplication probe(argc, argv);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return true;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The directory of the running program.
QDir programDirectory(const char *argv0) {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString path = self.exists() ? self.canonicalFilePath() : QString::fromLocal8Bit(argv0);
    return QFileInfo(path).absoluteDir();
}

} // namespace

int main(int argc, char *argv[]) {
    const QDir home = programDirectory(argv[0]);
    const Edition editions[] = {
        {QStringLiteral("zefrin_d.dat"), QLocale(QLocale::German),
         QStringLiteral("Schlie\u00DFen")},
        {QStringLiteral("zefrin_e.dat"), QLocale(QLocale::English), QStringLiteral("Close")},
    };
    const QDate today = QDate::currentDate();
    QString dateLine = QLocale(QLocale::English).toString(today, QLocale::LongFormat);
    QString close = QStringLiteral("Close");
    WatchWord word{QString(), QStringLiteral("Keine Zefrinsdatei gefunden / No watch word file "
                                             "found")};
    for (const Edition &edition : editions) {
        const QString path = findFile(home, edition.fileName);
        if (path.isEmpty()) continue;
        const QList<WatchWord> words = readWatchWords(path);
        if (words.isEmpty()) continue;
        word = words[(today.dayOfYear() - 1) % words.size()];
        dateLine = edition.locale.toString(today, QLocale::LongFormat);
        close = edition.close;
        break;
    }

    if (!displayAnswers()) {
        const QString shown = dateLine + u'\n' + word.text + u'\n' +
                              (word.reference.isEmpty() ? QString() : word.reference + u'\n');
        std::fputs(shown.toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zefrin/2"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Zefrin/2"));
    auto *layout = new QVBoxLayout(&window);
    auto *date = new QLabel(dateLine);
    auto *text = new QLabel(word.text);
    QFont large = text->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    text->setFont(large);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("watchWord"));
    auto *reference = new QLabel(word.reference);
    reference->setAlignment(Qt::AlignRight);
    QFont italic = reference->font();
    italic.setItalic(true);
    reference->setFont(italic);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QWidget::close);
    layout->addWidget(date);
    layout->addWidget(text);
    layout->addWidget(reference);
    layout->addWidget(buttons);
    window.resize(460, 200);
    window.show();
    return QApplication::exec();
}
