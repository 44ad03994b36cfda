// The window-system back end in a character terminal (ncurses): dialogs built from templates,
// their controls in character cells, the terminal's keys handed to the dialog manager
// (pmdialog.h), message boxes, the progress line and the wait pointer.
//
// Dialog units become cells: 4 horizontal units a column, 8 vertical units a row (a little more
// when a dialog would not fit the terminal's height otherwise). A dialog is a title bar above
// its client area, centred on the screen; icons are left out. The keys are those of the desktop
// back ends; Alt and a letter comes as Escape and the letter at once, and Escape alone is the
// dialog's cancel key. A terminal sends no key releases and no repeats it could tell apart, so
// its keys need no gate. The terminal is restored at WinTerminate, at exit and on a fatal
// signal, and given back while nothing of it shows (pmcurses.h).
#include "pmcurses.h"
#include "cpconv.h"
#include "languages.h"
#include "pmdialog.h"
#include "termlayout.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>
#include <langinfo.h>
#include <map>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <term.h>
#undef lines
#undef columns
#undef tab

namespace pmcurses {
namespace {

using termlayout::minColumns;
using termlayout::minRows;

enum Pair : short { desktopPair = 1, dialogPair, titlePair, fieldPair, busyPair };

struct Control {
    HWND hwnd;
    const DLGTITEM *item;
    std::u32string text;
    USHORT check = 0; // 0, 1, or 2 for a check box neither on nor off
    // Entry fields.
    size_t cursor = 0;
    size_t scroll = 0;
    bool selected = false;                   // all of the text, so that typing replaces it
    size_t limit = ENTRYFIELD_DEFAULT_LIMIT; // bytes of UTF-8
    // Multi-line fields: the text in the lines it takes, and the first line shown.
    std::vector<std::u32string> lines;
    size_t top = 0;
    // Cells inside the client area, from its top left corner.
    int row = 0, col = 0, width = 0, height = 1;
};

struct Dialog {
    HWND hwnd;
    const DLGTEMPLATE *tmpl;
    std::vector<Control> controls;
    bool modal = false;
    int focus = -1; // index into controls
};

Dialog *dialogOf(PmDialog *dialog) {
    return reinterpret_cast<Dialog *>(dialog);
}

const PmHost *host = nullptr;
bool started = false;
std::vector<Dialog *> stacking; // shown dialogs, the topmost last
bool busy = false;
// The progress line below the topmost dialog, while one is shown.
struct ProgressLine {
    bool shown = false;
    std::u32string item;
    uint64_t done = 0, total = 0;
} progressLine;
// How long a key may follow Escape to count as Alt with that key.
constexpr int escapeWaitMs = 50;
bool colours = false;
SCREEN *screen = nullptr;
std::string savedCtype;
PmcursesKeyHook keyHook = nullptr;

// ---- Terminal restore, also from a signal handler -----------------------------------------------

struct termios savedModes;
bool haveSavedModes = false;
char restoreBytes[128];
size_t restoreLength = 0;
std::atomic<bool> screenUp{false};
const int fatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(fatalSignals)];

void appendRestore(const char *capability) {
    const char *s = tigetstr(const_cast<char *>(capability));
    if (!s || s == reinterpret_cast<const char *>(-1)) return;
    const size_t n = std::strlen(s);
    if (restoreLength + n >= sizeof restoreBytes) return;
    std::memcpy(restoreBytes + restoreLength, s, n);
    restoreLength += n;
}

// Only async-signal-safe calls: what endwin would do, from bytes prepared beforehand.
void restoreTerminalRaw() {
    if (!screenUp.exchange(false)) return;
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, restoreBytes, restoreLength);
    if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
}

void onFatalSignal(int sig) {
    restoreTerminalRaw();
    signal(sig, SIG_DFL);
    raise(sig);
}

void restoreAtExit() {
    if (screenUp.load()) {
        endwin();
        screenUp = false;
    }
}

// ---- Texts --------------------------------------------------------------------------------------

// The text as the terminal can show it: every character the locale's set holds as it is.
std::wstring displayable(const std::u32string &text) {
    std::wstring out;
    for (const char32_t c : text) {
        char buffer[MB_LEN_MAX];
        std::mbstate_t state{};
        if (c >= 0x20 && std::wcrtomb(buffer, wchar_t(c), &state) != size_t(-1))
            out += wchar_t(c);
        else if (c < 0x20)
            out += L' ';
        else
            for (const char *p = cp::asciiFallback(c); *p; ++p)
                out += wchar_t(*p);
    }
    return out;
}

// A text of every language at once (languages.h), from its code page 850.
std::u32string inEveryLanguage(const char *languages::Language::*text) {
    return cp::toUnicode(cp::CodePage::cp850, languages::everyLanguage(text).c_str());
}

// '~' marks the mnemonic: the text without it, and where the marked letter stands (npos: none).
std::u32string withoutMnemonic(const std::u32string &text, size_t *at) {
    std::u32string out;
    *at = std::u32string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'~' && i + 1 < text.size() && *at == std::u32string::npos) {
            *at = out.size();
            continue;
        }
        out += text[i];
    }
    return out;
}

// The terminal columns a displayable text takes: CJK characters take two, combining ones none.
int columnsOf(const std::wstring &text) {
    int n = 0;
    for (const wchar_t c : text)
        n += std::max(0, ::wcwidth(c));
    return n;
}

void put(int row, int col, const std::wstring &text, attr_t attributes, short pair, int width) {
    if (width <= 0 || row < 0 || row >= LINES) return;
    std::wstring shown;
    for (int used = 0; const wchar_t c : text) {
        used += std::max(0, ::wcwidth(c));
        if (used > width) break;
        shown += c;
    }
    attr_set(attributes, colours ? pair : 0, nullptr);
    mvaddnwstr(row, col, shown.c_str(), int(shown.size()));
}

