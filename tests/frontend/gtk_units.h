// Pixels per dialog unit of GTK's system font, measured here as a user's font would lay the
// dialogs out, independently of the back end's own measure: the GTK tests hold its layout to it.
#pragma once

#include <gtk/gtk.h>

struct Units {
    double x, y;
};

inline Units units() {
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
