// What only the GTK back end shows, with the installer's own templates (the dialogs' keys, focus,
// messages, texts, names, places and boxes as every back end has them: dialog_suite.cpp): the
// refusal without a display, a product's icon in place of the program's, a product's texts at
// their limit whole on the screen, the two dialogs centred as a set, a message box as a dialog of
// its owner's, and the progress window. Runs on an X server of its own (Xvfb).
#include "dialog_cases.h"
#include "gtk_units.h"
#include "pmchoose.h"
#include "pmgtk.h"
#include "pmlayout.h"
#include "pmwin.h"
#include "resource.h"
#include "text_fit.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Message {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};
std::vector<Message> received;
HAB hab = NULLHANDLE;

MRESULT recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    received.push_back({hwnd, msg, mp1, mp2});
    return msg == WM_COMMAND ? 0 : WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Lets GTK deliver what is pending, then hands every posted message to its procedure.
void drain() {
    while (gtk_events_pending())
        gtk_main_iteration();
    QMSG qmsg;
    while (WinPeekMsg(hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab, &qmsg);
}

std::vector<USHORT> idsOf(ULONG msg) {
    std::vector<USHORT> ids;
    for (const Message &m : received)
        if (m.msg == msg) ids.push_back(SHORT1FROMMP(m.mp1));
    return ids;
}
std::vector<USHORT> commands() {
    drain();
    return idsOf(WM_COMMAND);
}

GtkWindow *windowOf(HWND hwnd) {
    return GTK_WINDOW(pmgtkWidget(hwnd));
}

// The control at `order` (1-based, template order).
GtkWidget *controlAt(HWND hwnd, int order) {
    GtkWidget *fixed = gtk_bin_get_child(GTK_BIN(windowOf(hwnd)));
    GList *children = gtk_container_get_children(GTK_CONTAINER(fixed));
    GtkWidget *found = nullptr;
    for (GList *c = children; c; c = c->next)
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c->data), "pm-order")) == order)
            found = GTK_WIDGET(c->data);
    g_list_free(children);
    return found;
}

// Waits until the dialog is on the screen with its controls placed.
void settle(HWND hwnd) {
    GtkWidget *window = pmgtkWidget(hwnd);
    for (int i = 0; i < 200; ++i) {
        drain();
        if (gtk_widget_get_mapped(window) && gtk_widget_get_allocated_width(window) > 1) return;
        g_usleep(10000);
    }
}

HWND load(ULONG id) {
    const HWND hwnd =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, recordingProc, NULLHANDLE, id, nullptr);
    if (hwnd) settle(hwnd);
    return hwnd;
}

// A shown top-level window by its widget name; null when there is none.
GtkWidget *toplevelNamed(const char *name) {
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *w = all; w; w = w->next)
        if (std::string(gtk_widget_get_name(GTK_WIDGET(w->data))) == name &&
            gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(all);
    return found;
}

// A widget inside `parent` by its name; null when there is none.
GtkWidget *childNamed(GtkWidget *parent, const char *name) {
    if (std::string(gtk_widget_get_name(parent)) == name) return parent;
    if (!GTK_IS_CONTAINER(parent)) return nullptr;
    GList *children = gtk_container_get_children(GTK_CONTAINER(parent));
    GtkWidget *found = nullptr;
    for (GList *c = children; c && !found; c = c->next)
        found = childNamed(GTK_WIDGET(c->data), name);
    g_list_free(children);
    return found;
}

class PmGtk : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (hab) return;
        pmwinUse(pmgtkBackend());
        hab = WinInitialize(0);
        ASSERT_TRUE(hab) << pmwinFailure();
        ASSERT_TRUE(WinCreateMsgQueue(hab, 0));
    }
    void TearDown() override {
        for (const HWND hwnd : loaded)
            WinDestroyWindow(hwnd);
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        drain();
        received.clear();
    }
    HWND open(ULONG id) {
        const HWND hwnd = load(id);
        if (hwnd) loaded.push_back(hwnd);
        return hwnd;
    }
    std::vector<HWND> loaded;
};

// Without a display the back end refuses to start and says why, so that the next one offered
// is tried. In a process of its own: GTK connects once per process.
TEST(PmGtkStart, NoDisplayRefusedWithReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":65000", 1);
            unsetenv("WAYLAND_DISPLAY");
            char why[256] = "";
            const BOOL started =
                pmgtkBackend()->initialize(&programDialogs, nullptr, why, sizeof why);
            std::fprintf(stderr, "[%s]\n", why);
            std::exit(started ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "\\[no display answers\\]");
}

