// The behaviour of the window-system layer with the installer's templates, as tables that every
// back end's test runs: where controls stand (dialog units), the frames, the mnemonics, what
// Enter presses, and what the window system does with a dialog's messages. The cases hold no
// toolkit types; each back end's test turns them into its own widgets and key presses.
#pragma once

#include "os2def.h"
#include "pmwin.h"
#include "resource.h"

#include <iterator>
#include <ostream>

// A control where the template puts it: x, y of the lower left corner, cx x cy, dialog units.
struct LayoutCase {
    const char *name;
    ULONG dialog;
    int order; // 1-based, template order
    int x, y, cx, cy;
    // exact: the widget fills the rectangle; margin: an entry field's border lies around it;
    // icon: the picture in its own size (0 x 0) or fitted into the box
    enum Kind { exact, margin, icon } kind;
};
inline constexpr LayoutCase layoutCases[] = {
    {"welcome German box", DLG_WELCOME, 1, 4, 100, 300, 80, LayoutCase::exact},
    {"welcome English box", DLG_WELCOME, 2, 4, 22, 300, 78, LayoutCase::exact},
    {"welcome German heading", DLG_WELCOME, 3, 5, 164, 290, 8, LayoutCase::exact},
    {"welcome German closing", DLG_WELCOME, 10, 5, 102, 290, 8, LayoutCase::exact},
    {"welcome English heading", DLG_WELCOME, 11, 5, 86, 290, 8, LayoutCase::exact},
    {"welcome English quote", DLG_WELCOME, 15, 5, 50, 290, 8, LayoutCase::exact},
    {"welcome English closing", DLG_WELCOME, 18, 5, 24, 290, 8, LayoutCase::exact},
    {"welcome icon", DLG_WELCOME, 19, 120, 4, 0, 0, LayoutCase::icon},
    {"welcome Ok", DLG_WELCOME, 20, 4, 4, 50, 15, LayoutCase::exact},
    {"welcome Stop", DLG_WELCOME, 21, 252, 4, 50, 15, LayoutCase::exact},
    {"options files box", DLG_OPTIONS, 1, 4, 100, 230, 97, LayoutCase::exact},
    {"options path label", DLG_OPTIONS, 2, 10, 175, 190, 8, LayoutCase::exact},
    {"options path field", DLG_OPTIONS, 3, 60, 165, 160, 8, LayoutCase::margin},
    {"options example", DLG_OPTIONS, 4, 60, 155, 140, 8, LayoutCase::exact},
    {"options path icon", DLG_OPTIONS, 5, 25, 160, 20, 16, LayoutCase::icon},
    {"options Deutsch", DLG_OPTIONS, 8, 60, 140, 140, 8, LayoutCase::exact},
    {"options English", DLG_OPTIONS, 9, 60, 130, 140, 8, LayoutCase::exact},
    {"options start-up box", DLG_OPTIONS, 10, 60, 115, 20, 8, LayoutCase::exact},
    {"options start-up text", DLG_OPTIONS, 12, 70, 105, 150, 8, LayoutCase::exact},
    {"options credits box", DLG_OPTIONS, 13, 4, 22, 230, 70, LayoutCase::exact},
    {"options contact", DLG_OPTIONS, 19, 60, 42, 140, 8, LayoutCase::exact},
    {"options credits icon", DLG_OPTIONS, 20, 202, 60, 20, 16, LayoutCase::icon},
    {"options Install", DLG_OPTIONS, 21, 4, 4, 50, 15, LayoutCase::exact},
    {"options Stop", DLG_OPTIONS, 22, 181, 4, 50, 15, LayoutCase::exact},
    {"licence label", DLG_LICENSE, 1, 4, 168, 300, 8, LayoutCase::exact},
    {"licence text", DLG_LICENSE, 2, 4, 24, 300, 140, LayoutCase::exact},
    {"licence Accept", DLG_LICENSE, 3, 4, 4, 100, 15, LayoutCase::exact},
    {"licence Decline", DLG_LICENSE, 4, 204, 4, 100, 15, LayoutCase::exact},
};

// A frame: title, size in dialog units, an icon of its own, an entry in the task list.
struct FrameCase {
    const char *name;
    ULONG dialog;
    const char *title;
    int cx, cy;
    bool icon;
    bool taskList;
};
inline constexpr FrameCase frameCases[] = {
    {"welcome", DLG_WELCOME, "Install", 308, 180, true, true},
    {"options", DLG_OPTIONS, "Install - Zefrin/2", 240, 200, false, false},
    {"licence", DLG_LICENSE, "Lizenz / licence", 308, 180, false, false},
};

