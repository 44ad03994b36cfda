// Case-insensitive name look-up of the Control Program layer.
//
// A name that is not stored exactly as written is looked up in an index of its directory: the
// names folded to upper case, read once and then kept current from the kernel's change
// notifications (inotify), so a run of look-ups in one directory (one per extracted member)
// costs one directory read instead of one each. Every entry created or moved into the directory
// afterwards, by this process or another, is added as it is reported. Removals need no report: a
// name found in the index is checked to exist, and one that is gone makes the directory be read
// again. A change of the directory's modification time that no notification explains (a change
// made by another machine on a network file system) makes it be read again as well; a remote
// change that coincides with a local one goes unnoticed until the next. Where no notification
// can be had, every look-up reads the directory.
#include "dosinternal.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <list>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_map>

namespace dos {
namespace {

struct NameIndex {
    dev_t dev = 0;
    ino_t ino = 0;
    int watch = -1;
    timespec mtime{};      // of the directory when last found consistent with the index
    bool notified = false; // changes were reported since then
    bool stale = false;    // notifications were lost: read the directory again
    std::unordered_map<std::string, std::string> names; // folded -> stored (the smallest)
};

// Few directories are worked in at a time; the most recently used comes first.
constexpr size_t indexLimit = 8;
std::list<NameIndex> indexes;
int notifier = -2; // -2: not yet opened; -1: not available

constexpr uint32_t watchedEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

std::string folded(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        c = asciiUpper(c);
    return out;
}

std::string join(const std::string &dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void addName(NameIndex *index, std::string_view name) {
    if (name == "." || name == "..") return;
    // Of several entries that differ only in case, the smallest name wins, so that the choice
    // does not depend on the order of the directory.
    auto [it, added] = index->names.try_emplace(folded(name), name);
    if (!added && name < it->second) it->second = std::string(name);
}

NameIndex *byWatch(int watch) {
    for (NameIndex &index : indexes)
        if (index.watch == watch) return &index;
    return nullptr;
}

// Applies every notification that has arrived.
void takeNotifications() {
    if (notifier < 0) return;
    constexpr size_t largest = sizeof(inotify_event) + NAME_MAX + 1;
    alignas(inotify_event) char buffer[16 * largest];
    for (;;) {
        const ssize_t n = read(notifier, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                for (NameIndex &index : indexes)
                    index.stale = true;
                continue;
            }
            NameIndex *index = byWatch(e->wd);
            if (!index) continue;
            if (e->mask & IN_IGNORED) {
                index->watch = -1; // the directory is gone
                index->stale = true;
                continue;
            }
            index->notified = true;
            if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len) addName(index, e->name);
        }
        // A read hands over every event that fits: room left for the largest one means the queue
        // was empty then, which is all that asking again (and hearing EAGAIN) would tell.
        if (size_t(n) + largest <= sizeof buffer) return;
    }
}

// Reads the directory into `index` under a watch; false when it cannot be read or watched.
bool readIndex(const std::string &dir, NameIndex *index) {
    // Watched before it is read, so that nothing created meanwhile goes unreported.
    if (notifier == -2) notifier = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notifier < 0) return false;
    if (index->watch < 0) index->watch = inotify_add_watch(notifier, dir.c_str(), watchedEvents);
    if (index->watch < 0) return false;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return false;
    DirPtr d(opendir(dir.c_str()));
    if (!d) return false;
    index->names.clear();
    while (const dirent *e = readdir(d.get()))
        addName(index, e->d_name);
    index->dev = st.st_dev;
    index->ino = st.st_ino;
    index->mtime = st.st_mtim;
    index->notified = false;
    index->stale = false;
    return true;
}

void dropIndex(std::list<NameIndex>::iterator it) {
    if (it->watch >= 0) inotify_rm_watch(notifier, it->watch);
    indexes.erase(it);
}

// The current index of the directory `dir` whose status is `st`, read now (*read) if it is new
// or cannot be trusted; null when the directory cannot be read or watched.
NameIndex *indexOf(const std::string &dir, const struct stat &st, bool *read) {
    takeNotifications();
    auto it = indexes.begin();
    while (it != indexes.end() && !(it->dev == st.st_dev && it->ino == st.st_ino))
        ++it;
    if (it == indexes.end()) {
        indexes.emplace_front();
        if (indexes.size() > indexLimit) dropIndex(std::prev(indexes.end()));
    } else {
        indexes.splice(indexes.begin(), indexes, it);
    }
    NameIndex &index = indexes.front();
    const bool changed =
        index.mtime.tv_sec != st.st_mtim.tv_sec || index.mtime.tv_nsec != st.st_mtim.tv_nsec;
    *read = false;
    if (index.watch < 0 || index.stale || (changed && !index.notified)) {
        if (!readIndex(dir, &index)) {
            dropIndex(indexes.begin());
            return nullptr;
        }
        *read = true;
    } else if (changed) {
        index.mtime = st.st_mtim; // the reported changes explain it
        index.notified = false;
    }
    return &index;
}

// The look-up without an index: one pass over the directory.
bool scanFor(const std::string &dir, const std::string &key, std::string *stored) {
    DirPtr d(opendir(dir.c_str()));
    if (!d) return false;
    NameIndex once;
    while (const dirent *e = readdir(d.get()))
        if (folded(e->d_name) == key) addName(&once, e->d_name);
    auto it = once.names.find(key);
    if (it == once.names.end()) return false;
    *stored = it->second;
    return true;
}

} // namespace

bool findName(const std::string &dir, std::string_view name, std::string *stored) {
    if (name.empty() || name == "." || name == "..") return false;
    const auto exact = [&] {
        if (!exists(join(dir, name))) return false;
        *stored = std::string(name);
        return true;
    };
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return exact();
    const std::string key = folded(name);
    bool read = false;
    NameIndex *index = indexOf(dir, st, &read);
    if (!index) return exact() || scanFor(dir, key, stored);
    for (;;) {
        auto it = index->names.find(key);
        // A name the index does not know in any case is not there (every entry made since it was
        // read has been reported), so only a known one costs a look at the directory; the name as
        // written wins over another entry that differs from it only in case.
        if (it != index->names.end() && exact()) return true;
        if (it != index->names.end() && exists(join(dir, it->second))) {
            *stored = it->second;
            return true;
        }
        if (read || it == index->names.end()) return false;
        // Removed since it was reported: another entry of that name may remain.
        if (!readIndex(dir, index)) return false;
        read = true;
    }
}

} // namespace dos