// A product's own icon replaces the program's pictures of the icons it is given for: the welcome
// dialog's foot shows it (here a red square), and the frame's icon is it.
TEST_F(PmGtk, GivenIconPicturesReplaceTheProgramsOwn) {
    GdkPixbuf *red = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(red, 0xFF0000FFu);
    gchar *png = nullptr;
    gsize length = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(red, &png, &length, "png", nullptr, nullptr));
    g_object_unref(red);
    const PmIconPicture pictures[] = {
        {ICON_WELCOME_FOOT, 32, reinterpret_cast<const unsigned char *>(png), length},
        {ICON_WELCOME, 32, reinterpret_cast<const unsigned char *>(png), length}};
    const PmIconTable before = *editableIcons();
    *editableIcons() = {pictures, std::size(pictures)};
    const HWND hwnd = open(DLG_WELCOME);
    *editableIcons() = before;
    ASSERT_TRUE(hwnd);
    GtkWidget *foot = controlAt(hwnd, 19);
    ASSERT_TRUE(foot && GTK_IS_IMAGE(foot));
    GdkPixbuf *shown = gtk_image_get_pixbuf(GTK_IMAGE(foot));
    ASSERT_TRUE(shown);
    const guchar *pixel = gdk_pixbuf_get_pixels(shown) + 16 * gdk_pixbuf_get_rowstride(shown) +
                          16 * gdk_pixbuf_get_n_channels(shown);
    EXPECT_EQ(pixel[0], 0xFF);
    EXPECT_EQ(pixel[1], 0x00);
    EXPECT_EQ(pixel[2], 0x00);
    GList *icons = gtk_window_get_icon_list(windowOf(hwnd));
    ASSERT_EQ(g_list_length(icons), 1u);
    EXPECT_EQ(gdk_pixbuf_get_pixels(GDK_PIXBUF(icons->data))[0], 0xFF);
    g_list_free(icons);
    g_free(png);
}

// A product's texts at the very length zefpack accepts, in the widest letters, show whole in a
// screenshot of each dialog (read back from the X server): every block inside the control's
// rectangle as the templates place it, none cut, none spilling over.
TEST_F(PmGtk, ProductTextsAtTheirLimitShowWhole) {
    const Product product = textfit::productAtTheLimits();
    ASSERT_TRUE(productTextProblems(product).empty());
    const textfit::ProductTexts texts(product);
    const Units scale = units();
    const pmlayout::DialogUnits u = {int(std::lround(scale.x * 4)), int(std::lround(scale.y * 8))};
    int checked = 0;
    for (const ULONG id : {DLG_WELCOME, DLG_OPTIONS}) {
        const HWND hwnd = open(id);
        ASSERT_TRUE(hwnd);
        GtkWidget *window = pmgtkWidget(hwnd);
        GtkWidget *fixed = gtk_bin_get_child(GTK_BIN(window));
        // The client area as the X server shows it, once everything is painted.
        gtk_widget_queue_draw(window);
        for (int i = 0; i < 20; ++i) {
            drain();
            gdk_display_sync(gdk_display_get_default());
            g_usleep(10000);
        }
        GtkAllocation client;
        gtk_widget_get_allocation(fixed, &client);
        GdkPixbuf *shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), client.x,
                                                     client.y, client.width, client.height);
        ASSERT_TRUE(shot);
        const int channels = gdk_pixbuf_get_n_channels(shot),
                  stride = gdk_pixbuf_get_rowstride(shot);
        const guchar *pixels = gdk_pixbuf_get_pixels(shot);
        const auto ink = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= client.width || y >= client.height) return false;
            const guchar *p = pixels + y * stride + x * channels;
            return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 < 96;
        };
        const DLGTEMPLATE &t = *editableDialog(id);
        for (size_t i = 0; i < t.itemCount; ++i) {
            const DLGTITEM &item = t.items[i];
            const int blocks = textfit::blocksIn(item.text);
            if (blocks == 0) continue;
            const pmlayout::Rect r = pmlayout::controlRect(item, client.height, u);
            textfit::Area area = {r.left, r.top, r.width, r.height};
            GtkWidget *w = controlAt(hwnd, int(i) + 1);
            ASSERT_TRUE(w);
            // A frame's title is the line at its top; a check box's text starts beside the box.
            if (GTK_IS_FRAME(w)) area.height = u.charHeight + 2;
            int textLeft = r.left;
            if (GTK_IS_BUTTON(w)) {
                GtkAllocation label;
                gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(w)), &label);
                textLeft = label.x;
            }
            const std::string why = textfit::blocksShownWhole(ink, area, textLeft, blocks);
            EXPECT_EQ(why, "") << "dialog " << id << " item " << i + 1;
            ++checked;
        }
        g_object_unref(shot);
    }
    // The welcome lines, the name in the box title and the start-up choice, the example, the
    // version and the credits.
    EXPECT_EQ(checked, 16 + 3 + 1 + 1 + 3);
}

