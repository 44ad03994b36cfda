// The window-system layer on GTK 3, with the installer's own templates and the same cases as the
// Qt back end's test (dialog_cases.h): controls at their places in dialog units, frames, texts in
// their code pages, mnemonics, Enter, Tab, groups, check boxes that leave the tick to their
// owner, the entry field's limit and its UTF-8 text, close and Escape, modal loops and WM_QUIT,
// message boxes, the wait pointer, the progress window. Runs on an X server of its own (Xvfb) with
// a recording procedure; keys go to the dialogs as the X server would hand them over.
#include "dialog_cases.h"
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

// Failing cases name themselves by their row.
void PrintTo(const LayoutCase &c, std::ostream *out) {
    *out << c.name;
}
void PrintTo(const FrameCase &c, std::ostream *out) {
    *out << c.name;
}
void PrintTo(const MnemonicCase &c, std::ostream *out) {
    *out << c.name;
}
void PrintTo(const EnterCase &c, std::ostream *out) {
    *out << c.name;
}
void PrintTo(const MessageBoxCase &c, std::ostream *out) {
    *out << c.name;
}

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
GtkWidget *itemOf(HWND hwnd, USHORT id) {
    return pmgtkWidget(WinWindowFromID(hwnd, id));
}
GtkWidget *focusOf(HWND hwnd) {
    return gtk_window_get_focus(windowOf(hwnd));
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

// A key pressed and released over the dialog, as the X server delivers it.
void key(HWND hwnd, guint keyval, guint state = 0) {
    GdkDisplay *display = gdk_display_get_default();
    GdkWindow *target = gtk_widget_get_window(pmgtkWidget(hwnd));
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent *event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        GdkKeymapKey *keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                              &n)) {
            event->key.hardware_keycode = guint16(keys[0].keycode);
            event->key.group = guint8(keys[0].group);
            g_free(keys);
        }
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    drain();
}
void type(HWND hwnd, const std::string &text) {
    for (const char c : text)
        key(hwnd, gdk_unicode_to_keyval(guchar(c)));
}

std::string entryText(HWND hwnd) {
    return gtk_entry_get_text(GTK_ENTRY(itemOf(hwnd, DID_OPTIONS_PATH)));
}

MRESULT query(HWND hwnd, USHORT id) {
    return WinSendDlgItemMsg(hwnd, id, BM_QUERYCHECK, 0, 0);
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

// Pixels per dialog unit of the system font.
struct Units {
    double x, y;
};
Units units() {
    GtkWidget *probe = gtk_label_new("");
    g_object_ref_sink(probe);
    PangoContext *context = gtk_widget_get_pango_context(probe);
    PangoFontMetrics *m =
        pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
    const Units u = {
        PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m)) / 4.0,
        PANGO_PIXELS(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / 8.0};
    pango_font_metrics_unref(m);
    g_object_unref(probe);
    return u;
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

std::string rowName(const char *name) {
    std::string out;
    for (const char *c = name; *c; ++c)
        out += g_ascii_isalnum(*c) ? *c : '_';
    return out;
}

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

// ---------------------------------------------------------------------------------------------
// Layout and frames
// ---------------------------------------------------------------------------------------------

class Layout : public PmGtk, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, ControlWhereTheTemplatePutsIt) {
    const LayoutCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    ASSERT_TRUE(hwnd);
    GtkWidget *w = controlAt(hwnd, c.order);
    ASSERT_TRUE(w);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    const int height = gtk_widget_get_allocated_height(gtk_bin_get_child(GTK_BIN(windowOf(hwnd))));
    const Units u = units();
    // The widget's rectangle in dialog units, y upwards from the dialog's lower edge.
    const double left = a.x / u.x, right = (a.x + a.width) / u.x;
    const double bottom = (height - a.y - a.height) / u.y, top = (height - a.y) / u.y;
    const double x0 = c.x, y0 = c.y, x1 = c.x + c.cx, y1 = c.y + c.cy;
    switch (c.kind) {
    case LayoutCase::exact:
        EXPECT_NEAR(left, x0, 0.6);
        EXPECT_NEAR(right, x1, 0.6);
        EXPECT_NEAR(bottom, y0, 0.6);
        EXPECT_NEAR(top, y1, 0.6);
        break;
    case LayoutCase::margin:
        // The border lies around the text area, which is the template's rectangle.
        EXPECT_TRUE(left < x0 && right > x1 && bottom < y0 && top > y1);
        EXPECT_NEAR((left + right) / 2, (x0 + x1) / 2, 0.6);
        EXPECT_NEAR((bottom + top) / 2, (y0 + y1) / 2, 0.6);
        break;
    case LayoutCase::icon:
        ASSERT_TRUE(GTK_IS_IMAGE(w));
        EXPECT_TRUE(gtk_image_get_pixbuf(GTK_IMAGE(w)));
        if (c.cx == 0) {
            // An icon in its own size, its lower left corner at the control's place.
            EXPECT_EQ(a.width, 32);
            EXPECT_EQ(a.height, 32);
            EXPECT_NEAR(left, x0, 0.6);
            EXPECT_NEAR(bottom, y0, 0.6);
        } else {
            EXPECT_TRUE(left >= x0 - 0.6 && right <= x1 + 0.6 && bottom >= y0 - 0.6 &&
                        top <= y1 + 0.6);
        }
        break;
    }
}
INSTANTIATE_TEST_SUITE_P(Templates, Layout, ::testing::ValuesIn(layoutCases),
                         [](const auto &info) { return rowName(info.param.name); });

