// The behaviour of the window-system layer with the installer's templates, as tables that every
// desktop back end's test runs: where controls stand (dialog units), the frames, the mnemonics,
// and what Enter presses. The cases hold no toolkit types; each back end's test turns them into
// its own widgets and key presses.
#pragma once

#include "os2def.h"
#include "resource.h"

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
