// The dialog manager's keyboard and focus rules (pmdialog.h), linked into every back end.
#include "pmdialog.h"

#include <cwctype>

namespace pmdialog {

namespace {

using namespace pmitems;

const DLGTITEM &itemAt(const Controls &c, size_t item) {
    return c.tmpl.items[item];
}

bool sameGroup(const DLGTEMPLATE &t, size_t a, size_t b) {
    return groupStart(t, a) == groupStart(t, b);
}

bool isLetterOrDigit(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

// The character that starts at `at` in `utf8`; 0 for a byte that starts none.
char32_t characterAt(const std::string &utf8, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char first = byte(at);
    if (first < 0x80) return first;
    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > utf8.size()) return 0;
    char32_t c = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    return c;
}

Action mnemonicAction(const Controls &c, char32_t letter) {
    const size_t n = c.tmpl.itemCount;
    for (size_t i = 0; i < n; ++i) {
        if (mnemonicOf(c.text(i)) != letter) continue;
        const DLGTITEM &item = itemAt(c, i);
        if (isButton(item) && c.canFocus(i)) {
            Action a{.used = true, .click = i};
            if (!isPush(item)) a.focus = i;
            return a;
        }
        if (isStatic(item) && (item.style & DT_MNEMONIC))
            for (size_t j = i + 1; j < n; ++j)
                if (c.canFocus(j)) return Action{.used = true, .focus = j};
    }
    return {};
}

Scroll scrollOf(Key key) {
    switch (key) {
    case Key::up:
        return Scroll::lineUp;
    case Key::down:
        return Scroll::lineDown;
    case Key::pageUp:
        return Scroll::pageUp;
    case Key::pageDown:
        return Scroll::pageDown;
    case Key::home:
        return Scroll::top;
    case Key::end:
        return Scroll::bottom;
    default:
        return Scroll::none;
    }
}

} // namespace

Controls templateControls(const DLGTEMPLATE &tmpl) {
    return {
        tmpl, [&tmpl](size_t i) { return takesFocus(tmpl.items[i]); },
        [](size_t) -> USHORT { return 0; },
        [&tmpl](size_t i) { return std::string(tmpl.items[i].text ? tmpl.items[i].text : ""); }};
}

size_t groupStart(const DLGTEMPLATE &tmpl, size_t item) {
    while (item > 0 && !(tmpl.items[item].style & WS_GROUP))
        --item;
    return item;
}

size_t tabStop(const Controls &c, size_t from, bool forward) {
    const size_t n = c.tmpl.itemCount;
    if (n == 0) return none;
    const size_t start = from < n ? from : forward ? n - 1 : 0;
    for (size_t step = 1; step <= n; ++step) {
        const size_t i = forward ? (start + step) % n : (start + n - step % n) % n;
        if (!(itemAt(c, i).style & WS_TABSTOP) || !c.canFocus(i)) continue;
        if (isRadio(itemAt(c, i)))
            for (size_t r = groupStart(c.tmpl, i); r < n && sameGroup(c.tmpl, r, i); ++r)
                if (isRadio(itemAt(c, r)) && c.canFocus(r) && c.check(r)) return r;
        return i;
    }
    return none;
}

size_t firstFocus(const Controls &c) {
    return tabStop(c, none, true);
}

size_t groupStep(const Controls &c, size_t from, bool forward) {
    const size_t n = c.tmpl.itemCount;
    if (from >= n) return none;
    std::vector<size_t> members;
    size_t at = none;
    for (size_t i = groupStart(c.tmpl, from); i < n && sameGroup(c.tmpl, i, from); ++i)
        if (c.canFocus(i)) {
            if (i == from) at = members.size();
            members.push_back(i);
        }
    if (members.size() < 2 || at == none) return none;
    const size_t count = members.size();
    return members[(at + (forward ? 1 : count - 1)) % count];
}

size_t enterButton(const Controls &c, size_t focused) {
    if (focused < c.tmpl.itemCount && isPush(itemAt(c, focused)) && c.canFocus(focused))
        return focused;
    for (size_t i = 0; i < c.tmpl.itemCount; ++i)
        if (isPush(itemAt(c, i)) && (itemAt(c, i).style & BS_DEFAULT) && c.canFocus(i)) return i;
    return none;
}

char32_t upperCase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    return static_cast<char32_t>(std::towupper(static_cast<wint_t>(c)));
}

