// What a template item is, told from its class and style bits, for the window-system layer and
// every toolkit that draws the items; and the entry field's typing limit in bytes, which every
// toolkit keeps alike.
#pragma once

#include "pmwin.h"

#include <cstddef>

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

} // namespace pmitems
