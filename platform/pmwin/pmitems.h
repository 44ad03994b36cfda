// What a template item is, told from its class and style bits, for the window-system layer and
// every toolkit that draws the items; and the entry field's typing limit in bytes, which every
// toolkit keeps alike.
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
// Buttons and entry fields take the keyboard focus, when visible and enabled.
inline bool takesFocus(const DLGTITEM &item) {
    return (isButton(item) || isEntry(item)) && (item.style & WS_VISIBLE) &&
           !(item.style & WS_DISABLED);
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
// control without one (an entry field, a check box whose label stands beside it), its label:
// the static texts right before it, else those right after it. Code page 437, as the
// template's texts.
inline std::string accessibleName(const DLGTEMPLATE &t, size_t item) {
    std::string own;
    for (const char *p = t.items[item].text; p && *p; ++p)
        if (*p != '~') own += *p;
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
