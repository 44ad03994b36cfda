// Dialogs built from templates on GTK 3: the frame, the controls as GTK widgets at their places
// in dialog units (one GtkFixed per dialog), check boxes that leave the tick to their owner, the
// entry field's typing limit, and GTK's keys handed to the dialog manager (pmdialog.h), whose
// answers are carried out here with the widgets.
#include "internal.h"

#include <algorithm>
#include <cstring>

namespace pmgtk {

namespace {

// Set while the layer itself changes a control, so that its handlers let the change pass.
bool quiet = false;
struct Quietly {
    bool before = quiet;
    Quietly() { quiet = true; }
    ~Quietly() { quiet = before; }
};

using namespace pmitems;

// Handlers find their dialog through the window they belong to, and their control there.
Control *controlFrom(GtkWidget *widget, Dialog **dialog) {
    *dialog = static_cast<Dialog *>(
        g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(widget)), "pm-dialog"));
    return *dialog ? (*dialog)->controlOf(widget) : nullptr;
}

// "#n" in the text of an SS_ICON static names icon resource n.
ULONG iconId(const char *text) {
    if (!text || text[0] != '#') return 0;
    char *end = nullptr;
    const unsigned long id = std::strtoul(text + 1, &end, 10);
    return end != text + 1 && *end == '\0' ? ULONG(id) : 0;
}

bool checked(const Control &c) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c.widget));
}

void setChecked(Control &c, bool on) {
    Quietly q;
    c.tick = on;
    if (c.unchecked && !on) {
        // The partner clears the whole group: only when this one is the checked one.
        if (checked(c)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.unchecked), TRUE);
    } else {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.widget), on);
    }
}

// A click on a check box or a radio button: GTK has turned it over already; the ticks become what
// the dialog manager says (auto kinds tick themselves, an auto radio button clears the other
// auto radio buttons of its group), or what the owner set them to. The owner hears of the click
// either way.
void onToggleClicked(GtkButton *button, gpointer) {
    if (quiet) return;
    Dialog *dialog = nullptr;
    Control *c = controlFrom(GTK_WIDGET(button), &dialog);
    if (!c) return;
    const DLGTITEM &item = *c->item;
    // A radio button that went off because another of its GTK group went on was not clicked:
    // a click never turns a radio button off.
    if (isRadio(item) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) return;
    const size_t index = size_t(c - dialog->controls.data());
    const std::vector<pmdialog::Tick> ticks = pmdialog::clickTicks(dialog->rules(), index);
    // The controls whose ticks GTK changed: the button, and for a radio button the others of its
    // group, which GTK turned off.
    std::vector<size_t> touched = {index};
    const size_t group = pmdialog::groupStart(dialog->tmpl, index);
    if (isRadio(item))
        for (size_t i = group;
             i < dialog->controls.size() && pmdialog::groupStart(dialog->tmpl, i) == group; ++i)
            if (i != index && isRadio(*dialog->controls[i].item)) touched.push_back(i);
    const auto wanted = [&](size_t i) {
        for (const pmdialog::Tick &t : ticks)
            if (t.item == i) return t.check != 0;
        return dialog->controls[i].tick;
    };
    // Those that go off first: the hidden partner that clears one radio button clears them all.
    for (const bool on : {false, true})
        for (const size_t i : touched)
            if (wanted(i) == on) setChecked(dialog->controls[i], on);
    host().sendMsg(dialog->hwnd, WM_CONTROL, MPFROM2SHORT(item.id, BN_CLICKED), c->hwnd);
}