// What the window system does with a dialog's messages, alike on every toolkit.
class Messages : public PmGtk, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, SameAnswersOnEveryToolkit) {
    const MessageCase &c = GetParam();
    EXPECT_EQ(runMessageCase(
                  c, [] { drain(); },
                  [](HWND h) { return pmgtkWidget(h) && gtk_widget_get_visible(pmgtkWidget(h)); }),
              expectedOutcome(c));
}
INSTANTIATE_TEST_SUITE_P(Options, Messages, ::testing::ValuesIn(messageCases),
                         [](const auto &info) { return rowName(info.param.name); });

// What a screen reader hears of each control (dialog_cases.h); radio buttons are members of
// one group.
class Accessible : public PmGtk, public ::testing::WithParamInterface<AccessibleCase> {};

TEST_P(Accessible, RoleLabelAndGroup) {
    const AccessibleCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    AtkObject *a = gtk_widget_get_accessible(itemOf(hwnd, c.id));
    ASSERT_TRUE(a);
    const AtkRole roles[] = {ATK_ROLE_PUSH_BUTTON, ATK_ROLE_TEXT, ATK_ROLE_CHECK_BOX,
                             ATK_ROLE_RADIO_BUTTON};
    EXPECT_EQ(atk_object_get_role(a), roles[c.role]);
    EXPECT_STREQ(atk_object_get_name(a), c.label);
    if (c.role == AccessibleCase::radio) {
        EXPECT_STREQ(atk_object_get_description(a), c.group);
        AtkRelationSet *relations = atk_object_ref_relation_set(a);
        AtkRelation *members =
            atk_relation_set_get_relation_by_type(relations, ATK_RELATION_MEMBER_OF);
        ASSERT_TRUE(members);
        std::vector<std::string> names;
        GPtrArray *targets = atk_relation_get_target(members);
        for (guint i = 0; i < targets->len; ++i)
            if (const char *n = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, i)));
                n && *n)
                names.push_back(n);
        g_object_unref(relations);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Deutsch", "English"}));
    }
}
INSTANTIATE_TEST_SUITE_P(Templates, Accessible, ::testing::ValuesIn(accessibleCases),
                         [](const auto &info) { return rowName(info.param.name); });