// ---- Windows ------------------------------------------------------------------------------------

using namespace pmitems;

pmdialog::Controls rulesOf(const Dialog &d) {
    return {*d.tmpl, [&d](size_t i) { return pmitems::takesFocus(*d.controls[i].item); },
            [&d](size_t i) { return d.controls[i].check; },
            [&d](size_t i) { return cp::encodeUtf8(d.controls[i].text); }};
}

// ---- Layout -------------------------------------------------------------------------------------

// Vertical dialog units per row for a dialog `cy` units high: 8, or more when the title bar and
// the client area would not fit the smallest screen otherwise. A larger screen shows the same
// layout, centred: more rows would only spread the lines apart.
double unitsPerRow(int cy) {
    double u = 8;
    while (1 + int(std::ceil(cy / u)) > minRows && u < 64)
        u += 0.5;
    return u;
}

struct Frame {
    int top, left, rows, cols; // the client area on the screen; the title bar is above it
};

Frame frameOf(const Dialog &d) {
    const double u = unitsPerRow(d.tmpl->cy);
    const int rows = int(std::ceil(d.tmpl->cy / u));
    const int cols = termlayout::textColumn(d.tmpl->cx);
    // Centred on the screen: the title bar and the client area together.
    const int top = std::max(0, (LINES - rows - 1) / 2) + 1;
    const int left = std::max(0, (COLS - cols) / 2);
    return {top, left, rows, cols};
}