void onPushClicked(GtkButton *button, gpointer) {
    Dialog *dialog = nullptr;
    const Control *c = controlFrom(GTK_WIDGET(button), &dialog);
    if (c)
        host().postMsg(dialog->hwnd, WM_COMMAND, MPFROMSHORT(c->item->id),
                       MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

// The typing limit of an entry field, in bytes of UTF-8. A longer text that the program sets
// stays whole; typing may shorten it but never lengthen a text that is at or above the limit.
// What is typed or pasted beyond the limit is cut at a character boundary.
void onInsertText(GtkEditable *editable, gchar *text, gint length, gint *position, gpointer) {
    if (quiet) return;
    Dialog *dialog = nullptr;
    const Control *c = controlFrom(GTK_WIDGET(editable), &dialog);
    if (!c) return;
    const size_t wanted = length < 0 ? std::strlen(text) : size_t(length);
    const size_t current = std::strlen(gtk_entry_get_text(GTK_ENTRY(editable)));
    const size_t room = typingRoom(current, c->limit);
    if (wanted <= room) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    const size_t fit = utf8Fit(text, wanted, room);
    if (fit == 0) return;
    Quietly q;
    gtk_editable_insert_text(editable, text, gint(fit), position);
}

gboolean onDelete(GtkWidget *, GdkEvent *, gpointer data) {
    // The frame's close button asks the procedure; only WinDismissDlg or WinDestroyWindow
    // make the dialog go.
    host().postMsg(static_cast<Dialog *>(data)->hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

gboolean onKey(GtkWidget *, GdkEventKey *event, gpointer data) {
    return static_cast<Dialog *>(data)->keyPressed(*event);
}

gboolean onKeyRelease(GtkWidget *window, GdkEventKey *event, gpointer data) {
    return gateKeyRelease(window, event, GSIZE_TO_POINTER(static_cast<Dialog *>(data)->hwnd));
}

// The release of a key whose press ended the dialog before can have gone to that dialog's window
// after it was destroyed, where GTK drops it: once a dialog has the focus, a key that the display
// has up is up.
gboolean onFocusIn(GtkWidget *, GdkEventFocus *, gpointer) {
    keyGate().forgetReleased(keysDownNow());
    return FALSE;
}

void onRealize(GtkWidget *window, gpointer) {
    showPointerOn(window);
}

GdkPixbuf *iconPicture(ULONG id, int side) {
    std::vector<GdkPixbuf *> pictures = programIcons(id);
    GdkPixbuf *best = nullptr;
    for (GdkPixbuf *p : pictures)
        if (!best && gdk_pixbuf_get_width(p) == side) best = GDK_PIXBUF(g_object_ref(p));
    if (!best && !pictures.empty())
        best = gdk_pixbuf_scale_simple(pictures.back(), side, side, GDK_INTERP_BILINEAR);
    for (GdkPixbuf *p : pictures)
        g_object_unref(p);
    return best;
}

} // namespace

std::string mnemonicText(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size())
            out += '_';
        else if (text[i] == '_')
            out += "__";
        else
            out += text[i];
    }
    return out;
}

pmlayout::DialogUnits systemFontUnits() {
    static pmlayout::DialogUnits units = [] {
        GtkWidget *probe = gtk_label_new("");
        g_object_ref_sink(probe);
        PangoContext *context = gtk_widget_get_pango_context(probe);
        PangoFontMetrics *m = pango_context_get_metrics(
            context, pango_context_get_font_description(context), nullptr);
        const pmlayout::DialogUnits u = {
            std::max(1, PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(m))),
            std::max(1, PANGO_PIXELS(pango_font_metrics_get_ascent(m) +
                                     pango_font_metrics_get_descent(m)))};
        pango_font_metrics_unref(m);
        g_object_unref(probe);
        return u;
    }();
    return units;
}

// ---------------------------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------------------------

