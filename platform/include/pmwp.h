// The desktop-object operations (the object shell) on an XDG desktop.
//
// - "<WP_START>", the Startup folder, is the XDG autostart directory: $XDG_CONFIG_HOME/autostart,
//   or ~/.config/autostart. It is created with mode 0700 when it is missing. For a system-wide
//   install (pmmenu.h desktopUseSystemPlaces) it is /etc/xdg/autostart, made with mode 0755.
//   Opening it shows it in the desktop's file manager (Qt's desktop services, which call xdg-open).
// - A file or folder object is an existing file or directory, named by a path as the Control
//   Program operations take it (doscalls.h: drive letters, host paths, names matched without
//   regard to case). Destroying a file object deletes the file; folders are never destroyed.
// - A shadow of a program in the Startup folder is a desktop entry there, which starts the
//   program at log-in: Type=Application, Name=<title>, Exec and TryExec with the program's host
//   path, Path with its folder. Its file name is the title with every character but letters,
//   digits, '.', '-' and '_' replaced by '_' ("Zefrin/2" gives Zefrin_2.desktop).
// - An object identifier given at creation (OBJECTID=<...>) is kept in the entry as
//   X-OS2-ObjectID=<...>; WinQueryObject finds the entry in the Startup folder by it, and an entry
//   without it is never taken for that object.
#pragma once

#include "os2def.h"

using HOBJECT = LHANDLE;

// What WinCreateObject does when a like object (a desktop entry of that file name) exists.
constexpr ULONG CO_FAILIFEXISTS = 0;
constexpr ULONG CO_REPLACEIFEXISTS = 1;
constexpr ULONG CO_UPDATEIFEXISTS = 2;

// The object that `objectId` names: "<WP_START>", the identifier of a shadow in it ("<...>", as
// given at its creation), or the path of an existing file or directory; 0 when there is none.
HOBJECT WinQueryObject(PCSZ objectId);

// Applies a setup string ("KEY=VALUE;..."). Understood: OPEN=DEFAULT on a folder, which opens
// it on the desktop. FALSE when a key is not understood or the action fails.
BOOL WinSetObjectData(HOBJECT object, PCSZ setup);

// Deletes a file object's file. FALSE for folders, unknown handles and failed deletions.
BOOL WinDestroyObject(HOBJECT object);

// Creates an object of class `className` titled `title` (code page 850) in folder `location`.
// Understood: class "WPShadow" with setup "SHADOWID=<path of an existing file>" and optionally
// "OBJECTID=<identifier>" in "<WP_START>". `flags` is one of CO_*. A like object is the one with
// the same identifier, else the entry of the same file name. 0 when nothing was created: an
// unknown class or location, a target that is missing or whose host path has control characters
// or is not UTF-8, an identifier not in angle brackets, a like object with CO_FAILIFEXISTS, or a
// failed write. The entry replaces a like one atomically.
HOBJECT WinCreateObject(PCSZ className, PCSZ title, PCSZ setup, PCSZ location, ULONG flags);

// Host extension: removes the folders that the Startup folder needed and this process made
// (WinQueryObject, WinCreateObject), the deepest first, each while it is still empty: a
// cancelled install leaves no Startup folder it made. An interrupt while dosCleanUpOnInterrupt
// is on, or during a hold, does the same (doscalls.h dosRemoveDirectoryOnInterrupt).
void desktopRemoveMadeStartupFolders();