void layOut(Dialog &d) {
    const double u = unitsPerRow(d.tmpl->cy);
    const int rows = int(std::ceil(d.tmpl->cy / u));
    for (Control &c : d.controls) {
        const DLGTITEM &it = *c.item;
        c.col = termlayout::textColumn(it.x);
        c.width = std::max(1, termlayout::textColumns(it));
        if (isMultiLine(it)) {
            // Every row the rectangle reaches into.
            const int bottom = std::clamp(int(std::floor(it.y / u)), 0, rows - 1);
            const int top = std::clamp(int(std::ceil((it.y + it.cy) / u)) - 1, bottom, rows - 1);
            c.row = rows - 1 - top;
            c.height = top - bottom + 1;
        } else if (isGroupBox(it)) {
            // The frame lies on the rows of its lower and upper edges.
            const int bottom = int(std::floor(it.y / u));
            const int top = std::min(rows - 1, int(std::floor((it.y + it.cy) / u)));
            c.row = rows - 1 - top;
            c.height = std::max(2, top - bottom + 1);
        } else {
            // One row: the one that holds the control's middle.
            const int middle = int(std::floor((it.y + it.cy / 2.0) / u));
            c.row = rows - 1 - std::clamp(middle, 0, rows - 1);
            c.height = 1;
        }
    }
    // A text that continues the text above it (the same column, the next line) goes to the row
    // right below it, whatever the rounding gave.
    for (size_t i = 1; i < d.controls.size(); ++i) {
        const DLGTITEM &above = *d.controls[i - 1].item, &it = *d.controls[i].item;
        const int gap = above.y - (it.y + it.cy);
        if (isText(above) && isText(it) && above.x == it.x && gap >= 0 && gap <= 2)
            d.controls[i].row = std::min(rows - 1, d.controls[i - 1].row + 1);
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

// Box lines: Unicode's where the terminal takes UTF-8 (many terminals ignore the line-drawing
// character set in that mode), else the terminal's line-drawing set.
bool unicodeLines = false;

enum Line { upperLeft, upperRight, lowerLeft, lowerRight, horizontal, vertical, teeLeft, teeRight };

void putLine(int row, int col, Line line, int count = 1, bool down = false) {
    static const wchar_t unicode[] = L"\u250C\u2510\u2514\u2518\u2500\u2502\u251C\u2524";
    for (int i = 0; i < count; ++i) {
        const int r = down ? row + i : row, c = down ? col : col + i;
        if (unicodeLines) {
            mvaddnwstr(r, c, &unicode[line], 1);
            continue;
        }
        const chtype acs[] = {ACS_ULCORNER, ACS_URCORNER, ACS_LLCORNER, ACS_LRCORNER,
                              ACS_HLINE,    ACS_VLINE,    ACS_LTEE,     ACS_RTEE};
        mvaddch(r, c, acs[line]);
    }
}

// Whether the cell shows `line` already.
bool shows(int row, int col, Line line) {
    if (unicodeLines) {
        static const wchar_t unicode[] = L"\u250C\u2510\u2514\u2518\u2500\u2502\u251C\u2524";
        cchar_t cell;
        wchar_t text[CCHARW_MAX + 1] = {};
        attr_t attributes;
        short pair;
        return mvin_wch(row, col, &cell) == OK &&
               getcchar(&cell, text, &attributes, &pair, nullptr) == OK && text[0] == unicode[line];
    }
    const chtype acs = line == lowerLeft ? ACS_LLCORNER : ACS_LRCORNER;
    return (mvinch(row, col) & (A_CHARTEXT | A_ALTCHARSET)) == (acs & (A_CHARTEXT | A_ALTCHARSET));
}

void drawBox(int top, int left, int height, int width, short pair, attr_t attributes = A_NORMAL) {
    attr_set(A_NORMAL, colours ? pair : 0, nullptr);
    if (height < 2 || width < 2) return;
    // A box whose upper edge lies on another's lower edge shares that line.
    const bool joinLeft = shows(top, left, lowerLeft);
    const bool joinRight = shows(top, left + width - 1, lowerRight);
    attr_set(attributes, colours ? pair : 0, nullptr);
    putLine(top, left, joinLeft ? teeLeft : upperLeft);
    putLine(top, left + 1, horizontal, width - 2);
    putLine(top, left + width - 1, joinRight ? teeRight : upperRight);
    putLine(top + 1, left, vertical, height - 2, true);
    putLine(top + 1, left + width - 1, vertical, height - 2, true);
    putLine(top + height - 1, left, lowerLeft);
    putLine(top + height - 1, left + 1, horizontal, width - 2);
    putLine(top + height - 1, left + width - 1, lowerRight);
}

void fill(int top, int left, int height, int width, short pair) {
    attr_set(A_NORMAL, colours ? pair : 0, nullptr);
    for (int r = 0; r < height; ++r)
        mvhline(top + r, left, ' ', width);
}

// A text with its mnemonic letter underlined.
void putLabel(int row, int col, const std::u32string &text, attr_t attributes, short pair,
              int width) {
    size_t at = 0;
    const std::wstring shown = displayable(withoutMnemonic(text, &at));
    put(row, col, shown, attributes, pair, width);
    if (at != std::u32string::npos && int(at) < width && at < shown.size())
        put(row, col + int(at), shown.substr(at, 1), attributes | A_UNDERLINE, pair, 1);
}

int textRows(const Control &c);
int textColumns(const Control &c);

// A multi-line field: its lines from the first shown, and at its right a bar whose mark shows
// where they are in the text; the field's frame is bold while it has the focus.
void drawText(const Control &c, int row, int col, int width, bool focused) {
    const bool border = c.item->style & MLS_BORDER;
    if (border) drawBox(row, col, c.height, width, dialogPair, focused ? A_BOLD : A_NORMAL);
    const int top = row + (border ? 1 : 0), left = col + (border ? 1 : 0);
    const int rows = textRows(c), columns = std::min(textColumns(c), width - 1);
    for (int r = 0; r < rows; ++r) {
        const size_t line = c.top + size_t(r);
        if (line < c.lines.size())
            put(top + r, left, displayable(c.lines[line]), A_NORMAL, dialogPair, columns);
    }
    if (c.lines.size() <= size_t(rows) || !(c.item->style & MLS_VSCROLL)) return;
    const int mark = int((c.top * size_t(rows - 1) + (c.lines.size() - size_t(rows)) / 2) /
                         (c.lines.size() - size_t(rows)));
    for (int r = 0; r < rows; ++r)
        put(top + r, left + columns, r == mark ? L"#" : L"|",
            r == mark && focused ? A_REVERSE : A_NORMAL, dialogPair, 1);
}

void drawControl(const Control &c, const Frame &f, bool focused) {
    const DLGTITEM &it = *c.item;
    if (!(it.style & WS_VISIBLE) || isIcon(it)) return;
    const int row = f.top + c.row, col = f.left + c.col;
    const int width = std::min(c.width, f.cols - c.col);
    if (isGroupBox(it)) {
        drawBox(row, col, c.height, width, dialogPair);
        if (!c.text.empty())
            put(row, col + 2, L" " + displayable(c.text) + L" ", A_NORMAL, dialogPair,
                width - termlayout::groupBoxTitleInset + 2);
    } else if (isMultiLine(it)) {
        drawText(c, row, col, width, focused);
    } else if (isEntry(it)) {
        attr_set(A_UNDERLINE, colours ? fieldPair : 0, nullptr);
        mvhline(row, col, ' ', width);
        const std::wstring shown = displayable(c.text.substr(std::min(c.scroll, c.text.size())));
        put(row, col, shown, c.selected && focused ? A_REVERSE : A_UNDERLINE, fieldPair, width);
    } else if (isPush(it)) {
        size_t at = 0;
        const std::u32string bare = withoutMnemonic(c.text, &at);
        const int inner = int(bare.size()) + 4;
        const int start = col + std::max(0, (width - inner) / 2);
        attr_t attributes = (it.style & BS_DEFAULT) ? A_BOLD : A_NORMAL;
        if (focused) attributes |= A_REVERSE;
        put(row, start, (it.style & BS_DEFAULT) ? L"[ " : L"< ", attributes, dialogPair, 2);
        putLabel(row, start + 2, c.text, attributes, dialogPair, int(bare.size()));
        put(row, start + 2 + int(bare.size()), (it.style & BS_DEFAULT) ? L" ]" : L" >", attributes,
            dialogPair, 2);
    } else if (isCheck(it) || isRadio(it)) {
        const attr_t attributes = focused ? A_REVERSE : A_NORMAL;
        const std::wstring mark = isCheck(it) ? (c.check == 2 ? L"[-]"
                                                 : c.check    ? L"[x]"
                                                              : L"[ ]")
                                              : (c.check ? L"(*)" : L"( )");
        put(row, col, mark, attributes, dialogPair, width);
        if (!c.text.empty())
            putLabel(row, col + termlayout::markColumns, c.text, attributes, dialogPair,
                     width - termlayout::markColumns);
    } else {
        size_t at = 0;
        const std::wstring shown = displayable(withoutMnemonic(c.text, &at));
        int start = col;
        const int length = std::min(int(shown.size()), width);
        if (it.style & DT_CENTER)
            start = col + (width - length) / 2;
        else if (it.style & DT_RIGHT)
            start = col + width - length;
        put(row, start, shown, A_NORMAL, dialogPair, length);
    }
}

void drawDialog(const Dialog &d, bool top) {
    const Frame f = frameOf(d);
    fill(f.top, f.left, f.rows, f.cols, dialogPair);
    // The frame's sides, where the screen has room for them.
    if (f.left > 0) fill(f.top - 1, f.left - 1, f.rows + 1, 1, titlePair);
    if (f.left + f.cols < COLS) fill(f.top - 1, f.left + f.cols, f.rows + 1, 1, titlePair);
    if (!colours) {
        attr_set(A_REVERSE, 0, nullptr);
        if (f.left > 0) mvvline(f.top - 1, f.left - 1, ' ', f.rows + 1);
        if (f.left + f.cols < COLS) mvvline(f.top - 1, f.left + f.cols, ' ', f.rows + 1);
    }
    // The title bar; the wait pointer shows there as a busy line.
    fill(f.top - 1, f.left, 1, f.cols, top && busy ? busyPair : titlePair);
    std::wstring title = displayable(cp::toUnicode(cp::CodePage::cp437, d.tmpl->title));
    attr_t attributes = colours ? A_BOLD : A_REVERSE;
    if (top && busy) {
        title += L" - " + displayable(inEveryLanguage(&languages::Language::busy)) + L" ...";
        attributes |= A_BOLD;
    }
    const int length = std::min(int(title.size()), f.cols);
    put(f.top - 1, f.left + (f.cols - length) / 2, title, attributes,
        top && busy ? busyPair : titlePair, length);
    for (size_t i = 0; i < d.controls.size(); ++i)
        drawControl(d.controls[i], f, top && int(i) == d.focus);
}

// The item at work, a bar and the share done, on the row below the topmost dialog (or the
// screen's last row), as wide as that dialog.
void drawProgress() {
    if (!progressLine.shown) return;
    const Dialog *top = stacking.empty() ? nullptr : stacking.back();
    int row = LINES - 1, left = 0, width = COLS;
    if (top) {
        const Frame f = frameOf(*top);
        if (f.top + f.rows < LINES) row = f.top + f.rows;
        left = f.left;
        width = f.cols;
    }
    const uint64_t total = progressLine.total;
    const uint64_t done = std::min(progressLine.done, total);
    const int percent = int(done * 100 / total);
    // The key that cancels goes before the bar where the item still shows whole beside it; the
    // bar gives up some of its width for it, down to ten.
    static const std::wstring cancelHint = [] {
        const std::u32string label = inEveryLanguage(&languages::Language::cancel);
        return L"Esc: " + std::wstring(label.begin(), label.end()) + L"  ";
    }();
    constexpr int barFrame = 8; // "[", "] " and the share, "100 %" at most
    const std::wstring whole = displayable(progressLine.item);
    int barWidth = std::max(10, width / 3);
    const int spare = width - 3 - int(whole.size()) - int(cancelHint.size()) - barFrame;
    const bool hinted = spare >= 10;
    if (hinted) barWidth = std::min(barWidth, spare);
    const int filled = int(done * uint64_t(barWidth) / total);
    std::wstring bar = L"[" + std::wstring(size_t(filled), L'#') +
                       std::wstring(size_t(barWidth - filled), L'.') + L"] " +
                       std::to_wstring(percent) + L" %";
    if (hinted) bar = cancelHint + bar;
    const int room = std::max(0, width - int(bar.size()) - 3);
    std::wstring item = whole;
    if (int(item.size()) > room)
        item = room > 3 ? L"..." + item.substr(item.size() - size_t(room - 3)) : L"";
    fill(row, left, 1, width, titlePair);
    put(row, left + 1, item, A_NORMAL, titlePair, room);
    put(row, left + width - 1 - int(bar.size()), bar, A_BOLD, titlePair, int(bar.size()));
}

bool tooSmall() {
    return COLS < minColumns || LINES < minRows;
}

void placeCursor() {
    Dialog *top = stacking.empty() ? nullptr : stacking.back();
    if (top && !busy && top->focus >= 0 && isEntry(*top->controls[size_t(top->focus)].item)) {
        const Control &c = top->controls[size_t(top->focus)];
        const Frame f = frameOf(*top);
        const std::wstring before = displayable(c.text.substr(
            std::min(c.scroll, c.text.size()), c.cursor - std::min(c.scroll, c.cursor)));
        move(f.top + c.row, f.left + c.col + columnsOf(before));
        curs_set(1);
    } else {
        curs_set(0);
    }
}

// While no dialog or box shows, the terminal is the user's again: its modes and screen as they
// were before (endwin), for what the program writes or starts meanwhile. The next thing to show
// takes it back (a refresh after endwin resumes the program's modes).
void giveBackIfNothingShows() {
    if (started && stacking.empty() && screenUp.exchange(false)) endwin();
}

void redraw() {
    screenUp = true;
    fill(0, 0, LINES, COLS, desktopPair);
    if (tooSmall()) {
        // In as many lines as the width needs, never cut.
        const std::vector<std::u32string> lines = termlayout::wrap(
            inEveryLanguage(&languages::Language::terminalTooSmall) + U" (" +
                cp::toUnicode(cp::CodePage::cp850, std::to_string(minColumns).c_str()) + U"x" +
                cp::toUnicode(cp::CodePage::cp850, std::to_string(minRows).c_str()) + U")",
            size_t(std::max(1, COLS)));
        const int top = std::max(0, (LINES - int(lines.size())) / 2);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::wstring text = displayable(lines[i]);
            put(top + int(i), std::max(0, (COLS - int(text.size())) / 2), text, A_BOLD, desktopPair,
                COLS);
        }
        curs_set(0);
        refresh();
        return;
    }
    for (size_t i = 0; i < stacking.size(); ++i)
        drawDialog(*stacking[i], i + 1 == stacking.size());
    drawProgress();
    placeCursor();
    refresh();
}

// ---- Messages -----------------------------------------------------------------------------------

// The user's input goes to the window-system layer as messages.
BOOL postMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return host->postMsg(hwnd, msg, mp1, mp2);
}
MRESULT sendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return host->sendMsg(hwnd, msg, mp1, mp2);
}

