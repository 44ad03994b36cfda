// A back-end module for the window-system layer's tests: a toolkit without a screen, which keeps
// its dialogs' texts, ticks and limits in memory. It refuses every version of the operations but
// the one it was built for. Besides its entry it exports `fakeDrawn`, which tells whether a
// dialog's window would be on the screen.
#include "pmbackend.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Dialog {
    HWND hwnd;
    std::vector<std::string> texts;
    std::vector<USHORT> checks;
    bool drawn = false;
};
std::vector<Dialog *> dialogs;

Dialog *dialogOf(PmDialog *dialog) {
    return reinterpret_cast<Dialog *>(dialog);
}

BOOL initialize(const DLGRESOURCES *, const PmHost *, char *, size_t) {
    return TRUE;
}
void terminate() {}

PmDialog *createDialog(const PmDialogRequest *request) {
    auto *d = new Dialog{request->hwnd, {}, {}};
    for (size_t i = 0; i < request->tmpl->itemCount; ++i) {
        d->texts.push_back(request->tmpl->items[i].text ? request->tmpl->items[i].text : "");
        d->checks.push_back(0);
    }
    dialogs.push_back(d);
    return reinterpret_cast<PmDialog *>(d);
}
void showDialog(PmDialog *dialog) {
    dialogOf(dialog)->drawn = true;
}
void hideDialog(PmDialog *dialog) {
    dialogOf(dialog)->drawn = false;
}
void destroyDialog(PmDialog *dialog) {
    std::erase(dialogs, dialogOf(dialog));
    delete dialogOf(dialog);
}
void focusControl(PmDialog *, size_t) {}
void setText(PmDialog *dialog, size_t item, PCSZ utf8) {
    dialogOf(dialog)->texts[item] = utf8;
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
// No input ever comes: a wait would last for ever, so the toolkit counts as gone.
BOOL processEvents(BOOL wait) {
    return wait ? FALSE : TRUE;
}
void wake() {}
void showPointer(LONG) {}
ULONG messageBox(PmDialog *, PCSZ, PCSZ, ULONG style) {
    return style == MB_YESNO ? MBID_NO : MBID_OK;
}
BOOL progress(PmDialog *, PCSZ, PCSZ, uint64_t, uint64_t) {
    return FALSE;
}
BOOL openFolder(PCSZ) {
    return FALSE;
}

const PmBackend table = PM_BACKEND_TABLE("fake");

} // namespace

extern "C" __attribute__((visibility("default"))) const PmBackend *
pmBackendEntry(uint32_t version, char *why, size_t whySize) {
    return pmBackendForVersion(&table, version, why, whySize);
}

extern "C" __attribute__((visibility("default"))) BOOL fakeDrawn(HWND hwnd) {
    for (const Dialog *d : dialogs)
        if (d->hwnd == hwnd) return d->drawn ? TRUE : FALSE;
    return FALSE;
}
