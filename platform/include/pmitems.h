// What a template item is, told from its class and style bits, for the window-system layer and
// every toolkit that draws the items; the entry field's typing limit in bytes, which every
// toolkit keeps alike; and the names a screen reader gives the controls.
#pragma once

#include "pmwin.h"

#include <cstddef>
#include <string>

namespace pmitems {

inline ULONG buttonKind(const DLGTITEM &item) {
    return item.style & BS_KIND_MASK;
}
inline ULONG staticKind(const DLGTITEM &item) {
    return item.style & SS_KIND_MASK;
}
inline bool isButton(const DLGTITEM &item) {
    return item.windowClass == WC_BUTTON;
}
inline bool isPush(const DLGTITEM &item) {
    return isButton(item) && buttonKind(item) == BS_PUSHBUTTON;
}
inline bool isAutoRadio(const DLGTITEM &item) {
    return isButton(item) && buttonKind(item) == BS_AUTORADIOBUTTON;
}
inline bool isRadio(const DLGTITEM &item) {
    return isButton(item) &&
           (buttonKind(item) == BS_AUTORADIOBUTTON || buttonKind(item) == BS_RADIOBUTTON);
}
inline bool isCheck(const DLGTITEM &item) {
    return isButton(item) &&
           (buttonKind(item) == BS_CHECKBOX || buttonKind(item) == BS_AUTOCHECKBOX);
}
inline bool isEntry(const DLGTITEM &item) {
    return item.windowClass == WC_ENTRYFIELD;
}
// A multi-line entry field: a text to read, scrolled with the keyboard.
inline bool isMultiLine(const DLGTITEM &item) {
    return item.windowClass == WC_MLE;
}
inline bool isStatic(const DLGTITEM &item) {
    return item.windowClass == WC_STATIC;
}
inline bool isGroupBox(const DLGTITEM &item) {
    return isStatic(item) && staticKind(item) == SS_GROUPBOX;
}
inline bool isIcon(const DLGTITEM &item) {
    return isStatic(item) && staticKind(item) == SS_ICON;
}
inline bool isText(const DLGTITEM &item) {
    return isStatic(item) && staticKind(item) == SS_TEXT;
}
// Buttons and entry fields (of one line or many) can have the keyboard focus.
inline bool focusable(const DLGTITEM &item) {
    return isButton(item) || isEntry(item) || isMultiLine(item);
}
// A focusable control takes the focus when visible and enabled.
inline bool takesFocus(const DLGTITEM &item) {
    return focusable(item) && (item.style & WS_VISIBLE) && !(item.style & WS_DISABLED);
}
// The texts of entry fields of either kind are host text (UTF-8), every other one code page 850.
inline bool holdsHostText(const DLGTITEM &item) {
    return isEntry(item) || isMultiLine(item);
}

// The length of the longest start of the UTF-8 text `text` (`length` bytes) that ends at a
// character boundary and takes at most `room` bytes.
inline size_t utf8Fit(const char *text, size_t length, size_t room) {
    if (length <= room) return length;
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// What typing may add to an entry field that holds `current` bytes, with a limit of `limit`
// bytes: a text set by the program may be longer than the limit and stays whole, but typing
// never lengthens it.
inline size_t typingRoom(size_t current, size_t limit) {
    return current < limit ? limit - current : 0;
}

// The static texts next to `item`: those right before it (`before`) or right after it, in
// template order, each without its outer spaces, joined by a space.
inline std::string textsBeside(const DLGTEMPLATE &t, size_t item, bool before) {
    std::string joined;
    auto add = [&](const DLGTITEM &text, bool front) {
        std::string part = text.text ? text.text : "";
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (part.empty()) return;
        joined = joined.empty() ? part : front ? part + " " + joined : joined + " " + part;
    };
    if (before)
        for (size_t i = item; i-- > 0 && isText(t.items[i]);)
            add(t.items[i], true);
    else
        for (size_t i = item + 1; i < t.itemCount && isText(t.items[i]); ++i)
            add(t.items[i], false);
    return joined;
}

// The name a screen reader gives a control: its own text without the mnemonic mark; for a
// control without one (an entry field of either kind, a check box whose label stands beside it),
// its label:
// the static texts right before it, else those right after it. Code page 437, as the
// template's texts.
inline std::string accessibleName(const DLGTEMPLATE &t, size_t item) {
    std::string own;
    for (const char *p = t.items[item].text; p && *p; ++p)
        if (*p != '~') own += *p;
    // A multi-line field's text is what it shows, not its name.
    if (isMultiLine(t.items[item])) own.clear();
    if (!own.empty() || isStatic(t.items[item])) return own;
    const std::string before = textsBeside(t, item, true);
    return before.empty() ? textsBeside(t, item, false) : before;
}

// The name of the group a radio button belongs to: the label of the group's first member (the
// control with WS_GROUP that starts it). Empty for any other control.
inline std::string groupName(const DLGTEMPLATE &t, size_t item) {
    if (!isRadio(t.items[item])) return {};
    size_t first = item;
    while (first > 0 && !(t.items[first].style & WS_GROUP))
        --first;
    return textsBeside(t, first, true);
}

} // namespace pmitems
