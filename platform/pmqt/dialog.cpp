// Dialogs built from templates: the frame, the controls as Qt widgets at their places in dialog
// units, check boxes that leave the tick to their owner, and Qt's keys handed to the dialog
// manager (pmdialog.h), whose answers are carried out here with the widgets.
#include "codepage.h"
#include "internal.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QValidator>
#include <algorithm>
#include <cstring>

namespace pmqt {

namespace {

using namespace pmitems;

Dialog *dialogAround(QWidget *control) {
    return dynamic_cast<Dialog *>(control->window());
}

// BS_CHECKBOX reports the click and waits for BM_SETCHECK; BS_AUTOCHECKBOX ticks itself, as
// the dialog manager says. A click anywhere in the control's rectangle counts, not only on the
// box and its text.
class CheckBox : public QCheckBox {
  public:
    using QCheckBox::QCheckBox;

  protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void nextCheckState() override {
        if (Dialog *dialog = dialogAround(this)) dialog->tickAfterClick(this);
    }
};

// BS_AUTORADIOBUTTON checks itself and clears the other auto radio buttons of its group;
// BS_RADIOBUTTON leaves that to its owner. The whole rectangle takes clicks.
class RadioButton : public QRadioButton {
  public:
    explicit RadioButton(QWidget *parent) : QRadioButton(parent) { setAutoExclusive(false); }

  protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void nextCheckState() override {
        if (Dialog *dialog = dialogAround(this)) dialog->tickAfterClick(this);
    }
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
    if (isCheck(item)) return new CheckBox(parent);
    if (isRadio(item)) return new RadioButton(parent);
    auto *push = new QPushButton(parent);
    // What Enter presses is the dialog manager's; the default button only looks so.
    push->setAutoDefault(false);
    push->setDefault(item.style & BS_DEFAULT);
    return push;
}

// A multi-line field: a text to read, scrolled by the keys the dialog manager gives it.
QWidget *newMultiLine(const DLGTITEM &item, QWidget *parent) {
    auto *text = new QPlainTextEdit(parent);
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::NoTextInteraction);
    text->setTabChangesFocus(true);
    text->setFrameShape((item.style & MLS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    text->setLineWrapMode((item.style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth
                                                      : QPlainTextEdit::NoWrap);
    text->setVerticalScrollBarPolicy((item.style & MLS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
    return text;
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
    if (isEntry(item)) return newEntryField(item, parent);
    if (isMultiLine(item)) return newMultiLine(item, parent);
    if (isButton(item)) return newButton(item, parent);
    return newStatic(item, parent);
}

// The states every kind takes from the style bits; `order` is the item's place in the template,
// which Tab follows.
void applyStyle(QWidget *w, const DLGTITEM &item, size_t order) {
    if (item.id != DID_NONE) w->setObjectName(QStringLiteral("item%1").arg(item.id));
    w->setProperty("pmOrder", int(order));
    w->setFocusPolicy(!focusable(item)            ? Qt::NoFocus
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

DialogUnits DialogUnits::ofSystemFont() {
    const QFontMetrics fm(QApplication::font());
    return {{std::max(1, fm.averageCharWidth()), std::max(1, fm.height())}};
}

QIcon programIcon(ULONG id) {
    const DLGRESOURCES *r = programResources();
    if (!r || !r->icons) return {};
    // A screen of one bit a pixel takes an icon's monochrome pictures where it has them.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const bool mono = screen && screen->depth() == 1;
    QIcon icon;
    for (const bool monochrome : mono ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
        for (size_t i = 0; i < r->icons->count; ++i) {
            const PmIconPicture &p = r->icons->pictures[i];
            QPixmap picture;
            if (p.id == id && p.monochrome == monochrome &&
                picture.loadFromData(p.png, uint(p.length), "PNG"))
                icon.addPixmap(picture);
        }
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
    } else if (isMultiLine(item)) {
        static_cast<QPlainTextEdit *>(w)->setPlainText(text);
    } else if (isButton(item)) {
        auto *button = static_cast<QAbstractButton *>(w);
        button->setText(mnemonicText(text));
        // The underline stays; the mnemonic is the dialog manager's, not a shortcut of Qt's.
        button->setShortcut(QKeySequence());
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
    if (!holdsHostText(item) && !isIcon(item) && !wraps && !isPush(item))
        fitTextToWidth(w, w->width());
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
        (isEntry(*c.item)       ? static_cast<const QLineEdit *>(c.widget)->text()
         : isMultiLine(*c.item) ? static_cast<const QPlainTextEdit *>(c.widget)->toPlainText()
                                : c.text)
            .toUtf8();
    return pmBackendAnswerText(text.constData(), size_t(text.size()), utf8, size);
}

void setCheckOf(QWidget *w, USHORT state) {
    auto *button = static_cast<QAbstractButton *>(w);
    if (auto *box = dynamic_cast<QCheckBox *>(button); box && state == 2) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        button->setChecked(state != 0);
    }
}

USHORT checkOf(const QWidget *w) {
    const auto *button = static_cast<const QAbstractButton *>(w);
    if (auto *box = dynamic_cast<const QCheckBox *>(button))
        return box->checkState() == Qt::PartiallyChecked ? 2 : box->isChecked() ? 1 : 0;
    return button->isChecked() ? 1 : 0;
}

void setCheck(PmDialog *dialog, size_t item, USHORT state) {
    setCheckOf(controlAt(dialog, item).widget, state);
}

USHORT queryCheck(PmDialog *dialog, size_t item) {
    return checkOf(controlAt(dialog, item).widget);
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
    return focusable(*c.item) && c.widget->isVisibleTo(this) && c.widget->isEnabled();
}

size_t Dialog::focusedItem() const {
    const QWidget *focus = focusWidget();
    for (size_t i = 0; i < controls.size(); ++i)
        if (controls[i].widget == focus) return i;
    return pmdialog::none;
}

pmdialog::Controls Dialog::rules() {
    return {tmpl, [this](size_t i) { return takesFocus(controls[i]); },
            [this](size_t i) -> USHORT {
                return isButton(*controls[i].item) ? checkOf(controls[i].widget) : 0;
            },
            [this](size_t i) { return controls[i].text.toStdString(); }};
}

void Dialog::createControls(const HWND *handles) {
    const DialogUnits u = DialogUnits::ofSystemFont();
    const int dialogHeight = height();
    controls.reserve(tmpl.itemCount);
    for (size_t i = 0; i < tmpl.itemCount; ++i) {
        const DLGTITEM &item = tmpl.items[i];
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
        // Every key goes to the dialog manager first.
        w->installEventFilter(this);

        const HWND h = handles[i];
        w->setProperty(handleProperty, qulonglong(h));
        controls.push_back({h, &item, w, QString()});
        setControlText(controls.back(), text);
        connectButton(this, controls.back());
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

void Dialog::tickAfterClick(const QAbstractButton *button) {
    const Control *clicked = controlOf(button);
    if (!clicked) return;
    for (const pmdialog::Tick &t : pmdialog::clickTicks(rules(), size_t(clicked - controls.data())))
        setCheckOf(controls[t.item].widget, t.check);
}

namespace {

// Qt's key as the dialog manager tells keys apart.
pmdialog::KeyPress keyPressOf(const QKeyEvent &e) {
    using pmdialog::Key;
    const auto mods = e.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return {Key::other};
    const bool alt = mods & Qt::AltModifier, shift = mods & Qt::ShiftModifier;
    const auto plain = [&](Key key) { return pmdialog::KeyPress{mods ? Key::other : key}; };
    switch (e.key()) {
    case Qt::Key_Tab:
        return {alt ? Key::other : shift ? Key::backTab : Key::tab};
    case Qt::Key_Backtab:
        return {alt ? Key::other : Key::backTab};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return plain(Key::enter);
    case Qt::Key_Escape:
        return plain(Key::escape);
    case Qt::Key_Space:
        return plain(Key::space);
    case Qt::Key_Up:
        return plain(Key::up);
    case Qt::Key_Down:
        return plain(Key::down);
    case Qt::Key_Left:
        return plain(Key::left);
    case Qt::Key_Right:
        return plain(Key::right);
    case Qt::Key_PageUp:
        return plain(Key::pageUp);
    case Qt::Key_PageDown:
        return plain(Key::pageDown);
    case Qt::Key_Home:
        return plain(Key::home);
    case Qt::Key_End:
        return plain(Key::end);
    default:
        break;
    }
    const QList<uint> typed = e.text().toUcs4();
    char32_t c = typed.size() == 1 ? char32_t(typed[0]) : 0;
    // With Alt some keyboards give no text: the key's own letter or digit.
    if (!c && ((e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z) ||
               (e.key() >= Qt::Key_0 && e.key() <= Qt::Key_9)))
        c = char32_t(e.key());
    return c >= 0x20 && c != 0x7F ? pmdialog::KeyPress{Key::character, c, alt}
                                  : pmdialog::KeyPress{Key::other};
}

Qt::FocusReason reasonOf(pmdialog::Key key) {
    switch (key) {
    case pmdialog::Key::tab:
    case pmdialog::Key::down:
    case pmdialog::Key::right:
        return Qt::TabFocusReason;
    case pmdialog::Key::backTab:
    case pmdialog::Key::up:
    case pmdialog::Key::left:
        return Qt::BacktabFocusReason;
    default:
        return Qt::ShortcutFocusReason;
    }
}

void scrollText(QPlainTextEdit *text, pmdialog::Scroll how) {
    QScrollBar *bar = text->verticalScrollBar();
    switch (how) {
    case pmdialog::Scroll::lineUp:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case pmdialog::Scroll::lineDown:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    case pmdialog::Scroll::pageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case pmdialog::Scroll::pageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case pmdialog::Scroll::top:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case pmdialog::Scroll::bottom:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    case pmdialog::Scroll::none:
        break;
    }
}

} // namespace

unsigned keyOf(const QKeyEvent &e) {
    return e.nativeScanCode() ? 0x80000000u | e.nativeScanCode() : unsigned(e.key());
}

bool gateKey(unsigned long owner, const QKeyEvent &e) {
    const auto time = static_cast<unsigned long>(e.timestamp());
    if (e.type() == QEvent::KeyRelease)
        return keyGate().release(owner, keyOf(e), e.isAutoRepeat(), time);
    return keyGate().press(owner, keyOf(e),
                           e.isAutoRepeat() ? pmdialog::Repeat::yes : pmdialog::Repeat::no, time);
}

pmdialog::KeyGate &keyGate() {
    static pmdialog::KeyGate gate;
    return gate;
}

bool Dialog::keyEvent(QKeyEvent *event) {
    // A key that went down in another dialog (the one it opened this one from) does nothing here.
    if (!gateKey(hwnd, *event)) return true;
    if (event->type() == QEvent::KeyRelease) return false;
    const pmdialog::KeyPress key = keyPressOf(*event);
    const size_t focused = focusedItem();
    const pmdialog::Action a = pmdialog::keyAction(rules(), focused, key);
    if (a.focus != pmdialog::none) controls[a.focus].widget->setFocus(reasonOf(key.key));
    if (a.click != pmdialog::none)
        static_cast<QAbstractButton *>(controls[a.click].widget)->click();
    if (a.scroll != pmdialog::Scroll::none && focused != pmdialog::none)
        scrollText(static_cast<QPlainTextEdit *>(controls[focused].widget), a.scroll);
    // Escape is the dialog's cancel key.
    if (a.cancel) reject();
    return a.used;
}

bool Dialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return QDialog::eventFilter(watched, event);
    return keyEvent(static_cast<QKeyEvent *>(event));
}

bool Dialog::focusNextPrevChild(bool next) {
    const size_t to = pmdialog::tabStop(rules(), focusedItem(), next);
    if (to != pmdialog::none)
        controls[to].widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Dialog::keyPressEvent(QKeyEvent *event) {
    // A control's keys went to the dialog manager on their way in; those that come on from a
    // control are left, and only a dialog without a focused control takes keys itself.
    if (focusedItem() != pmdialog::none || !keyEvent(event)) event->ignore();
}

void Dialog::keyReleaseEvent(QKeyEvent *event) {
    if (focusedItem() != pmdialog::none || !keyEvent(event)) event->ignore();
}

void Dialog::closeEvent(QCloseEvent *event) {
    // The frame's close button asks the procedure; only WinDismissDlg or WinDestroyWindow
    // make the dialog go.
    event->ignore();
    host().postMsg(hwnd, WM_CLOSE, 0, 0);
}

void Dialog::reject() {
    host().postMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                   MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}

} // namespace pmqt
