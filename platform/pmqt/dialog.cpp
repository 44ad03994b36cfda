// Dialogs built from templates: the frame, the controls as Qt widgets at their places in dialog
// units, and the keyboard rules of the original window system that dialog procedures rely on
// (mnemonics, Enter for the default button, Escape, Tab over WS_TABSTOP controls, arrow keys
// inside a group, check boxes that leave the tick to their owner).
#include "codepage.h"
#include "internal.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QValidator>
#include <algorithm>
#include <cstring>

namespace pmqt {

namespace {

using namespace pmitems;

Dialog *dialogAround(QWidget *control) {
    return dynamic_cast<Dialog *>(control->window());
}

// Buttons hand the arrow keys to their dialog, which moves the focus inside the group.
template <class Base> class GroupKeys : public Base {
  public:
    using Base::Base;

  protected:
    void keyPressEvent(QKeyEvent *event) override {
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        Dialog *dialog = dialogAround(this);
        if (mods == Qt::NoModifier && dialog) {
            switch (event->key()) {
            case Qt::Key_Up:
            case Qt::Key_Left:
                dialog->moveInGroup(this, false);
                return;
            case Qt::Key_Down:
            case Qt::Key_Right:
                dialog->moveInGroup(this, true);
                return;
            default:
                break;
            }
        }
        Base::keyPressEvent(event);
    }
};

// Enter presses the push button that has the focus; only elsewhere does it reach the dialog,
// which presses the default button.
class PushButton : public GroupKeys<QPushButton> {
  public:
    using GroupKeys::GroupKeys;

  protected:
    void keyPressEvent(QKeyEvent *event) override {
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier &&
            (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            click();
            return;
        }
        GroupKeys::keyPressEvent(event);
    }
};

// BS_CHECKBOX reports the click and waits for BM_SETCHECK; BS_AUTOCHECKBOX ticks itself.
// A click anywhere in the control's rectangle counts, not only on the box and its text.
class CheckBox : public GroupKeys<QCheckBox> {
  public:
    CheckBox(bool autoCheck, QWidget *parent) : GroupKeys(parent), autoCheck(autoCheck) {}

  protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void nextCheckState() override {
        if (autoCheck) QCheckBox::nextCheckState();
    }

  private:
    const bool autoCheck;
};

// BS_AUTORADIOBUTTON checks itself and clears the other auto radio buttons of its group;
// BS_RADIOBUTTON leaves that to its owner. The whole rectangle takes clicks.
class RadioButton : public GroupKeys<QRadioButton> {
  public:
    RadioButton(bool autoCheck, QWidget *parent) : GroupKeys(parent), autoCheck(autoCheck) {
        setAutoExclusive(false);
    }

  protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void nextCheckState() override {
        if (!autoCheck) return;
        Dialog *dialog = dialogAround(this);
        const Control *self = dialog ? dialog->controlOf(this) : nullptr;
        if (self)
            for (Control &c : dialog->controls)
                if (c.group == self->group && c.widget != this && isAutoRadio(*c.item))
                    static_cast<QAbstractButton *>(c.widget)->setChecked(false);
        setChecked(true);
    }

  private:
    const bool autoCheck;
};

// A radio button for screen readers: Qt would report one that does not clear its neighbours
// itself as a check box.
class RadioAccessible : public QAccessibleWidget {
  public:
    explicit RadioAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::RadioButton) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<const QAbstractButton *>(widget())->isChecked();
        return s;
    }
};

QAccessibleInterface *radioAccessible(const QString &, QObject *object) {
    auto *radio = dynamic_cast<RadioButton *>(object);
    return radio ? new RadioAccessible(radio) : nullptr;
}

