// Directory search and directory creation of the Control Program layer.
#include "dosinternal.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>

namespace dos {
namespace {

// Searches are answered at once; a handle only records that its search is open.
std::set<HDIR> openSearches;
HDIR nextSearch = 2;

// Wildcard match without regard to ASCII case: '*' any run, '?' one character. "*.*" matches
// every name, dotted or not, as it did on FAT. Greedy with one back-track point, so it is linear
// in practice and never exponential.
bool matches(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || asciiUpper(pattern[p]) == asciiUpper(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool attributesMatch(ULONG attr, ULONG mask) {
    ULONG may = mask & 0xFF;
    ULONG must = (mask >> 8) & 0xFF;
    ULONG special = attr & (FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY);
    return (special & ~may) == 0 && (attr & must) == must;
}

void packTime(time_t t, FDATE *date, FTIME *time) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) { // before 1980: the oldest date FAT knows
        year = 0;
        tm = {};
        tm.tm_mday = 1;
    }
    if (year > 127) year = 127;
    date->year = USHORT(year);
    date->month = USHORT(tm.tm_mon + 1);
    date->day = USHORT(tm.tm_mday);
    time->hours = USHORT(tm.tm_hour);
    time->minutes = USHORT(tm.tm_min);
    time->twosecs = USHORT(tm.tm_sec / 2);
}

ULONG clip(off_t v) {
    return v < 0 ? 0 : v > off_t(0xFFFFFFFF) ? 0xFFFFFFFF : ULONG(v);
}

// The entry of `dir` that the search takes: the smallest matching name, so the answer does not
// depend on the order of the directory.
APIRET findEntry(const std::string &dir, const std::string &pattern, ULONG mask, std::string *name,
                 struct stat *st) {
    auto consider = [&](const std::string &candidate) {
        struct stat cs;
        std::string host = dir + (dir.back() == '/' ? "" : "/") + candidate;
        if (stat(host.c_str(), &cs) != 0) return;
        if (!attributesMatch(attributesOf(candidate, cs), mask)) return;
        if (name->empty() || candidate < *name) {
            *name = candidate;
            *st = cs;
        }
    };
    name->clear();
    if (!hasWildcards(pattern)) {
        std::string stored;
        if (findName(dir, pattern, &stored)) consider(stored);
    } else {
        DirPtr d(opendir(dir.c_str()));
        if (!d) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
        while (const dirent *e = readdir(d.get())) {
            std::string_view n = e->d_name;
            if (n != "." && n != ".." && n.size() < CCHMAXPATHCOMP && matches(pattern, n))
                consider(e->d_name);
        }
    }
    return name->empty() ? ERROR_NO_MORE_FILES : NO_ERROR;
}

} // namespace
} // namespace dos

using namespace dos;

APIRET DosFindFirst(PCSZ pszFileSpec, HDIR *phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    PULONG pcFileNames, ULONG ulInfoLevel) {
    if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (!phdir || !pfindbuf || !pcFileNames || *pcFileNames == 0) return ERROR_INVALID_PARAMETER;
    if (*phdir != HDIR_SYSTEM && *phdir != HDIR_CREATE) return ERROR_INVALID_HANDLE;
    // A new search on the system handle ends the one before.
    if (*phdir == HDIR_SYSTEM) openSearches.erase(HDIR_SYSTEM);
    *pcFileNames = 0;

    Resolved r;
    if (APIRET rc = resolvePath(pszFileSpec, Lookup::Pattern, &r)) return rc;
    if (r.last.empty()) return ERROR_NO_MORE_FILES; // a root is no entry of any directory
    std::string name;
    struct stat st;
    if (APIRET rc = findEntry(r.parent, r.last, flAttribute, &name, &st)) return rc;

    FILEFINDBUF3 entry{};
    packTime(st.st_mtime, &entry.fdateCreation, &entry.ftimeCreation);
    packTime(st.st_atime, &entry.fdateLastAccess, &entry.ftimeLastAccess);
    packTime(st.st_mtime, &entry.fdateLastWrite, &entry.ftimeLastWrite);
    entry.cbFile = S_ISDIR(st.st_mode) ? 0 : clip(st.st_size);
    entry.cbFileAlloc = S_ISDIR(st.st_mode) ? 0 : clip(off_t(st.st_blocks) * 512);
    entry.attrFile = attributesOf(name, st);
    entry.cchName = UCHAR(name.size());
    std::memcpy(entry.achName, name.c_str(), name.size() + 1);
    size_t needed = offsetof(FILEFINDBUF3, achName) + name.size() + 1;
    if (cbBuf < needed) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pfindbuf, &entry, needed);

    if (*phdir == HDIR_CREATE) *phdir = nextSearch++;
    openSearches.insert(*phdir);
    *pcFileNames = 1;
    return NO_ERROR;
}

