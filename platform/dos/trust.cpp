// Trust in a destination of the Control Program layer: whether users other than this process's
// user and root could change a directory that is about to be written, or the way to it.
//
// A run as root (or by a user who does not own the directory) writes files that others will run
// and trust. Whoever can rename, replace or fill the directory, or any directory above it, or a
// link on the way to it, can steer those writes: swap the files between their writing and their
// use, or redirect the whole install elsewhere. So such a directory is refused, not worked around.
// Two walks: up from the directory entered (its real ancestors, by descriptor) and along the path
// as it was written (the links on it and the directories the links hang in).
#include "dosinternal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace dos {
namespace {

uid_t me;

bool otherUser(uid_t uid) {
    return uid != 0 && uid != me;
}

std::string userName(uid_t uid) {
    std::vector<char> buffer(4096);
    struct passwd pw {
    }, *found = nullptr;
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group gr {
    }, *found = nullptr;
    if (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return "gid " + std::to_string(gid);
}

// Whether the group may hold a user other than root and us. Root's group counts as safe unless it
// lists such a member; any other group may hold anyone.
bool groupHoldsOthers(gid_t gid) {
    if (gid != 0) return true;
    std::vector<char> buffer(16384);
    struct group gr {
    }, *found = nullptr;
    if (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    for (char **member = found->gr_mem; member && *member; ++member) {
        std::vector<char> pwBuffer(4096);
        struct passwd pw {
        }, *user = nullptr;
        if (getpwnam_r(*member, &pw, pwBuffer.data(), pwBuffer.size(), &user) != 0 || !user ||
            otherUser(user->pw_uid))
            return true;
    }
    return false;
}

// Who besides the owner may write the directory `path` whose status is `st`; empty for nobody.
std::string otherWriters(const std::string &path, const struct stat &st) {
    if (st.st_mode & S_IWOTH) return "every user";
    if (!(st.st_mode & S_IWGRP)) return std::string();
    // With an access list the group bits are its mask: named users and groups may write too.
    if (getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0)
        return "the users and groups of its access list";
    if (groupHoldsOthers(st.st_gid)) return "the group " + groupName(st.st_gid);
    return std::string();
}

// Why the directory `path` (status `st`) lets another user steer the install; empty when it does
// not. The destination itself may be writable for nobody else; a directory above it may be, if
// its sticky bit keeps others from renaming what is not theirs.
std::string distrust(const std::string &path, const struct stat &st, bool destination) {
    if (otherUser(st.st_uid))
        return "the folder " + path + " belongs to " + userName(st.st_uid) +
               ", another user, who could change what is installed there";
    const std::string writers = otherWriters(path, st);
    if (writers.empty() || (!destination && (st.st_mode & S_ISVTX))) return std::string();
    return "the folder " + path + " (owner " + userName(st.st_uid) + ") can be written by " +
           writers + (destination ? "" : " and has no sticky bit") +
           ", who could change what is installed there";
}

std::string parentOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Up from the directory entered to the root, by descriptor: what the directory really hangs in.
std::string checkAncestors(const std::string &here) {
    int fd = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return "the folder " + here + " cannot be looked at: " + std::strerror(errno);
    std::string path = here, why;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = "the folder " + here + " cannot be looked at: " + std::strerror(errno);
    } else {
        why = distrust(path, st, true);
    }
    while (why.empty()) {
        const int parent = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat up;
        if (parent < 0 || fstat(parent, &up) != 0) {
            why = "the folder above " + path + " cannot be looked at: " + std::strerror(errno);
            if (parent >= 0) close(parent);
            break;
        }
        close(fd);
        fd = parent;
        if (up.st_dev == st.st_dev && up.st_ino == st.st_ino) break; // the root
        path = parentOf(path);
        why = distrust(path, up, false);
        st = up;
    }
    close(fd);
    return why;
}

// Along the path as written: a link belonging to another user could send the install anywhere,
// and (with `folders`) the directories on the way, links included, must hold still.
std::string checkWay(const std::string &host, bool folders) {
    std::string prefix;
    size_t at = 0;
    while (at < host.size()) {
        size_t next = host.find('/', at + 1);
        if (next == std::string::npos) next = host.size();
        prefix = host.substr(0, next);
        at = next;
        if (prefix == "/") continue;
        struct stat st;
        if (lstat(prefix.c_str(), &st) != 0)
            return "the folder " + prefix + " cannot be looked at: " + std::strerror(errno);
        if (S_ISLNK(st.st_mode)) {
            if (otherUser(st.st_uid))
                return "the way to it passes " + prefix + ", a symbolic link that belongs to " +
                       userName(st.st_uid) + ", another user, who could send the install elsewhere";
            if (stat(prefix.c_str(), &st) != 0)
                return "the folder " + prefix + " cannot be looked at: " + std::strerror(errno);
        }
        if (folders && at < host.size())
            if (std::string why = distrust(prefix, st, false); !why.empty()) return why;
    }
    return std::string();
}

std::string workingDirectoryName() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) return ".";
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

} // namespace
} // namespace dos

using namespace dos;

APIRET dosCheckTrust(PCSZ pszHostPath, PSZ pszWhy, ULONG cbWhy) {
    if (!pszHostPath || (!pszWhy && cbWhy)) return ERROR_INVALID_PARAMETER;
    if (cbWhy) pszWhy[0] = '\0';
    me = geteuid();
    struct stat here;
    if (stat(".", &here) != 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    // In the user's own folder only a link of another user on the way counts: it may have been
    // planted to send the user's install somewhere the user did not choose.
    const bool own = me != 0 && here.st_uid == me;
    std::string why = own ? std::string() : checkAncestors(workingDirectoryName());
    if (why.empty()) why = checkWay(pszHostPath, !own);
    struct stat named;
    if (why.empty() && (stat(pszHostPath, &named) != 0 || named.st_dev != here.st_dev ||
                        named.st_ino != here.st_ino))
        why = std::string("the folder ") + pszHostPath + " changed while it was entered";
    if (why.empty()) return NO_ERROR;
    if (cbWhy) {
        const size_t n = std::min<size_t>(why.size(), cbWhy - 1);
        std::memcpy(pszWhy, why.data(), n);
        pszWhy[n] = '\0';
    }
    return ERROR_ACCESS_DENIED;
}
