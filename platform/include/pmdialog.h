// The dialog manager: what the keyboard does in a dialog, written once for every back end over
// the dialog's template and the states of its controls. A back end turns its toolkit's key events
// into a `KeyPress`, asks `keyAction` what it does, and carries the answer out with its own
// widgets: the focus moved, a button clicked as the mouse would click it, a text scrolled. A click
// on a button, by key or by mouse, changes the ticks as `clickTicks` says. The rules are those of
// the original window system, which the dialog procedures rely on:
// - Tab and Shift+Tab go to the next and the previous control with WS_TABSTOP in template order,
//   round; into a group of radio buttons to its checked one.
// - An arrow key on a button goes to the next (Down, Right) or the previous (Up, Left) control of
//   its group (the controls from one WS_GROUP item to the next), round; an auto radio button it
//   reaches is clicked.
// - Enter presses the push button that has the focus, elsewhere the default button (BS_DEFAULT).
// - Space clicks the button that has the focus.
// - Escape is the dialog's cancel command (WM_COMMAND DID_CANCEL).
// - A letter or a digit with Alt, or alone while the focus is not in an entry field (which takes
//   it as text), is a mnemonic: the button whose text marks it with '~' is clicked (a push button
//   without taking the focus, any other with it); a static text with DT_MNEMONIC that marks it
//   leads the focus to the next control that takes it.
// - The arrow keys, Page Up, Page Down, Home and End in a multi-line field scroll its text.
// Every key reaches a dialog through the back end's `KeyGate`, so that a key acts only in the
// dialog it went down in.
#pragma once

#include "pmitems.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pmdialog {

// No control.
constexpr size_t none = static_cast<size_t>(-1);

// What the rules ask of a dialog's controls as the toolkit shows them now; `item` is a control's
// place in the template.
struct Controls {
    const DLGTEMPLATE &tmpl;
    // The control can have the focus now: of a kind that takes it, shown and enabled.
    std::function<bool(size_t item)> canFocus;
    // A button's check state: 0, 1, or 2 for a check box neither on nor off.
    std::function<USHORT(size_t item)> check;
    // The control's text as it is now (the program may have set another than the template's),
    // UTF-8, with '~' marking the mnemonic.
    std::function<std::string(size_t item)> text;
};

// The controls as the template makes them, before the toolkit has shown anything: the focus
// goes by the style bits, nothing is checked, the texts are the template's.
Controls templateControls(const DLGTEMPLATE &tmpl);

// A key as the rules tell keys apart. A key with Ctrl or another modifier the rules do not use
// is `other`; Shift+Tab is `backTab`.
enum class Key {
    tab,
    backTab,
    enter,
    escape,
    space,
    up,
    down,
    left,
    right,
    pageUp,
    pageDown,
    home,
    end,
    character, // a character typed (`character`), with or without Alt
    other,
};
struct KeyPress {
    Key key;
    char32_t character = 0;
    bool alt = false;
};

// How a multi-line field's text moves.
enum class Scroll { none, lineUp, lineDown, pageUp, pageDown, top, bottom };

// What a key does in the dialog.
struct Action {
    bool used = false;            // the key was the dialog's: the toolkit does nothing more with it
    size_t focus = none;          // the control that gets the focus (first)
    size_t click = none;          // the button clicked (after the focus moved)
    bool cancel = false;          // post the cancel command
    Scroll scroll = Scroll::none; // of the control with the focus
};

// What the key does in a dialog whose control `focused` has the focus (`none`: no control has).
Action keyAction(const Controls &controls, size_t focused, const KeyPress &key);

// The building blocks of keyAction.

// The first control of the group that `item` belongs to.
size_t groupStart(const DLGTEMPLATE &tmpl, size_t item);
// The control Tab (forward) or Shift+Tab reaches from `from` (`none`: from before the first or
// after the last control); `none` when no control is a tab stop that takes the focus.
size_t tabStop(const Controls &controls, size_t from, bool forward);
// The control that has the focus when a dialog opens: the first tab stop.
size_t firstFocus(const Controls &controls);
// The control an arrow key reaches from `from` inside its group; `none` when the group has no
// other control that takes the focus.
size_t groupStep(const Controls &controls, size_t from, bool forward);
// The push button that Enter presses.
size_t enterButton(const Controls &controls, size_t focused);
// The letter that '~' marks in `utf8`, upper-cased; 0 when there is none.
char32_t mnemonicOf(const std::string &utf8);
// Upper case, for mnemonics: ASCII and what the locale knows beyond.
char32_t upperCase(char32_t c);

// A check state a click sets.
struct Tick {
    size_t item;
    USHORT check;
};
// The ticks a click on button `item` sets: an auto check box's own (turned over), an auto radio
// button's (on) and the other auto radio buttons' of its group (off). Other buttons leave the
// tick to their owner: none.
std::vector<Tick> clickTicks(const Controls &controls, size_t item);

// Whether a press of the toolkit says that it repeats an earlier one (a key held down).
enum class Repeat { no, yes, unknown };

// Where each key that is down went down, so that a key acts only in the dialog that took its
// press: a press that opens another dialog, delivered together with its release or held until
// the key repeats, does not act in the new dialog as well, and the new dialog ignores a release
// whose press it never had. Keys are the toolkit's numbers for the physical keys; dialogs (and
// message boxes) are told apart by numbers of the back end's that are never used twice (window
// handles). Times are the display's, in milliseconds; 0 where the toolkit gives none.
class KeyGate {
  public:
    // A key went down in `dialog`. True when the dialog may act on it: a first press, or a repeat
    // of a press that the dialog took. A press is a repeat where the toolkit says so, where it
    // cannot tell (`unknown`) and the key is down, and where it comes at the very time of the
    // key's release before: a display that repeats a held key sends a release and a press at
    // once, which a toolkit does not always tell as one.
    bool press(unsigned long dialog, unsigned key, Repeat repeat, unsigned long time = 0);
    // A key came up; `repeat` when it is the release of a repeat, the key still held. True when
    // its press went to `dialog`.
    bool release(unsigned long dialog, unsigned key, bool repeat, unsigned long time = 0);
    // Forgets every key that is down here but not `stillDown` (the display's keyboard now): its
    // release was lost, delivered to a dialog that a press had ended and that was gone before the
    // toolkit read it. A toolkit that cannot tell a repeated press calls this when a dialog
    // takes the focus, so that the next press of such a key is a first one.
    void forgetReleased(const std::function<bool(unsigned key)> &stillDown);

  private:
    struct Release {
        unsigned long time;
        unsigned long dialog; // where its press went; 0 for a release without a press
    };
    std::map<unsigned, unsigned long> down_; // key -> the dialog its press went to
    std::map<unsigned, Release> up_;         // key -> its last release
};

} // namespace pmdialog
