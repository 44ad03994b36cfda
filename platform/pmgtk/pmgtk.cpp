// The window-system back end on GTK 3: GTK initialised on the display, GTK's main context run
// until the layer's queue has something, the pointer, message boxes, the program's icons (from
// its resources' icon table) and the desktop's file manager. The dialogs are in dialog.cpp, the
// progress window in progress.cpp.
#include "pmgtk.h"
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace pmgtk {

namespace {

bool initialised = false;
LONG shownPointer = SPTR_ARROW;

// The program's dialog templates and the layer, as initialize received them.
const DLGRESOURCES *resources = nullptr;
const PmHost *layer = nullptr;

// Template boxes are small: controls keep GTK's look but drop the padding that would make
// them larger than their boxes.
constexpr char compactStyle[] =
    ".pmdialog button { padding: 0 4px; min-height: 0; min-width: 0; }\n"
    ".pmdialog entry { padding: 0 3px; min-height: 0; }\n"
    ".pmdialog checkbutton, .pmdialog radiobutton"
    " { padding: 0; min-height: 0; }\n"
    ".pmdialog check, .pmdialog radio"
    " { margin: 0 4px 0 0; min-width: 12px; min-height: 12px; }\n";

// Lets GTK deliver what is there without waiting.
void deliverPending() {
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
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

// Every dialog window of the back end.
std::vector<GtkWidget *> dialogWindows() {
    std::vector<GtkWidget *> found;
    GList *all = gtk_window_list_toplevels();
    for (GList *w = all; w; w = w->next)
        if (g_object_get_data(G_OBJECT(w->data), handleKey) &&
            gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(w->data)),
                                        "pmdialog"))
            found.push_back(GTK_WIDGET(w->data));
    g_list_free(all);
    return found;
}

// The widget under `parent` (itself included) that carries `hwnd`; null when none does.
GtkWidget *widgetWithHandle(GtkWidget *parent, HWND hwnd) {
    if (HWND(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(parent), handleKey))) == hwnd)
        return parent;
    if (!GTK_IS_CONTAINER(parent)) return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(parent));
    GtkWidget *found = nullptr;
    for (GList *c = children; c && !found; c = c->next)
        found = widgetWithHandle(GTK_WIDGET(c->data), hwnd);
    g_list_free(children);
    return found;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Templates, texts, icons, the pointer
// ---------------------------------------------------------------------------------------------

const DLGRESOURCES *programResources() {
    return resources;
}

const PmHost &host() {
    return *layer;
}

std::string fromCodePage(cp::CodePage page, const char *bytes) {
    return cp::toUtf8(page, bytes);
}

std::u32string fromUtf8(const std::string &utf8) {
    std::u32string text;
    return cp::decodeUtf8(utf8, text) ? text : std::u32string();
}

