/* Starts an action of a desktop entry the way a desktop does, through GIO's launcher (which
 * splits and unquotes its Exec line): launch_action ENTRY ACTION. Does not wait for it. */
#include <gio/gdesktopappinfo.h>

int main(int argc, char **argv) {
    if (argc != 3) return 2;
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(argv[1]);
    if (!info) return 1;
    const gchar *const *actions = g_desktop_app_info_list_actions(info);
    gboolean known = FALSE;
    for (; actions && *actions; ++actions)
        known = known || g_strcmp0(*actions, argv[2]) == 0;
    if (!known) {
        g_object_unref(info);
        return 1;
    }
    g_desktop_app_info_launch_action(info, argv[2], NULL);
    g_object_unref(info);
    return 0;
}
