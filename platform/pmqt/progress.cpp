// The progress window of the Qt layer: a small window above the dialog whose procedure runs a
// long piece of work (the installation), with the item at work and a bar, and the repainting of
// the program's windows while that work keeps the thread.
//
// Qt delivers paint and expose events meanwhile, and timers, but keeps the user's input for
// later: the dialogs stay whole when they are moved or uncovered, and take no input while the
// wait pointer shows, as before. The window has no close button, and Escape does not end it:
// the work cannot be stopped from here.
#include "internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace pmqt {
namespace {

// The bar counts in thousandths: byte counts do not fit its int range.
constexpr int barScale = 1000;

class ProgressWindow : public QDialog {
  public:
    explicit ProgressWindow(QWidget *owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        setObjectName(QStringLiteral("progress"));
        // Tools and tests on X tell it from the options dialog, which has the same title.
        setWindowRole(QStringLiteral("progress"));
        const DialogUnits units = DialogUnits::ofSystemFont();
        auto *layout = new QVBoxLayout(this);
        item = new QLabel(this);
        item->setObjectName(QStringLiteral("progressItem"));
        item->setTextFormat(Qt::PlainText);
        item->setFixedWidth(units.x(200));
        bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("progressBar"));
        bar->setRange(0, barScale);
        bar->setValue(0);
        layout->addWidget(item);
        layout->addWidget(bar);
        setFixedSize(sizeHint());
    }

    void setItem(const QString &text) {
        item->setText(item->fontMetrics().elidedText(text, Qt::ElideMiddle, item->width()));
        item->setToolTip(text);
    }
    void setShare(uint64_t done, uint64_t total) {
        const uint64_t part = done >= total ? barScale : done * barScale / total;
        bar->setValue(int(part));
    }
    // Centred over its owner, else on the screen.
    void place() {
        const QWidget *owner = parentWidget();
        const QRect area = owner ? owner->frameGeometry() : screen()->availableGeometry();
        move(area.center() - rect().center());
    }

  protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
    void reject() override {}

  private:
    QLabel *item;
    QProgressBar *bar;
};

QPointer<ProgressWindow> window;

} // namespace

BOOL progress(PmDialog *owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return FALSE;
    if (total == 0) {
        delete window;
        // The place it covered is painted again before the work goes on or a box comes.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return FALSE;
    }
    if (!window) {
        QWidget *parent = dialogOf(owner);
        if (!parent) parent = QApplication::activeModalWidget();
        window = new ProgressWindow(parent);
        window->setWindowTitle(QString::fromUtf8(title));
        window->place();
        window->show();
    }
    window->setItem(QString::fromUtf8(item));
    window->setShare(done, total);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return TRUE;
}

} // namespace pmqt
