// The XDG base directories that the profile and the desktop objects live in.
#pragma once

#include <string>
#include <sys/types.h>

namespace xdg {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config (the password entry's home
// directory when HOME is unset).
std::string configHome();

// Creates every missing directory of the absolute `path` with `mode`; true when `path` is a
// directory afterwards.
bool makeDirectories(const std::string &path, mode_t mode);

// Writes `text` to a temporary file in `directory`, gives it `mode`, flushes it to the disk and
// renames it to `name` there, replacing what was there. A crash leaves the old file or the new
// one, never a part.
bool replaceFile(const std::string &directory, const std::string &name, const std::string &text,
                 mode_t mode);

} // namespace xdg
