// Trust in a destination of the Control Program layer: whether users other than this process's
// user and root could change a directory that is about to be written, or the way to it.
//
// An install writes files that will be run and trusted: by root when root installs, and by the
// user's desktop at every log-in when a user installs (the start-up entry). Whoever else can
// rename, replace or fill the directory, or any directory above it, or a link on the way to it,
// can steer those writes: swap the files between their writing and their use, or redirect the
// whole install elsewhere. So such a directory is refused, not worked around, whoever runs and
// whoever owns it. Two walks: up from the directory entered (its real ancestors, by descriptor)
// and along the path as it was written (the links on it and the directories the links hang in).
//
// Group write counts as another user's unless the group is provably the user's own: nothing
// proves a group holds nobody else but that it is the user's private group, known as such to the
// databases. Root's group is never that; it is the group of system accounts on some
// distributions, and containers run processes with group 0 under user ids no database lists.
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

// Whether `gid` is the private group of this process's user: the user's group in the password
// database, named as the user, listing no other member, and no other user's group there. Never
// root's group.
bool privateGroup(gid_t gid) {
    if (gid == 0) return false;
    std::vector<char> buffer(4096);
    struct passwd pw {
    }, *found = nullptr;
    if (getpwuid_r(me, &pw, buffer.data(), buffer.size(), &found) != 0 || !found ||
        found->pw_gid != gid)
        return false;
    const std::string name = found->pw_name;
    std::vector<char> groupBuffer(16384);
    struct group gr {
    }, *group = nullptr;
    if (getgrgid_r(gid, &gr, groupBuffer.data(), groupBuffer.size(), &group) != 0 || !group ||
        name != group->gr_name)
        return false;
    for (char **member = group->gr_mem; member && *member; ++member) {
        struct passwd mpw {
        }, *user = nullptr;
        if (getpwnam_r(*member, &mpw, buffer.data(), buffer.size(), &user) != 0 || !user ||
            otherUser(user->pw_uid))
            return false;
    }
    // Users whose own group it is, though no group line lists them.
    bool alone = true;
    setpwent();
    for (;;) {
        struct passwd entry {
        }, *next = nullptr;
        const int rc = getpwent_r(&entry, buffer.data(), buffer.size(), &next);
        if (rc == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || !next) {
            alone = rc == ENOENT || rc == 0; // the end, else a database that cannot tell
            break;
        }
        if (next->pw_gid == gid && otherUser(next->pw_uid)) {
            alone = false;
            break;
        }
    }
    endpwent();
    return alone;
}

// Whether the group may hold a user other than root and us: any group but our private one.
bool groupHoldsOthers(gid_t gid) {
    return !privateGroup(gid);
}

// ---------------------------------------------------------------------------------------------
// Access lists, as the kernel keeps them in the extended attributes system.posix_acl_access (who
// may use the directory) and system.posix_acl_default (what a file made in it starts with): a
// little-endian header of version 2, then entries of a tag, the permissions and an id.

constexpr uint32_t aclVersion = 2;
enum AclTag : uint16_t {
    ACL_USER_OBJ = 0x01,
    ACL_USER = 0x02,
    ACL_GROUP_OBJ = 0x04,
    ACL_GROUP = 0x08,
    ACL_MASK = 0x10,
    ACL_OTHER = 0x20,
};
constexpr uint16_t aclWrite = 2;

struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};

