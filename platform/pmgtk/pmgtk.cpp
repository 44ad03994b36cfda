// The window-system operations on GTK 3: the anchor block (GTK initialised on the display), the
// one message queue of the thread, the message loop that lets GTK deliver input meanwhile, the
// window table, dialog items, pointers, message boxes and the program's icons.
//
// Messages live in a queue of their own, beside GTK's events: WinGetMsg lets GTK's main context
// run until the queue has something, so input turns into posted messages exactly where the
// original window system would post them, and dialog procedures run outside GTK's handlers,
// except for WM_CONTROL, which controls send while they handle a click.
#include "pmgtk.h"
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

// The program's icons, compiled into the layer as a GResource (":/pm/icon/<id>/" as in the
// Qt back end's resources, here "/pm/icon/<id>/").
extern "C" void pmgtk_icons_register_resource(void);

namespace pmgtk {

namespace {

constexpr HAB anchorBlock = 0x100;
constexpr HMQ messageQueue = 0x200;
// System pointers are handed out as this base plus their SPTR_ number.
constexpr HPOINTER systemPointerBase = 0x300;

std::deque<QMSG> queue;
bool initialised = false;
LONG shownPointer = SPTR_ARROW;

// The program's dialog templates, as WinInitialize received them.
const DLGRESOURCES *resources = nullptr;

// Template boxes are small: controls keep GTK's look but drop the padding that would make
// them larger than their boxes.
constexpr char compactStyle[] =
    ".pmdialog button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
    ".pmdialog entry { padding: 0 3px; min-height: 0; }\n"
    ".pmdialog checkbutton, .pmdialog radiobutton"
    " { padding: 0; min-height: 0; }\n"
    ".pmdialog check, .pmdialog radio"
    " { margin: 0 4px 0 0; min-width: 12px; min-height: 12px; }\n";

const DLGTEMPLATE *findTemplate(HMODULE module, ULONG id) {
    if (module != NULLHANDLE || !resources) return nullptr;
    for (size_t i = 0; i < resources->count; ++i)
        if (resources->dialogs[i]->id == id) return resources->dialogs[i];
    return nullptr;
}

// Lets GTK deliver what is there without waiting.
void deliverPending() {
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

HWND loadDialog(HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create, bool modal) {
    const DLGTEMPLATE *tmpl = findTemplate(module, id);
    if (!tmpl || !initialised) return NULLHANDLE;
    const HWND hwnd = windows.newHandle();
    auto *dialog = new Dialog(hwnd, *tmpl, proc, dialogOf(owner));
    dialog->placeOnDesktop();
    if (modal) gtk_window_set_modal(GTK_WINDOW(dialog->window), TRUE);
    const Control *first = dialog->firstTabStop();
    const HWND focus = first ? first->hwnd : NULLHANDLE;
    const MRESULT focusSet = WinSendMsg(hwnd, WM_INITDLG, focus, MPARAM(create));
    dialog = dialogOf(hwnd);
    if (!dialog) return NULLHANDLE; // destroyed while it was initialised
    Dialog *owning = nullptr;
    if (Control *c = controlOf(focus, &owning); c && !focusSet) {
        // The first control to stop at gets the focus; an entry field with all its text
        // selected, so that typing replaces it.
        gtk_widget_grab_focus(c->widget);
        if (GTK_IS_ENTRY(c->widget)) gtk_editable_select_region(GTK_EDITABLE(c->widget), 0, -1);
    }
    if ((tmpl->style & WS_VISIBLE) && !dialog->dismissed)
        gtk_window_present(GTK_WINDOW(dialog->window));
    return hwnd;
}

ULONG currentMillis() {
    return ULONG(g_get_real_time() / 1000);
}

GdkCursor *cursorOf(GdkDisplay *display, LONG pointer) {
    switch (pointer) {
    case SPTR_WAIT:
        if (GdkCursor *c = gdk_cursor_new_from_name(display, "wait")) return c;
        return gdk_cursor_new_for_display(display, GDK_WATCH);
    case SPTR_TEXT:
        if (GdkCursor *c = gdk_cursor_new_from_name(display, "text")) return c;
        return gdk_cursor_new_for_display(display, GDK_XTERM);
    default:
        return nullptr; // the window's own
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The window table, texts, icons
// ---------------------------------------------------------------------------------------------

const DLGRESOURCES *programResources() {
    return resources;
}

pmwin::WindowTable<Dialog> windows;

std::string fromCodePage(cp::CodePage page, const char *bytes) {
    return cp::toUtf8(page, bytes);
}

std::u32string fromUtf8(const std::string &utf8) {
    std::u32string text;
    return cp::decodeUtf8(utf8, text) ? text : std::u32string();
}

std::vector<GdkPixbuf *> programIcons(ULONG id) {
    std::vector<GdkPixbuf *> pictures;
    GdkScreen *screen = gdk_screen_get_default();
    const bool mono = screen && gdk_visual_get_depth(gdk_screen_get_system_visual(screen)) == 1;
    const std::string base = "/pm/icon/" + std::to_string(id) + "/";
    for (const std::string &dir :
         mono ? std::vector<std::string>{base + "mono/", base} : std::vector<std::string>{base}) {
        char **names =
            g_resources_enumerate_children(dir.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        for (char **n = names; n && *n; ++n)
            if (g_str_has_suffix(*n, ".png"))
                if (GdkPixbuf *p = gdk_pixbuf_new_from_resource((dir + *n).c_str(), nullptr))
                    pictures.push_back(p);
        g_strfreev(names);
        if (!pictures.empty()) break;
    }
    std::sort(pictures.begin(), pictures.end(), [](GdkPixbuf *a, GdkPixbuf *b) {
        return gdk_pixbuf_get_width(a) < gdk_pixbuf_get_width(b);
    });
    return pictures;
}

void showPointerOn(GtkWidget *window) {
    GdkWindow *gdkWindow = gtk_widget_get_window(window);
    if (!gdkWindow) return;
    GdkCursor *cursor = cursorOf(gdk_window_get_display(gdkWindow), shownPointer);
    gdk_window_set_cursor(gdkWindow, cursor);
    if (cursor) g_object_unref(cursor);
}

} // namespace pmgtk

using namespace pmgtk;

GtkWidget *pmgtkWidget(HWND hwnd) {
    if (Dialog *dialog = dialogOf(hwnd)) return dialog->window;
    Dialog *dialog = nullptr;
    Control *control = controlOf(hwnd, &dialog);
    return control ? control->widget : nullptr;
}

HWND pmgtkHandle(const GtkWidget *widget) {
    return windows.find([widget](const Dialog &dialog, const Control *control) {
        return (control ? control->widget : dialog.window) == widget;
    });
}

namespace pmgtk {

// ---------------------------------------------------------------------------------------------
// Anchor block and queue
// ---------------------------------------------------------------------------------------------

HAB WinInitialize(ULONG, const DLGRESOURCES *templates, char *why, size_t whySize) {
    if (!initialised) {
        // GTK sees only the program's name, never its arguments.
        int argc = 1;
        char *args[] = {program_invocation_short_name, nullptr};
        char **argv = args;
        if (!gtk_init_check(&argc, &argv)) {
            std::snprintf(why, whySize, "no display answers");
            return NULLHANDLE;
        }
        pmgtk_icons_register_resource();
        GtkCssProvider *css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, compactStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        initialised = true;
    }
    resources = templates;
    return anchorBlock;
}

BOOL WinTerminate(HAB hab) {
    if (hab != anchorBlock) return FALSE;
    for (Dialog *dialog : windows.dialogs())
        delete dialog;
    queue.clear();
    deliverPending();
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
    return hab == anchorBlock ? messageQueue : NULLHANDLE;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    if (hmq != messageQueue) return FALSE;
    queue.clear();
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------------

HWND WinLoadDlg(HWND, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    return loadDialog(owner, proc, module, id, create, false);
}

BOOL WinDismissDlg(HWND hwnd, ULONG result);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinGetMsg(HAB hab, QMSG *qmsg, HWND filter, ULONG first, ULONG last);
MRESULT WinDispatchMsg(HAB hab, QMSG *qmsg);

ULONG WinDlgBox(HWND, HWND owner, PFNWP proc, HMODULE module, ULONG id, PVOID create) {
    const HWND hwnd = loadDialog(owner, proc, module, id, create, true);
    if (!hwnd) return DID_ERROR;
    for (Dialog *dialog; (dialog = dialogOf(hwnd)) && !dialog->dismissed;) {
        if (!gtk_widget_get_visible(dialog->window)) gtk_window_present(GTK_WINDOW(dialog->window));
        QMSG qmsg;
        if (!pmgtk::WinGetMsg(anchorBlock, &qmsg, NULLHANDLE, 0, 0)) {
            // The quit request ends this dialog, then the loop that runs it.
            queue.push_front(qmsg);
            WinDismissDlg(hwnd, DID_ERROR);
            break;
        }
        pmgtk::WinDispatchMsg(anchorBlock, &qmsg);
    }
    const Dialog *dialog = dialogOf(hwnd);
    const ULONG result = dialog ? dialog->result : DID_ERROR;
    WinDestroyWindow(hwnd);
    return result;
}

BOOL WinDestroyWindow(HWND hwnd) {
    if (!dialogOf(hwnd)) return FALSE; // only dialogs are destroyed; their controls go with them
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    delete dialogOf(hwnd);
    return TRUE;
}

BOOL WinDismissDlg(HWND hwnd, ULONG result) {
    Dialog *dialog = dialogOf(hwnd);
    if (!dialog) return FALSE;
    dialog->dismissed = true;
    dialog->result = result;
    gtk_widget_hide(dialog->window);
    return TRUE;
}

HWND WinWindowFromID(HWND hwnd, ULONG id) {
    Dialog *dialog = dialogOf(hwnd);
    const Control *control = dialog ? dialog->controlById(id) : nullptr;
    return control ? control->hwnd : NULLHANDLE;
}

// ---------------------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------------------

BOOL WinGetMsg(HAB, QMSG *qmsg, HWND, ULONG, ULONG) {
    while (queue.empty()) {
        if (!initialised) {
            *qmsg = QMSG{NULLHANDLE, WM_QUIT, 0, 0, currentMillis(), {0, 0}, 0};
            return FALSE;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    *qmsg = queue.front();
    queue.pop_front();
    return qmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB, QMSG *qmsg, HWND, ULONG, ULONG, ULONG options) {
    if (initialised) deliverPending();
    if (queue.empty()) return FALSE;
    *qmsg = queue.front();
    if (options & PM_REMOVE) queue.pop_front();
    return TRUE;
}

MRESULT WinDispatchMsg(HAB, QMSG *qmsg) {
    return qmsg->hwnd ? WinSendMsg(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2) : 0;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (hwnd != NULLHANDLE && !windows.contains(hwnd)) return FALSE;
    POINTL at = {0, 0};
    if (GdkDisplay *display = initialised ? gdk_display_get_default() : nullptr)
        if (GdkSeat *seat = gdk_display_get_default_seat(display)) {
            int x = 0, y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            at = {x, y};
        }
    queue.push_back(QMSG{hwnd, msg, mp1, mp2, currentMillis(), at, 0});
    // A loop waiting inside GTK must come back to look at the queue.
    g_main_context_wakeup(nullptr);
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (Dialog *dialog = dialogOf(hwnd))
        return dialog->proc ? dialog->proc(hwnd, msg, mp1, mp2) : 0;
    Dialog *dialog = nullptr;
    if (Control *control = controlOf(hwnd, &dialog)) return controlMessage(*control, msg, mp1, mp2);
    return 0;
}

MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM) {
    return pmwin::defaultDialogProcessing(hwnd, msg, mp1, WinDismissDlg);
}

// ---------------------------------------------------------------------------------------------
// Dialog items
// ---------------------------------------------------------------------------------------------

BOOL WinSetDlgItemText(HWND hwnd, ULONG item, PCSZ text) {
    Dialog *dialog = dialogOf(hwnd);
    Control *control = dialog ? dialog->controlById(item) : nullptr;
    if (!control) return FALSE;
    setControlText(*control, control->item->windowClass == WC_ENTRYFIELD
                                 ? cp::encodeUtf8(cp::fromHostText(text))
                                 : fromCodePage(cp::CodePage::cp850, text));
    return TRUE;
}

ULONG WinQueryDlgItemText(HWND hwnd, ULONG item, LONG size, PSZ text) {
    if (!text || size <= 0) return 0;
    text[0] = '\0';
    Dialog *dialog = dialogOf(hwnd);
    const Control *control = dialog ? dialog->controlById(item) : nullptr;
    if (!control) return 0;
    const std::u32string shown = fromUtf8(controlText(*control));
    const std::string bytes = control->item->windowClass == WC_ENTRYFIELD
                                  ? cp::toHostText(shown, size_t(size) - 1)
                                  : cp::fromUnicode(cp::CodePage::cp850, shown);
    const size_t n = std::min(bytes.size(), size_t(size) - 1);
    std::memcpy(text, bytes.data(), n);
    text[n] = '\0';
    return ULONG(n);
}

MRESULT WinSendDlgItemMsg(HWND hwnd, ULONG item, ULONG msg, MPARAM mp1, MPARAM mp2) {
    const HWND control = WinWindowFromID(hwnd, item);
    return control ? WinSendMsg(control, msg, mp1, mp2) : 0;
}

// ---------------------------------------------------------------------------------------------
// Pointers
// ---------------------------------------------------------------------------------------------

HPOINTER WinQueryPointer(HWND) {
    return systemPointerBase + shownPointer;
}

HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL) {
    return id == SPTR_ARROW || id == SPTR_TEXT || id == SPTR_WAIT ? systemPointerBase + id
                                                                  : NULLHANDLE;
}

BOOL WinSetPointer(HWND, HPOINTER pointer) {
    const LONG id = LONG(pointer - systemPointerBase);
    if (!pointer || !initialised || WinQuerySysPointer(HWND_DESKTOP, id, FALSE) != pointer)
        return FALSE;
    shownPointer = id;
    for (const Dialog *dialog : windows.dialogs())
        showPointerOn(dialog->window);
    // The install runs without returning to the loop: the pointer must reach the screen now.
    gdk_display_flush(gdk_display_get_default());
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------------------------

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ caption, ULONG, ULONG style) {
    const std::string shownText = fromCodePage(cp::CodePage::cp850, text);
    const std::string shownCaption = fromCodePage(cp::CodePage::cp850, caption);
    const bool question = (style & 0x000F) == MB_YESNO;
    if (!initialised) {
        // Never lose a message: without a desktop it goes to standard error.
        std::fprintf(stderr, "%s: %s\n", shownCaption.c_str(), shownText.c_str());
        return question ? MBID_NO : MBID_OK;
    }
    const Dialog *owning = dialogOf(owner);
    // The box shows the normal pointer (its own window's), even while the program shows the
    // wait pointer.
    GtkWidget *box = gtk_message_dialog_new(
        owning ? GTK_WINDOW(owning->window) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
        question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", shownText.c_str());
    gtk_widget_set_name(box, "WinMessageBox");
    gtk_window_set_title(GTK_WINDOW(box), shownCaption.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(box), question ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (!question) return MBID_OK;
    return answer == GTK_RESPONSE_YES ? MBID_YES : MBID_NO;
}

BOOL openFolder(PCSZ hostPath) {
    if (!hostPath || !initialised) return FALSE;
    // The desktop's own opener first, as the other desktop back ends use it; GIO's choice where
    // there is none.
    char opener[] = "xdg-open";
    char *argv[] = {opener, const_cast<char *>(hostPath), nullptr};
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr))
        return TRUE;
    gchar *uri = g_filename_to_uri(hostPath, nullptr, nullptr);
    const gboolean shown = uri && g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
    return shown ? TRUE : FALSE;
}

const PmBackend table = {
    PM_BACKEND_VERSION,  "gtk",
    WinInitialize,       WinTerminate,
    WinCreateMsgQueue,   WinDestroyMsgQueue,
    WinLoadDlg,          WinDlgBox,
    WinDestroyWindow,    WinDismissDlg,
    WinWindowFromID,     WinGetMsg,
    WinPeekMsg,          WinDispatchMsg,
    WinPostMsg,          WinSendMsg,
    WinDefDlgProc,       WinSetDlgItemText,
    WinQueryDlgItemText, WinSendDlgItemMsg,
    WinQueryPointer,     WinQuerySysPointer,
    WinSetPointer,       WinMessageBox,
    openFolder,          WinProgress,
};

} // namespace pmgtk

const PmBackend *pmgtkBackend() {
    return &pmgtk::table;
}
