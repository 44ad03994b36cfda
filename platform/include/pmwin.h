// The window-system operations that the installer's dialogs and messages use, with the
// messages, styles and dialog templates they rely on. `pmwin/` carries them out: it chooses a
// toolkit at WinInitialize and keeps the window handles, the queue, the modal loop and the
// default processing itself; the toolkit (Qt Widgets in `pmqt/`, GTK 3 in `pmgtk/`, the terminal
// in `pmcurses/`) only draws, through the table of pmbackend.h. Programs without dialogs show
// their message boxes as text (`pmtext/`).
//
// Texts. Everything the program hands over or asks for is code page 850 bytes (its messages,
// captions, the templates' texts), which the back end converts for display; a character that
// code page 850 lacks cannot occur in them. The one exception is the text of an entry field: it
// is a name the user types for the host's file system, so it travels in the host's encoding,
// UTF-8, both ways (WinSetDlgItemText, WinQueryDlgItemText). The program passes it on unchanged
// to the Control Program layer and to the profile, so that every character typed names exactly
// that character, and no conversion can make one that the engine reads as a separator or a
// wildcard. An entry text that is not UTF-8 (a profile written before) is shown as code page 850.
#pragma once

#include "os2def.h"

#include <cstddef>

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------
constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_COMMAND = 0x0020;
constexpr ULONG WM_CONTROL = 0x0030;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_INITDLG = 0x003B;
constexpr ULONG BM_QUERYCHECK = 0x0124;
constexpr ULONG BM_SETCHECK = 0x0125;
constexpr ULONG EM_SETTEXTLIMIT = 0x0143;

// Command sources (second parameter of WM_COMMAND, low word).
constexpr USHORT CMDSRC_OTHER = 0;
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_ACCELERATOR = 3;

// Notification codes of buttons (first parameter of WM_CONTROL, high word).
constexpr USHORT BN_CLICKED = 1;

// Standard dialog results and command numbers.
constexpr USHORT DID_OK = 1;
constexpr USHORT DID_CANCEL = 2;
constexpr USHORT DID_ERROR = 0xFFFF;
// The id of a control that has none (all bits set).
constexpr USHORT DID_NONE = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Window classes and styles, as dialog templates name them
// ---------------------------------------------------------------------------------------------
constexpr ULONG WC_FRAME = 0xFFFF0001;
constexpr ULONG WC_BUTTON = 0xFFFF0003;
constexpr ULONG WC_STATIC = 0xFFFF0005;
constexpr ULONG WC_ENTRYFIELD = 0xFFFF0006;
constexpr ULONG WC_MLE = 0xFFFF000A; // multi-line entry field

// Styles of every window.
constexpr ULONG WS_VISIBLE = 0x80000000;
constexpr ULONG WS_DISABLED = 0x40000000;
constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
constexpr ULONG WS_SAVEBITS = 0x04000000;
constexpr ULONG WS_GROUP = 0x00010000;   // the control begins a group (arrow keys stay inside)
constexpr ULONG WS_TABSTOP = 0x00020000; // Tab stops at the control

// Frame styles and frame creation flags.
constexpr ULONG FS_DLGBORDER = 0x00000080;
constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_DLGBORDER = 0x00000100;
constexpr ULONG FCF_TASKLIST = 0x00000800;
constexpr ULONG FCF_ICON = 0x00004000; // the icon resource with the dialog's own id

// Static controls: the kind in the low bits, text drawing flags above.
constexpr ULONG SS_TEXT = 0x0001;
constexpr ULONG SS_GROUPBOX = 0x0002;
constexpr ULONG SS_ICON = 0x0003;
constexpr ULONG SS_KIND_MASK = 0x007F;
constexpr ULONG DT_LEFT = 0x0000;
constexpr ULONG DT_CENTER = 0x0100;
constexpr ULONG DT_RIGHT = 0x0200;
constexpr ULONG DT_TOP = 0x0000;
constexpr ULONG DT_VCENTER = 0x0400;
constexpr ULONG DT_BOTTOM = 0x0800;
constexpr ULONG DT_MNEMONIC = 0x2000; // '~' in a static's text marks a mnemonic
constexpr ULONG DT_WORDBREAK = 0x4000;

// Buttons: the kind in the low bits.
constexpr ULONG BS_PUSHBUTTON = 0x0000;
constexpr ULONG BS_CHECKBOX = 0x0001; // the owner sets the tick itself (BM_SETCHECK)
constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
constexpr ULONG BS_RADIOBUTTON = 0x0003;
constexpr ULONG BS_AUTORADIOBUTTON = 0x0004; // checks itself and clears its group
constexpr ULONG BS_KIND_MASK = 0x000F;
constexpr ULONG BS_DEFAULT = 0x0400; // pressed by Enter