// The typing limit of an entry field, in bytes of UTF-8. A longer text that the program sets
// stays whole; typing may shorten it but never lengthen a text that is at or above the limit.
// What is typed or pasted beyond the limit is cut at a character boundary.
class TextLimit : public QValidator {
  public:
    explicit TextLimit(QLineEdit *edit) : QValidator(edit) {
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString &text) { before = text; });
    }
    State validate(QString &input, int &pos) const override {
        const size_t most = std::max(limit, size_t(before.toUtf8().size()));
        if (size_t(input.toUtf8().size()) <= most) return Acceptable;
        // What was typed or pasted: the part of the new text between what it shares with the
        // old one at its start and at its end.
        qsizetype head = 0, tail = 0;
        while (head < input.size() && head < before.size() && input[head] == before[head])
            ++head;
        while (tail < input.size() - head && tail < before.size() - head &&
               input[input.size() - 1 - tail] == before[before.size() - 1 - tail])
            ++tail;
        const QByteArray added = input.mid(head, input.size() - head - tail).toUtf8();
        const size_t others = size_t(input.toUtf8().size() - added.size());
        const size_t room = most > others ? most - others : 0;
        const size_t kept = pmitems::utf8Fit(added.constData(), size_t(added.size()), room);
        const QString fit = QString::fromUtf8(added.constData(), qsizetype(kept));
        input = input.left(head) + fit + input.right(tail);
        pos = int(head + fit.size());
        return Acceptable;
    }
    size_t limit = ENTRYFIELD_DEFAULT_LIMIT;
    QString before;
};

class EntryField : public QLineEdit {
  public:
    explicit EntryField(QWidget *parent) : QLineEdit(parent), limit(new TextLimit(this)) {
        setValidator(limit);
    }
    void setWholeText(const QString &text) {
        limit->before = text;
        setText(text);
    }
    void setTypingLimit(size_t bytes) { limit->limit = bytes; }

  private:
    TextLimit *limit;
};