uint32_t little(const uint8_t *p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The access list `attribute` of the directory held by `fd` (reached as `path` where the
// descriptor cannot be asked): false when it has none; `*entries` empty when it cannot be read.
bool accessList(int fd, const std::string &path, const char *attribute,
                std::vector<AclEntry> *entries) {
    entries->clear();
    std::vector<uint8_t> bytes(4 + 8 * 64);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (;;) {
        // A descriptor opened only to reach the directory cannot be asked; its /proc name can,
        // and without /proc the name it was entered by.
        ssize_t n = fgetxattr(fd, attribute, bytes.data(), bytes.size());
        if (n < 0 && errno == EBADF)
            n = getxattr(self.c_str(), attribute, bytes.data(), bytes.size());
        if (n < 0 && errno == ENOENT)
            n = getxattr(path.c_str(), attribute, bytes.data(), bytes.size());
        if (n < 0 && errno == ERANGE && bytes.size() < (size_t(1) << 20)) {
            bytes.resize(bytes.size() * 4);
            continue;
        }
        if (n < 0) return errno != ENODATA && errno != ENOTSUP;
        bytes.resize(size_t(n));
        break;
    }
    if (bytes.size() < 4 || (bytes.size() - 4) % 8 != 0 || little(bytes.data(), 4) != aclVersion)
        return true;
    for (size_t at = 4; at < bytes.size(); at += 8)
        entries->push_back({uint16_t(little(&bytes[at], 2)), uint16_t(little(&bytes[at + 2], 2)),
                            little(&bytes[at + 4], 4)});
    return true;
}

// Who besides the owner the access list lets write: named users and groups and the owning group
// `gid` as far as its mask lets them, and every user through its entry for others. Empty when
// nobody else.
std::string aclWriters(const std::vector<AclEntry> &entries, gid_t gid) {
    uint16_t mask = 7;
    for (const AclEntry &e : entries)
        if (e.tag == ACL_MASK) mask = e.perm;
    for (const AclEntry &e : entries) {
        const bool writes = e.perm & aclWrite & (e.tag == ACL_OTHER ? 7 : mask);
        if (!writes) continue;
        if (e.tag == ACL_OTHER) return "every user";
        if (e.tag == ACL_USER && otherUser(uid_t(e.id))) return "the user " + userName(uid_t(e.id));
        if (e.tag == ACL_GROUP && groupHoldsOthers(gid_t(e.id)))
            return "the group " + groupName(gid_t(e.id));
        if (e.tag == ACL_GROUP_OBJ && groupHoldsOthers(gid)) return "the group " + groupName(gid);
    }
    return std::string();
}

// Who besides the owner may write the directory held by `fd` (`path`, status `st`); empty for
// nobody.
std::string otherWriters(int fd, const std::string &path, const struct stat &st) {
    if (st.st_mode & S_IWOTH) return "every user";
    std::vector<AclEntry> acl;
    if (accessList(fd, path, "system.posix_acl_access", &acl)) {
        if (acl.empty()) return "whoever its access list names (it cannot be read)";
        const std::string who = aclWriters(acl, st.st_gid);
        return who.empty() ? who : who + " of its access list";
    }
    if ((st.st_mode & S_IWGRP) && groupHoldsOthers(st.st_gid))
        return "the group " + groupName(st.st_gid);
    return std::string();
}

// Who besides the owner would be let write the files made in the directory by its default access
// list; empty for nobody. A file made there belongs to the directory's group when its set-group-ID
// bit is set, else to ours.
std::string defaultWriters(int fd, const std::string &path, const struct stat &st) {
    std::vector<AclEntry> acl;
    if (!accessList(fd, path, "system.posix_acl_default", &acl)) return std::string();
    if (acl.empty()) return "whoever its default access list names (it cannot be read)";
    return aclWriters(acl, (st.st_mode & S_ISGID) ? st.st_gid : getegid());
}

// Why the directory `path` (status `st`, held by `fd`) lets another user steer the install; empty
// when it does not. The destination itself may be writable for nobody else, nor give anyone else
// write access to what is made in it; a directory above it may be writable for others, if its
// sticky bit keeps them from renaming what is not theirs.
std::string distrust(int fd, const std::string &path, const struct stat &st, bool destination) {
    if (otherUser(st.st_uid))
        return "the folder " + path + " belongs to " + userName(st.st_uid) +
               ", another user, who could change what is installed there";
    const std::string owner = " (owner " + userName(st.st_uid) + ")";
    const std::string writers = otherWriters(fd, path, st);
    if (!writers.empty() && (destination || !(st.st_mode & S_ISVTX)))
        return "the folder " + path + owner + " can be written by " + writers +
               (destination ? "" : " and has no sticky bit") +
               ", who could change what is installed there";
    if (!destination) return std::string();
    const std::string makers = defaultWriters(fd, path, st);
    if (makers.empty()) return std::string();
    return "the folder " + path + owner + " lets " + makers +
           " write every file made in it (its default access list), who could change what is "
           "installed there";
}

std::string parentOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Opens a directory so that its access lists can be asked where permitted, else only to reach it.
int openToLook(int at, const char *name) {
    const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0 ? fd : openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Up from the directory entered to the root, by descriptor: what the directory really hangs in.
std::string checkAncestors(const std::string &here) {
    int fd = openToLook(AT_FDCWD, ".");
    if (fd < 0) return "the folder " + here + " cannot be looked at: " + std::strerror(errno);
    std::string path = here, why;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        why = "the folder " + here + " cannot be looked at: " + std::strerror(errno);
    } else {
        why = distrust(fd, path, st, true);
    }
    while (why.empty()) {
        const int parent = openToLook(fd, "..");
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
        why = distrust(fd, path, up, false);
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
        if (folders && at < host.size()) {
            // Judged by what the descriptor holds, which the access lists are read from too.
            const int fd = openToLook(AT_FDCWD, prefix.c_str());
            struct stat held;
            std::string why =
                fd < 0 || fstat(fd, &held) != 0
                    ? "the folder " + prefix + " cannot be looked at: " + std::strerror(errno)
                    : distrust(fd, prefix, held, false);
            if (fd >= 0) close(fd);
            if (!why.empty()) return why;
        }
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

namespace {

// `removing`: the user's own folder is judged only by the links on the way, so that its owner can
// always take away what they installed there, the start-up entry first of all.
APIRET checkTrust(PCSZ pszHostPath, bool removing, PSZ pszWhy, ULONG cbWhy) {
    if (!pszHostPath || (!pszWhy && cbWhy)) return ERROR_INVALID_PARAMETER;
    if (cbWhy) pszWhy[0] = '\0';
    me = geteuid();
    struct stat here;
    if (stat(".", &here) != 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    const bool ownersRemoval = removing && me != 0 && here.st_uid == me;
    std::string why = ownersRemoval ? std::string() : checkAncestors(workingDirectoryName());
    if (why.empty()) why = checkWay(pszHostPath, !ownersRemoval);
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

} // namespace

APIRET dosCheckTrust(PCSZ pszHostPath, PSZ pszWhy, ULONG cbWhy) {
    return checkTrust(pszHostPath, false, pszWhy, cbWhy);
}

APIRET dosCheckTrustToRemove(PCSZ pszHostPath, PSZ pszWhy, ULONG cbWhy) {
    return checkTrust(pszHostPath, true, pszWhy, cbWhy);
}
