// An XSETTINGS manager as any client of a display may run one (a desktop's settings daemon is
// one): it owns the screen's settings and offers one string setting, NAME = VALUE, at once, or
// (with a third argument, a number of seconds) empty at first and VALUE that many seconds later.
// It says "ready" once it owns the settings, and "changed" after the later change; then it runs
// until it is ended.
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static size_t padded(size_t n) {
    return (n + 3) & ~(size_t)3;
}

// The settings property: byte order, serial, one string setting.
static void publish(Display *d, Window w, Atom settings, const char *name, const char *value,
                    unsigned serial) {
    const size_t nameLength = strlen(name), valueLength = strlen(value);
    const size_t size = 12 + 4 + padded(nameLength) + 4 + 4 + padded(valueLength);
    unsigned char *data = calloc(1, size);
    if (!data) exit(1);
    unsigned char *p = data;
    const unsigned one = 1;
    p[0] = LSBFirst;
    p += 4;
    memcpy(p, &serial, 4);
    p += 4;
    memcpy(p, &one, 4);
    p += 4;
    p[0] = 1; // a string
    const unsigned short length = (unsigned short)nameLength;
    memcpy(p + 2, &length, 2);
    p += 4;
    memcpy(p, name, nameLength);
    p += padded(nameLength);
    memset(p, 0, 4); // the serial of its last change
    p += 4;
    const unsigned valueSize = (unsigned)valueLength;
    memcpy(p, &valueSize, 4);
    p += 4;
    memcpy(p, value, valueLength);
    XChangeProperty(d, w, settings, settings, 8, PropModeReplace, data, (int)size);
    XFlush(d);
    free(data);
}

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) return 2;
    Display *d = XOpenDisplay(NULL);
    if (!d) return 1;
    const Window root = DefaultRootWindow(d);
    const Window w = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "_XSETTINGS_S0", False);
    const Atom settings = XInternAtom(d, "_XSETTINGS_SETTINGS", False);
    publish(d, w, settings, argv[1], argc == 4 ? "" : argv[2], 1);
    XSetSelectionOwner(d, selection, w, CurrentTime);
    XClientMessageEvent manager = {0};
    manager.type = ClientMessage;
    manager.window = root;
    manager.message_type = XInternAtom(d, "MANAGER", False);
    manager.format = 32;
    manager.data.l[0] = CurrentTime;
    manager.data.l[1] = (long)selection;
    manager.data.l[2] = (long)w;
    XSendEvent(d, root, False, StructureNotifyMask, (XEvent *)&manager);
    XFlush(d);
    puts("ready");
    fflush(stdout);
    if (argc == 4) {
        sleep((unsigned)atoi(argv[3]));
        publish(d, w, settings, argv[1], argv[2], 2);
        puts("changed");
        fflush(stdout);
    }
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
    }
}