namespace {

// The label that shows a control's text: the control itself, a frame's title, a button's child.
GtkLabel *textLabelOf(GtkWidget *w) {
    GtkWidget *label = GTK_IS_FRAME(w) ? gtk_frame_get_label_widget(GTK_FRAME(w))
                       : GTK_IS_BIN(w) ? gtk_bin_get_child(GTK_BIN(w))
                                       : w;
    return label && GTK_IS_LABEL(label) ? GTK_LABEL(label) : nullptr;
}

// A text wider than its control in this font (the templates measure characters of the average
// width, and a line of capitals is wider) is shown whole in a smaller font rather than cut or
// spilling over its neighbours. The control asks for its request at least, so only a text that
// needs more makes it ask for more.
void fitTextToWidth(GtkWidget *w) {
    GtkLabel *label = textLabelOf(w);
    if (!label) return;
    gtk_label_set_attributes(label, nullptr);
    int room = 0;
    gtk_widget_get_size_request(w, &room, nullptr);
    double scale = 1;
    for (int step = 0; step < 32; ++step) {
        int wanted = 0;
        gtk_widget_get_preferred_width(w, nullptr, &wanted);
        if (room <= 0 || wanted <= room || scale < 0.05) return;
        // The part beside the text (a check box's indicator) stays: shrink a little more than
        // the ratio, and at least a little, so that every step gains.
        scale *= std::min(0.97, double(room) / wanted);
        PangoAttrList *attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_scale_new(scale));
        gtk_label_set_attributes(label, attrs);
        pango_attr_list_unref(attrs);
    }
}

void setControlText(Control &control, const std::string &text) {
    control.text = text;
    const DLGTITEM &item = *control.item;
    GtkWidget *w = control.widget;
    if (isEntry(item)) {
        Quietly q;
        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
    } else if (isMultiLine(item)) {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(w)), text.c_str(), -1);
    } else if (isButton(item)) {
        gtk_button_set_label(GTK_BUTTON(w), mnemonicText(text).c_str());
    } else if (isGroupBox(item)) {
        gtk_frame_set_label(GTK_FRAME(w), text.empty() ? nullptr : text.c_str());
    } else if (isIcon(item)) {
        // The picture is chosen when the control is placed.
    } else if (item.style & DT_MNEMONIC) {
        gtk_label_set_text_with_mnemonic(GTK_LABEL(w), mnemonicText(text).c_str());
    } else {
        gtk_label_set_text(GTK_LABEL(w), text.c_str());
    }
    // Only labels, group boxes' titles and the texts beside check boxes and radio buttons: entry
    // fields scroll, pictures take their own size, wrapped lines take their height, and a push
    // button keeps the toolkit's own size for its word.
    const bool wraps = isStatic(item) && !isGroupBox(item) && (item.style & DT_WORDBREAK);
    if (!holdsHostText(item) && !isIcon(item) && !wraps && !isPush(item)) fitTextToWidth(w);
}

Control &controlAt(PmDialog *dialog, size_t item) {
    return dialogOf(dialog)->controls[item];
}

} // namespace

void setText(PmDialog *dialog, size_t item, PCSZ utf8) {
    setControlText(controlAt(dialog, item), utf8);
}

size_t queryText(PmDialog *dialog, size_t item, char *utf8, size_t size) {
    const Control &c = controlAt(dialog, item);
    std::string text = c.text;
    if (isEntry(*c.item)) {
        text = gtk_entry_get_text(GTK_ENTRY(c.widget));
    } else if (isMultiLine(*c.item)) {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.widget));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar *all = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        text = all;
        g_free(all);
    }
    return pmBackendAnswerText(text.data(), text.size(), utf8, size);
}

void setCheck(PmDialog *dialog, size_t item, USHORT state) {
    Control &c = controlAt(dialog, item);
    if (isCheck(*c.item))
        gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(c.widget), state == 2);
    setChecked(c, state != 0);
}

USHORT queryCheck(PmDialog *dialog, size_t item) {
    const Control &c = controlAt(dialog, item);
    if (isCheck(*c.item) && gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(c.widget)))
        return 2;
    return checked(c) ? 1 : 0;
}

void setTextLimit(PmDialog *dialog, size_t item, size_t bytes) {
    controlAt(dialog, item).limit = bytes;
}

// ---------------------------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------------------------

