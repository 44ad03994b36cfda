/* Finds a desktop entry by its id as a desktop does at log-in, through GIO, which looks in
 * XDG_DATA_HOME and then in every folder of XDG_DATA_DIRS: find_entry ID prints the file the
 * entry was read from. 1 when no folder has it. */
#include <gio/gdesktopappinfo.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    GDesktopAppInfo *info = g_desktop_app_info_new(argv[1]);
    if (!info) return 1;
    printf("%s\n", g_desktop_app_info_get_filename(info));
    g_object_unref(info);
    return 0;
}