class Frames : public PmGtk, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(Frames, TitleSizeIconAndTaskList) {
    const FrameCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    GtkWindow *w = windowOf(hwnd);
    EXPECT_STREQ(gtk_window_get_title(w), c.title);
    const Units u = units();
    GtkWidget *client = gtk_bin_get_child(GTK_BIN(w));
    EXPECT_NEAR(gtk_widget_get_allocated_width(client) / u.x, c.cx, 0.6);
    EXPECT_NEAR(gtk_widget_get_allocated_height(client) / u.y, c.cy, 0.6);
    // A dialog border: no resizing; a title bar with a close button.
    EXPECT_FALSE(gtk_window_get_resizable(w));
    EXPECT_TRUE(gtk_window_get_decorated(w));
    EXPECT_TRUE(gtk_window_get_deletable(w));
    EXPECT_EQ(!gtk_window_get_skip_taskbar_hint(w), c.taskList);
    GList *icons = gtk_window_get_icon_list(w);
    EXPECT_EQ(icons != nullptr, c.icon);
    g_list_free(icons);
}
INSTANTIATE_TEST_SUITE_P(Templates, Frames, ::testing::ValuesIn(frameCases),
                         [](const auto &info) { return rowName(info.param.name); });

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

// The welcome texts: eight centred lines per language, at most 68 characters, the German ones
// shown with their letters (the template is code page 437).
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

TEST_F(PmGtk, WelcomeTexts) {
    const HWND hwnd = open(DLG_WELCOME);
    std::string german, english;
    for (int order = 3; order <= 18; ++order) {
        GtkWidget *w = controlAt(hwnd, order);
        ASSERT_TRUE(GTK_IS_LABEL(w));
        const char *text = gtk_label_get_text(GTK_LABEL(w));
        EXPECT_LE(g_utf8_strlen(text, -1), 68) << text;
        EXPECT_EQ(gtk_label_get_xalign(GTK_LABEL(w)), 0.5f);
        (order <= 10 ? german : english) += std::string(text) + " ";
    }
    EXPECT_EQ(german.rfind("Willkommen! ", 0), 0u);
    EXPECT_EQ(english.rfind("Welcome! ", 0), 0u);
    EXPECT_NE(german.find("ist n\xC3\xBCtze zur Lehre"), std::string::npos) << german;
    EXPECT_NE(german.find("zur Z\xC3\xBC"
                          "chtigung in der Gerechtigkeit"),
              std::string::npos);
    EXPECT_NE(german.find("2. Timotheus 3,16"), std::string::npos);
    EXPECT_NE(english.find("All scripture is given by inspiration of God"), std::string::npos);
    EXPECT_NE(english.find("2 Timothy 3:16"), std::string::npos);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(itemOf(hwnd, DID_WELCOME_OK))), "_Ok");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(itemOf(hwnd, DID_WELCOME_STOP))), "_Stop");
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

// ---------------------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------------------

class Mnemonics : public PmGtk, public ::testing::WithParamInterface<MnemonicCase> {};

TEST_P(Mnemonics, LetterOrAltLetterPressesItsButton) {
    const MnemonicCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    key(hwnd, gdk_unicode_to_keyval(g_ascii_tolower(c.key)), c.alt ? GDK_MOD1_MASK : 0);
    const std::vector<USHORT> expected =
        c.command ? std::vector<USHORT>{c.command} : std::vector<USHORT>{};
    EXPECT_EQ(commands(), expected);
    if (c.dialog == DLG_OPTIONS && !c.alt) {
        EXPECT_EQ(entryText(hwnd), "i");
    }
}
INSTANTIATE_TEST_SUITE_P(Templates, Mnemonics, ::testing::ValuesIn(mnemonicCases),
                         [](const auto &info) { return rowName(info.param.name); });

class Enter : public PmGtk, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(Enter, PressesFocusedOrDefaultButton) {
    const EnterCase &c = GetParam();
    const HWND hwnd = open(c.dialog);
    for (int i = 0; i < c.tabs; ++i)
        key(hwnd, GDK_KEY_Tab);
    key(hwnd, GDK_KEY_Return);
    EXPECT_EQ(commands(), std::vector<USHORT>{c.command});
}
INSTANTIATE_TEST_SUITE_P(Templates, Enter, ::testing::ValuesIn(enterCases),
                         [](const auto &info) { return rowName(info.param.name); });

