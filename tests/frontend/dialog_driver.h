// One way for tests to use dialogs as a person would, whichever back end draws them: keys pressed
// (a press and its release delivered together, or a key held until it repeats), clicks of the
// mouse and the frame's close button, and what the toolkit shows: the focus, whether a dialog is
// on the screen and modal, the first line of a multi-line field, the pointer, a message box and
// what it showed, the texts shown, names for screen readers and places in dialog units. The
// states and texts of the controls are read through the window-system operations themselves
// (BM_QUERYCHECK, WinQueryDlgItemText), alike for every back end, and boxes are answered by their
// identity through the layer (pmwinAnswerBoxes). Each back end's test program implements this
// once (driver_*.cpp) and runs the one suite of dialog_suite.cpp with it.
#pragma once

#include "pmchoose.h"
#include "pmdialog.h"
#include "pmwin.h"

#include <string>
#include <vector>

using pmdialog::Key;
using pmdialog::KeyPress;

// Backspace, which the dialog manager leaves to entry fields.
inline constexpr KeyPress backspaceKey{Key::other, U'\b'};

// What a message box that a driver answered showed.
struct ShownBox {
    bool seen = false;
    std::string text;    // UTF-8 (the terminal: the screen's text while the box showed)
    std::string caption; // UTF-8 (the terminal: empty, the screen's text holds it)
    int buttons = 0;
    std::vector<std::string> labels; // the buttons' texts (UTF-8, no mnemonic marks), sorted
    HWND above = NULLHANDLE; // the dialog it showed above; 0 where the back end does not tell
};

// What a screen reader hears of a control.
struct HeardControl {
    std::string role; // at-spi's names: "push button", "text", "check box", "radio button"
    std::string name;
    std::string description;
    std::vector<std::string> members; // a radio button's group, where the toolkit names it
};

// A frame as the toolkit made it; its client area in dialog units.
struct FrameSeen {
    std::string title;
    double cx = 0, cy = 0;
    bool icon = false, taskList = false, fixedSize = false, closeButton = false;
};

// The progress display of work under the wait pointer, as it shows now.
struct ProgressSeen {
    bool shown = false;
    std::string item; // UTF-8 (the terminal: its line)
    int percent = -1;
};

// A control's rectangle in dialog units, y upwards from the client area's lower edge.
struct UnitsRect {
    double left, bottom, right, top;
};

class DialogDriver {
  public:
    // What a back end shows and takes; a test that needs more is skipped there.
    struct Abilities {
        bool releases;    // key releases and repeats (a terminal sends characters only)
        bool typing;      // entry fields edit typed text
        bool paste;       // text pasted into an entry field at once
        bool mouse;       // clicks on controls, a close button on the frame
        bool boxOwner;    // tells the dialog a message box shows above
        bool shownTexts;  // tells the texts it shows
        bool accessible;  // names controls for screen readers
        bool pixels;      // places controls in pixels (dialog units measured)
        bool radioGroups; // names a radio button's group members for screen readers
        bool progress;    // has a progress display
        bool terminal;    // draws in the user's terminal, which it gives back while nothing shows
    };

    virtual ~DialogDriver() = default;
    virtual Abilities abilities() const = 0;

    // Puts the back end in place and connects to it (WinInitialize, WinCreateMsgQueue); 0 when
    // it cannot, with the reason in pmwinFailure.
    virtual HAB start() = 0;
    // Lets the toolkit deliver what is pending and hands every posted message to its procedure,
    // until nothing is left.
    virtual void settle() = 0;

    // A key going down (`repeat`: held down, repeated by the display) or up, at the control
    // with the focus in the dialog that takes the input now (pmwinInputDialog), as the display
    // delivers it.
    virtual void keyDown(const KeyPress &key, bool repeat = false) = 0;
    virtual void keyUp(const KeyPress &key) = 0;
    // A press and its release delivered together, then settle.
    virtual void press(const KeyPress &key);
    void press(Key key) { press(KeyPress{key}); }
    // Each character of `utf8` pressed.
    virtual void type(const std::string &utf8);
    // `utf8` pasted at once into the entry field with the focus.
    virtual void paste(const std::string &) {}

    // The control with the focus in the dialog that takes the input; 0 for none.
    virtual HWND focus() = 0;
    // The dialog's window is on the screen; it keeps every other dialog from input.
    virtual bool drawn(HWND dialog) = 0;
    virtual bool modal(HWND dialog) = 0;
    // A click of the mouse on a control; the frame's close button.
    virtual void click(HWND) {}
    virtual void closeButton(HWND) {}
    // The first line a multi-line field shows.
    virtual long topLine(HWND control) = 0;
    // The text selected in an entry field, which typing replaces.
    virtual std::string selection(HWND) { return ""; }
    // The pointer shown over `dialog`: SPTR_ARROW or SPTR_WAIT.
    virtual LONG pointer(HWND dialog) = 0;

    // Answers the next message box with `key` as a person would, once it shows, and keeps what
    // it showed for `lastBox`.
    virtual void answerNextBox(const KeyPress &key) = 0;
    virtual ShownBox lastBox() = 0;

    virtual ProgressSeen progress() { return {}; }

    // The terminal is as the user has it: its normal screen and modes (a back end in a terminal).
    virtual bool terminalGivenBack() { return false; }

    // Whether `dialog` shows `utf8` as one of its texts.
    virtual bool showsText(HWND, const std::string &) { return false; }
    virtual HeardControl heard(HWND) { return {}; }
    virtual FrameSeen frame(HWND) { return {}; }
    // The rectangle of the control at `order` (1-based, template order) of `dialog`.
    virtual UnitsRect rectInUnits(HWND, int) { return {}; }
};

// The driver of the test program's back end (driver_*.cpp), and the back end's name.
DialogDriver &dialogDriver();
