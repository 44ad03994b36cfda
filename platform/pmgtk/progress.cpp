// The progress window of the GTK layer: a small window above the dialog whose procedure runs a
// long piece of work (the installation), with the item at work and a bar, and the repainting of
// the program's windows while that work keeps the thread.
//
// GTK paints, exposes and runs its timers meanwhile, and delivers the progress window's own
// input, but the user's other input (keys, buttons, the close button) is kept and handed back
// once the work is done: the dialogs stay whole when they are moved or uncovered, and take no
// input while the wait pointer shows. The window has no close button; its button "Abbrechen /
// Cancel" (and Escape in it) asks the layer to cancel the work (PmHost::cancelProgress), which
// then decides whether it still can stop.
#include "cpconv.h"
#include "internal.h"
#include "languages.h"
#include "pmgtk.h"

#include <string>
#include <vector>

namespace pmgtk {
namespace {

GtkWidget *window = nullptr;
GtkWidget *itemLabel = nullptr;
GtkWidget *bar = nullptr;
GtkWidget *cancelButton = nullptr;
std::vector<GdkEvent *> heldInput;

bool isInput(GdkEventType type) {
    switch (type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_DELETE:
        return true;
    default:
        return false;
    }
}

// Whether the event is meant for the progress window.
bool forProgress(GdkEvent *event) {
    GtkWidget *widget = gtk_get_event_widget(event);
    return window && widget && gtk_widget_get_toplevel(widget) == window;
}

void holdInput(GdkEvent *event, gpointer) {
    if (isInput(event->type) && !forProgress(event))
        heldInput.push_back(gdk_event_copy(event));
    else
        gtk_main_do_event(event);
}

void deliver(GdkEvent *event, gpointer) {
    gtk_main_do_event(event);
}

// Lets GTK paint what is pending, keeping the user's input for later.
void repaint() {
    gdk_event_handler_set(holdInput, nullptr, nullptr);
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    gdk_event_handler_set(deliver, nullptr, nullptr);
}

void releaseInput() {
    for (GdkEvent *event : heldInput) {
        gdk_event_put(event);
        gdk_event_free(event);
    }
    heldInput.clear();
}

gboolean keepOpen(GtkWidget *, GdkEvent *, gpointer) {
    return TRUE;
}

void onCancel(GtkButton *button, gpointer) {
    gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE); // asked once; the work answers
    host().cancelProgress();
}

// Escape is the Cancel button's; the window takes no other key.
gboolean onKey(GtkWidget *, GdkEventKey *key, gpointer) {
    if (key->keyval == GDK_KEY_Escape && cancelButton && gtk_widget_get_sensitive(cancelButton))
        gtk_button_clicked(GTK_BUTTON(cancelButton));
    return TRUE;
}

void onRealize(GtkWidget *w, gpointer) {
    showPointerOn(w);
}

} // namespace

BOOL progress(PmDialog *owner, PCSZ title, PCSZ item, uint64_t done, uint64_t total) {
    if (!gdk_display_get_default()) return FALSE;
    if (total == 0) {
        if (window) {
            gtk_widget_destroy(window);
            g_object_unref(window);
            window = nullptr;
            cancelButton = nullptr;
            // The place it covered is painted again before the work goes on or a box comes.
            repaint();
        }
        releaseInput();
        return FALSE;
    }
    if (!window) {
        const Dialog *owning = dialogOf(owner);
        GtkWindow *parent = owning ? GTK_WINDOW(owning->window) : nullptr;
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window);
        GtkWindow *w = GTK_WINDOW(window);
        gtk_widget_set_name(window, "progress");
        // Tools and tests on X tell it from the options dialog, which has the same title.
        gtk_window_set_role(w, "progress");
        gtk_window_set_title(w, title);
        gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_skip_taskbar_hint(w, TRUE);
        gtk_window_set_resizable(w, FALSE);
        gtk_window_set_deletable(w, FALSE);
        if (parent) {
            gtk_window_set_transient_for(w, parent);
            gtk_window_set_position(w, GTK_WIN_POS_CENTER_ON_PARENT);
        } else {
            gtk_window_set_position(w, GTK_WIN_POS_CENTER);
        }
        g_signal_connect(window, "delete-event", G_CALLBACK(keepOpen), nullptr);
        g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), nullptr);
        // Above the modal dialog that runs the work, and the only window its input reaches.
        gtk_window_set_modal(w, TRUE);
        g_signal_connect(window, "realize", G_CALLBACK(onRealize), nullptr);
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(box), 10);
        itemLabel = gtk_label_new(nullptr);
        gtk_widget_set_name(itemLabel, "progressItem");
        gtk_label_set_xalign(GTK_LABEL(itemLabel), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(itemLabel), PANGO_ELLIPSIZE_MIDDLE);
        gtk_widget_set_size_request(itemLabel, systemFontUnits().x(200), -1);
        bar = gtk_progress_bar_new();
        gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(bar), TRUE);
        gtk_widget_set_name(bar, "progressBar");
        cancelButton = gtk_button_new_with_label(
            cp::toUtf8(cp::CodePage::cp850,
                       languages::everyLanguage(&languages::Language::cancel).c_str())
                .c_str());
        gtk_widget_set_name(cancelButton, "progressCancel");
        gtk_widget_set_halign(cancelButton, GTK_ALIGN_END);
        g_signal_connect(cancelButton, "clicked", G_CALLBACK(onCancel), nullptr);
        gtk_box_pack_start(GTK_BOX(box), itemLabel, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), cancelButton, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        // The window is on the screen, and has its expose events, before the work goes on: it
        // shows whole from the first moment, not only at the next update.
        gdk_display_sync(gtk_widget_get_display(window));
    }
    gtk_label_set_text(GTK_LABEL(itemLabel), item);
    gtk_widget_set_tooltip_text(itemLabel, item);
    const double share = done >= total ? 1.0 : double(done) / double(total);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), share);
    // The share in whole per cent on the bar, as the other toolkits show it.
    const std::string percent = std::to_string(int(share * 100)) + "%";
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(bar), percent.c_str());
    repaint();
    return TRUE;
}

} // namespace pmgtk