// Tab stops at the WS_TABSTOP controls in template order; Shift+Tab goes back.
TEST_F(PmGtk, TabOrder) {
    const HWND hwnd = open(DLG_OPTIONS);
    EXPECT_EQ(focusOf(hwnd), itemOf(hwnd, DID_OPTIONS_PATH));
    for (const USHORT id : optionsTabOrder) {
        key(hwnd, GDK_KEY_Tab);
        EXPECT_EQ(focusOf(hwnd), itemOf(hwnd, id)) << id;
    }
    key(hwnd, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(focusOf(hwnd), itemOf(hwnd, DID_OPTIONS_STOP));
}

// The entry field has the focus first, with all its text selected, so that typing replaces it.
TEST_F(PmGtk, InitialTextSelected) {
    const HWND hwnd = WinLoadDlg(
        HWND_DESKTOP, HWND_DESKTOP,
        [](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
            if (msg == WM_INITDLG) WinSetDlgItemText(h, DID_OPTIONS_PATH, "C:\\ZEFRIN");
            return recordingProc(h, msg, mp1, mp2);
        },
        NULLHANDLE, DLG_OPTIONS, nullptr);
    loaded.push_back(hwnd);
    settle(hwnd);
    GtkEditable *field = GTK_EDITABLE(itemOf(hwnd, DID_OPTIONS_PATH));
    gint start = 0, end = 0;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(field, &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 9);
    type(hwnd, "D:\\X");
    EXPECT_EQ(entryText(hwnd), "D:\\X");
}

// Auto radio buttons check themselves and clear the others of the group; arrow keys move inside
// the group (radio buttons and check box), checking an auto radio button they reach.
TEST_F(PmGtk, RadioGroup) {
    const HWND hwnd = open(DLG_OPTIONS);
    EXPECT_EQ(query(hwnd, DID_OPTIONS_GERMAN), MRESULT(0)); // none checked at first
    WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, MPFROMSHORT(1), 0);
    gtk_button_clicked(GTK_BUTTON(itemOf(hwnd, DID_OPTIONS_ENGLISH)));
    EXPECT_EQ(idsOf(WM_CONTROL), std::vector<USHORT>{DID_OPTIONS_ENGLISH});
    EXPECT_EQ(SHORT2FROMMP(received.back().mp1), BN_CLICKED);
    EXPECT_EQ(query(hwnd, DID_OPTIONS_ENGLISH), MRESULT(1));
    EXPECT_EQ(query(hwnd, DID_OPTIONS_GERMAN), MRESULT(0));

    received.clear();
    gtk_widget_grab_focus(itemOf(hwnd, DID_OPTIONS_STARTUP));
    key(hwnd, GDK_KEY_Down); // wraps to the first
    EXPECT_EQ(focusOf(hwnd), itemOf(hwnd, DID_OPTIONS_GERMAN));
    EXPECT_EQ(query(hwnd, DID_OPTIONS_GERMAN), MRESULT(1));
    EXPECT_EQ(query(hwnd, DID_OPTIONS_ENGLISH), MRESULT(0));
    key(hwnd, GDK_KEY_Up); // back to the check box
    EXPECT_EQ(focusOf(hwnd), itemOf(hwnd, DID_OPTIONS_STARTUP));
    EXPECT_EQ(idsOf(WM_CONTROL), std::vector<USHORT>{DID_OPTIONS_GERMAN});
    // The check box was passed over by the arrow keys, not clicked.
    EXPECT_EQ(query(hwnd, DID_OPTIONS_STARTUP), MRESULT(0));
    // A radio button can be cleared again, leaving none checked.
    EXPECT_EQ(WinSendDlgItemMsg(hwnd, DID_OPTIONS_GERMAN, BM_SETCHECK, MPFROMSHORT(0), 0),
              MRESULT(1));
    EXPECT_EQ(query(hwnd, DID_OPTIONS_GERMAN), MRESULT(0));
}

// BS_CHECKBOX reports clicks and keys but leaves the tick to BM_SETCHECK.
TEST_F(PmGtk, CheckBoxLeavesTick) {
    const HWND hwnd = open(DLG_OPTIONS);
    GtkWidget *box = itemOf(hwnd, DID_OPTIONS_STARTUP);
    EXPECT_EQ(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, MPFROMSHORT(1), 0),
              MRESULT(0));
    gtk_button_clicked(GTK_BUTTON(box));
    gtk_widget_grab_focus(box);
    key(hwnd, GDK_KEY_space);
    EXPECT_EQ(idsOf(WM_CONTROL), (std::vector<USHORT>{DID_OPTIONS_STARTUP, DID_OPTIONS_STARTUP}));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
    EXPECT_EQ(WinSendDlgItemMsg(hwnd, DID_OPTIONS_STARTUP, BM_SETCHECK, MPFROMSHORT(0), 0),
              MRESULT(1));
    EXPECT_EQ(query(hwnd, DID_OPTIONS_STARTUP), MRESULT(0));
    EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box)));
}