// ---- Input --------------------------------------------------------------------------------------

void keepVisible(Control &c) {
    if (c.cursor < c.scroll) c.scroll = c.cursor;
    const int width = std::max(1, c.width - 1);
    while (c.scroll < c.cursor &&
           columnsOf(displayable(c.text.substr(c.scroll, c.cursor - c.scroll))) > width)
        ++c.scroll;
}

void setFocus(Dialog &d, int index) {
    if (index < 0 || index >= int(d.controls.size())) return;
    d.focus = index;
    Control &c = d.controls[size_t(index)];
    if (isEntry(*c.item)) {
        c.cursor = c.text.size();
        keepVisible(c);
    }
}

void click(Dialog &d, Control &c) {
    const DLGTITEM &it = *c.item;
    if (isPush(it)) {
        postMsg(d.hwnd, WM_COMMAND, MPFROMSHORT(it.id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        return;
    }
    for (const pmdialog::Tick &t : pmdialog::clickTicks(rulesOf(d), size_t(&c - d.controls.data())))
        d.controls[t.item].check = t.check;
    sendMsg(d.hwnd, WM_CONTROL, MPFROM2SHORT(it.id, BN_CLICKED), c.hwnd);
}

// Typing into an entry field: returns false for keys the field does not take.
bool editKey(Control &c, wint_t key, bool code) {
    if (code) {
        switch (key) {
        case KEY_LEFT:
            if (!c.selected && c.cursor > 0) --c.cursor;
            if (c.selected) c.cursor = 0;
            break;
        case KEY_RIGHT:
            if (!c.selected && c.cursor < c.text.size()) ++c.cursor;
            if (c.selected) c.cursor = c.text.size();
            break;
        case KEY_HOME:
            c.cursor = 0;
            break;
        case KEY_END:
            c.cursor = c.text.size();
            break;
        case KEY_BACKSPACE:
            if (c.selected) {
                c.text.clear();
                c.cursor = 0;
            } else if (c.cursor > 0) {
                c.text.erase(--c.cursor, 1);
            }
            break;
        case KEY_DC:
            if (c.selected) {
                c.text.clear();
                c.cursor = 0;
            } else if (c.cursor < c.text.size()) {
                c.text.erase(c.cursor, 1);
            }
            break;
        default:
            return false;
        }
        c.selected = false;
        keepVisible(c);
        return true;
    }
    if (key == 127 || key == 8) return editKey(c, KEY_BACKSPACE, true);
    if (key < 0x20) return false;
    if (c.selected) {
        c.text.clear();
        c.cursor = 0;
        c.selected = false;
    }
    const size_t bytes = cp::encodeUtf8(c.text).size();
    if (cp::encodeUtf8(std::u32string(1, char32_t(key))).size() >
        pmitems::typingRoom(bytes, c.limit)) {
        beep();
        return true;
    }
    c.text.insert(c.cursor++, 1, char32_t(key));
    keepVisible(c);
    return true;
}

// The terminal's key as the dialog manager tells keys apart.
pmdialog::KeyPress keyPressOf(wint_t key, bool code, bool alt) {
    using pmdialog::Key;
    if (!code) {
        if (alt)
            return key > 0x20 ? pmdialog::KeyPress{Key::character, char32_t(key), true}
                              : pmdialog::KeyPress{Key::other};
        if (key == '\t') return {Key::tab};
        if (key == '\n' || key == '\r') return {Key::enter};
        if (key == 27) return {Key::escape};
        if (key == ' ') return {Key::space};
        if (key > 0x20 && key != 0x7F) return {Key::character, char32_t(key)};
        return {Key::other};
    }
    switch (key) {
    case KEY_BTAB:
        return {Key::backTab};
    case KEY_ENTER:
        return {Key::enter};
    case KEY_UP:
        return {Key::up};
    case KEY_DOWN:
        return {Key::down};
    case KEY_LEFT:
        return {Key::left};
    case KEY_RIGHT:
        return {Key::right};
    case KEY_PPAGE:
        return {Key::pageUp};
    case KEY_NPAGE:
        return {Key::pageDown};
    case KEY_HOME:
        return {Key::home};
    case KEY_END:
        return {Key::end};
    default:
        return {Key::other};
    }
}

// The rows of a multi-line field that show text, and the columns of a line.
int textRows(const Control &c) {
    return std::max(1, c.height - ((c.item->style & MLS_BORDER) ? 2 : 0));
}
int textColumns(const Control &c) {
    return std::max(1, c.width - ((c.item->style & MLS_BORDER) ? 2 : 0) - 1);
}
size_t lastTop(const Control &c) {
    return c.lines.size() > size_t(textRows(c)) ? c.lines.size() - size_t(textRows(c)) : 0;
}

// The text of a multi-line field in lines as wide as the field (at spaces with MLS_WORDWRAP).
void breakLines(Control &c) {
    c.lines.clear();
    const size_t width = size_t(textColumns(c));
    size_t from = 0;
    for (;;) {
        const size_t end = std::min(c.text.find(U'\n', from), c.text.size());
        const std::u32string line = c.text.substr(from, end - from);
        if (c.item->style & MLS_WORDWRAP)
            for (const std::u32string &part : termlayout::wrap(line, width))
                c.lines.push_back(part);
        else
            c.lines.push_back(line);
        if (end >= c.text.size()) break;
        from = end + 1;
    }
    c.top = std::min(c.top, lastTop(c));
}

void scrollText(Control &c, pmdialog::Scroll how) {
    const size_t page = size_t(textRows(c)), last = lastTop(c);
    switch (how) {
    case pmdialog::Scroll::lineUp:
        c.top = c.top > 0 ? c.top - 1 : 0;
        break;
    case pmdialog::Scroll::lineDown:
        c.top = std::min(c.top + 1, last);
        break;
    case pmdialog::Scroll::pageUp:
        c.top = c.top > page ? c.top - page : 0;
        break;
    case pmdialog::Scroll::pageDown:
        c.top = std::min(c.top + page, last);
        break;
    case pmdialog::Scroll::top:
        c.top = 0;
        break;
    case pmdialog::Scroll::bottom:
        c.top = last;
        break;
    case pmdialog::Scroll::none:
        break;
    }
}

// A key (with Alt: `alt`) through the dialog manager; what it leaves goes to the entry field.
void act(Dialog &d, wint_t key, bool code, bool alt) {
    Control *focused = d.focus >= 0 ? &d.controls[size_t(d.focus)] : nullptr;
    const pmdialog::Action a = pmdialog::keyAction(
        rulesOf(d), focused ? size_t(d.focus) : pmdialog::none, keyPressOf(key, code, alt));
    if (!a.used) {
        if (focused && isEntry(*focused->item)) editKey(*focused, key, code);
        return;
    }
    if (a.focus != pmdialog::none) setFocus(d, int(a.focus));
    if (a.click != pmdialog::none) click(d, d.controls[a.click]);
    if (a.scroll != pmdialog::Scroll::none && focused) scrollText(*focused, a.scroll);
    if (a.cancel)
        postMsg(d.hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}

void handleKey(Dialog &d, wint_t key, bool code) {
    if (code || key != 27) {
        act(d, key, code, false);
        return;
    }
    // Most terminals send Alt+letter as Escape and the letter at once: that is a mnemonic.
    // Escape alone, with nothing right behind it, is the cancel key.
    timeout(escapeWaitMs);
    wint_t next = 0;
    const int kind = get_wch(&next);
    if (kind == OK && next > 0x20) {
        act(d, next, false, true);
        return;
    }
    act(d, 27, false, false);
    if (kind != ERR) handleKey(d, next, kind == KEY_CODE_YES);
}

// Reads one key and handles it; false when there was none within `waitMs` (-1: wait), or the
// terminal is given back (no key is read from the user's terminal then).
bool readInput(int waitMs) {
    if (!screenUp) return false;
    timeout(waitMs);
    wint_t key = 0;
    const int kind = get_wch(&key);
    if (kind == ERR) return false;
    const bool code = kind == KEY_CODE_YES;
    if (code && key == KEY_RESIZE) {
        redraw();
        return true;
    }
    Dialog *top = stacking.empty() ? nullptr : stacking.back();
    if (top && !tooSmall()) handleKey(*top, key, code);
    if (keyHook) keyHook(int(key));
    return true;
}

// ---- The operations -----------------------------------------------------------------------------

BOOL initialize(const DLGRESOURCES *, const PmHost *layer, char *why, size_t whySize) {
    auto fail = [&](const char *text) {
        std::snprintf(why, whySize, "%s", text);
        return FALSE;
    };
    if (started) return fail("already started");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return fail("standard input and output are not a terminal");
    const char *term = std::getenv("TERM");
    if (!term || !*term || !std::strcmp(term, "dumb"))
        return fail("the terminal type is unknown (TERM)");
    savedCtype = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "");
    haveSavedModes = tcgetattr(STDIN_FILENO, &savedModes) == 0;
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
        std::setlocale(LC_CTYPE, savedCtype.c_str());
        std::snprintf(why, whySize, "no terminal description for TERM=%s", term);
        return FALSE;
    }
    struct winsize size {};
    int cols = tigetnum(const_cast<char *>("cols")), rows = tigetnum(const_cast<char *>("lines"));
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row) {
        cols = size.ws_col;
        rows = size.ws_row;
    }
    del_curterm(cur_term);
    if (cols < minColumns || rows < minRows) {
        std::setlocale(LC_CTYPE, savedCtype.c_str());
        std::snprintf(why, whySize,
                      "the terminal has %dx%d cells; the installer needs at least %dx%d", cols,
                      rows, minColumns, minRows);
        return FALSE;
    }

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(fatalSignals); ++i) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        sigaction(fatalSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) sigaction(fatalSignals[i], &action, nullptr);
    }
    screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        for (size_t i = 0; i < std::size(fatalSignals); ++i)
            sigaction(fatalSignals[i], &previousActions[i], nullptr);
        std::setlocale(LC_CTYPE, savedCtype.c_str());
        return fail("the terminal cannot be set up");
    }
    restoreLength = 0;
    appendRestore("sgr0");
    appendRestore("cnorm");
    appendRestore("rmcup");
    screenUp = true;
    static bool exitHook = false;
    if (!exitHook) exitHook = std::atexit(restoreAtExit) == 0;

    unicodeLines = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    colours = has_colors() && start_color() == OK;
    if (colours) {
        use_default_colors();
        init_pair(desktopPair, COLOR_WHITE, COLOR_BLUE);
        init_pair(dialogPair, COLOR_BLACK, COLOR_WHITE);
        init_pair(titlePair, COLOR_WHITE, COLOR_CYAN);
        init_pair(fieldPair, COLOR_BLACK, COLOR_CYAN);
        init_pair(busyPair, COLOR_WHITE, COLOR_RED);
    }
    host = layer;
    started = true;
    busy = false;
    progressLine = {};
    redraw();
    return TRUE;
}