char32_t mnemonicOf(const std::string &utf8) {
    const size_t mark = utf8.find('~');
    if (mark == std::string::npos || mark + 1 >= utf8.size()) return 0;
    return upperCase(characterAt(utf8, mark + 1));
}

Action keyAction(const Controls &c, size_t focused, const KeyPress &key) {
    const bool hasFocus = focused < c.tmpl.itemCount;
    const bool onButton = hasFocus && isButton(itemAt(c, focused));
    const bool inEntry = hasFocus && isEntry(itemAt(c, focused));
    const bool inText = hasFocus && isMultiLine(itemAt(c, focused));
    switch (key.key) {
    case Key::escape:
        return {.used = true, .cancel = true};
    case Key::enter: {
        const size_t button = enterButton(c, focused);
        return button == none ? Action{} : Action{.used = true, .click = button};
    }
    case Key::tab:
    case Key::backTab:
        // Used even where no control takes the focus: the toolkit's own order is not the rule.
        return {.used = true, .focus = tabStop(c, focused, key.key == Key::tab)};
    case Key::space:
        return onButton ? Action{.used = true, .click = focused} : Action{};
    case Key::up:
    case Key::down:
    case Key::left:
    case Key::right:
        if (inText)
            return key.key == Key::up || key.key == Key::down
                       ? Action{.used = true, .scroll = scrollOf(key.key)}
                       : Action{};
        if (onButton) {
            Action a{.used = true};
            a.focus = groupStep(c, focused, key.key == Key::down || key.key == Key::right);
            if (a.focus != none && isAutoRadio(itemAt(c, a.focus))) a.click = a.focus;
            return a;
        }
        return {};
    case Key::pageUp:
    case Key::pageDown:
    case Key::home:
    case Key::end:
        return inText ? Action{.used = true, .scroll = scrollOf(key.key)} : Action{};
    case Key::character: {
        // An entry field takes letters as text; with Alt they are mnemonics anywhere.
        if (inEntry && !key.alt) return {};
        const char32_t letter = upperCase(key.character);
        return isLetterOrDigit(letter) ? mnemonicAction(c, letter) : Action{};
    }
    case Key::other:
        break;
    }
    return {};
}

std::vector<Tick> clickTicks(const Controls &c, size_t item) {
    const DLGTITEM &it = itemAt(c, item);
    if (!isButton(it)) return {};
    if (buttonKind(it) == BS_AUTOCHECKBOX) return {{item, USHORT(c.check(item) ? 0 : 1)}};
    if (!isAutoRadio(it)) return {};
    std::vector<Tick> ticks;
    for (size_t i = groupStart(c.tmpl, item); i < c.tmpl.itemCount && sameGroup(c.tmpl, i, item);
         ++i)
        if (i != item && isAutoRadio(itemAt(c, i))) ticks.push_back({i, 0});
    ticks.push_back({item, 1});
    return ticks;
}

bool KeyGate::press(unsigned long dialog, unsigned key, Repeat repeat, unsigned long time) {
    bool repeated = repeat == Repeat::yes || (repeat == Repeat::unknown && down_.contains(key));
    if (const auto up = up_.find(key); up != up_.end()) {
        // Released and pressed at once: the key is held, and this press is its repeat.
        if (!repeated && time != 0 && up->second.time == time) {
            repeated = true;
            down_[key] = up->second.dialog;
        }
        up_.erase(up);
    }
    if (!repeated) {
        down_[key] = dialog;
        return true;
    }
    const auto held = down_.find(key);
    return held != down_.end() && held->second == dialog;
}

bool KeyGate::release(unsigned long dialog, unsigned key, bool repeat, unsigned long time) {
    const auto held = down_.find(key);
    const unsigned long owner = held != down_.end() ? held->second : 0;
    if (!repeat) {
        if (time != 0) up_[key] = {time, owner};
        if (held != down_.end()) down_.erase(held);
    }
    return owner != 0 && owner == dialog;
}

void KeyGate::forgetReleased(const std::function<bool(unsigned key)> &stillDown) {
    std::erase_if(down_, [&](const auto &down) { return !stillDown(down.first); });
}

} // namespace pmdialog
