// The XDG base directories that the profile, the desktop objects and the menu entry live in, and
// the one way files are written and removed there: through a directory held open (home.h).
#pragma once

#include "home.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace xdg {

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config (whose home: home.h).
std::string configHome();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string dataHome();
// The autostart directory, whose entries the desktop starts at log-in: configHome()/autostart.
std::string autostartDirectory();

// The system places, for every user of the machine: the data directory /usr/local/share (menu
// entries and icons) and the configuration directory /etc/xdg (autostart entries), below the
// root that INSTZEF_SYSTEM_ROOT names (for tests; "" for /). That root counts only when it is an
// absolute path that, as far as it exists, nothing on the way to belongs to another user than
// root (as home.h takes HOME for root); else the real places are meant.
std::string systemDataDirectory();
std::string systemConfigDirectory();
std::string systemAutostartDirectory();

// Whether the Startup folder, the menu entry and the icons are the system places (pmmenu.h
// desktopUseSystemPlaces) rather than those of the user who runs.
bool usesSystemPlaces();
void useSystemPlaces(bool on);

// A directory held open as the walk of home.h left it; closed with the object.
class Directory {
  public:
    Directory() = default;
    explicit Directory(int fd, bool missing = false) : fd_(fd), missing_(missing) {}
    ~Directory();
    Directory(Directory &&other) noexcept;
    Directory &operator=(Directory &&other) noexcept;
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;

    int fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Not open because a directory on the way is not there (nothing was refused).
    bool missing() const { return missing_; }

  private:
    int fd_ = -1;
    bool missing_ = false;
};

// The directory `path` reached as home.h says; with `create` the missing directories are made
// with `mode` (less the umask; exactly `mode` with `exactMode`). Refused (something of another
// user's on the way) or failed otherwise than by a missing directory, it says why in one line on
// standard error (not again for the same reason right after).
Directory openDirectory(const std::string &path, bool create = false, mode_t mode = 0700,
                        bool exactMode = false, std::vector<std::string> *made = nullptr);

// Removes the directory `from` and then its parents while they are empty, up to the home
// directory (kept) when `base`, the XDG base directory `from` lies in, is inside it, else up to
// `base` (kept). Each through its parent, held open: a link or a directory with any entry ends
// the walk, and nothing but empty directories is removed.
void removeEmptyFolders(const std::string &from, const std::string &base);

// Writes `text` to a new temporary file in `directory`, gives it `mode`, flushes it to the disk
// and renames it to `name` there, replacing what was there. A crash leaves the old file or the
// new one, never a part.
bool replaceFile(const Directory &directory, const std::string &name, const std::string &text,
                 mode_t mode);

} // namespace xdg
