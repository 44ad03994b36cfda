// Zefrin/2, the demo watch word program: shows the day's watch word from the watch word file
// installed beside it, the German "zefrin_d.dat" or the English "zefrin_e.dat" (the installer
// removes the other one). A watch word file is UTF-8 text, one watch word a line as
// "reference|text"; lines starting with '#' are comments. The day of the year picks the line.
#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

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

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zefrin/2"));

    const QDir home(QCoreApplication::applicationDirPath());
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