void terminate() {
    if (!started) return;
    stacking.clear();
    if (screenUp.exchange(false)) endwin();
    delscreen(screen);
    screen = nullptr;
    for (size_t i = 0; i < std::size(fatalSignals); ++i)
        sigaction(fatalSignals[i], &previousActions[i], nullptr);
    std::setlocale(LC_CTYPE, savedCtype.c_str());
    started = false;
}

PmDialog *createDialog(const PmDialogRequest *request) {
    auto *d = new Dialog{request->hwnd, request->tmpl, {}, request->modal != FALSE};
    for (size_t i = 0; i < request->tmpl->itemCount; ++i) {
        const DLGTITEM &item = request->tmpl->items[i];
        Control c;
        c.hwnd = request->controls[i];
        c.item = &item;
        c.text = cp::toUnicode(cp::CodePage::cp437, item.text);
        if (isIcon(item)) c.text.clear();
        d->controls.push_back(c);
    }
    layOut(*d);
    for (Control &c : d->controls)
        if (isMultiLine(*c.item)) breakLines(c);
    return reinterpret_cast<PmDialog *>(d);
}

void showDialog(PmDialog *dialog) {
    Dialog *d = dialogOf(dialog);
    stacking.erase(std::remove(stacking.begin(), stacking.end(), d), stacking.end());
    stacking.push_back(d);
    if (started) redraw();
}

