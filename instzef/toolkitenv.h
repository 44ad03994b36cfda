// The environment that a desktop toolkit is loaded in when root runs the installer.
//
// GTK, GIO, GdkPixbuf, Qt and the libraries below them load code that their environment names:
// modules and plugins by variable (GTK_MODULES, GTK_PATH, GIO_EXTRA_MODULES, QT_PLUGIN_PATH, ...),
// by a settings file in the home or the XDG folders (gtk-modules in settings.ini), by a search
// path (PATH, for the helpers they start), by a bus address that starts a program (unixexec:).
// `sudo -E`, or a sudo that keeps HOME, hands root all of that from the user who called it, so
// another user would choose code that runs as root. Before a toolkit is loaded into a root
// process, the environment is made root's own: an allow-list, since the variables that make one
// of these libraries load or read something are many, differ from version to version, and a list
// of them would always miss the next.
//
// Kept as they are: what reaches the display and the user's choices of language, time zone,
// scale and input method, each a choice among what the system installed (DISPLAY,
// WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP, QT_QPA_PLATFORM, XMODIFIERS,
// GTK_IM_MODULE, QT_IM_MODULE, the scale factors, TERM, COLORTERM, LANG, LANGUAGE and LC_* that
// name no file, TZ that names no file), and the installer's own INSTZEF_*. Kept when they pass:
// XAUTHORITY when it names a regular file; XDG_RUNTIME_DIR and TMPDIR when they are root's own
// folders that no one else can write to, else WAYLAND_DISPLAY takes the
// runtime folder into its own path; PATH, XDG_CONFIG_DIRS and XDG_DATA_DIRS with the folders that
// are root's own and that no one else can write to (PATH: the system's when none is left). Set:
// HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME to root's (home.h),
// USER, LOGNAME and SHELL from the password database; no session bus (DBUS_SESSION_BUS_ADDRESS a
// socket that cannot answer, NO_AT_BRIDGE): an accessibility bridge asks the bus, or the display,
// where its own bus is, and an address can start a program (unixexec:), so root's dialogs are not
// for screen readers. Everything else goes, LD_PRELOAD and the like included, so that nothing the
// installer starts afterwards inherits them either.
//
// "Root's own" is the rule of home.h: the folder and every folder and link on the way to it
// belong to root.
#pragma once

#include <string>

// Whether `folder` (absolute) is root's own, as said above, and no one else can write to it.
bool rootsOwnFolder(const std::string &folder);

// Makes the process's environment root's own as said above when the effective user is root;
// nothing otherwise. Call it before a desktop toolkit is loaded, while no other thread runs.
void makeToolkitEnvironmentRoots();