Dialog::Dialog(const PmDialogRequest &request) : hwnd(request.hwnd), tmpl(*request.tmpl) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window);
    GtkWindow *w = GTK_WINDOW(window);
    gtk_widget_set_name(window, ("dialog" + std::to_string(tmpl.id)).c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "pmdialog");
    gtk_window_set_title(w, fromCodePage(cp::CodePage::cp437, tmpl.title).c_str());
    gtk_window_set_resizable(w, FALSE);
    // Desktops list top-level windows in their task bars, but not dialogs.
    const bool taskList = tmpl.frameFlags & FCF_TASKLIST;
    gtk_window_set_type_hint(w,
                             taskList ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_skip_taskbar_hint(w, !taskList);
    gtk_window_set_decorated(w, (tmpl.frameFlags & FCF_TITLEBAR) != 0);
    gtk_window_set_deletable(w, (tmpl.frameFlags & FCF_SYSMENU) != 0);
    // Without FCF_ICON the frame has no icon of its own.
    if (tmpl.frameFlags & FCF_ICON) {
        std::vector<GdkPixbuf *> icons = programIcons(tmpl.id);
        GList *list = nullptr;
        for (GdkPixbuf *p : icons)
            list = g_list_append(list, p);
        gtk_window_set_icon_list(w, list);
        g_list_free_full(list, g_object_unref);
    }
    const pmlayout::DialogUnits u = systemFontUnits();
    fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, pmlayout::dialogWidth(tmpl, u),
                                pmlayout::dialogHeight(tmpl, u));
    gtk_container_add(GTK_CONTAINER(window), fixed);
    g_object_set_data(G_OBJECT(window), handleKey, GSIZE_TO_POINTER(hwnd));
    g_object_set_data(G_OBJECT(window), "pm-dialog", this);
    g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(window, "key-release-event", G_CALLBACK(onKeyRelease), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
    g_signal_connect(window, "realize", G_CALLBACK(onRealize), nullptr);
    createControls(request.controls);
    gtk_widget_show(fixed);
}

Dialog::~Dialog() {
    for (Control &c : controls)
        if (c.unchecked) g_object_unref(c.unchecked);
    gtk_widget_destroy(window);
    g_object_unref(window);
}

Control *Dialog::controlOf(const GtkWidget *widget) {
    for (Control &c : controls)
        if (c.widget == widget) return &c;
    return nullptr;
}

bool Dialog::takesFocus(const Control &c) const {
    return focusable(*c.item) && gtk_widget_get_visible(c.placed) &&
           gtk_widget_is_sensitive(c.widget);
}

pmdialog::Controls Dialog::rules() {
    return {tmpl, [this](size_t i) { return takesFocus(controls[i]); },
            [this](size_t i) -> USHORT {
                const Control &c = controls[i];
                if (!isButton(*c.item) || isPush(*c.item)) return 0;
                if (isCheck(*c.item) &&
                    gtk_toggle_button_get_inconsistent(GTK_TOGGLE_BUTTON(c.widget)))
                    return 2;
                return c.tick ? 1 : 0;
            },
            [this](size_t i) { return controls[i].text; }};
}

