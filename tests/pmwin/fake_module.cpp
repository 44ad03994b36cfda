// A back-end module for the window-system layer's tests: a toolkit without a screen, which keeps
// its dialogs' texts, ticks, focus and scroll positions in memory and takes keys and clicks from
// the test as a toolkit takes them from the user, through the dialog manager (pmdialog.h) like
// every back end. It refuses every version of the operations but the one it was built for.
// Besides its entry it exports what a test driver needs (the `fake...` functions below).
#include "pmbackend.h"
#include "pmdialog.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Dialog {
    HWND hwnd;
    const DLGTEMPLATE *tmpl;
    std::vector<HWND> handles;
    std::vector<std::string> texts;
    std::vector<USHORT> checks;
    std::vector<long> tops; // the first line a multi-line field shows
    bool modal = false;
    bool drawn = false;
    size_t focus = pmdialog::none;
};
std::vector<Dialog *> dialogs; // in order of creation
std::vector<Dialog *> shown;   // the one shown last at the end
const PmHost *host = nullptr;
pmdialog::KeyGate gate;
LONG pointer = SPTR_ARROW;

// What the last box showed, and the key that answers the next one (Enter: OK or Yes, Escape:
// OK or No; unless set, No to a question).
std::string boxText, boxCaption, boxLabels;
ULONG boxStyle = 0;
int boxes = 0;
pmdialog::Key boxKey = pmdialog::Key::escape;

Dialog *dialogOf(PmDialog *dialog) {
    return reinterpret_cast<Dialog *>(dialog);
}

// The dialog that takes the input: the modal one shown last, else the one shown last.
Dialog *inputDialog() {
    Dialog *found = nullptr;
    for (Dialog *d : shown)
        if (!found || d->modal || !found->modal) found = d;
    return found;
}

pmdialog::Controls rulesOf(const Dialog &d) {
    return {*d.tmpl, [&d](size_t i) { return pmitems::takesFocus(d.tmpl->items[i]); },
            [&d](size_t i) { return d.checks[i]; }, [&d](size_t i) { return d.texts[i]; }};
}

// A multi-line field shows a line for every 8 vertical dialog units.
long lastTop(const Dialog &d, size_t item) {
    const long lines = long(std::count(d.texts[item].begin(), d.texts[item].end(), '\n')) + 1;
    return std::max(0L, lines - std::max(1L, long(d.tmpl->items[item].cy / 8)));
}

void scroll(Dialog &d, size_t item, pmdialog::Scroll how) {
    const long page = std::max(1L, long(d.tmpl->items[item].cy / 8)), last = lastTop(d, item);
    long &top = d.tops[item];
    switch (how) {
    case pmdialog::Scroll::lineUp:
        --top;
        break;
    case pmdialog::Scroll::lineDown:
        ++top;
        break;
    case pmdialog::Scroll::pageUp:
        top -= page;
        break;
    case pmdialog::Scroll::pageDown:
        top += page;
        break;
    case pmdialog::Scroll::top:
        top = 0;
        break;
    case pmdialog::Scroll::bottom:
        top = last;
        break;
    case pmdialog::Scroll::none:
        break;
    }
    top = std::clamp(top, 0L, last);
}

void click(Dialog &d, size_t item) {
    const DLGTITEM &it = d.tmpl->items[item];
    if (pmitems::isPush(it)) {
        host->postMsg(d.hwnd, WM_COMMAND, MPFROMSHORT(it.id),
                      MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return;
    }
    for (const pmdialog::Tick &t : pmdialog::clickTicks(rulesOf(d), item))
        d.checks[t.item] = t.check;
    host->sendMsg(d.hwnd, WM_CONTROL, MPFROM2SHORT(it.id, BN_CLICKED), d.handles[item]);
}

BOOL initialize(const DLGRESOURCES *, const PmHost *layer, char *, size_t) {
    host = layer;
    return TRUE;
}
void terminate() {
    pointer = SPTR_ARROW;
}

PmDialog *createDialog(const PmDialogRequest *request) {
    auto *d = new Dialog{request->hwnd, request->tmpl, {}, {}, {}, {}, request->modal != FALSE};
    for (size_t i = 0; i < request->tmpl->itemCount; ++i) {
        d->handles.push_back(request->controls[i]);
        d->texts.push_back(request->tmpl->items[i].text ? request->tmpl->items[i].text : "");
        d->checks.push_back(0);
        d->tops.push_back(0);
    }
    dialogs.push_back(d);
    return reinterpret_cast<PmDialog *>(d);
}
void showDialog(PmDialog *dialog) {
    dialogOf(dialog)->drawn = true;
    std::erase(shown, dialogOf(dialog));
    shown.push_back(dialogOf(dialog));
}
void hideDialog(PmDialog *dialog) {
    dialogOf(dialog)->drawn = false;
    std::erase(shown, dialogOf(dialog));
}
void destroyDialog(PmDialog *dialog) {
    std::erase(dialogs, dialogOf(dialog));
    std::erase(shown, dialogOf(dialog));
    delete dialogOf(dialog);
}
void focusControl(PmDialog *dialog, size_t item) {
    dialogOf(dialog)->focus = item;
}
void setText(PmDialog *dialog, size_t item, PCSZ utf8) {
    dialogOf(dialog)->texts[item] = utf8;
    dialogOf(dialog)->tops[item] = 0;
}
size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size) {
    const std::string &text = dialogOf(dialog)->texts[item];
    return pmBackendAnswerText(text.data(), text.size(), utf8, size);
}
void setCheck(PmDialog *dialog, size_t item, USHORT state) {
    dialogOf(dialog)->checks[item] = state;
}
USHORT queryCheck(PmDialog *dialog, size_t item) {
    return dialogOf(dialog)->checks[item];
}
void setTextLimit(PmDialog *, size_t, size_t) {}
// No input comes but the test's, which it hands over itself: a wait would last for ever, so the
// toolkit counts as gone.
BOOL processEvents(BOOL wait) {
    return wait ? FALSE : TRUE;
}
void wake() {}
void showPointer(LONG shownPointer) {
    pointer = shownPointer;
}
ULONG messageBox(PmDialog *, PCSZ text, PCSZ caption, ULONG style, const PCSZ *labels) {
    boxText = text;
    boxCaption = caption;
    boxStyle = style;
    boxLabels.clear();
    for (size_t i = 0; i < (style == MB_YESNO ? 2u : 1u); ++i)
        boxLabels += std::string(i ? "\n" : "") + labels[i];
    ++boxes;
    const bool yes = boxKey == pmdialog::Key::enter;
    boxKey = pmdialog::Key::escape;
    return style != MB_YESNO ? MBID_OK : yes ? MBID_YES : MBID_NO;
}
BOOL progress(PmDialog *, PCSZ, PCSZ, uint64_t, uint64_t) {
    return FALSE;
}
BOOL openFolder(PCSZ) {
    return FALSE;
}