// Entry fields.
constexpr ULONG ES_LEFT = 0x0000;
constexpr ULONG ES_CENTER = 0x0001;
constexpr ULONG ES_RIGHT = 0x0002;
constexpr ULONG ES_AUTOSCROLL = 0x0004;
constexpr ULONG ES_MARGIN = 0x0008; // a border drawn around (outside) the field's rectangle
constexpr ULONG ES_READONLY = 0x0020;
// What an entry field accepts from typing when no other limit is set, in bytes of its text's
// encoding (UTF-8): a path buffer's 255 and the terminator. Typing and pasting stop at a
// character boundary.
constexpr LONG ENTRYFIELD_DEFAULT_LIMIT = 255;

// Multi-line entry fields: only read-only ones are offered (MLS_READONLY is implied), a text the
// user reads and scrolls with the keyboard (arrow keys a line, Page Up and Page Down a page, Home
// and End to the ends) or the mouse. Its text is set by the program and travels as an entry
// field's does (WinSetDlgItemText): host text, UTF-8.
constexpr ULONG MLS_WORDWRAP = 0x0001; // long lines break at word ends
constexpr ULONG MLS_BORDER = 0x0002;   // a border drawn around (inside) the control's rectangle
constexpr ULONG MLS_VSCROLL = 0x0004;  // a vertical scroll bar when the text is longer
constexpr ULONG MLS_READONLY = 0x0010;

// ---------------------------------------------------------------------------------------------
// Dialog templates: the program's dialog resources, held as data
// ---------------------------------------------------------------------------------------------
// Positions and sizes are dialog units: a quarter of the system font's average character width
// horizontally, an eighth of its height vertically, y upwards from the lower left corner of the
// parent (the dialog for a control, the desktop for a dialog). Texts are code page 437.

// One control of a dialog.
struct DLGTITEM {
    ULONG windowClass; // WC_STATIC, WC_BUTTON, WC_ENTRYFIELD or WC_MLE
    USHORT id;         // DID_NONE when the program never addresses it
    ULONG style;       // WS_* and the class's own styles (SS_*, DT_*, BS_*, ES_*, MLS_*)
    SHORT x, y, cx, cy;
    PCSZ text; // "~" marks a mnemonic; for SS_ICON "#n" names icon resource n
};

// A dialog: its frame and its controls in template order, which is also the order of tabbing.
struct DLGTEMPLATE {
    ULONG id;
    PCSZ title;
    ULONG style;      // WS_* and FS_*
    ULONG frameFlags; // FCF_*
    SHORT x, y, cx, cy;
    const DLGTITEM *items;
    size_t itemCount;
};

// A picture of one of the program's icons: a PNG of `size` x `size` pixels, for colour screens
// or, `monochrome`, for screens of one bit a pixel (which show the colour ones where an icon has
// none of its own).
struct PmIconPicture {
    ULONG id;
    ULONG size;
    const unsigned char *png;
    size_t length;
    bool monochrome = false;
};
// The program's icons at run time: every picture of every icon (a product's own pictures stand
// in for the program's of the icons they are given for).
struct PmIconTable {
    const PmIconPicture *pictures;
    size_t count;
};

// The dialog templates bound into the program (its own resources, module NULLHANDLE), and its
// icons. Every program that creates dialogs defines this table in its resource module.
struct DLGRESOURCES {
    const DLGTEMPLATE *const *dialogs;
    size_t count;
    const PmIconTable *icons = nullptr; // null: no icons
};
extern const DLGRESOURCES programDialogs;

// ---------------------------------------------------------------------------------------------
// Message boxes and pointers
// ---------------------------------------------------------------------------------------------
constexpr ULONG MB_OK = 0x0000;    // one OK button, no icon, modal to the application
constexpr ULONG MB_YESNO = 0x0004; // "Yes" and "No" buttons, "Yes" the default
// This layer's own: the text and the caption are host text (UTF-8, bytes that are not read as
// code page 850), for a box that names a path as the host names it.
constexpr ULONG MB_HOSTTEXT = 0x00010000;
constexpr ULONG MBID_OK = 1;
constexpr ULONG MBID_YES = 6;
constexpr ULONG MBID_NO = 7;
constexpr ULONG MBID_ERROR = 0xFFFF;

// System pointers.
constexpr LONG SPTR_ARROW = 1;
constexpr LONG SPTR_TEXT = 2;
constexpr LONG SPTR_WAIT = 3;

// ---------------------------------------------------------------------------------------------
// Queued messages and window procedures
// ---------------------------------------------------------------------------------------------
struct POINTL {
    LONG x;
    LONG y;
};
struct QMSG {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
};