void Dialog::createControls(const HWND *handles) {
    const pmlayout::DialogUnits u = systemFontUnits();
    const int height = pmlayout::dialogHeight(tmpl, u);
    // Handlers find their control by handle; the vector never moves once filled.
    controls.reserve(tmpl.itemCount);
    GtkWidget *defaultButton = nullptr;
    GtkWidget *groupPartner = nullptr;
    size_t partnerGroup = pmdialog::none;
    for (size_t i = 0; i < tmpl.itemCount; ++i) {
        const DLGTITEM &item = tmpl.items[i];
        const size_t group = pmdialog::groupStart(tmpl, i);
        const HWND h = handles[i];
        const std::string text = fromCodePage(cp::CodePage::cp437, item.text);
        GtkWidget *w = nullptr;
        GtkWidget *placed = nullptr;
        GtkWidget *unchecked = nullptr;
        if (isMultiLine(item)) {
            // A text to read: no cursor, so that the keys scroll it; the window around it
            // scrolls.
            w = gtk_text_view_new();
            GtkTextView *view = GTK_TEXT_VIEW(w);
            gtk_text_view_set_editable(view, FALSE);
            gtk_text_view_set_cursor_visible(view, FALSE);
            gtk_text_view_set_wrap_mode(view, (item.style & MLS_WORDWRAP) ? GTK_WRAP_WORD_CHAR
                                                                          : GTK_WRAP_NONE);
            gtk_text_view_set_left_margin(view, 3);
            gtk_text_view_set_right_margin(view, 3);
            placed = gtk_scrolled_window_new(nullptr, nullptr);
            GtkScrolledWindow *scrolled = GTK_SCROLLED_WINDOW(placed);
            gtk_scrolled_window_set_policy(
                scrolled, (item.style & MLS_WORDWRAP) ? GTK_POLICY_NEVER : GTK_POLICY_AUTOMATIC,
                (item.style & MLS_VSCROLL) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
            gtk_scrolled_window_set_shadow_type(
                scrolled, (item.style & MLS_BORDER) ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
            // The scroll bar shows where the text is, not only while it moves.
            gtk_scrolled_window_set_overlay_scrolling(scrolled, FALSE);
            gtk_container_add(GTK_CONTAINER(placed), w);
        } else if (isEntry(item)) {
            w = gtk_entry_new();
            GtkEntry *entry = GTK_ENTRY(w);
            gtk_entry_set_has_frame(entry, (item.style & ES_MARGIN) != 0);
            gtk_entry_set_width_chars(entry, 1);
            gtk_entry_set_alignment(entry, (item.style & ES_CENTER)  ? 0.5f
                                           : (item.style & ES_RIGHT) ? 1.0f
                                                                     : 0.0f);
            gtk_editable_set_editable(GTK_EDITABLE(w), !(item.style & ES_READONLY));
            g_signal_connect(w, "insert-text", G_CALLBACK(onInsertText), nullptr);
        } else if (isCheck(item)) {
            w = gtk_check_button_new();
            gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
            g_signal_connect(w, "clicked", G_CALLBACK(onToggleClicked), nullptr);
        } else if (isRadio(item)) {
            // The radio buttons of a group share one GTK group with a hidden partner, created
            // first and so checked first: checking it clears them all.
            if (!groupPartner || partnerGroup != group) {
                groupPartner = gtk_radio_button_new(nullptr);
                g_object_ref_sink(groupPartner);
                partnerGroup = group;
            } else {
                g_object_ref(groupPartner);
            }
            unchecked = groupPartner;
            w = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(unchecked));
            gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
            g_signal_connect(w, "clicked", G_CALLBACK(onToggleClicked), nullptr);
        } else if (isButton(item)) {
            w = gtk_button_new();
            gtk_button_set_use_underline(GTK_BUTTON(w), TRUE);
            if (item.style & BS_DEFAULT) {
                gtk_widget_set_can_default(w, TRUE);
                defaultButton = w;
            }
            g_signal_connect(w, "clicked", G_CALLBACK(onPushClicked), nullptr);
        } else if (staticKind(item) == SS_GROUPBOX) {
            w = gtk_frame_new(nullptr);
        } else if (isIcon(item)) {
            w = gtk_image_new();
        } else {
            w = gtk_label_new(nullptr);
            GtkLabel *label = GTK_LABEL(w);
            gtk_label_set_xalign(label, (item.style & DT_CENTER)  ? 0.5f
                                        : (item.style & DT_RIGHT) ? 1.0f
                                                                  : 0.0f);
            gtk_label_set_yalign(label, (item.style & DT_VCENTER)  ? 0.5f
                                        : (item.style & DT_BOTTOM) ? 1.0f
                                                                   : 0.0f);
            gtk_label_set_line_wrap(label, (item.style & DT_WORDBREAK) != 0);
        }
        if (!placed) placed = w;
        if (item.id != DID_NONE) gtk_widget_set_name(w, ("item" + std::to_string(item.id)).c_str());
        g_object_set_data(G_OBJECT(placed), "pm-order", GINT_TO_POINTER(int(i) + 1));
        gtk_widget_set_can_focus(w, focusable(item));
        gtk_widget_set_sensitive(w, !(item.style & WS_DISABLED));

        // Place the control: y counts upwards from the dialog's lower edge.
        pmlayout::Rect rect = pmlayout::controlRect(item, height, u);
        if (isIcon(item)) {
            const ULONG id = iconId(item.text);
            std::vector<int> sizes;
            for (GdkPixbuf *p : programIcons(id)) {
                sizes.push_back(gdk_pixbuf_get_width(p));
                g_object_unref(p);
            }
            rect = pmlayout::iconRect(rect, sizes.data(), sizes.size());
            if (GdkPixbuf *picture = iconPicture(id, rect.width)) {
                gtk_image_set_from_pixbuf(GTK_IMAGE(w), picture);
                g_object_unref(picture);
            }
        }
        gtk_widget_set_size_request(placed, rect.width, rect.height);
        gtk_fixed_put(GTK_FIXED(fixed), placed, rect.left, rect.top);
        if (isEntry(item) && (item.style & ES_MARGIN)) {
            // The border and padding as the dialog's style gives them, now that it applies.
            GtkStyleContext *style = gtk_widget_get_style_context(w);
            const GtkStateFlags state = gtk_style_context_get_state(style);
            GtkBorder border, padding;
            gtk_style_context_get_border(style, state, &border);
            gtk_style_context_get_padding(style, state, &padding);
            rect = pmlayout::withMargin(rect, rect.height + border.top + border.bottom +
                                                  padding.top + padding.bottom);
            gtk_widget_set_size_request(w, rect.width, rect.height);
            gtk_fixed_move(GTK_FIXED(fixed), w, rect.left, rect.top);
        }
        if (item.style & WS_VISIBLE) gtk_widget_show_all(placed);
        // Screen readers name a control by its label, and a radio button also by its group.
        AtkObject *accessible = gtk_widget_get_accessible(w);
        if (!isStatic(item))
            atk_object_set_name(accessible, fromCodePage(cp::CodePage::cp437,
                                                         pmitems::accessibleName(tmpl, i).c_str())
                                                .c_str());
        if (isRadio(item))
            atk_object_set_description(
                accessible,
                fromCodePage(cp::CodePage::cp437, pmitems::groupName(tmpl, i).c_str()).c_str());

        g_object_set_data(G_OBJECT(w), handleKey, GSIZE_TO_POINTER(h));
        controls.push_back({h, &item, w, placed, std::string(), unchecked});
        setControlText(controls.back(), text);
    }
    if (defaultButton) gtk_window_set_default(GTK_WINDOW(window), defaultButton);
}

void Dialog::placeOnDesktop() {
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const pmlayout::DialogUnits u = systemFontUnits();
    const pmlayout::Point at =
        pmlayout::framePosition(tmpl, programResources(), {area.x, area.y, area.width, area.height},
                                pmlayout::dialogWidth(tmpl, u), pmlayout::dialogHeight(tmpl, u), u);
    gtk_window_move(GTK_WINDOW(window), at.x, at.y);
}

namespace {

// GTK's key as the dialog manager tells keys apart.
pmdialog::KeyPress keyPressOf(const GdkEventKey &key) {
    using pmdialog::Key;
    const guint mods = key.state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK |
                                    GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK);
    if (mods & ~(GDK_SHIFT_MASK | GDK_MOD1_MASK)) return {Key::other};
    const bool alt = mods & GDK_MOD1_MASK, shift = mods & GDK_SHIFT_MASK;
    const auto plain = [&](Key k) { return pmdialog::KeyPress{mods ? Key::other : k}; };
    switch (key.keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
        return {alt ? Key::other : shift ? Key::backTab : Key::tab};
    case GDK_KEY_ISO_Left_Tab:
        return {alt ? Key::other : Key::backTab};
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return plain(Key::enter);
    case GDK_KEY_Escape:
        return plain(Key::escape);
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        return plain(Key::space);
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return plain(Key::up);
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return plain(Key::down);
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        return plain(Key::left);
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return plain(Key::right);
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
        return plain(Key::pageUp);
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
        return plain(Key::pageDown);
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
        return plain(Key::home);
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
        return plain(Key::end);
    default:
        break;
    }
    const gunichar c = gdk_keyval_to_unicode(key.keyval);
    return c >= 0x20 && c != 0x7F ? pmdialog::KeyPress{Key::character, char32_t(c), alt}
                                  : pmdialog::KeyPress{Key::other};
}

void scrollText(GtkWidget *view, pmdialog::Scroll how) {
    GtkAdjustment *a = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    const double value = gtk_adjustment_get_value(a), lower = gtk_adjustment_get_lower(a),
                 last = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
    const double step = gtk_adjustment_get_step_increment(a),
                 page = gtk_adjustment_get_page_increment(a);
    switch (how) {
    case pmdialog::Scroll::lineUp:
        gtk_adjustment_set_value(a, value - step);
        break;
    case pmdialog::Scroll::lineDown:
        gtk_adjustment_set_value(a, value + step);
        break;
    case pmdialog::Scroll::pageUp:
        gtk_adjustment_set_value(a, value - page);
        break;
    case pmdialog::Scroll::pageDown:
        gtk_adjustment_set_value(a, value + page);
        break;
    case pmdialog::Scroll::top:
        gtk_adjustment_set_value(a, lower);
        break;
    case pmdialog::Scroll::bottom:
        gtk_adjustment_set_value(a, last);
        break;
    case pmdialog::Scroll::none:
        break;
    }
}

} // namespace