Qt::WindowFlags frameFlags(const DLGTEMPLATE &tmpl) {
    // Desktops list top-level windows in their task bars, but not dialogs.
    Qt::WindowFlags flags = (tmpl.frameFlags & FCF_TASKLIST) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (tmpl.frameFlags & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
    if (tmpl.frameFlags & FCF_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((tmpl.frameFlags & FCF_DLGBORDER) || (tmpl.style & FS_DLGBORDER))
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    return flags;
}

Qt::Alignment staticAlignment(ULONG style) {
    Qt::Alignment a = (style & DT_CENTER)  ? Qt::AlignHCenter
                      : (style & DT_RIGHT) ? Qt::AlignRight
                                           : Qt::AlignLeft;
    a |= (style & DT_VCENTER)  ? Qt::AlignVCenter
         : (style & DT_BOTTOM) ? Qt::AlignBottom
                               : Qt::AlignTop;
    return a;
}

// "#n" in the text of an SS_ICON static names icon resource n.
ULONG iconId(const QString &text) {
    bool ok = false;
    const ULONG id = text.startsWith(u'#') ? text.mid(1).toULong(&ok) : 0;
    return ok ? id : 0;
}

QString escapeAmpersands(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

// ---- The controls of a template, one kind at a time ---------------------------------------------

QWidget *newEntryField(const DLGTITEM &item, QWidget *parent) {
    auto *edit = new EntryField(parent);
    edit->setFrame(item.style & ES_MARGIN);
    edit->setAlignment((item.style & ES_CENTER)  ? Qt::AlignHCenter
                       : (item.style & ES_RIGHT) ? Qt::AlignRight
                                                 : Qt::AlignLeft);
    edit->setReadOnly(item.style & ES_READONLY);
    return edit;
}

QWidget *newButton(const DLGTITEM &item, QWidget *parent) {
    const ULONG kind = buttonKind(item);
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX)
        return new CheckBox(kind == BS_AUTOCHECKBOX, parent);
    if (isRadio(item)) return new RadioButton(kind == BS_AUTORADIOBUTTON, parent);
    auto *push = new PushButton(parent);
    // Enter goes to the default button of the template, never to the one with the focus.
    push->setAutoDefault(false);
    push->setDefault(item.style & BS_DEFAULT);
    return push;
}

QWidget *newStatic(const DLGTITEM &item, QWidget *parent) {
    if (staticKind(item) == SS_GROUPBOX) return new QGroupBox(parent);
    auto *label = new QLabel(parent);
    label->setAlignment(staticAlignment(item.style));
    label->setWordWrap(item.style & DT_WORDBREAK);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QWidget *newControlWidget(const DLGTITEM &item, QWidget *parent) {
    if (item.windowClass == WC_ENTRYFIELD) return newEntryField(item, parent);
    if (isButton(item)) return newButton(item, parent);
    return newStatic(item, parent);
}

// The states every kind takes from the style bits; `order` is the item's place in the template,
// which Tab follows.
void applyStyle(QWidget *w, const DLGTITEM &item, size_t order) {
    if (item.id != DID_NONE) w->setObjectName(QStringLiteral("item%1").arg(item.id));
    w->setProperty("pmOrder", int(order));
    const bool focusable = isButton(item) || item.windowClass == WC_ENTRYFIELD;
    w->setFocusPolicy(!focusable                  ? Qt::NoFocus
                      : (item.style & WS_TABSTOP) ? Qt::StrongFocus
                                                  : Qt::ClickFocus);
    w->setEnabled(!(item.style & WS_DISABLED));
    w->setVisible(item.style & WS_VISIBLE);
}

// The item's box in pixels: the template's y counts upwards from the dialog's lower edge.
QRect itemBox(const DLGTITEM &item, const DialogUnits &u, int dialogHeight) {
    const pmlayout::Rect r = pmlayout::controlRect(item, dialogHeight, u);
    return QRect(r.left, r.top, r.width, r.height);
}

pmlayout::Rect layoutRect(const QRect &r) {
    return {r.left(), r.top(), r.width(), r.height()};
}
QRect qtRect(const pmlayout::Rect &r) {
    return QRect(r.left, r.top, r.width, r.height);
}

// The icon in its own size (pmlayout::iconRect). Returns the label's rectangle.
QRect placeIcon(QLabel *label, const QRect &box, const QString &text) {
    const QIcon icon = programIcon(iconId(text));
    std::vector<int> sizes;
    for (const QSize &s : icon.availableSizes())
        sizes.push_back(std::min(s.width(), s.height()));
    const pmlayout::Rect rect = pmlayout::iconRect(layoutRect(box), sizes.data(), sizes.size());
    label->setPixmap(icon.pixmap(QSize(rect.width, rect.height)));
    return qtRect(rect);
}

// Where the widget goes: the item's box, except for icons and for entry fields with a margin,
// whose margin lies around the box, which stays the text area.
QRect placement(QWidget *w, const DLGTITEM &item, QRect box, const QString &text) {
    if (isIcon(item)) return placeIcon(static_cast<QLabel *>(w), box, text);
    if (item.windowClass == WC_ENTRYFIELD && (item.style & ES_MARGIN))
        return qtRect(pmlayout::withMargin(layoutRect(box), w->sizeHint().height()));
    return box;
}

// Push buttons post WM_COMMAND to the dialog; the other buttons send it WM_CONTROL.
void connectButton(Dialog *dialog, const Control &c) {
    if (!isButton(*c.item)) return;
    auto *button = static_cast<QAbstractButton *>(c.widget);
    const HWND owner = dialog->hwnd, h = c.hwnd;
    const USHORT id = USHORT(c.item->id);
    if (buttonKind(*c.item) == BS_PUSHBUTTON)
        QObject::connect(button, &QAbstractButton::clicked, dialog, [owner, id] {
            host().postMsg(owner, WM_COMMAND, MPFROMSHORT(id),
                           MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
    else
        QObject::connect(button, &QAbstractButton::clicked, dialog, [owner, id, h] {
            host().sendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), h);
        });
}

} // namespace

QString mnemonicText(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'~' && i + 1 < text.size())
            out += u'&';
        else if (text[i] == u'&')
            out += QStringLiteral("&&");
        else
            out += text[i];
    }
    return out;
}

QChar mnemonicOf(const QString &text) {
    const qsizetype i = text.indexOf(u'~');
    return i >= 0 && i + 1 < text.size() ? text[i + 1].toUpper() : QChar();
}

DialogUnits DialogUnits::ofSystemFont() {
    const QFontMetrics fm(QApplication::font());
    return {{std::max(1, fm.averageCharWidth()), std::max(1, fm.height())}};
}

QIcon programIcon(ULONG id) {
    if (const DLGRESOURCES *r = programResources(); r && r->icons) {
        QIcon given;
        for (size_t i = 0; i < r->icons->count; ++i) {
            const PmIconPicture &p = r->icons->pictures[i];
            QPixmap picture;
            if (p.id == id && picture.loadFromData(p.png, uint(p.length), "PNG"))
                given.addPixmap(picture);
        }
        if (!given.isNull()) return given;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    const bool mono = screen && screen->depth() == 1;
    QIcon icon;
    for (const QString &variant :
         mono ? QStringList{QStringLiteral("/mono"), QString()} : QStringList{QString()}) {
        const QDir dir(QStringLiteral(":/pm/icon/%1%2").arg(id).arg(variant));
        for (const QString &file : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
            icon.addFile(dir.filePath(file));
        if (!icon.isNull()) break;
    }
    return icon;
}

// ---------------------------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------------------------

namespace {

// The width a control asks for its text: a group box without a layout has only a minimum.
int wantedWidth(const QWidget *w) {
    return std::max(w->sizeHint().width(), w->minimumSizeHint().width());
}

// A text wider than its control in this font (the templates measure characters of the average
// width, and a line of capitals is wider) is shown whole in a smaller font rather than cut.
void fitTextToWidth(QWidget *w, int room) {
    QFont font = w->parentWidget() ? w->parentWidget()->font() : QApplication::font();
    w->setFont(font);
    for (int step = 0; step < 32; ++step) {
        const int wanted = wantedWidth(w);
        if (wanted <= room) return;
        // The part beside the text (a check box's indicator) stays: shrink a little more than
        // the ratio, and at least a little, so that every step gains.
        const double scale = std::min(0.97, double(room) / wanted);
        if (font.pointSizeF() > 0) {
            if (font.pointSizeF() <= 1) return;
            font.setPointSizeF(std::max(1.0, font.pointSizeF() * scale));
        } else {
            if (font.pixelSize() <= 1) return;
            font.setPixelSize(std::max(1, int(font.pixelSize() * scale)));
        }
        w->setFont(font);
    }
}

void setControlText(Control &control, const QString &text) {
    control.text = text;
    const DLGTITEM &item = *control.item;
    QWidget *w = control.widget;
    if (isEntry(item)) {
        static_cast<EntryField *>(w)->setWholeText(text);
    } else if (isButton(item)) {
        static_cast<QAbstractButton *>(w)->setText(mnemonicText(text));
    } else if (isGroupBox(item)) {
        static_cast<QGroupBox *>(w)->setTitle(escapeAmpersands(text));
    } else if (isIcon(item)) {
        // The picture is chosen when the control is placed.
    } else {
        auto *label = static_cast<QLabel *>(w);
        if (item.style & DT_MNEMONIC) {
            label->setTextFormat(Qt::PlainText);
            label->setText(mnemonicText(text));
        } else {
            label->setText(text);
        }
    }
    // Only labels, group boxes' titles and the texts beside check boxes and radio buttons: entry
    // fields scroll, pictures take their own size, wrapped lines take their height, and a push
    // button keeps the toolkit's own size for its word.
    const bool wraps = isStatic(item) && !isGroupBox(item) && (item.style & DT_WORDBREAK);
    if (!isEntry(item) && !isIcon(item) && !wraps && !isPush(item)) fitTextToWidth(w, w->width());
}

Control &controlAt(PmDialog *dialog, size_t item) {
    return dialogOf(dialog)->controls[item];
}

} // namespace

void setText(PmDialog *dialog, size_t item, PCSZ utf8) {
    setControlText(controlAt(dialog, item), QString::fromUtf8(utf8));
}

size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size) {
    const Control &c = controlAt(dialog, item);
    const QByteArray text =
        (isEntry(*c.item) ? static_cast<const QLineEdit *>(c.widget)->text() : c.text).toUtf8();
    return pmBackendAnswerText(text.constData(), size_t(text.size()), utf8, size);
}

void setCheck(PmDialog *dialog, size_t item, USHORT state) {
    auto *button = static_cast<QAbstractButton *>(controlAt(dialog, item).widget);
    if (auto *box = dynamic_cast<QCheckBox *>(button); box && state == 2) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        button->setChecked(state != 0);
    }
}

USHORT queryCheck(PmDialog *dialog, size_t item) {
    const auto *button = static_cast<const QAbstractButton *>(controlAt(dialog, item).widget);
    if (auto *box = dynamic_cast<const QCheckBox *>(button))
        return box->checkState() == Qt::PartiallyChecked ? 2 : box->isChecked() ? 1 : 0;
    return button->isChecked() ? 1 : 0;
}

void setTextLimit(PmDialog *dialog, size_t item, size_t bytes) {
    static_cast<EntryField *>(controlAt(dialog, item).widget)->setTypingLimit(bytes);
}

// ---------------------------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------------------------

Dialog::Dialog(const PmDialogRequest &request, QWidget *owner)
    : QDialog(owner, frameFlags(*request.tmpl)), hwnd(request.hwnd), tmpl(*request.tmpl) {
    static const bool radiosNamed = (QAccessible::installFactory(radioAccessible), true);
    (void)radiosNamed;
    setObjectName(QStringLiteral("dialog%1").arg(tmpl.id));
    setWindowTitle(fromCodePage(CodePage::cp437, tmpl.title));
    // Without FCF_ICON the frame has no icon of its own, not even its owner's.
    setWindowIcon((tmpl.frameFlags & FCF_ICON) ? programIcon(tmpl.id) : QIcon());
    const DialogUnits u = DialogUnits::ofSystemFont();
    setFixedSize(pmlayout::dialogWidth(tmpl, u), pmlayout::dialogHeight(tmpl, u));
    setProperty(handleProperty, qulonglong(hwnd));
    createControls(request.controls);
}

Control *Dialog::controlOf(const QWidget *widget) {
    for (Control &c : controls)
        if (c.widget == widget) return &c;
    return nullptr;
}

bool Dialog::takesFocus(const Control &c) const {
    const bool kind = isButton(*c.item) || c.item->windowClass == WC_ENTRYFIELD;
    return kind && c.widget->isVisibleTo(this) && c.widget->isEnabled();
}

void Dialog::createControls(const HWND *handles) {
    const DialogUnits u = DialogUnits::ofSystemFont();
    const int dialogHeight = height();
    controls.reserve(tmpl.itemCount);
    int group = -1;
    for (size_t i = 0; i < tmpl.itemCount; ++i) {
        const DLGTITEM &item = tmpl.items[i];
        if (i == 0 || (item.style & WS_GROUP)) ++group;
        const QString text = fromCodePage(CodePage::cp437, item.text);
        QWidget *w = newControlWidget(item, this);
        applyStyle(w, item, i);
        // Screen readers name a control by its label, and a radio button also by its group.
        if (!isStatic(item))
            w->setAccessibleName(
                fromCodePage(CodePage::cp437, pmitems::accessibleName(tmpl, i).c_str()));
        if (isRadio(item))
            w->setAccessibleDescription(
                fromCodePage(CodePage::cp437, pmitems::groupName(tmpl, i).c_str()));
        w->setGeometry(placement(w, item, itemBox(item, u, dialogHeight), text));

        const HWND h = handles[i];
        w->setProperty(handleProperty, qulonglong(h));
        controls.push_back({h, &item, w, group, QString()});
        setControlText(controls.back(), text);
        connectButton(this, controls.back());
    }
    linkMnemonics();
}

// A static with a mnemonic leads to the control behind it.
void Dialog::linkMnemonics() {
    for (size_t i = 0; i < controls.size(); ++i)
        if (auto *label = dynamic_cast<QLabel *>(controls[i].widget);
            label && (controls[i].item->style & DT_MNEMONIC))
            for (size_t j = i + 1; j < controls.size(); ++j)
                if (takesFocus(controls[j])) {
                    label->setBuddy(controls[j].widget);
                    break;
                }
}

void Dialog::placeOnDesktop() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const pmlayout::Point at = pmlayout::framePosition(
        tmpl, programResources(), layoutRect(area), width(), height(), DialogUnits::ofSystemFont());
    move(at.x, at.y);
}