// The typing limit in bytes (dialog_cases.h), typed and pasted.
struct EntryLimitRun {
    EntryLimitCase c;
    bool paste;
};
void PrintTo(const EntryLimitRun &r, std::ostream *out) {
    *out << r.c.name << (r.paste ? ", pasted" : ", typed");
}
std::vector<EntryLimitRun> entryLimitRuns() {
    std::vector<EntryLimitRun> runs;
    for (const EntryLimitCase &c : entryLimitCases)
        for (const bool paste : {false, true})
            runs.push_back({c, paste});
    return runs;
}

class EntryLimit : public PmGtk, public ::testing::WithParamInterface<EntryLimitRun> {};

TEST_P(EntryLimit, BytesAndNoCharacterCut) {
    const EntryLimitCase &c = GetParam().c;
    const HWND hwnd = open(DLG_OPTIONS);
    GtkEditable *field = GTK_EDITABLE(itemOf(hwnd, DID_OPTIONS_PATH));
    if (c.limit) {
        EXPECT_EQ(
            WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(c.limit), 0),
            MRESULT(TRUE));
    }
    if (c.preset) {
        ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, c.preset));
    }
    gtk_editable_set_position(field, -1);
    const std::string all = std::string(size_t(c.lead), 'a') + c.typed;
    if (GetParam().paste) {
        gint at = gtk_editable_get_position(field);
        gtk_editable_insert_text(field, all.c_str(), gint(all.size()), &at);
    } else {
        glong n = 0;
        gunichar *chars = g_utf8_to_ucs4_fast(all.c_str(), -1, &n);
        for (glong i = 0; i < n; ++i)
            key(hwnd, gdk_unicode_to_keyval(chars[i]));
        g_free(chars);
    }
    const std::string expected =
        std::string(size_t(c.lead), 'a') + (GetParam().paste ? c.pasted : c.result);
    EXPECT_EQ(entryText(hwnd), expected);
    char text[256];
    EXPECT_EQ(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text),
              ULONG(expected.size()));
}
INSTANTIATE_TEST_SUITE_P(Bytes, EntryLimit, ::testing::ValuesIn(entryLimitRuns()),
                         [](const auto &info) {
                             return rowName(info.param.c.name) +
                                    (info.param.paste ? "_pasted" : "_typed");
                         });

// A longer text set by the program stays whole, and typing can shorten but not lengthen it.
TEST_F(PmGtk, EntryLimitAfterLongerText) {
    const HWND hwnd = open(DLG_OPTIONS);
    GtkEntry *field = GTK_ENTRY(itemOf(hwnd, DID_OPTIONS_PATH));
    WinSendDlgItemMsg(hwnd, DID_OPTIONS_PATH, EM_SETTEXTLIMIT, MPFROMSHORT(32), 0);
    const std::string longer(40, 'b');
    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH, longer.c_str()));
    char text[256];
    EXPECT_EQ(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text), ULONG(40));
    EXPECT_EQ(std::string(text), longer);
    gtk_editable_set_position(GTK_EDITABLE(field), -1);
    type(hwnd, "c");
    EXPECT_EQ(gtk_entry_get_text_length(field), 40);
    key(hwnd, GDK_KEY_BackSpace);
    type(hwnd, "cc");
    EXPECT_EQ(entryText(hwnd), std::string(39, 'b'));
}

// The close button posts WM_CLOSE, Escape WM_COMMAND with DID_CANCEL; only the procedure decides.
TEST_F(PmGtk, CloseAndEscape) {
    const HWND hwnd = open(DLG_WELCOME);
    key(hwnd, GDK_KEY_Escape);
    EXPECT_EQ(idsOf(WM_COMMAND), std::vector<USHORT>{DID_CANCEL});
    EXPECT_TRUE(gtk_widget_get_visible(pmgtkWidget(hwnd))); // the procedure ignored it
    GdkEvent *close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(pmgtkWidget(hwnd))));
    gtk_main_do_event(close);
    gdk_event_free(close);
    EXPECT_TRUE(gtk_widget_get_visible(pmgtkWidget(hwnd)));
    drain();
    EXPECT_EQ(received.back().msg, WM_CLOSE);
    EXPECT_FALSE(gtk_widget_get_visible(pmgtkWidget(hwnd))); // the default processing did it
}