pmdialog::KeyGate &keyGate() {
    static pmdialog::KeyGate gate;
    return gate;
}

gboolean gateKeyPress(GtkWidget *, GdkEventKey *event, gpointer owner) {
    // GTK cannot tell a repeated press: a press of a key that is down is one.
    return !keyGate().press(GPOINTER_TO_SIZE(owner), event->hardware_keycode,
                            pmdialog::Repeat::unknown, event->time);
}

gboolean gateKeyRelease(GtkWidget *, GdkEventKey *event, gpointer owner) {
    return !keyGate().release(GPOINTER_TO_SIZE(owner), event->hardware_keycode, false, event->time);
}

bool Dialog::keyPressed(const GdkEventKey &event) {
    // A key that went down in another dialog (the one it opened this one from) does nothing here.
    if (gateKeyPress(window, const_cast<GdkEventKey *>(&event), GSIZE_TO_POINTER(hwnd)))
        return true;
    Control *current = controlOf(gtk_window_get_focus(GTK_WINDOW(window)));
    const size_t focused = current ? size_t(current - controls.data()) : pmdialog::none;
    const pmdialog::KeyPress key = keyPressOf(event);
    const pmdialog::Action a = pmdialog::keyAction(rules(), focused, key);
    if (a.focus != pmdialog::none) gtk_widget_grab_focus(controls[a.focus].widget);
    if (a.click != pmdialog::none) gtk_button_clicked(GTK_BUTTON(controls[a.click].widget));
    if (a.scroll != pmdialog::Scroll::none && current) scrollText(current->widget, a.scroll);
    // Escape is the dialog's cancel key.
    if (a.cancel)
        host().postMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    // Alt with a letter is a mnemonic or nothing: GTK's own mnemonics must not act on it.
    return a.used || (key.key == pmdialog::Key::character && key.alt);
}

} // namespace pmgtk
