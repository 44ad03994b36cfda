// The dialog suite's driver (dialog_driver.h) for the GTK back end, on an X server of its own
// (Xvfb): key events go to the window of the dialog that takes the input as the X server hands
// them over (a key held down repeats as presses without releases between them), buttons are
// clicked as the mouse clicks them, and what the widgets show is read from them.
#include "dialog_driver.h"
#include "gtk_units.h"
#include "pmgtk.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The hardware key codes of the keys the driver holds down.
std::set<unsigned> &keysDown() {
    // Kept in a function so that send(), which adds and removes codes, and the plain callback that
    // start() hands to the back end share one set without needing the driver. Being a set, it
    // holds a repeated press once, and a single release clears it.
    static std::set<unsigned> down;
    return down;
}

// Only the symbol and the modifier bits are fixed here; send() looks up the hardware code in the
// keymap of the display.
struct GdkKey {
    guint keyval;
    guint state;
};

// The alt flag counts for character keys alone: the character 'o' with alt gives GDK_KEY_o with
// GDK_MOD1_MASK, whereas Key::up gives state 0 whatever the flag says. Shift is set only for the
// back tab.
GdkKey gdkKeyOf(const KeyPress &k) {
    switch (k.key) {
    case Key::tab:
        return {GDK_KEY_Tab, 0};
    case Key::backTab:
        return {GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK};
    case Key::enter:
        return {GDK_KEY_Return, 0};
    case Key::escape:
        return {GDK_KEY_Escape, 0};
    case Key::space:
        return {GDK_KEY_space, 0};
    case Key::up:
        return {GDK_KEY_Up, 0};
    case Key::down:
        return {GDK_KEY_Down, 0};
    case Key::left:
        return {GDK_KEY_Left, 0};
    case Key::right:
        return {GDK_KEY_Right, 0};
    case Key::pageUp:
        return {GDK_KEY_Page_Up, 0};
    case Key::pageDown:
        return {GDK_KEY_Page_Down, 0};
    case Key::home:
        return {GDK_KEY_Home, 0};
    case Key::end:
        return {GDK_KEY_End, 0};
    case Key::character:
        return {gdk_unicode_to_keyval(guint32(k.character)), k.alt ? guint(GDK_MOD1_MASK) : 0u};
    case Key::other:
        // Backspace is the one key told apart by its character here; the rest of Key::other leaves
        // the switch for the void symbol below.
        if (k.character == U'\b') return {GDK_KEY_BackSpace, 0};
        break;
    }
    return {GDK_KEY_VoidSymbol, 0};
}

// A shown top-level window by its widget name; null when there is none.
GtkWidget *toplevelNamed(const char *name) {
    // The search does not stop at a match, so with several mapped windows of that name the last in
    // the list is returned. A window that exists but is not mapped yet counts as absent, which
    // lets the timer of answerNextBox() go on waiting for it.
    GtkWidget *found = nullptr;
    GList *all = gtk_window_list_toplevels();
    for (GList *w = all; w; w = w->next)
        if (std::string(gtk_widget_get_name(GTK_WIDGET(w->data))) == name &&
            gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    // Frees the list cells only; the windows still belong to GTK.
    g_list_free(all);
    return found;
}

// The widgets under `parent`, itself included.
void widgetsUnder(GtkWidget *parent, std::vector<GtkWidget *> &out) {
    // The walk is depth first with a parent ahead of its children, and it adds to `out` without
    // clearing it, so callers pass an empty vector.
    out.push_back(parent);
    if (!GTK_IS_CONTAINER(parent)) return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(parent));
    for (GList *c = children; c; c = c->next)
        widgetsUnder(GTK_WIDGET(c->data), out);
    g_list_free(children);
}

// Turns a mnemonic label into the text a user reads: "_Open" becomes "Open" and "a__b" becomes
// "a_b". Null gives an empty string.
std::string withoutUnderline(const char *text) {
    std::string out;
    for (const char *p = text; p && *p; ++p) {
        // The character after an underline is copied unexamined, which is how a doubled underline
        // leaves one. The check of p[1] keeps a trailing underline and stops p from landing on the
        // terminator, where the loop's own step would run past the end.
        if (*p == '_' && p[1]) ++p;
        out += *p;
    }
    return out;
}

// Dialogs and controls come in as handles, which pmgtkWidget() turns into widgets. Keys all pass
// through send(), while the reading methods ask the widgets directly. The object must outlive the
// timer that answerNextBox() starts, as the timer holds a bare pointer to it.
class GtkDriver : public DialogDriver {
  public:
    Abilities abilities() const override {
        return {.releases = true,
                .typing = true,
                .paste = true,
                .mouse = true,
                .boxOwner = true,
                .shownTexts = true,
                .accessible = true,
                .pixels = true,
                .radioGroups = true,
                .progress = true,
                .terminal = false};
    }