// The two dialogs keep their template positions relative to each other, and the pair sits in
// the middle of the screen, whole.
TEST_F(PmGtk, DialogsCentredAsASet) {
    const HWND welcome = open(DLG_WELCOME), options = open(DLG_OPTIONS);
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    int wx, wy, ox, oy, ww, wh, ow, oh;
    gtk_window_get_position(windowOf(welcome), &wx, &wy);
    gtk_window_get_position(windowOf(options), &ox, &oy);
    gtk_window_get_size(windowOf(welcome), &ww, &wh);
    gtk_window_get_size(windowOf(options), &ow, &oh);
    const Units u = units();
    EXPECT_EQ(wx - ox, std::lround(100 * u.x));
    EXPECT_EQ((oy + oh) - (wy + wh), std::lround(100 * u.y));
    const int left = std::min(wx, ox), right = std::max(wx + ww, ox + ow);
    const int top = std::min(wy, oy), bottom = std::max(wy + wh, oy + oh);
    EXPECT_GE(left, area.x);
    EXPECT_LE(right, area.x + area.width);
    EXPECT_NEAR((left + right) / 2.0, area.x + area.width / 2.0, 2);
    EXPECT_NEAR((top + bottom) / 2.0, area.y + area.height / 2.0, 2);
}

// A message box is a dialog of its owner's: modal, no minimise or maximise buttons, no task list
// entry. (Where it shows and how keys answer it: the dialog suite.)
TEST_F(PmGtk, MessageBoxIsADialog) {
    const HWND owner = open(DLG_WELCOME);
    static GtkWindow *parent = nullptr;
    static GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    static bool modal = false, skipsTaskbar = false;
    parent = nullptr;
    g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GtkWidget *box = toplevelNamed("WinMessageBox");
            if (!box || !gtk_widget_get_mapped(box)) return G_SOURCE_CONTINUE;
            parent = gtk_window_get_transient_for(GTK_WINDOW(box));
            hint = gtk_window_get_type_hint(GTK_WINDOW(box));
            modal = gtk_window_get_modal(GTK_WINDOW(box));
            skipsTaskbar = gtk_window_get_skip_taskbar_hint(GTK_WINDOW(box));
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, "Fehler / error", "Info", 0, MB_OK), MBID_OK);
    EXPECT_EQ(parent, windowOf(owner));
    EXPECT_EQ(hint, GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(skipsTaskbar);
}

// The progress window: its title, the item at work (control bytes shown as '?'), a bar that
// follows done out of total, above the given dialog and without a close button; a call with
// total 0 takes it away. Keys pressed meanwhile wait until the work is done.
TEST_F(PmGtk, ProgressWindow) {
    const HWND owner = open(DLG_OPTIONS);
    ASSERT_TRUE(pmwinProgress(owner, "Install - Zefrin/2", "big\x01.dat", 1, 4));
    GtkWidget *window = toplevelNamed("progress");
    ASSERT_TRUE(window);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Install - Zefrin/2");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(window)), windowOf(owner));
    EXPECT_FALSE(gtk_window_get_deletable(GTK_WINDOW(window)));
    GtkWidget *item = childNamed(window, "progressItem");
    GtkWidget *bar = childNamed(window, "progressBar");
    ASSERT_TRUE(item && bar);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(item)), "big?.dat");
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 0.25);
    // The share in per cent on the bar, as Qt's bar shows it.
    EXPECT_TRUE(gtk_progress_bar_get_show_text(GTK_PROGRESS_BAR(bar)));
    EXPECT_STREQ(gtk_progress_bar_get_text(GTK_PROGRESS_BAR(bar)), "25%");

    // Enter arrives while the work goes on: it waits.
    GdkEvent *enter = gdk_event_new(GDK_KEY_PRESS);
    enter->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(pmgtkWidget(owner))));
    enter->key.keyval = GDK_KEY_Return;
    gdk_event_set_device(
        enter, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gdk_event_put(enter);
    gdk_event_free(enter);
    ASSERT_TRUE(pmwinProgress(owner, "Install - Zefrin/2",
                              "\x9A"
                              "bersicht.dat",
                              5, 4));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(item)), "\xC3\x9C"
                                                      "bersicht.dat");
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)), 1.0);
    EXPECT_STREQ(gtk_progress_bar_get_text(GTK_PROGRESS_BAR(bar)), "100%");
    QMSG posted;
    EXPECT_FALSE(WinPeekMsg(hab, &posted, NULLHANDLE, 0, 0, PM_NOREMOVE)); // nothing came of it

    EXPECT_FALSE(pmwinProgress(NULLHANDLE, "", "", 0, 0));
    EXPECT_FALSE(toplevelNamed("progress"));
    EXPECT_EQ(commands(), std::vector<USHORT>{DID_OPTIONS_INSTALL});
}

} // namespace