APIRET DosFindClose(HDIR hDir) {
    return openSearches.erase(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}

namespace {

// What the host said when the latest DosCreateDir failed.
std::string createDirFailure;

// The folder as the host names it, for a message: resolved where its parent exists, else a host
// path as written (made absolute) or the path as given.
std::string hostNameOf(PCSZ path, const Resolved *r) {
    if (r) return r->host();
    std::string name = path;
    for (char &c : name)
        if (c == '\\') c = '/';
    if (name.size() >= 2 && name[1] == ':') return path;
    if (name.empty() || name[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) name = std::string(cwd) + "/" + name;
    }
    return name;
}

APIRET createDirFailed(PCSZ path, const Resolved *r, int error, APIRET rc) {
    createDirFailure = hostNameOf(path, r) + ": " + std::strerror(error);
    return rc;
}

} // namespace

APIRET DosCreateDir(PCSZ pszDirName, PEAOP2 peaop2) {
    createDirFailure.clear();
    if (peaop2) return ERROR_INVALID_PARAMETER;
    Resolved r;
    if (APIRET rc = resolvePath(pszDirName, Lookup::Name, &r))
        return createDirFailed(pszDirName ? pszDirName : "", nullptr,
                               rc == ERROR_INVALID_DRIVE ? ENODEV : ENOENT, rc);
    if (r.last.empty() || r.exists)
        return createDirFailed(pszDirName, &r, EEXIST, ERROR_ACCESS_DENIED);
    if (hasWildcards(r.last)) return createDirFailed(pszDirName, &r, EINVAL, ERROR_INVALID_NAME);
    if (!fixedModes()) {
        if (mkdir(r.host().c_str(), 0777) != 0)
            return createDirFailed(pszDirName, &r, errno, fromErrno(errno, ERROR_PATH_NOT_FOUND));
        return NO_ERROR;
    }
    // Made and given its mode through the directory that holds it, so the mode reaches the
    // folder made and nothing put in its place.
    const int parent = open(r.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 || mkdirat(parent, r.last.c_str(), 0755) != 0) {
        const int e = errno;
        if (parent >= 0) close(parent);
        return createDirFailed(pszDirName, &r, e, fromErrno(e, ERROR_PATH_NOT_FOUND));
    }
    const int made =
        openat(parent, r.last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(parent);
    struct stat st;
    if (made >= 0 && fstat(made, &st) == 0 && st.st_uid == geteuid() &&
        (st.st_mode & 07777) != 0755)
        fchmod(made, 0755);
    if (made >= 0) close(made);
    return NO_ERROR;
}

std::string dosCreateDirFailure() {
    return createDirFailure;
}

APIRET DosDeleteDir(PCSZ pszDir) {
    Resolved r;
    if (APIRET rc = resolvePath(pszDir, Lookup::Name, &r)) return rc;
    if (!r.exists) return ERROR_PATH_NOT_FOUND;
    if (r.last.empty()) return ERROR_ACCESS_DENIED;
    // Through the directory that holds it: only an empty directory goes, and never a link put in
    // its place or what the link points to.
    const int parent = open(r.parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return fromErrno(errno, ERROR_PATH_NOT_FOUND);
    const APIRET rc = removeDirectoryAt(parent, r.last);
    close(parent);
    return rc;
}