void hideDialog(PmDialog *dialog) {
    Dialog *d = dialogOf(dialog);
    stacking.erase(std::remove(stacking.begin(), stacking.end(), d), stacking.end());
    giveBackIfNothingShows();
}

void destroyDialog(PmDialog *dialog) {
    const bool wasShown =
        std::find(stacking.begin(), stacking.end(), dialogOf(dialog)) != stacking.end();
    hideDialog(dialog);
    delete dialogOf(dialog);
    if (started && wasShown && !stacking.empty()) redraw();
}

void focusControl(PmDialog *dialog, size_t item) {
    Dialog &d = *dialogOf(dialog);
    setFocus(d, int(item));
    Control &c = d.controls[item];
    if (isEntry(*c.item)) c.selected = !c.text.empty();
}

void setText(PmDialog *dialog, size_t item, PCSZ utf8) {
    Control &c = dialogOf(dialog)->controls[item];
    if (!cp::decodeUtf8(utf8, c.text)) c.text.clear();
    c.cursor = c.text.size();
    c.scroll = 0;
    c.selected = false;
    keepVisible(c);
    if (isMultiLine(*c.item)) {
        c.top = 0;
        breakLines(c);
    }
    if (started) redraw();
}

size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size) {
    const std::string text = cp::encodeUtf8(dialogOf(dialog)->controls[item].text);
    return pmBackendAnswerText(text.data(), text.size(), utf8, size);
}

