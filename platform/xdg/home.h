// The home directory of the user who runs, and the way into the directories below it.
//
// Whose home: the effective user's. A process of another user takes HOME (else the password
// database's entry) and the XDG variables as the XDG base directory rules say. A root process
// takes its home from the password database (getpwuid_r of the effective user), unless HOME names
// a directory of root's own: as far as it exists, it and every directory and link on the way to
// it belong to root (what is missing, root makes); the XDG variables likewise. So a
// HOME or XDG variable that sudo kept from the user who called it (sudo -E, a kept HOME) never
// sends root's profile and desktop files into that user's home, where the user could replace them
// by links or read them, and where root's files would stand in the user's way.
//
// The way in: a directory is opened from the root one component at a time (openat with
// O_NOFOLLOW), never by its path at once. A directory or symbolic link on the way that belongs to
// neither this process's user nor root is refused; a link of theirs is followed. Missing
// directories can be made on the way, each then opened as it was made. What is written below
// goes through the descriptor that the walk ends with, so a rename or a link planted after the
// walk changes nothing.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace xdg {

// The effective user's home directory, as said above.
std::string homeDirectory();

// The base directory named by the XDG variable `variable` when it is an absolute path (and, for
// root, one of root's own), else `fallback` below the home directory.
std::string baseDirectory(const char *variable, const char *fallback);

struct Walk {
    enum Result { opened, missing, refused, failed } result = failed;
    int fd = -1;     // for `opened`: the directory, O_PATH (usable as the base of *at calls)
    std::string why; // for `refused` and `failed`: one line naming the folder
};

// With `made`, walkTo appends the path of every folder it made, in the order it made them.

// Opens the directory `path` (absolute) as said above. With `create`, missing directories are
// made with `mode` (less the umask, or exactly `mode` with `exactMode`). `missing` when a
// directory on the way is not there.
Walk walkTo(const std::string &path, bool create = false, mode_t mode = 0700,
            bool exactMode = false, std::vector<std::string> *made = nullptr);

// Whether root may take `path` for its own: as far as it exists, nothing on the way to it belongs
// to another user.
bool rootsOwn(const std::string &path);

} // namespace xdg