// Default processing of WM_CLOSE ends a modal dialog; its owner takes no input meanwhile.
TEST_F(PmGtk, DefaultCloseEndsModal) {
    const HWND owner = open(DLG_WELCOME);
    static bool modal = false;
    modal = false;
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            GList *all = gtk_window_list_toplevels();
            for (GList *w = all; w; w = w->next)
                if (std::string(gtk_widget_get_name(GTK_WIDGET(w->data))) == "dialog35" &&
                    gtk_widget_get_visible(GTK_WIDGET(w->data))) {
                    modal = gtk_window_get_modal(GTK_WINDOW(w->data));
                    WinPostMsg(pmgtkHandle(GTK_WIDGET(w->data)), WM_CLOSE, 0, 0);
                }
            g_list_free(all);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    const ULONG result =
        WinDlgBox(HWND_DESKTOP, owner, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
    EXPECT_EQ(result, ULONG(DID_CANCEL));
    EXPECT_TRUE(modal);
    EXPECT_EQ(idsOf(WM_INITDLG).size(), size_t(2));
    EXPECT_EQ(received.back().msg, WM_DESTROY);
}

// WM_QUIT in a modal dialog's loop ends that dialog, then the caller's loop.
TEST_F(PmGtk, QuitEndsModalThenLoop) {
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    const ULONG result =
        WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr);
    EXPECT_EQ(result, ULONG(DID_ERROR));
    QMSG qmsg;
    EXPECT_EQ(WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0), BOOL(FALSE));
    EXPECT_EQ(qmsg.msg, WM_QUIT);
}

// ---------------------------------------------------------------------------------------------
// Texts, message boxes, pointer
// ---------------------------------------------------------------------------------------------

// The entry field's text is UTF-8 both ways; a text that is not UTF-8 is taken as code page 850
// (older profiles); a cut never splits a character. Other texts are code page 850.
TEST_F(PmGtk, ItemTextEncodings) {
    const HWND hwnd = open(DLG_OPTIONS);
    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH,
                                  "C:\\\xC3\x9C"
                                  "BER"));
    EXPECT_EQ(entryText(hwnd), "C:\\\xC3\x9C"
                               "BER");
    char text[6];
    EXPECT_EQ(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof text, text), ULONG(5));
    EXPECT_EQ(std::string(text), "C:\\\xC3\x9C");
    char cut[5];
    EXPECT_EQ(WinQueryDlgItemText(hwnd, DID_OPTIONS_PATH, sizeof cut, cut), ULONG(3));
    EXPECT_EQ(std::string(cut), "C:\\");

    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_PATH,
                                  "C:\\\x9A"
                                  "BER"));
    EXPECT_EQ(entryText(hwnd), "C:\\\xC3\x9C"
                               "BER");

    ASSERT_TRUE(WinSetDlgItemText(hwnd, DID_OPTIONS_FILES, "Pfad unzul\x84ssig"));
    EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(itemOf(hwnd, DID_OPTIONS_FILES))),
                 "Pfad unzul\xC3\xA4ssig");
    char label[64];
    EXPECT_EQ(WinQueryDlgItemText(hwnd, DID_OPTIONS_FILES, sizeof label, label), ULONG(15));
    EXPECT_EQ(std::string(label), "Pfad unzul\x84ssig");
    EXPECT_EQ(WinQueryDlgItemText(hwnd, 999, sizeof text, text), ULONG(0));
    EXPECT_EQ(text[0], '\0');
}

struct SeenBox {
    std::string text, caption;
    bool modal = false;
    GtkWindow *parent = nullptr;
    int buttons = 0;
};

class MessageBox : public PmGtk, public ::testing::WithParamInterface<MessageBoxCase> {};