// '~' marks the mnemonic: the letter alone acts while the focus is on a button, and with Alt
// anywhere; an entry field takes letters as text.
struct MnemonicCase {
    const char *name;
    ULONG dialog;
    char key; // upper case
    bool alt;
    USHORT command; // 0: none
};
inline constexpr MnemonicCase mnemonicCases[] = {
    {"welcome o", DLG_WELCOME, 'O', false, DID_WELCOME_OK},
    {"welcome s", DLG_WELCOME, 'S', false, DID_WELCOME_STOP},
    {"welcome Alt+S", DLG_WELCOME, 'S', true, DID_WELCOME_STOP},
    {"welcome x", DLG_WELCOME, 'X', false, 0},
    {"options Alt+I", DLG_OPTIONS, 'I', true, DID_OPTIONS_INSTALL},
    {"options i into the field", DLG_OPTIONS, 'I', false, 0},
};

// Enter presses the push button that has the focus, and the default button when the focus is
// on any other control.
struct EnterCase {
    const char *name;
    ULONG dialog;
    int tabs; // Tab presses before Enter
    USHORT command;
};
inline constexpr EnterCase enterCases[] = {
    {"welcome, on Ok", DLG_WELCOME, 0, DID_WELCOME_OK},
    {"welcome, on Stop", DLG_WELCOME, 1, DID_WELCOME_STOP},
    {"options, in the field", DLG_OPTIONS, 0, DID_OPTIONS_INSTALL},
    {"options, on the check box", DLG_OPTIONS, 1, DID_OPTIONS_INSTALL},
    {"options, on Install", DLG_OPTIONS, 2, DID_OPTIONS_INSTALL},
    {"options, on Stop", DLG_OPTIONS, 3, DID_OPTIONS_STOP},
};

// Tab stops at the WS_TABSTOP controls in template order, from the entry field, which has the
// focus first; the radio buttons have none.
inline constexpr USHORT optionsTabOrder[] = {DID_OPTIONS_STARTUP, DID_OPTIONS_INSTALL,
                                             DID_OPTIONS_STOP, DID_OPTIONS_PATH};

// Message boxes: caption and text in code page 850 and a piece of the text as shown (UTF-8).
struct MessageBoxCase {
    const char *name;
    const char *text;
    const char *caption;
    const char *shown;
};
inline constexpr MessageBoxCase messageBoxCases[] = {
    {"completion",
     "Die Installation ist abgeschlossen. Anschlie\xE1"
     "end werden die Zefrinen angezeigt...",
     "Info",
     "Anschlie\xC3\x9F"
     "end"},
    {"invalid path", "Pfad unzul\x84ssig / Invalid path", "Info", "unzul\xC3\xA4ssig"},
    {"transfer",
     "Fehler beim \x9A"
     "bertragen der Dateien / Error transferring files",
     "Error",
     "\xC3\x9C"
     "bertragen"},
};

// What the window system does with the messages a dialog and its controls get, whichever
// toolkit draws them: the default processing when the dialog has no procedure of its own, and
// the buttons' and the entry field's answers. Each case loads the options dialog modeless,
// with a procedure that hands everything but WM_COMMAND to the default processing (or with
// none), sends or posts one message, and hands on what was posted.
struct MessageCase {
    const char *name;
    bool procedure; // the dialog has the recording procedure; else none
    USHORT control; // 0: the message goes to the dialog; else to this control (WinSendDlgItemMsg)
    bool post;      // posted and dispatched; else sent
    ULONG msg;
    MPARAM mp1;
    MRESULT answer; // of a sent message
    bool shown;     // the dialog shows afterwards
    MRESULT check;  // BM_QUERYCHECK of the control afterwards
};
inline constexpr MessageCase messageCases[] = {
    {"close without procedure", false, 0, true, WM_CLOSE, 0, 0, false, 0},
    {"close through default processing", true, 0, true, WM_CLOSE, 0, 0, false, 0},
    {"command without procedure", false, 0, true, WM_COMMAND, DID_OPTIONS_STOP, 0, false, 0},
    {"command kept by the procedure", true, 0, true, WM_COMMAND, DID_OPTIONS_STOP, 0, true, 0},
    {"close sent without procedure", false, 0, false, WM_CLOSE, 0, 0, false, 0},
    {"check box ticked", true, DID_OPTIONS_STARTUP, false, BM_SETCHECK, 1, 0, true, 1},
    {"check box third state", true, DID_OPTIONS_STARTUP, false, BM_SETCHECK, 2, 0, true, 2},
    {"radio button has no third state", true, DID_OPTIONS_GERMAN, false, BM_SETCHECK, 2, 0, true,
     1},
    {"push button has no tick", true, DID_OPTIONS_INSTALL, false, BM_SETCHECK, 1, 0, true, 0},
    {"entry field takes a limit", true, DID_OPTIONS_PATH, false, EM_SETTEXTLIMIT, 10, TRUE, true,
     0},
    {"entry field ignores a button message", true, DID_OPTIONS_PATH, false, BM_SETCHECK, 1, 0, true,
     0},
    {"no such control", true, 999, false, BM_SETCHECK, 1, 0, true, 0},
};