// A window (dialog) procedure.
using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------------------------

// Connects the thread to the window system; 0 when no window system can be reached (no
// display), in which case nothing else of this header may be called but WinMessageBox.
HAB WinInitialize(ULONG options);
// Releases what WinInitialize set up.
BOOL WinTerminate(HAB hab);
// Creates the thread's message queue; queue_size 0 takes the default.
HMQ WinCreateMsgQueue(HAB hab, LONG queue_size);
// Drops the queue and every message still in it.
BOOL WinDestroyMsgQueue(HMQ hmq);

// Creates a modeless dialog from template `id` of `module`'s resources (NULLHANDLE: the program's
// own), owned by `owner`, and sends WM_INITDLG (mp1: the control that gets the focus, mp2:
// `create`) before it shows. The parent is always the desktop: the template's position counts
// from its lower left corner. 0 when there is no such template.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create);
// Runs a modal dialog from template `id` until it is dismissed and returns the dismissal result;
// the owner takes no input meanwhile. A WM_QUIT arriving meanwhile dismisses the dialog with
// DID_ERROR and stays in the queue for the caller's own loop.
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create);
// Sends WM_DESTROY to the window's procedure and destroys it with its controls.
BOOL WinDestroyWindow(HWND hwnd);
// Hides a dialog and records `result`; a modal dialog's loop ends with it.
BOOL WinDismissDlg(HWND hwnd, ULONG result);
// The control `id` of a dialog; 0 when there is none.
HWND WinWindowFromID(HWND dialog, ULONG id);
// Whether a dialog shows (it was made visible and is neither dismissed nor destroyed).
BOOL WinIsWindowVisible(HWND hwnd);

// Waits for the next message of the queue (the window system's input is turned into messages
// meanwhile); FALSE when it is WM_QUIT. Filters are not supported: pass 0.
BOOL WinGetMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last);
// Lets the window system deliver what input is there, then takes (PM_REMOVE) or reads
// (PM_NOREMOVE) the next message without waiting; FALSE when the queue is empty.
constexpr ULONG PM_REMOVE = 0x0001;
constexpr ULONG PM_NOREMOVE = 0x0000;
BOOL WinPeekMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last, ULONG options);
// Hands a message to its window's procedure and returns the result.
MRESULT WinDispatchMsg(HAB hab, QMSG *qmsg);
// Appends a message to the queue; FALSE when the window does not exist (WM_QUIT may go to 0).
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure (a dialog's, or a control's own) at once.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Default processing of dialog messages: WM_CLOSE dismisses the dialog with DID_CANCEL and
// WM_COMMAND with its command number; everything else gives 0.
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Sets the text of a dialog control (code page 850; an entry field's in UTF-8); an entry field
// keeps all of it, whatever its typing limit.
BOOL WinSetDlgItemText(HWND dialog, ULONG item, PCSZ text);
// Copies at most size - 1 bytes of a control's text (code page 850; an entry field's in UTF-8,
// cut before a character that does not fit whole) and a terminator into `text`; returns the
// number of bytes copied without the terminator.
ULONG WinQueryDlgItemText(HWND dialog, ULONG item, LONG size, PSZ text);
// WinSendMsg to control `item` of `dialog`; 0 when there is no such control. Buttons answer
// BM_QUERYCHECK (0 or 1) and BM_SETCHECK (mp1: 0 or 1; returns the former state); entry fields
// take EM_SETTEXTLIMIT (mp1: the most bytes of UTF-8 that typing may reach; returns TRUE).
MRESULT WinSendDlgItemMsg(HWND dialog, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2);

// The pointer shown now.
HPOINTER WinQueryPointer(HWND desktop);
// A system pointer (SPTR_*); `copy` is ignored, system pointers are never destroyed.
HPOINTER WinQuerySysPointer(HWND desktop, LONG id, BOOL copy);
// Shows `pointer` over every window of the program until another one is set.
BOOL WinSetPointer(HWND desktop, HPOINTER pointer);

// Shows `text` with `caption` (both code page 850, or host text with MB_HOSTTEXT) in a box with
// one OK button (style MB_OK) or with "Yes" and "No" (MB_YESNO), labelled in both of the program's
// languages as its texts are, whatever the toolkit or the locale would call them ("OK",
// "Ja / Yes", "Nein / No"), modal to the application and owned by `owner` (0: none); `id`
// is the box's identity, the program's number for it, by which tests answer it (pmchoose.h);
// returns MBID_OK when an OK box is closed, MBID_YES or MBID_NO (also for a box closed without
// an answer), MBID_ERROR when it cannot be shown. Without a back end the box is a line on
// standard error and a question is answered MBID_NO.
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ caption, ULONG id, ULONG style);
