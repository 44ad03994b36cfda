// What the dialog back ends keep alike, without a toolkit: the table of window handles (each
// dialog and each of its controls has one, and the table leads from the handle back to them)
// and the default processing of a dialog's messages. Every back end module holds a table of
// its own.
#pragma once

#include "pmwin.h"

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pmwin {

// `Dialog` has a vector `controls`; a control is named by its index there.
template <class Dialog> class WindowTable {
  public:
    using Control = typename decltype(std::declval<Dialog &>().controls)::value_type;

    HWND newHandle() { return ++last_; }
    void add(HWND hwnd, Dialog *dialog, int control) { entries_[hwnd] = {dialog, control}; }
    void remove(HWND hwnd) { entries_.erase(hwnd); }
    bool contains(HWND hwnd) const { return entries_.count(hwnd) != 0; }

    // The dialog of a dialog's handle; null for a control's or an unknown handle.
    Dialog *dialogOf(HWND hwnd) const {
        const auto it = entries_.find(hwnd);
        return it != entries_.end() && it->second.control < 0 ? it->second.dialog : nullptr;
    }
    // The control of a control's handle, and its dialog in `dialog`; null for anything else.
    Control *controlOf(HWND hwnd, Dialog **dialog) const {
        const auto it = entries_.find(hwnd);
        if (it == entries_.end() || it->second.control < 0) return nullptr;
        *dialog = it->second.dialog;
        return &it->second.dialog->controls[size_t(it->second.control)];
    }

    // Every dialog, in no particular order.
    std::vector<Dialog *> dialogs() const {
        std::vector<Dialog *> all;
        for (const auto &[hwnd, entry] : entries_)
            if (entry.control < 0) all.push_back(entry.dialog);
        return all;
    }

    // The handle for which `is(dialog, control)` holds (control null: the dialog itself);
    // NULLHANDLE when none does.
    template <class Predicate> HWND find(Predicate is) const {
        for (const auto &[hwnd, entry] : entries_)
            if (is(*entry.dialog,
                   entry.control < 0 ? nullptr : &entry.dialog->controls[size_t(entry.control)]))
                return hwnd;
        return NULLHANDLE;
    }

  private:
    struct Entry {
        Dialog *dialog;
        int control; // -1: the dialog itself
    };
    std::unordered_map<HWND, Entry> entries_;
    HWND last_ = 0x10000;
};

// The control of a dialog with the id `id`; null when none has it (DID_NONE names no control).
template <class Control> Control *controlWithId(std::vector<Control> &controls, ULONG id) {
    if (id == DID_NONE) return nullptr;
    for (Control &c : controls)
        if (c.item->id == id) return &c;
    return nullptr;
}

// WinDefDlgProc: a close request and every command end the dialog (with DID_CANCEL, or with the
// command's number) through `dismiss`; nothing else is done.
template <class Dismiss>
MRESULT defaultDialogProcessing(HWND hwnd, ULONG msg, MPARAM mp1, Dismiss dismiss) {
    switch (msg) {
    case WM_CLOSE:
        dismiss(hwnd, DID_CANCEL);
        return 0;
    case WM_COMMAND:
        dismiss(hwnd, SHORT1FROMMP(mp1));
        return 0;
    default:
        return 0;
    }
}

} // namespace pmwin
