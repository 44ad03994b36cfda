// The window system's own part, alike for every toolkit: the window handles and the table that
// leads from a handle to its dialog or control, the one message queue of the thread, the modal
// loop of WinDlgBox, dismissal and destruction, the routing of messages to the dialog
// procedures and to the controls, the default dialog processing, the conversion of the
// program's code pages, the pointer handles, and the progress display's lifetime. The toolkit
// in use (pmbackend.h) only draws and reports input.
//
// Messages wait in the queue here, beside the toolkit's own events: WinGetMsg lets the toolkit
// run until the queue has something, so input turns into posted messages exactly where the
// original window system would post them, and dialog procedures always run outside the
// toolkit's handlers, except for WM_CONTROL, which controls send while they handle a click.
#include "cpconv.h"
#include "languages.h"
#include "pmchoose.h"
#include "pmdialog.h"
#include "pmtext.h"
#include "pmwinimpl.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pmwin {
namespace {

constexpr HMQ messageQueue = 0x200;
// System pointers are handed out as this base plus their SPTR_ number.
constexpr HPOINTER systemPointerBase = 0x300;

struct Dialog {
    HWND hwnd;
    const DLGTEMPLATE *tmpl;
    PFNWP proc;
    HWND owner;
    std::vector<HWND> controls; // one per template item
    PmDialog *ui = nullptr;
    bool modal = false;
    bool shown = false;
    bool dismissed = false;
    ULONG result = 0;
};

struct ControlEntry {
    HWND dialog;
    size_t item;
};

// Dialogs by handle; handles only grow, so this is also the order of creation.
std::map<HWND, std::unique_ptr<Dialog>> dialogs;
std::unordered_map<HWND, ControlEntry> controls;
HWND lastHandle = 0x10000;
std::deque<QMSG> queue;
LONG shownPointer = SPTR_ARROW;
bool progressShown = false;     // the back end shows a progress display
bool progressCancelled = false; // its Cancel was asked for since it came
// What tests set: the answers to message boxes, and a step for the next wait of a loop.
std::function<ULONG(const PmBoxAsked &)> boxAnswers;
std::function<void()> idleStep;

Dialog *dialogOf(HWND hwnd) {
    const auto it = dialogs.find(hwnd);
    return it == dialogs.end() ? nullptr : it->second.get();
}

// The dialog of a control's handle, and the control's place in its template; null for any
// other handle.
Dialog *controlOf(HWND hwnd, size_t *item) {
    const auto it = controls.find(hwnd);
    if (it == controls.end()) return nullptr;
    *item = it->second.item;
    return dialogOf(it->second.dialog);
}

// The place of control `id` in the dialog's template; false when none has it (DID_NONE names
// no control).
bool itemWithId(const Dialog &d, ULONG id, size_t *item) {
    if (id == DID_NONE) return false;
    for (size_t i = 0; i < d.tmpl->itemCount; ++i)
        if (d.tmpl->items[i].id == id) {
            *item = i;
            return true;
        }
    return false;
}

// Resource modules other than the program's own, by handle.
std::vector<const DLGRESOURCES *> modules;
constexpr HMODULE firstModule = 0x500;

const DLGTEMPLATE *findTemplate(HMODULE module, ULONG id) {
    const DLGRESOURCES *set = module == NULLHANDLE ? &programDialogs
                              : module >= firstModule && module - firstModule < modules.size()
                                  ? modules[module - firstModule]
                                  : nullptr;
    if (!set) return nullptr;
    for (size_t i = 0; i < set->count; ++i)
        if (set->dialogs[i]->id == id) return set->dialogs[i];
    return nullptr;
}

ULONG now() {
    using namespace std::chrono;
    return ULONG(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

PmDialog *uiOf(HWND hwnd) {
    const Dialog *d = dialogOf(hwnd);
    return d ? d->ui : nullptr;
}

// The dialog that takes the program's input now: the modal one shown last, else the one shown
// last.
HWND inputDialogHandle() {
    const Dialog *found = nullptr;
    for (const auto &[hwnd, d] : dialogs)
        if (d->shown && (!found || d->modal || !found->modal)) found = d.get();
    return found ? found->hwnd : NULLHANDLE;
}
PmDialog *inputDialog() {
    return uiOf(inputDialogHandle());
}

// A message box or a new pointer ends the stretch of work that the display belongs to.
void endProgress() {
    if (!progressShown) return;
    progressShown = false;
    if (const PmBackend *b = active()) b->progress(nullptr, "", "", 0, 0);
}

void show(Dialog &d) {
    d.shown = true;
    active()->showDialog(d.ui);
}

HWND loadDialog(HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create, bool modal) {
    const PmBackend *b = active();
    const DLGTEMPLATE *tmpl = findTemplate(module, id);
    if (!b || !tmpl) return NULLHANDLE;
    auto made = std::make_unique<Dialog>();
    Dialog &d = *made;
    d.hwnd = ++lastHandle;
    d.tmpl = tmpl;
    d.proc = proc;
    d.owner = dialogOf(owner) ? owner : NULLHANDLE;
    d.modal = modal;
    for (size_t i = 0; i < tmpl->itemCount; ++i)
        d.controls.push_back(++lastHandle);
    const PmDialogRequest request = {d.hwnd, d.controls.data(), tmpl, uiOf(d.owner), modal};
    d.ui = b->createDialog(&request);
    if (!d.ui) return NULLHANDLE;
    const HWND hwnd = d.hwnd;
    for (size_t i = 0; i < d.controls.size(); ++i)
        controls[d.controls[i]] = {hwnd, i};
    dialogs[hwnd] = std::move(made);

    // The first control that Tab stops at has the focus, unless the procedure chose one.
    const size_t first = pmdialog::firstFocus(pmdialog::templateControls(*tmpl));
    const HWND focus = first != pmdialog::none ? d.controls[first] : NULLHANDLE;
    const MRESULT focusSet = WinSendMsg(hwnd, WM_INITDLG, focus, MPARAM(create));
    Dialog *after = dialogOf(hwnd);
    if (!after) return NULLHANDLE; // destroyed while it was initialised
    if (focus && !focusSet) b->focusControl(after->ui, first);
    if ((tmpl->style & WS_VISIBLE) && !after->dismissed) show(*after);
    return hwnd;
}

// What a control answers to the messages sent to it.
MRESULT controlMessage(Dialog &d, size_t item, ULONG msg, MPARAM mp1) {
    const PmBackend *b = active();
    const DLGTITEM &it = d.tmpl->items[item];
    if (pmitems::isEntry(it) && msg == EM_SETTEXTLIMIT) {
        b->setTextLimit(d.ui, item, SHORT1FROMMP(mp1));
        return TRUE;
    }
    if (!pmitems::isButton(it) || pmitems::isPush(it)) return 0;
    switch (msg) {
    case BM_QUERYCHECK:
        return b->queryCheck(d.ui, item);
    case BM_SETCHECK: {
        const MRESULT before = b->queryCheck(d.ui, item);
        const USHORT check = SHORT1FROMMP(mp1);
        // Only a check box has a third state.
        b->setCheck(d.ui, item, pmitems::isCheck(it) ? std::min<USHORT>(check, 2) : check != 0);
        return before;
    }
    default:
        return 0;
    }
}

BOOL hostPost(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinPostMsg(hwnd, msg, mp1, mp2);
}
MRESULT hostSend(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinSendMsg(hwnd, msg, mp1, mp2);
}
void hostCancelProgress() {
    if (progressShown) progressCancelled = true;
}
const PmHost hostTable = {hostPost, hostSend, hostCancelProgress};

} // namespace

const PmHost *host() {
    return &hostTable;
}

void dropAll() {
    endProgress();
    // The dialogs made last go first: an owner outlives what it owns.
    while (!dialogs.empty())
        WinDestroyWindow(std::prev(dialogs.end())->first);
    queue.clear();
    shownPointer = SPTR_ARROW;
}

} // namespace pmwin

using namespace pmwin;

// ---------------------------------------------------------------------------------------------
// Queue and dialogs
// ---------------------------------------------------------------------------------------------

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    return active() && hab == anchorBlock ? messageQueue : NULLHANDLE;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (!active() || hmq != messageQueue) return FALSE;
    queue.clear();
    return TRUE;
}