    HAB start() override {
        pmwinUse(pmgtkBackend());
        pmgtkKeyboardFrom([](unsigned keycode) { return keysDown().count(keycode) > 0; });
        const HAB hab = WinInitialize(0);
        if (hab) WinCreateMsgQueue(hab, 0);
        return hab;
    }

    // Works in two stages: up to 200 waits of 5 ms, about a second, for the dialogs to be mapped,
    // then rounds of GTK events and queued messages until nothing more comes. Running out of waits
    // is not an error; the second stage starts anyway.
    void settle() override {
        // Dialogs on the screen first, with their controls placed.
        for (int i = 0; i < 200 && !allMapped(); ++i) {
            deliver();
            g_usleep(5000);
        }
        // Handling a message can raise new GTK events and those can post new messages, so one
        // empty round proves little. Three empty rounds in a row are asked for, and any message
        // sets the count back to 0.
        for (int quiet = 0; quiet < 3;) {
            deliver();
            bool any = false;
            QMSG qmsg;
            while (WinPeekMsg(0, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
                WinDispatchMsg(0, &qmsg);
                any = true;
            }
            quiet = any ? 0 : quiet + 1;
        }
    }

    // A held key repeats as the X server repeats it for GTK: another press, no release between.
    void keyDown(const KeyPress &k, bool) override {
        send(GDK_KEY_PRESS, gdkKeyOf(k), inputWindow());
    }
    void keyUp(const KeyPress &k) override { send(GDK_KEY_RELEASE, gdkKeyOf(k), inputWindow()); }

    // Puts the text into the focused field at its cursor without going through the clipboard. The
    // position counts characters, whereas the length passed along counts bytes, so the two must
    // not be mixed for text beyond ASCII.
    void paste(const std::string &utf8) override {
        GtkWidget *w = focusWidget();
        if (!w || !GTK_IS_EDITABLE(w)) return;
        gint at = gtk_editable_get_position(GTK_EDITABLE(w));
        gtk_editable_insert_text(GTK_EDITABLE(w), utf8.c_str(), gint(utf8.size()), &at);
    }

    HWND focus() override { return pmgtkHandle(focusWidget()); }
    bool drawn(HWND dialog) override {
        GtkWidget *w = pmgtkWidget(dialog);
        return w && gtk_widget_get_visible(w);
    }
    bool modal(HWND dialog) override {
        GtkWidget *w = pmgtkWidget(dialog);
        return w && gtk_window_get_modal(GTK_WINDOW(w));
    }
    // Emits the button's clicked signal directly, with no pointer event, so the handle must be
    // that of a GtkButton.
    void click(HWND control) override { gtk_button_clicked(GTK_BUTTON(pmgtkWidget(control))); }
    void closeButton(HWND dialog) override {
        // A delete event is what GTK receives when the window manager's close button is used, so
        // the dialog's ordinary handler decides what happens.
        GdkEvent *close = gdk_event_new(GDK_DELETE);
        // gdk_event_free() drops a reference on the event's window, so the event needs one of its
        // own.
        close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(pmgtkWidget(dialog))));
        gtk_main_do_event(close);
        gdk_event_free(close);
    }
    long topLine(HWND control) override {
        GtkWidget *w = pmgtkWidget(control);
        if (!w || !GTK_IS_TEXT_VIEW(w)) return -1;
        // The view lays its lines out while GTK is idle.
        settle();
        // The adjustment's value is the scroll offset in pixels, and the line found at that height
        // is the top one. Numbers start at 0 and count lines of the text, not the rows a long line
        // wraps into; a control that is no text view gives -1.
        GtkAdjustment *a = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(w));
        GtkTextIter line;
        gint top = 0;
        gtk_text_view_get_line_at_y(GTK_TEXT_VIEW(w), &line, gint(gtk_adjustment_get_value(a)),
                                    &top);
        return gtk_text_iter_get_line(&line);
    }
    std::string selection(HWND entry) override {
        GtkWidget *w = pmgtkWidget(entry);
        gint start = 0, end = 0;
        if (!w || !GTK_IS_EDITABLE(w) ||
            !gtk_editable_get_selection_bounds(GTK_EDITABLE(w), &start, &end))
            return "";
        // The bounds are in characters, and the returned string is a new allocation that has to be
        // freed after copying. With nothing selected the bounds call fails and the method has
        // already returned an empty string.
        gchar *chars = gtk_editable_get_chars(GTK_EDITABLE(w), start, end);
        std::string text = chars;
        g_free(chars);
        return text;
    }
    LONG pointer(HWND dialog) override {
        GdkWindow *w = gtk_widget_get_window(pmgtkWidget(dialog));
        // Any cursor set on the dialog's own window is reported as the waiting pointer; its shape
        // is not looked at.
        return w && gdk_window_get_cursor(w) ? SPTR_WAIT : SPTR_ARROW;
    }

    // Call this before the box is opened. The timer looks every 5 ms from whichever GTK main loop
    // is running, so it can answer while the code that opened the box is still waiting for it.
    // Clearing last_ first keeps an earlier box from passing for the new one.
    void answerNextBox(const KeyPress &k) override {
        last_ = {};
        answer_ = k;
        g_timeout_add(
            5,
            [](gpointer self) -> gboolean {
                auto *d = static_cast<GtkDriver *>(self);
                GtkWidget *box = toplevelNamed("WinMessageBox");
                if (!box) return G_SOURCE_CONTINUE;
                gchar *text = nullptr;
                g_object_get(box, "text", &text, nullptr);
                d->last_.seen = true;
                d->last_.text = text ? text : "";
                g_free(text);
                d->last_.caption = gtk_window_get_title(GTK_WINDOW(box));
                G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                GList *buttons = gtk_container_get_children(
                    GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(box))));
                G_GNUC_END_IGNORE_DEPRECATIONS
                d->last_.buttons = int(g_list_length(buttons));
                for (GList *b = buttons; b; b = b->next)
                    if (GTK_IS_BUTTON(b->data))
                        d->last_.labels.push_back(gtk_button_get_label(GTK_BUTTON(b->data)));
                // Sorted so that a comparison does not depend on the order in which the buttons
                // are laid out.
                std::sort(d->last_.labels.begin(), d->last_.labels.end());
                g_list_free(buttons);
                GtkWindow *parent = gtk_window_get_transient_for(GTK_WINDOW(box));
                d->last_.above = parent ? pmgtkHandle(GTK_WIDGET(parent)) : NULLHANDLE;
                // The keys go out after everything has been read, because the answer may close the
                // box.
                d->send(GDK_KEY_PRESS, gdkKeyOf(d->answer_), box);
                d->send(GDK_KEY_RELEASE, gdkKeyOf(d->answer_), box);
                return G_SOURCE_REMOVE;
            },
            this);
    }
    ShownBox lastBox() override { return last_; }

    ProgressSeen progress() override {
        GtkWidget *window = toplevelNamed("progress");
        if (!window) return {};
        std::vector<GtkWidget *> all;
        widgetsUnder(window, all);
        // The -1 stays when the window holds no bar, which tells that case from 0 percent.
        // Rounding matters for the rest: 100 * 0.29 is slightly below 29 in floating point and
        // would be cut to 28.
        ProgressSeen seen{true, "", -1};
        for (GtkWidget *w : all) {
            const std::string name = gtk_widget_get_name(w);
            if (name == "progressItem") seen.item = gtk_label_get_text(GTK_LABEL(w));
            if (name == "progressBar")
                seen.percent =
                    int(std::lround(100 * gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w))));
        }
        return seen;
    }

    bool showsText(HWND dialog, const std::string &utf8) override {
        std::vector<GtkWidget *> all;
        widgetsUnder(pmgtkWidget(dialog), all);
        // Each label is compared whole, in two ways. The first drops mnemonic underlines, so
        // "_Name" matches "Name"; the second takes the displayed text, so a label that really
        // shows "a_b" is found although the first would make it "ab".
        for (GtkWidget *w : all) {
            if (GTK_IS_LABEL(w) && withoutUnderline(gtk_label_get_label(GTK_LABEL(w))) == utf8)
                return true;
            if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == utf8)
                return true;
        }
        return false;
    }

    HeardControl heard(HWND control) override {
        AtkObject *a = gtk_widget_get_accessible(pmgtkWidget(control));
        if (!a) return {};
        // ATK may return null for a name or description, from which a std::string cannot be built,
        // so null becomes an empty string.
        HeardControl heard{atk_role_get_name(atk_object_get_role(a)),
                           atk_object_get_name(a) ? atk_object_get_name(a) : "",
                           atk_object_get_description(a) ? atk_object_get_description(a) : "",
                           {}};
        AtkRelationSet *relations = atk_object_ref_relation_set(a);
        if (AtkRelation *members =
                atk_relation_set_get_relation_by_type(relations, ATK_RELATION_MEMBER_OF)) {
            // The array belongs to the relation and is not freed here, whereas the relation set
            // was returned with a reference that is dropped below. Members with no name are left
            // out.
            GPtrArray *targets = atk_relation_get_target(members);
            for (guint i = 0; i < targets->len; ++i)
                if (const char *n = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, i)));
                    n && *n)
                    heard.members.push_back(n);
            std::sort(heard.members.begin(), heard.members.end());
        }
        g_object_unref(relations);
        return heard;
    }

    FrameSeen frame(HWND dialog) override {
        GtkWindow *w = GTK_WINDOW(pmgtkWidget(dialog));
        GtkWidget *client = gtk_bin_get_child(GTK_BIN(w));
        const Units u = units();
        GList *icons = gtk_window_get_icon_list(w);
        // The size is that of the window's child, without the frame, converted from pixels to
        // dialog units. The skip-taskbar and resizable hints are stored negated.
        FrameSeen seen{gtk_window_get_title(w),
                       gtk_widget_get_allocated_width(client) / u.x,
                       gtk_widget_get_allocated_height(client) / u.y,
                       icons != nullptr,
                       !gtk_window_get_skip_taskbar_hint(w),
                       !gtk_window_get_resizable(w),
                       gtk_window_get_decorated(w) && gtk_window_get_deletable(w)};
        g_list_free(icons);
        return seen;
    }

    // GTK measures y downwards from the top and the result measures it upwards from the bottom,
    // hence the subtraction from the height. With a height of 300, a control at y 20 that is 30
    // high spans 250 to 280 before the division by u.y. An order that no child has gives an
    // all-zero rectangle.
    UnitsRect rectInUnits(HWND dialog, int order) override {
        GtkWidget *fixed = gtk_bin_get_child(GTK_BIN(pmgtkWidget(dialog)));
        GList *children = gtk_container_get_children(GTK_CONTAINER(fixed));
        UnitsRect r{};
        const Units u = units();
        const int height = gtk_widget_get_allocated_height(fixed);
        for (GList *c = children; c; c = c->next)
            if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c->data), "pm-order")) == order) {
                GtkAllocation a;
                gtk_widget_get_allocation(GTK_WIDGET(c->data), &a);
                r = {a.x / u.x, (height - a.y - a.height) / u.y, (a.x + a.width) / u.x,
                     (height - a.y) / u.y};
            }
        g_list_free(children);
        return r;
    }

  private:
    static void deliver() {
        // Checking for pending events first keeps the iteration from blocking when there are none.
        while (gtk_events_pending())
            gtk_main_iteration();
    }
    // Every dialog that shows is mapped and has its size.
    static bool allMapped() {
        GList *all = gtk_window_list_toplevels();
        bool mapped = true;
        for (GList *w = all; w; w = w->next) {
            // Hidden windows and those without a back end handle hold nothing up. A width of 1 or
            // less is what GTK reports before the first layout.
            GtkWidget *window = GTK_WIDGET(w->data);
            if (pmgtkHandle(window) && gtk_widget_get_visible(window) &&
                (!gtk_widget_get_mapped(window) || gtk_widget_get_allocated_width(window) <= 1))
                mapped = false;
        }
        g_list_free(all);
        return mapped;
    }
    static GtkWidget *inputWindow() { return pmgtkWidget(pmwinInputDialog()); }
    GtkWidget *focusWidget() {
        GtkWidget *w = inputWindow();
        return w ? gtk_window_get_focus(GTK_WINDOW(w)) : nullptr;
    }
    // A key event on `window`, as the X server hands it over.
    void send(GdkEventType type, const GdkKey &key, GtkWidget *window) {
        // Without a window nothing is sent and the set of held keys stays as it was.
        if (!window) return;
        GdkDisplay *display = gdk_display_get_default();
        GdkEvent *event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->key.send_event = TRUE;
        // Each event is 10 ms later than the one before, starting at 1010, so GTK sees times that
        // rise as they would from a real keyboard.
        event->key.time = guint32(clock_ += 10);
        event->key.state = key.state;
        event->key.keyval = key.keyval;
        // The first keymap entry for the symbol supplies the code and group. A symbol the keymap
        // lacks leaves both at 0, as a new event is zeroed.
        GdkKeymapKey *keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key.keyval,
                                              &keys, &n)) {
            event->key.hardware_keycode = guint16(keys[0].keycode);
            event->key.group = guint8(keys[0].group);
            g_free(keys);
        }
        // GTK finds grabs through the event's device, which a hand-made event does not have until
        // it is set.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        // The keyboard these events pretend, which the back end asks when a dialog takes the
        // focus (pmgtkKeyboardFrom).
        if (type == GDK_KEY_PRESS)
            keysDown().insert(event->key.hardware_keycode);
        else
            keysDown().erase(event->key.hardware_keycode);
        // Handlers run inside this call, so the held keys have to be up to date before it.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    guint32 clock_ = 1000;
    ShownBox last_;
    KeyPress answer_{Key::enter};
};

} // namespace

// One driver serves the whole program; it is built on the first call and lives until exit.
DialogDriver &dialogDriver() {
    static GtkDriver driver;
    return driver;
}
