// The XDG base directories that the profile, the desktop objects and the menu entry live in.
#pragma once

#include <string>
#include <sys/types.h>

namespace xdg {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the password entry's home
// directory when HOME is unset).
std::string configHome();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
std::string dataHome();
// The autostart directory, whose entries the desktop starts at log-in: configHome()/autostart.
std::string autostartDirectory();

// Creates every missing directory of the absolute `path` with `mode`; true when `path` is a
// directory afterwards.
bool makeDirectories(const std::string &path, mode_t mode);

// Removes the directory `from` and then its parents while they are empty, up to the home
// directory (kept) when `base`, the XDG base directory `from` lies in, is inside it, else up to
// `base` (kept). A link or a directory with any entry ends the walk: nothing but empty
// directories is removed.
void removeEmptyFolders(const std::string &from, const std::string &base);

// Writes `text` to a temporary file in `directory`, gives it `mode`, flushes it to the disk and
// renames it to `name` there, replacing what was there. A crash leaves the old file or the new
// one, never a part.
bool replaceFile(const std::string &directory, const std::string &name, const std::string &text,
                 mode_t mode);

} // namespace xdg