HWND WinLoadDlg(HWND, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    return loadDialog(owner, proc, module, id, create, false);
}

ULONG WinDlgBox(HWND, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    const HWND hwnd = loadDialog(owner, proc, module, id, create, true);
    if (!hwnd) return DID_ERROR;
    for (Dialog *d; (d = dialogOf(hwnd)) && !d->dismissed;) {
        if (!d->shown) show(*d);
        QMSG qmsg;
        if (!WinGetMsg(anchorBlock, &qmsg, NULLHANDLE, 0, 0)) {
            // The quit request ends this dialog, then the loop that runs it.
            queue.push_front(qmsg);
            WinDismissDlg(hwnd, DID_ERROR);
            break;
        }
        WinDispatchMsg(anchorBlock, &qmsg);
    }
    const Dialog *d = dialogOf(hwnd);
    const ULONG result = d ? d->result : DID_ERROR;
    WinDestroyWindow(hwnd);
    return result;
}

BOOL WinDestroyWindow(HWND hwnd) {
    if (!dialogOf(hwnd)) return FALSE; // only dialogs are destroyed; their controls go with them
    // What the dialog owns goes first.
    for (bool found = true; found;) {
        found = false;
        for (const auto &[h, d] : dialogs)
            if (d->owner == hwnd) {
                WinDestroyWindow(h);
                found = true;
                break;
            }
    }
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    Dialog *d = dialogOf(hwnd);
    if (!d) return TRUE; // the procedure destroyed it itself
    for (const HWND c : d->controls)
        controls.erase(c);
    PmDialog *ui = d->ui;
    dialogs.erase(hwnd);
    if (const PmBackend *b = active()) b->destroyDialog(ui);
    return TRUE;
}