const PmBackend table = PM_BACKEND_TABLE("fake");

Dialog *withHandle(HWND hwnd, size_t *item) {
    for (Dialog *d : dialogs) {
        if (d->hwnd == hwnd) return d;
        for (size_t i = 0; i < d->handles.size(); ++i)
            if (d->handles[i] == hwnd) {
                if (item) *item = i;
                return d;
            }
    }
    return nullptr;
}

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT const PmBackend *pmBackendEntry(uint32_t version, char *why, size_t whySize) {
    return pmBackendForVersion(&table, version, why, whySize);
}

// Whether a dialog's window would be on the screen, and whether it is modal.
FAKE_EXPORT BOOL fakeDrawn(HWND hwnd) {
    const Dialog *d = withHandle(hwnd, nullptr);
    return d && d->hwnd == hwnd && d->drawn ? TRUE : FALSE;
}
FAKE_EXPORT BOOL fakeModal(HWND hwnd) {
    const Dialog *d = withHandle(hwnd, nullptr);
    return d && d->hwnd == hwnd && d->modal ? TRUE : FALSE;
}

// The control with the focus in the dialog that takes the input; 0 for none.
FAKE_EXPORT HWND fakeFocus() {
    const Dialog *d = inputDialog();
    return d && d->focus != pmdialog::none ? d->handles[d->focus] : NULLHANDLE;
}

// A key (pmdialog::Key, its character and Alt) going down (`down`, `repeat` when held) or up in
// the dialog that takes the input.
FAKE_EXPORT void fakeKey(int key, unsigned character, BOOL alt, BOOL down, BOOL repeat) {
    Dialog *d = inputDialog();
    if (!d) return;
    const unsigned code = unsigned(key) << 24 ^ character;
    if (!down) {
        gate.release(d->hwnd, code, false);
        return;
    }
    if (!gate.press(d->hwnd, code, repeat ? pmdialog::Repeat::yes : pmdialog::Repeat::no)) return;
    const pmdialog::Action a = pmdialog::keyAction(
        rulesOf(*d), d->focus,
        {static_cast<pmdialog::Key>(key), static_cast<char32_t>(character), alt != FALSE});
    const size_t focused = d->focus;
    if (a.focus != pmdialog::none) d->focus = a.focus;
    if (a.click != pmdialog::none) click(*d, a.click);
    if (a.scroll != pmdialog::Scroll::none && focused != pmdialog::none)
        scroll(*d, focused, a.scroll);
    if (a.cancel)
        host->postMsg(d->hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                      MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}

// A click with the mouse on a control, and on a dialog's close button.
FAKE_EXPORT void fakeClick(HWND control) {
    size_t item = 0;
    if (Dialog *d = withHandle(control, &item); d && d->hwnd != control) {
        if (pmitems::focusable(d->tmpl->items[item]) && !pmitems::isPush(d->tmpl->items[item]))
            d->focus = item;
        click(*d, item);
    }
}
FAKE_EXPORT void fakeCloseButton(HWND dialog) {
    host->postMsg(dialog, WM_CLOSE, 0, 0);
}

// The first line a multi-line field shows; -1 for any other handle.
FAKE_EXPORT long fakeTopLine(HWND control) {
    size_t item = 0;
    const Dialog *d = withHandle(control, &item);
    return d && d->hwnd != control ? d->tops[item] : -1;
}

// The key (pmdialog::Key) that answers the next box.
FAKE_EXPORT void fakeBoxKey(int key) {
    boxKey = static_cast<pmdialog::Key>(key);
}

// The pointer shown, and the boxes shown: how many, and the last one's text, caption and style.
FAKE_EXPORT LONG fakePointer() {
    return pointer;
}
// The last box's button labels, one a line.
FAKE_EXPORT const char *fakeBoxLabels() {
    return boxLabels.c_str();
}
FAKE_EXPORT int fakeBoxes(const char **text, const char **caption, ULONG *style) {
    *text = boxText.c_str();
    *caption = boxCaption.c_str();
    *style = boxStyle;
    return boxes;
}