std::vector<GdkPixbuf *> programIcons(ULONG id) {
    std::vector<GdkPixbuf *> pictures;
    if (!resources || !resources->icons) return pictures;
    // A screen of one bit a pixel takes an icon's monochrome pictures where it has them.
    GdkScreen *screen = gdk_screen_get_default();
    const bool mono = screen && gdk_visual_get_depth(gdk_screen_get_system_visual(screen)) == 1;
    for (const bool monochrome : mono ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
        for (size_t i = 0; i < resources->icons->count; ++i) {
            const PmIconPicture &p = resources->icons->pictures[i];
            if (p.id != id || p.monochrome != monochrome) continue;
            GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
            if (loader && gdk_pixbuf_loader_write(loader, p.png, p.length, nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr))
                if (GdkPixbuf *picture = gdk_pixbuf_loader_get_pixbuf(loader))
                    pictures.push_back(GDK_PIXBUF(g_object_ref(picture)));
            if (loader) g_object_unref(loader);
        }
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

// GTK loads the modules that its setting gtk-modules names: a settings.ini's, or the display's
// (XSETTINGS' Gtk/Modules, which any client of the display may offer, as the desktop's settings
// daemon does for its user). Root's GTK loads none: the display is opened before GTK starts, so
// that GTK does not take the display's modules as it opens it, and from then on the setting reads
// empty, wherever it comes from and whenever it changes.
bool keepSettingModulesOut(int *argc, char ***argv) {
    if (!gdk_init_check(argc, argv)) return false;
    GObjectClass *settings = G_OBJECT_CLASS(g_type_class_ref(GTK_TYPE_SETTINGS));
    static const GObjectGetPropertyFunc own = settings->get_property;
    settings->get_property = [](GObject *object, guint id, GValue *value, GParamSpec *spec) {
        if (std::strcmp(spec->name, "gtk-modules") == 0)
            g_value_set_string(value, nullptr);
        else
            own(object, id, value, spec);
    };
    return true;
}

// ---------------------------------------------------------------------------------------------
// The toolkit
// ---------------------------------------------------------------------------------------------

BOOL initialize(const DLGRESOURCES *templates, const PmHost *host, char *why, size_t whySize) {
    if (!initialised) {
        // GTK sees only the program's name, never its arguments.
        int argc = 1;
        char *args[] = {program_invocation_short_name, nullptr};
        char **argv = args;
        if ((geteuid() == 0 && !keepSettingModulesOut(&argc, &argv)) ||
            !gtk_init_check(&argc, &argv)) {
            std::snprintf(why, whySize, "no display answers");
            return FALSE;
        }
        GtkCssProvider *css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, compactStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        initialised = true;
    }
    resources = templates;
    layer = host;
    return TRUE;
}

void terminate() {
    shownPointer = SPTR_ARROW;
    deliverPending();
}

BOOL processEvents(BOOL wait) {
    if (!initialised) return FALSE;
    if (wait)
        g_main_context_iteration(nullptr, TRUE);
    else
        deliverPending();
    return TRUE;
}

void wake() {
    g_main_context_wakeup(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------------------------

PmDialog *createDialog(const PmDialogRequest *request) {
    if (!initialised) return nullptr;
    auto *dialog = new Dialog(*request);
    if (Dialog *owner = dialogOf(request->owner))
        gtk_window_set_transient_for(GTK_WINDOW(dialog->window), GTK_WINDOW(owner->window));
    dialog->placeOnDesktop();
    if (request->modal) gtk_window_set_modal(GTK_WINDOW(dialog->window), TRUE);
    return reinterpret_cast<PmDialog *>(dialog);
}

void showDialog(PmDialog *dialog) {
    gtk_window_present(GTK_WINDOW(dialogOf(dialog)->window));
}

void hideDialog(PmDialog *dialog) {
    gtk_widget_hide(dialogOf(dialog)->window);
}

void destroyDialog(PmDialog *dialog) {
    delete dialogOf(dialog);
}

void focusControl(PmDialog *dialog, size_t item) {
    GtkWidget *w = dialogOf(dialog)->controls[item].widget;
    gtk_widget_grab_focus(w);
    if (GTK_IS_ENTRY(w)) gtk_editable_select_region(GTK_EDITABLE(w), 0, -1);
}

// ---------------------------------------------------------------------------------------------
// Pointers, message boxes, the desktop
// ---------------------------------------------------------------------------------------------

void showPointer(LONG pointer) {
    if (!initialised) return;
    shownPointer = pointer;
    for (GtkWidget *window : dialogWindows())
        showPointerOn(window);
    // The install runs without returning to the loop: the pointer must reach the screen now.
    gdk_display_flush(gdk_display_get_default());
}

ULONG messageBox(PmDialog *owner, PCSZ text, PCSZ caption, ULONG style, const PCSZ *labels) {
    const bool question = style == MB_YESNO;
    if (!initialised) {
        // Never lose a message: without a desktop it goes to standard error.
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return question ? MBID_NO : MBID_OK;
    }
    const Dialog *owning = dialogOf(owner);
    // The box shows the normal pointer (its own window's), even while the program shows the
    // wait pointer.
    GtkWidget *box =
        gtk_message_dialog_new(owning ? GTK_WINDOW(owning->window) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", text);
    gtk_widget_set_name(box, "WinMessageBox");
    // The layer's labels, not GTK's own (which the locale translates), in GTK's order: the
    // answer that acts last.
    const auto addButton = [box](PCSZ label, gint response) {
        GtkWidget *button = gtk_dialog_add_button(GTK_DIALOG(box), label, response);
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    };
    if (question) {
        addButton(labels[1], GTK_RESPONSE_NO);
        addButton(labels[0], GTK_RESPONSE_YES);
    } else {
        addButton(labels[0], GTK_RESPONSE_OK);
    }
    // A dialog of its owner's: no minimise or maximise buttons, no entry in the task list.
    gtk_window_set_type_hint(GTK_WINDOW(box), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(box), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    if (owning) gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_title(GTK_WINDOW(box), caption);
    gtk_dialog_set_default_response(GTK_DIALOG(box), question ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    // The box's keys go through the gate as a dialog's do: the key that brought the box (a press
    // held until it repeats) does not answer it. Boxes are told apart from dialogs (whose handles
    // are small) by numbers of their own.
    static gsize nextBoxNumber = 0xC0000000;
    const gpointer number = GSIZE_TO_POINTER(nextBoxNumber++);
    g_signal_connect(box, "key-press-event", G_CALLBACK(gateKeyPress), number);
    g_signal_connect(box, "key-release-event", G_CALLBACK(gateKeyRelease), number);
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (!question) return MBID_OK;
    return answer == GTK_RESPONSE_YES ? MBID_YES : MBID_NO;
}

BOOL openFolder(PCSZ hostPath) {
    if (!initialised) return FALSE;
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

const PmBackend table = PM_BACKEND_TABLE("gtk");

} // namespace pmgtk

const PmBackend *pmgtkBackend() {
    return &pmgtk::table;
}

GtkWidget *pmgtkWidget(HWND hwnd) {
    if (!hwnd) return nullptr;
    for (GtkWidget *window : pmgtk::dialogWindows())
        if (GtkWidget *w = pmgtk::widgetWithHandle(window, hwnd)) return w;
    return nullptr;
}

HWND pmgtkHandle(const GtkWidget *widget) {
    return widget ? HWND(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(widget), pmgtk::handleKey)))
                  : NULLHANDLE;
}