BOOL WinDismissDlg(HWND hwnd, ULONG result) {
    Dialog *d = dialogOf(hwnd);
    if (!d) return FALSE;
    d->dismissed = true;
    d->result = result;
    d->shown = false;
    active()->hideDialog(d->ui);
    return TRUE;
}

HWND WinWindowFromID(HWND hwnd, ULONG id) {
    const Dialog *d = dialogOf(hwnd);
    size_t item = 0;
    return d && itemWithId(*d, id, &item) ? d->controls[item] : NULLHANDLE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
    const Dialog *d = dialogOf(hwnd);
    return d && d->shown ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

BOOL WinGetMsg(HAB, QMSG *qmsg, HWND, ULONG, ULONG) {
    while (queue.empty()) {
        if (idleStep) {
            const std::function<void()> step = std::move(idleStep);
            idleStep = nullptr;
            step();
            continue;
        }
        const PmBackend *b = active();
        if (!b || !b->processEvents(TRUE)) {
            *qmsg = QMSG{NULLHANDLE, WM_QUIT, 0, 0, now(), {0, 0}, 0};
            return FALSE;
        }
    }
    *qmsg = queue.front();
    queue.pop_front();
    return qmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB, QMSG *qmsg, HWND, ULONG, ULONG, ULONG options) {
    if (const PmBackend *b = active()) b->processEvents(FALSE);
    if (queue.empty()) return FALSE;
    *qmsg = queue.front();
    if (options & PM_REMOVE) queue.pop_front();
    return TRUE;
}

MRESULT WinDispatchMsg(HAB, QMSG *qmsg) {
    return qmsg->hwnd ? WinSendMsg(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2) : 0;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const PmBackend *b = active();
    size_t item = 0;
    if (!b || (hwnd != NULLHANDLE && !dialogOf(hwnd) && !controlOf(hwnd, &item))) return FALSE;
    queue.push_back(QMSG{hwnd, msg, mp1, mp2, now(), {0, 0}, 0});
    // A loop waiting inside the toolkit must come back to look at the queue.
    b->wake();
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (const Dialog *d = dialogOf(hwnd))
        return d->proc ? d->proc(hwnd, msg, mp1, mp2) : WinDefDlgProc(hwnd, msg, mp1, mp2);
    size_t item = 0;
    if (Dialog *d = controlOf(hwnd, &item)) return controlMessage(*d, item, msg, mp1);
    return 0;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    switch (msg) {
    case WM_CLOSE:
        WinDismissDlg(hwnd, DID_CANCEL);
        return 0;
    case WM_COMMAND:
        WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
        return 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Dialog items
// ---------------------------------------------------------------------------------------------

BOOL WinSetDlgItemText(HWND hwnd, ULONG id, PCSZ text) {
    const Dialog *d = dialogOf(hwnd);
    size_t item = 0;
    if (!d || !itemWithId(*d, id, &item)) return FALSE;
    const std::string utf8 = pmitems::holdsHostText(d->tmpl->items[item])
                                 ? cp::encodeUtf8(cp::fromHostText(text))
                                 : cp::toUtf8(cp::CodePage::cp850, text);
    active()->setText(d->ui, item, utf8.c_str());
    return TRUE;
}

ULONG WinQueryDlgItemText(HWND hwnd, ULONG id, LONG size, PSZ text) {
    if (!text || size <= 0) return 0;
    text[0] = '\0';
    const Dialog *d = dialogOf(hwnd);
    size_t item = 0;
    if (!d || !itemWithId(*d, id, &item)) return 0;
    const PmBackend *b = active();
    std::string utf8(b->queryText(d->ui, item, nullptr, 0), '\0');
    b->queryText(d->ui, item, utf8.data(), utf8.size() + 1);
    std::u32string shown;
    if (!cp::decodeUtf8(utf8, shown)) shown.clear();
    const std::string bytes = pmitems::holdsHostText(d->tmpl->items[item])
                                  ? cp::toHostText(shown, size_t(size) - 1)
                                  : cp::fromUnicode(cp::CodePage::cp850, shown);
    const size_t n = std::min(bytes.size(), size_t(size) - 1);
    std::memcpy(text, bytes.data(), n);
    text[n] = '\0';
    return ULONG(n);
}

MRESULT WinSendDlgItemMsg(HWND hwnd, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const HWND control = WinWindowFromID(hwnd, item);
    return control ? WinSendMsg(control, msg, mp1, mp2) : 0;
}

// ---------------------------------------------------------------------------------------------
// Pointers, message boxes, the desktop
// ---------------------------------------------------------------------------------------------

HPOINTER WinQueryPointer(HWND) {
    return active() ? systemPointerBase + shownPointer : NULLHANDLE;
}

HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL) {
    return id == SPTR_ARROW || id == SPTR_TEXT || id == SPTR_WAIT ? systemPointerBase + id
                                                                  : NULLHANDLE;
}

BOOL WinSetPointer(HWND desktop, HPOINTER pointer) {
    endProgress();
    const LONG id = LONG(pointer - systemPointerBase);
    const PmBackend *b = active();
    if (!b || !pointer || WinQuerySysPointer(desktop, id, FALSE) != pointer) return FALSE;
    shownPointer = id;
    b->showPointer(id);
    return TRUE;
}

// The buttons' texts (UTF-8): the window system's, in every language at once as its texts are
// ("OK" is every language's), never the toolkit's or the locale's.
constexpr PCSZ okLabels[] = {"OK"};
const PCSZ *questionLabels() {
    using languages::Language;
    static const std::string yes = cp::toUtf8(cp::CodePage::cp850,
                                              languages::everyLanguage(&Language::yes).c_str()),
                             no = cp::toUtf8(cp::CodePage::cp850,
                                             languages::everyLanguage(&Language::no).c_str());
    static const PCSZ labels[] = {yes.c_str(), no.c_str()};
    return labels;
}

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style) {
    endProgress();
    const PmBackend *b = active();
    const ULONG buttons = (style & 0x000F) == MB_YESNO ? MB_YESNO : MB_OK;
    const bool hostText = (style & MB_HOSTTEXT) != 0;
    text = text ? text : "";
    caption = caption ? caption : "";
    // The box goes above the dialog that takes the input now (a modal dialog above its owner),
    // so that no window manager raises the owner over that dialog to show the box.
    const HWND aboveHandle = b ? inputDialogHandle() : NULLHANDLE;
    if (boxAnswers) {
        const PmBoxAsked asked = {id,
                                  text,
                                  caption,
                                  buttons,
                                  aboveHandle ? aboveHandle
                                              : (dialogOf(owner) ? owner : NULLHANDLE),
                                  hostText ? TRUE : FALSE};
        if (const ULONG answer = boxAnswers(asked)) return answer;
    }
    if (!b) {
        // A line asks nobody: a question is answered No.
        const ULONG shown = pmtextMessageBox(owner, text, caption, hostText);
        return buttons == MB_YESNO && shown == MBID_OK ? MBID_NO : shown;
    }
    const auto utf8 = [hostText](PCSZ s) {
        return hostText ? cp::encodeUtf8(cp::fromHostText(s)) : cp::toUtf8(cp::CodePage::cp850, s);
    };
    PmDialog *above = uiOf(aboveHandle);
    return b->messageBox(above ? above : uiOf(owner), utf8(text).c_str(), utf8(caption).c_str(),
                         buttons, buttons == MB_YESNO ? questionLabels() : okLabels);
}

void pmwinAnswerBoxes(std::function<ULONG(const PmBoxAsked &)> answer) {
    boxAnswers = std::move(answer);
}

void pmwinWhenIdle(std::function<void()> step) {
    idleStep = std::move(step);
}

HWND pmwinInputDialog() {
    return inputDialogHandle();
}

HMODULE pmwinResourceModule(const DLGRESOURCES *resources) {
    for (size_t i = 0; i < modules.size(); ++i)
        if (modules[i] == resources) return firstModule + HMODULE(i);
    modules.push_back(resources);
    return firstModule + HMODULE(modules.size() - 1);
}

BOOL pmwinOpenFolder(PCSZ hostPath) {
    const PmBackend *b = active();
    return b && hostPath ? b->openFolder(hostPath) : FALSE;
}

BOOL pmwinProgress(HWND owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total) {
    if (total == 0) {
        endProgress();
        return FALSE;
    }
    const PmBackend *b = active();
    if (!b) return FALSE;
    // Names from archives may hold control bytes, which a toolkit would lay out as breaks.
    std::string shown = cp::toUtf8(cp::CodePage::cp850, item ? item : "");
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    PmDialog *above = owner ? uiOf(owner) : inputDialog();
    if (!progressShown) progressCancelled = false; // a new stretch of work
    // A Cancel that the back end hears while it puts the display up (its events are handled
    // before it returns) counts as one asked in the display.
    progressShown = true;
    progressShown = b->progress(above, cp::toUtf8(cp::CodePage::cp850, title ? title : "").c_str(),
                                shown.c_str(), done, total);
    return progressShown;
}

BOOL pmwinProgressCancelled() {
    return progressCancelled ? TRUE : FALSE;
}