// What came of a message case.
struct MessageOutcome {
    MRESULT answer;
    bool shown; // the window system's own view
    bool drawn; // the toolkit's: the dialog's window is on the screen
    MRESULT check;
    bool operator==(const MessageOutcome &) const = default;
};

inline MessageOutcome expectedOutcome(const MessageCase &c) {
    return {c.answer, c.shown, c.shown, c.check};
}

// Runs one case through the window-system operations. `settle` lets the toolkit deliver what is
// pending; `drawn` asks the toolkit whether the dialog's window is on the screen.
template <class Settle, class Drawn>
MessageOutcome runMessageCase(const MessageCase &c, Settle settle, Drawn drawn) {
    const PFNWP proc = [](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
        return msg == WM_COMMAND ? 0 : WinDefDlgProc(hwnd, msg, mp1, mp2);
    };
    const HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, c.procedure ? proc : nullptr,
                                   NULLHANDLE, DLG_OPTIONS, nullptr);
    settle();
    MessageOutcome out = {};
    const HWND target = c.control ? WinWindowFromID(dialog, c.control) : dialog;
    if (c.post)
        WinPostMsg(target, c.msg, c.mp1, 0);
    else
        out.answer = c.control ? WinSendDlgItemMsg(dialog, c.control, c.msg, c.mp1, 0)
                               : WinSendMsg(dialog, c.msg, c.mp1, 0);
    QMSG qmsg;
    while (WinPeekMsg(0, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(0, &qmsg);
    settle();
    out.shown = WinIsWindowVisible(dialog);
    out.drawn = drawn(dialog);
    out.check = c.control ? WinSendDlgItemMsg(dialog, c.control, BM_QUERYCHECK, 0, 0) : 0;
    WinDestroyWindow(dialog);
    settle();
    return out;
}

// The entry field's typing limit: bytes of UTF-8, 255 unless the program sets another; a
// character that does not fit whole is left out. Typed (and, where a toolkit can paste, pasted)
// at the end of the field: `lead` letters 'a', then `typed`; the field then holds `lead` letters
// 'a' and `result` (`pasted` when all of it came at once).
struct EntryLimitCase {
    const char *name;
    USHORT limit;       // 0: the default; else set with EM_SETTEXTLIMIT
    const char *preset; // the text the program set before (null: none, or replaced by typing)
    int lead;
    const char *typed;
    const char *result;
    const char *pasted;
};
inline constexpr EntryLimitCase entryLimitCases[] = {
    {"a long path whole", 0, nullptr, 0, "/tmp/h/a-very-long-destination-folder/zefrin",
     "/tmp/h/a-very-long-destination-folder/zefrin",
     "/tmp/h/a-very-long-destination-folder/zefrin"},
    // 250 + 2 + 2 bytes; the third u-umlaut would make 256, the b makes 255.
    {"255 bytes, no character cut", 0, nullptr, 250,
     "\xC3\xBC\xC3\xBC\xC3\xBC"
     "b",
     "\xC3\xBC\xC3\xBC"
     "b",
     "\xC3\xBC\xC3\xBC"},
    {"own limit", 5, nullptr, 0, "C:\\ZEFRIN", "C:\\ZE", "C:\\ZE"},
    {"own limit before a character", 2, nullptr, 0,
     "a\xC3\xBC"
     "b",
     "ab", "a"},
    {"longer text of the program stays", 5, "C:\\ZEFRIN", 0, "X", "C:\\ZEFRIN", "C:\\ZEFRIN"},
};

// Failing rows name themselves.
inline void PrintTo(const MessageCase &c, std::ostream *out) {
    *out << c.name;
}
inline void PrintTo(const MessageOutcome &o, std::ostream *out) {
    *out << "answer " << o.answer << ", shown " << o.shown << ", drawn " << o.drawn << ", check "
         << o.check;
}
inline void PrintTo(const EntryLimitCase &c, std::ostream *out) {
    *out << c.name;
}

// What a screen reader hears of each control: its role, the name of its label (the static text
// before it, or its own text) and, for a radio button, its group's name. UTF-8.
struct AccessibleCase {
    const char *name;
    ULONG dialog;
    USHORT id;
    enum Role { push, entry, check, radio } role;
    const char *label;
    const char *group; // a radio button's group; empty for every other control
};
inline constexpr AccessibleCase accessibleCases[] = {
    {"welcome Ok", DLG_WELCOME, DID_WELCOME_OK, AccessibleCase::push, "Ok", ""},
    {"welcome Stop", DLG_WELCOME, DID_WELCOME_STOP, AccessibleCase::push, "Stop", ""},
    {"destination field", DLG_OPTIONS, DID_OPTIONS_PATH, AccessibleCase::entry,
     "Installieren nach / destination path:", ""},
    {"Deutsch", DLG_OPTIONS, DID_OPTIONS_GERMAN, AccessibleCase::radio, "Deutsch",
     "Sprache/ language:"},
    {"English", DLG_OPTIONS, DID_OPTIONS_ENGLISH, AccessibleCase::radio, "English",
     "Sprache/ language:"},
    {"start-up box", DLG_OPTIONS, DID_OPTIONS_STARTUP, AccessibleCase::check,
     "Beim Rechnerstart Zefrin anzeigen/ display watch word at system start", ""},
    {"options Install", DLG_OPTIONS, DID_OPTIONS_INSTALL, AccessibleCase::push, "Install", ""},
    {"options Stop", DLG_OPTIONS, DID_OPTIONS_STOP, AccessibleCase::push, "Stop", ""},
    {"licence text", DLG_LICENSE, DID_LICENSE_TEXT, AccessibleCase::entry,
     "Bitte lesen Sie die Lizenz / please read the licence:", ""},
    {"licence Accept", DLG_LICENSE, DID_LICENSE_ACCEPT, AccessibleCase::push, "Annehmen / Accept",
     ""},
    {"licence Decline", DLG_LICENSE, DID_LICENSE_DECLINE, AccessibleCase::push,
     "Ablehnen / Decline", ""},
};

inline void PrintTo(const AccessibleCase &c, std::ostream *out) {
    *out << c.name;
}

// A dialog of the tests' own (pmwinResourceModule) with a multi-line field under its label, and
// a default button; a screen reader hears the field as a text named by the label.
inline constexpr ULONG DLG_TEXT = 900;
inline constexpr USHORT DID_TEXT = 901, DID_TEXT_OK = 902;
inline constexpr DLGTITEM textItems[] = {
    {WC_STATIC, DID_NONE, SS_TEXT | WS_GROUP | WS_VISIBLE, 4, 148, 150, 8, "Lizenz / licence:"},
    {WC_MLE, DID_TEXT,
     MLS_READONLY | MLS_WORDWRAP | MLS_VSCROLL | MLS_BORDER | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4,
     24, 232, 120, ""},
    {WC_BUTTON, DID_TEXT_OK, BS_PUSHBUTTON | BS_DEFAULT | WS_TABSTOP | WS_GROUP | WS_VISIBLE, 4, 4,
     50, 15, "~Ok"},
};
inline constexpr DLGTEMPLATE textDialog = {
    DLG_TEXT, "Text",    WS_VISIBLE | FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU, 0, 0, 240,
    160,      textItems, std::size(textItems)};
inline const DLGTEMPLATE *const textDialogs[] = {&textDialog};
inline const DLGRESOURCES textResources = {textDialogs, std::size(textDialogs)};
inline constexpr AccessibleCase textAccessible = {
    "licence text", DLG_TEXT, DID_TEXT, AccessibleCase::entry, "Lizenz / licence:", ""};