void setCheck(PmDialog *dialog, size_t item, USHORT state) {
    dialogOf(dialog)->controls[item].check = state;
    if (started) redraw();
}

USHORT queryCheck(PmDialog *dialog, size_t item) {
    return dialogOf(dialog)->controls[item].check;
}

void setTextLimit(PmDialog *dialog, size_t item, size_t bytes) {
    dialogOf(dialog)->controls[item].limit = bytes;
}

BOOL processEvents(BOOL wait) {
    if (!started) return FALSE;
    if (wait) {
        redraw();
        readInput(-1);
    } else {
        while (readInput(0)) {
        }
    }
    return TRUE;
}

void wake() {
    // Messages are only posted from this thread, while no key is awaited.
}

void showPointer(LONG pointer) {
    if (!started) return;
    busy = pointer == SPTR_WAIT;
    // The install runs without returning to the loop: the busy line must show now.
    redraw();
}

// Whether `key` is the first letter of a word of `label` ("Ja / Yes": J and Y).
bool answersTo(const std::u32string &label, wint_t key) {
    for (size_t at = 0; at < label.size(); ++at)
        if ((at == 0 || label[at - 1] == U' ') && label[at] != U'/' &&
            std::towupper(wint_t(label[at])) == std::towupper(key))
            return true;
    return false;
}

