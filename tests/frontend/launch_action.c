/* Starts a desktop entry, or one of its actions, the way a desktop does, through GIO's launcher
 * (which looks the program up, splits and unquotes its Exec line): launch_action ENTRY [ACTION].
 * Does not wait for it. 1 when GIO cannot load the entry (it would show no such program) or
 * knows no such action. */
#include <gio/gdesktopappinfo.h>

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) return 2;
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(argv[1]);
    if (!info) return 1;
    if (argc == 2) {
        const gboolean started = g_app_info_launch(G_APP_INFO(info), NULL, NULL, NULL);
        g_object_unref(info);
        return started ? 0 : 1;
    }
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