void Dialog::moveInGroup(const QWidget *from, bool forward) {
    const Control *self = controlOf(from);
    if (!self) return;
    std::vector<Control *> members;
    for (Control &c : controls)
        if (c.group == self->group && takesFocus(c)) members.push_back(&c);
    const auto at = std::find(members.begin(), members.end(), self);
    if (members.size() < 2 || at == members.end()) return;
    const size_t n = members.size();
    const size_t i = size_t(at - members.begin());
    Control *next = members[(i + (forward ? 1 : n - 1)) % n];
    next->widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    if (isAutoRadio(*next->item)) static_cast<QAbstractButton *>(next->widget)->click();
}

bool Dialog::focusNextPrevChild(bool next) {
    const Control *current = controlOf(focusWidget());
    const size_t n = controls.size();
    size_t start = current ? size_t(current - controls.data()) : (next ? n - 1 : 0);
    for (size_t step = 1; step <= n; ++step) {
        Control &c = controls[(start + (next ? step : n * step - step)) % n];
        if (!(c.item->style & WS_TABSTOP) || !takesFocus(c)) continue;
        Control *target = &c;
        // Into a group of radio buttons the focus goes to the checked one.
        if (isRadio(*c.item))
            for (Control &r : controls)
                if (r.group == c.group && isRadio(*r.item) && takesFocus(r) &&
                    static_cast<QAbstractButton *>(r.widget)->isChecked())
                    target = &r;
        target->widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void Dialog::keyPressEvent(QKeyEvent *event) {
    // A mnemonic letter alone acts when the focus is not in an entry field (which takes
    // letters); with Alt, Qt's shortcuts of the buttons take it anywhere.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const QString typed = event->text();
    if (mods == Qt::NoModifier && typed.size() == 1 && typed[0].isLetterOrNumber()) {
        const QChar key = typed[0].toUpper();
        for (Control &c : controls) {
            if (mnemonicOf(c.text) == key && isButton(*c.item) && takesFocus(c)) {
                auto *button = static_cast<QAbstractButton *>(c.widget);
                if (buttonKind(*c.item) != BS_PUSHBUTTON) button->setFocus(Qt::ShortcutFocusReason);
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event); // Enter: the default button; Escape: reject()
}

void Dialog::closeEvent(QCloseEvent *event) {
    // The frame's close button asks the procedure; only WinDismissDlg or WinDestroyWindow
    // make the dialog go.
    event->ignore();
    host().postMsg(hwnd, WM_CLOSE, 0, 0);
}

void Dialog::reject() {
    // Escape is the dialog's cancel key.
    host().postMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                   MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}

} // namespace pmqt