// A message box: caption and text from code page 850, one OK button, modal to the application,
// owned by the given window; it returns when the user confirms it.
TEST_P(MessageBox, ShownInItsCodePageAndConfirmed) {
    const MessageBoxCase &c = GetParam();
    const HWND owner = open(DLG_WELCOME);
    static SeenBox seen;
    seen = SeenBox();
    g_timeout_add(
        20,
        [](gpointer) -> gboolean {
            GList *all = gtk_window_list_toplevels();
            GtkWidget *box = nullptr;
            for (GList *w = all; w; w = w->next)
                if (std::string(gtk_widget_get_name(GTK_WIDGET(w->data))) == "WinMessageBox")
                    box = GTK_WIDGET(w->data);
            g_list_free(all);
            if (!box || !gtk_widget_get_mapped(box)) return G_SOURCE_CONTINUE;
            gchar *text = nullptr;
            g_object_get(box, "text", &text, nullptr);
            seen.text = text ? text : "";
            g_free(text);
            seen.caption = gtk_window_get_title(GTK_WINDOW(box));
            seen.modal = gtk_window_get_modal(GTK_WINDOW(box));
            seen.parent = gtk_window_get_transient_for(GTK_WINDOW(box));
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            GList *buttons = gtk_container_get_children(
                GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(box))));
            G_GNUC_END_IGNORE_DEPRECATIONS
            seen.buttons = int(g_list_length(buttons));
            g_list_free(buttons);
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, owner, c.text, c.caption, 0, MB_OK), MBID_OK);
    EXPECT_NE(seen.text.find(c.shown), std::string::npos) << seen.text;
    EXPECT_EQ(seen.caption, c.caption);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.parent, windowOf(owner));
}
INSTANTIATE_TEST_SUITE_P(Texts, MessageBox, ::testing::ValuesIn(messageBoxCases),
                         [](const auto &info) { return rowName(info.param.name); });

// A box owned by the welcome dialog while the modal options dialog shows goes above the options
// dialog, as a modal dialog (no minimise or maximise buttons, no task list entry).
TEST_F(PmGtk, MessageBoxAboveModalDialog) {
    static HWND owner = NULLHANDLE;
    owner = open(DLG_WELCOME);
    static GtkWindow *options = nullptr, *parent = nullptr;
    static GdkWindowTypeHint hint = GDK_WINDOW_TYPE_HINT_NORMAL;
    static bool modal = false, skipsTaskbar = false;
    options = parent = nullptr;
    g_timeout_add(
        50,
        [](gpointer) -> gboolean {
            GtkWidget *shown = toplevelNamed("dialog35");
            if (!shown) return G_SOURCE_CONTINUE;
            options = GTK_WINDOW(shown);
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
            WinMessageBox(HWND_DESKTOP, owner, "Fehler / error", "Info", 0, MB_OK);
            WinPostMsg(pmgtkHandle(GTK_WIDGET(options)), WM_CLOSE, 0, 0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, owner, recordingProc, NULLHANDLE, DLG_OPTIONS, nullptr),
              ULONG(DID_CANCEL));
    ASSERT_TRUE(options);
    EXPECT_EQ(parent, options);
    EXPECT_EQ(hint, GDK_WINDOW_TYPE_HINT_DIALOG);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(skipsTaskbar);
}

// The wait pointer shows over every dialog until the remembered one is set again.
TEST_F(PmGtk, WaitPointer) {
    const HWND hwnd = open(DLG_WELCOME);
    GdkWindow *window = gtk_widget_get_window(pmgtkWidget(hwnd));
    const HPOINTER normal = WinQueryPointer(HWND_DESKTOP);
    const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
    ASSERT_TRUE(wait && wait != normal);
    EXPECT_FALSE(gdk_window_get_cursor(window));
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
    EXPECT_TRUE(gdk_window_get_cursor(window));
    // A dialog made meanwhile shows it too.
    const HWND later = open(DLG_OPTIONS);
    EXPECT_TRUE(gdk_window_get_cursor(gtk_widget_get_window(pmgtkWidget(later))));
    ASSERT_TRUE(WinSetPointer(HWND_DESKTOP, normal));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), normal);
    EXPECT_FALSE(gdk_window_get_cursor(window));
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
