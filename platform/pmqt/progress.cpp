// The progress window of the Qt layer: a small window above the dialog whose procedure runs a
// long piece of work (the installation), with the item at work and a bar, and the repainting of
// the program's windows while that work keeps the thread.
//
// Qt delivers paint and expose events meanwhile, and timers, and the progress window's own
// input, but keeps the user's other input for later (handed to its windows again once the work is
// done): the dialogs stay whole when they are moved or uncovered, and take no input while the
// wait pointer shows, as before. The window has no close button; its button "Abbrechen / Cancel"
// (and Escape in it) asks the layer to cancel the work (PmHost::cancelProgress), which then
// decides whether it still can stop.
#include "cpconv.h"
#include "internal.h"
#include "languages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>
#include <utility>
#include <vector>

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
        cancel =
            new QPushButton(QString::fromStdString(cp::toUtf8(
                                cp::CodePage::cp850,
                                languages::everyLanguage(&languages::Language::cancel).c_str())),
                            this);
        cancel->setObjectName(QStringLiteral("progressCancel"));
        connect(cancel, &QPushButton::clicked, this, [this] {
            cancel->setEnabled(false); // asked once; the work answers by going or not
            host().cancelProgress();
        });
        layout->addWidget(item);
        layout->addWidget(bar);
        layout->addWidget(cancel, 0, Qt::AlignRight);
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
    // Escape is the Cancel button's.
    void reject() override {
        if (cancel->isEnabled()) cancel->click();
    }

  private:
    QLabel *item;
    QProgressBar *bar;
    QPushButton *cancel;
};

QPointer<ProgressWindow> window;

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

// While the progress shows: the input of every other window is held, to be delivered once the
// work is done; the progress window's goes through.
class InputHold : public QObject {
  public:
    bool eventFilter(QObject *target, QEvent *event) override {
        if (!isInput(event->type()) || !target->isWidgetType()) return false;
        const QWidget *widget = static_cast<QWidget *>(target);
        if (window && (widget == window || window->isAncestorOf(widget))) return false;
        // Where the pointer went on the way, and what Qt derives from a key, need no replay.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::ShortcutOverride)
            return true;
        held.emplace_back(QPointer<QObject>(target), std::unique_ptr<QEvent>(event->clone()));
        return true;
    }
    // Hands what was held to its windows, in order.
    void release() {
        auto events = std::move(held);
        held.clear();
        for (auto &[target, event] : events)
            if (target) QCoreApplication::postEvent(target, event.release());
    }

  private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held;
};

InputHold *inputHold = nullptr;

} // namespace

BOOL progress(PmDialog *owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total) {
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return FALSE;
    if (total == 0) {
        delete window;
        // The place it covered is painted again before the work goes on or a box comes.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (inputHold) {
            qApp->removeEventFilter(inputHold);
            inputHold->release();
        }
        return FALSE;
    }
    if (!window) {
        QWidget *parent = dialogOf(owner);
        if (!parent) parent = QApplication::activeModalWidget();
        window = new ProgressWindow(parent);
        window->setWindowTitle(QString::fromUtf8(title));
        window->place();
        window->show();
        if (!inputHold) inputHold = new InputHold;
        qApp->installEventFilter(inputHold);
    }
    window->setItem(QString::fromUtf8(item));
    window->setShare(done, total);
    QCoreApplication::processEvents();
    return TRUE;
}

} // namespace pmqt
