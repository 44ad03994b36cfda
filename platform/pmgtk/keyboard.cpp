// The keyboard's state on the display, which GDK does not tell: asked of the X server, apart from
// the dialogs because X11's headers name things as the dialog manager does (KeyPress).
#include "internal.h"
#include "pmgtk.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <string>

namespace {

bool (*keyboardOfTest)(unsigned keycode) = nullptr;

} // namespace

void pmgtkKeyboardFrom(bool (*keyDown)(unsigned keycode)) {
    keyboardOfTest = keyDown;
}

namespace pmgtk {

std::function<bool(unsigned key)> keysDownNow() {
    if (keyboardOfTest) return keyboardOfTest;
#ifdef GDK_WINDOWING_X11
    GdkDisplay *display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        char keys[32];
        XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), keys);
        const std::string map(keys, sizeof keys);
        return [map](unsigned key) {
            return key < 256 && (static_cast<unsigned char>(map[key / 8]) >> (key % 8) & 1);
        };
    }
#endif
    return [](unsigned) { return true; };
}

} // namespace pmgtk