ULONG messageBox(PmDialog *, PCSZ text, PCSZ caption, ULONG style, const PCSZ *labels) {
    if (!started) return MBID_ERROR;
    std::u32string decoded, title;
    if (!cp::decodeUtf8(text, decoded) || !cp::decodeUtf8(caption, title)) return MBID_ERROR;
    // Measured as shown: a letter the terminal lacks may take two ("ae").
    const std::wstring shownBody = displayable(decoded);
    const std::u32string body(shownBody.begin(), shownBody.end());
    // A question has Yes and No (Tab and the arrow keys move between them, the first letter of a
    // word of a button's label answers at once, Escape is No); any other box one OK button.
    const bool question = style == MB_YESNO;
    std::vector<std::u32string> answers;
    for (size_t i = 0; i < (question ? 2u : 1u); ++i) {
        std::u32string label;
        if (!cp::decodeUtf8(labels[i], label)) return MBID_ERROR;
        answers.push_back(label);
    }
    std::vector<std::wstring> shownAnswers;
    int answersWidth = 0;
    for (const std::u32string &label : answers) {
        shownAnswers.push_back(L"[ " + displayable(label) + L" ]");
        answersWidth += columnsOf(shownAnswers.back()) + (shownAnswers.size() > 1 ? 4 : 0);
    }
    size_t chosen = 0; // the button that Enter presses: Yes, or OK
    const bool wasBusy = busy;
    busy = false; // the box shows the normal pointer
    for (;;) {
        redraw();
        if (!tooSmall()) {
            const size_t width = size_t(termlayout::messageBoxWidth(COLS));
            // In columns: a wide letter (of a path, say) takes two.
            const auto cells = [](const std::u32string &text) {
                return size_t(columnsOf(std::wstring(text.begin(), text.end())));
            };
            const std::vector<std::u32string> lines = termlayout::wrap(body, width, cells);
            size_t inner = std::max(cells(title) + 2, size_t(answersWidth));
            for (const auto &l : lines)
                inner = std::max(inner, cells(l));
            const int boxWidth = int(inner) + 4,
                      boxHeight = int(lines.size()) + termlayout::messageBoxFrameRows;
            const int top = (LINES - boxHeight) / 2, left = (COLS - boxWidth) / 2;
            fill(top, left, boxHeight, boxWidth, dialogPair);
            drawBox(top, left, boxHeight, boxWidth, dialogPair);
            put(top, left + 2, L" " + displayable(title) + L" ", A_BOLD, dialogPair, boxWidth - 4);
            for (size_t i = 0; i < lines.size(); ++i)
                put(top + 1 + int(i), left + 2, displayable(lines[i]), A_NORMAL, dialogPair,
                    int(inner));
            int at = left + (boxWidth - answersWidth) / 2;
            for (size_t i = 0; i < shownAnswers.size(); ++i) {
                const int cells = columnsOf(shownAnswers[i]);
                put(top + boxHeight - 2, at, shownAnswers[i],
                    i == chosen ? A_REVERSE | A_BOLD : A_NORMAL, dialogPair, cells);
                at += cells + 4;
            }
            curs_set(0);
            refresh();
        }
        timeout(-1);
        wint_t key = 0;
        const int kind = get_wch(&key);
        if (kind == ERR) continue;
        if (keyHook) keyHook(int(key));
        const bool enter = (kind == KEY_CODE_YES && key == KEY_ENTER) ||
                           (kind == OK && (key == '\n' || key == '\r' || key == ' '));
        if (enter) break;
        if (kind == OK && key == 27) {
            chosen = answers.size() - 1; // No, or OK
            break;
        }
        size_t named = answers.size();
        for (size_t i = 0; i < answers.size() && kind == OK; ++i)
            if (answersTo(answers[i], key)) named = i;
        if (named < answers.size()) {
            chosen = named;
            break;
        }
        if (question &&
            ((kind == OK && key == '\t') ||
             (kind == KEY_CODE_YES && (key == KEY_LEFT || key == KEY_RIGHT || key == KEY_BTAB ||
                                       key == KEY_UP || key == KEY_DOWN))))
            chosen = 1 - chosen;
    }
    busy = wasBusy;
    if (stacking.empty())
        giveBackIfNothingShows();
    else
        redraw();
    if (!question) return MBID_OK;
    return chosen == 0 ? MBID_YES : MBID_NO;
}

// Keys typed while the progress line shows: Escape alone cancels the work (PmHost::
// cancelProgress); every other key, Alt with a letter included, is kept for the dialogs, in its
// order, once the work is done.
std::vector<std::pair<wint_t, int>> keptKeys;

void takeKeysOfTheProgress() {
    timeout(0);
    for (;;) {
        wint_t key = 0;
        const int kind = get_wch(&key);
        if (kind == ERR) break;
        if (kind == OK && key == 27) {
            timeout(escapeWaitMs);
            wint_t next = 0;
            const int after = get_wch(&next);
            timeout(0);
            if (after == ERR) {
                if (host->cancelProgress) host->cancelProgress();
                continue;
            }
            keptKeys.emplace_back(key, kind);
            key = next;
            if (after == KEY_CODE_YES && key == KEY_RESIZE) continue;
            keptKeys.emplace_back(key, after);
            continue;
        }
        if (kind == KEY_CODE_YES && key == KEY_RESIZE) continue; // redrawn below anyway
        keptKeys.emplace_back(key, kind);
    }
}

void giveBackKeptKeys() {
    // The input queue hands back what was put last first.
    for (auto it = keptKeys.rbegin(); it != keptKeys.rend(); ++it) {
        if (it->second == KEY_CODE_YES)
            ungetch(int(it->first));
        else
            unget_wch(wchar_t(it->first));
    }
    keptKeys.clear();
}

BOOL progress(PmDialog *, PCSZ, PCSZ item, uint64_t done, uint64_t total) {
    if (!started) return FALSE;
    if (total > 0)
        takeKeysOfTheProgress();
    else
        giveBackKeptKeys();
    progressLine.shown = total > 0;
    if (!cp::decodeUtf8(item, progressLine.item)) progressLine.item.clear();
    progressLine.done = done;
    progressLine.total = total;
    redraw();
    return progressLine.shown ? TRUE : FALSE;
}

BOOL openFolder(PCSZ) {
    return FALSE; // no desktop to open folders on
}

const PmBackend table = PM_BACKEND_TABLE("text");

} // namespace
} // namespace pmcurses

const PmBackend *pmcursesBackend() {
    return &pmcurses::table;
}

HWND pmcursesFocus() {
    using namespace pmcurses;
    Dialog *top = stacking.empty() ? nullptr : stacking.back();
    return top && top->focus >= 0 ? top->controls[size_t(top->focus)].hwnd : NULLHANDLE;
}

BOOL pmcursesShown(HWND dialog) {
    using namespace pmcurses;
    for (const Dialog *d : stacking)
        if (d->hwnd == dialog) return TRUE;
    return FALSE;
}

BOOL pmcursesModal(HWND dialog) {
    using namespace pmcurses;
    for (const Dialog *d : stacking)
        if (d->hwnd == dialog) return d->modal ? TRUE : FALSE;
    return FALSE;
}

LONG pmcursesTopLine(HWND control) {
    using namespace pmcurses;
    for (const Dialog *d : stacking)
        for (const Control &c : d->controls)
            if (c.hwnd == control) return LONG(c.top);
    return -1;
}

std::string pmcursesSelection(HWND entry) {
    using namespace pmcurses;
    for (const Dialog *d : stacking)
        for (const Control &c : d->controls)
            if (c.hwnd == entry && c.selected) return cp::encodeUtf8(c.text);
    return {};
}

void pmcursesSetKeyHook(PmcursesKeyHook hook) {
    pmcurses::keyHook = hook;
}
