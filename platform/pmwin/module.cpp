// Back-end modules from memory: memfd_create and dlopen through /proc/self/fd, else a file in a
// folder that only the effective user can change, created for the purpose where none exists.
#include "pmmodule.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

bool writeAll(int fd, const unsigned char *bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// dlopen's own message names the missing library; only its first line is kept.
std::string lastDlError() {
    const char *e = dlerror();
    std::string text = e ? e : "cannot be loaded";
    if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    return text;
}

// dlopen's message names a library the module needs, not the module's own file.
bool missingLibrary(const std::string &reason, const std::string &modulePath) {
    return reason.find("cannot open shared object") != std::string::npos &&
           reason.compare(0, modulePath.size(), modulePath) != 0;
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void *openFromMemory(const unsigned char *bytes, size_t size, const char *name, std::string &why,
                     bool &missing) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) {
        why = std::string("memfd_create: ") + std::strerror(errno);
        return nullptr;
    }
    void *handle = nullptr;
    if (writeAll(fd, bytes, size)) {
        const std::string path = procPath(fd);
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            why = lastDlError();
            missing = missingLibrary(why, path);
        }
    }
    // A loaded module keeps its descriptor: the loader knows a module by its name, and a
    // later module under a reused descriptor number would be taken for this one.
    if (!handle) close(fd);
    return handle;
}

// ---- A place for the module's file ---------------------------------------------------------
// The file is loaded as code running with our rights, so no other user may be able to put
// anything in its stead between its writing and its loading: not in its folder, and not on the
// way to that folder where it is loaded by name. A directory passes when it belongs to us or to
// root and no one else can write to it, or it is sticky, so others cannot move or remove what is
// ours in it. Group write counts as someone else's (an access list that grants another user write
// shows in the group bits too).

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

bool othersCanWrite(const struct stat &st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why no other user can change `dir` (empty), or why one can.
std::string foreignControl(const std::string &path, const struct stat &st) {
    if (!S_ISDIR(st.st_mode)) return path + " is no folder";
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return path + " belongs to user " + std::to_string(st.st_uid);
    if (othersCanWrite(st) && !(st.st_mode & S_ISVTX)) return path + " can be changed by others";
    return {};
}

// Opens `place` (its real path in `real`) walking down from the root without following any link,
// every folder on the way one that only we or root can change. -1 with the reason in `why`.
int openPlace(const char *place, std::string &real, std::string &why) {
    char resolved[PATH_MAX];
    if (!realpath(place, resolved)) {
        why = std::string(place) + ": " + std::strerror(errno);
        return -1;
    }
    real = resolved;
    Fd dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    size_t at = 0;
    for (;;) {
        struct stat st;
        if (dir.get() < 0 || fstat(dir.get(), &st) != 0) {
            why = (walked.empty() ? "/" : walked) + ": " + std::strerror(errno);
            return -1;
        }
        why = foreignControl(walked.empty() ? "/" : walked, st);
        if (!why.empty()) return -1;
        while (at < real.size() && real[at] == '/')
            ++at;
        if (at >= real.size()) return dir.release();
        const size_t end = std::min(real.find('/', at), real.size());
        const std::string part = real.substr(at, end - at);
        walked += "/" + part;
        at = end;
        dir.reset(openat(dir.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
}

std::string randomName(const char *name) {
    unsigned char noise[6];
    size_t got = 0;
    while (got < sizeof noise) {
        const ssize_t n = getrandom(noise + got, sizeof noise - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text = std::string(".") + name + ".";
    for (size_t i = 0; i < sizeof noise; ++i)
        text += letters[(got == sizeof noise ? noise[i] : unsigned(rand())) % 36];
    return text;
}

// The module's file, in a folder of ours: `place` itself when it is private, else a new private
// folder in it. Everything is removed again by forget().
struct ModuleFile {
    Fd placeDir;
    std::string placePath;
    std::string folderName; // the new private folder in `place`, or empty
    Fd folder;              // the folder that holds the file
    std::string fileName;
    Fd file;

    std::string path() const {
        return placePath + "/" + (folderName.empty() ? "" : folderName + "/") + fileName;
    }
    void forget() {
        if (!fileName.empty()) unlinkat(folder.get(), fileName.c_str(), 0);
        if (!folderName.empty()) unlinkat(placeDir.get(), folderName.c_str(), AT_REMOVEDIR);
        fileName.clear();
        folderName.clear();
    }
    ~ModuleFile() { forget(); }
};

bool makePrivateFolder(ModuleFile &m, const char *name, std::string &why) {
    struct stat st;
    if (fstat(m.placeDir.get(), &st) != 0) return false;
    if (st.st_uid == geteuid() && !othersCanWrite(st)) {
        m.folder.reset(dup(m.placeDir.get()));
        return m.folder.get() >= 0;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string candidate = randomName(name);
        if (mkdirat(m.placeDir.get(), candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            why = m.placePath + ": " + std::strerror(errno);
            return false;
        }
        m.folderName = candidate;
        m.folder.reset(openat(m.placeDir.get(), candidate.c_str(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (m.folder.get() < 0 || fstat(m.folder.get(), &st) != 0 || st.st_uid != geteuid() ||
            (st.st_mode & 077) != 0) {
            why = m.placePath + ": the new folder is not private";
            return false;
        }
        return true;
    }
    why = m.placePath + ": no free name for a folder";
    return false;
}

bool createFile(ModuleFile &m, const char *name, const unsigned char *bytes, size_t size,
                std::string &why) {
    for (int attempt = 0; attempt < 16 && m.file.get() < 0; ++attempt) {
        m.fileName = randomName(name);
        m.file.reset(openat(m.folder.get(), m.fileName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500));
        if (m.file.get() < 0) {
            const int error = errno;
            m.fileName.clear();
            if (error != EEXIST) {
                why = m.placePath + ": " + std::strerror(error);
                return false;
            }
        }
    }
    if (m.file.get() < 0) {
        why = m.placePath + ": no free name for the module";
        return false;
    }
    if (!writeAll(m.file.get(), bytes, size)) {
        why = m.placePath + ": " + std::strerror(errno ? errno : ENOSPC);
        return false;
    }
    return true;
}

// Whether the file can be reached through /proc as the descriptor we hold, so that it can be
// loaded after its name is gone.
bool reachableThroughProc(int fd) {
    struct stat held, seen;
    return fstat(fd, &held) == 0 && stat(procPath(fd).c_str(), &seen) == 0 &&
           held.st_dev == seen.st_dev && held.st_ino == seen.st_ino;
}

// The module loaded from a file in `place`, or null with the reason in `why`; `tried` tells
// whether the file was there to load, so that the reason is the module's, not the place's.
void *openFromPlace(const char *place, const unsigned char *bytes, size_t size, const char *name,
                    std::string &why, bool &tried, bool &missing) {
    ModuleFile m;
    m.placeDir.reset(openPlace(place, m.placePath, why));
    if (m.placeDir.get() < 0 || !makePrivateFolder(m, name, why) ||
        !createFile(m, name, bytes, size, why))
        return nullptr;
    tried = true;
    void *handle = nullptr;
    std::string path;
    if (reachableThroughProc(m.file.get())) {
        // No name to swap while the module loads.
        m.forget();
        path = procPath(m.file.get());
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Kept like the memory file's descriptor, for the same reason.
        if (handle) m.file.release();
    } else {
        path = m.path();
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        why = lastDlError();
        missing = missingLibrary(why, path);
    }
    return handle;
}

void *openFromFile(const unsigned char *bytes, size_t size, const char *name, std::string &why,
                   bool &missing) {
    // One of them may forbid running code (noexec), so each is tried in turn.
    const char *const places[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp",
                                  "/var/tmp", "/dev/shm"};
    std::string refused, failed;
    for (const char *place : places) {
        if (!place || !*place) continue;
        std::string reason;
        bool tried = false;
        if (void *handle = openFromPlace(place, bytes, size, name, reason, tried, missing))
            return handle;
        // A library that is missing stays missing wherever the module lies.
        if (missing) {
            why = reason;
            return nullptr;
        }
        if (tried)
            failed = reason;
        else if (refused.find(reason) == std::string::npos)
            refused += "; " + reason;
    }
    if (!failed.empty())
        why = failed;
    else
        why = "no private place to load the module from (" + why + refused + ")";
    return nullptr;
}

} // namespace

const PmBackend *pmwinLoadModule(const unsigned char *bytes, size_t size, const char *name,
                                 char *why, size_t whySize) {
    std::string reason;
    bool missing = false;
    void *handle = openFromMemory(bytes, size, name, reason, missing);
    if (!handle && !missing) handle = openFromFile(bytes, size, name, reason, missing);
    if (!handle) {
        std::snprintf(why, whySize, "%s", reason.c_str());
        return nullptr;
    }
    const auto entry = reinterpret_cast<PmBackendEntry>(dlsym(handle, PM_BACKEND_ENTRY));
    if (!entry) {
        std::snprintf(why, whySize, "the module has no entry point");
        return nullptr;
    }
    return entry(PM_BACKEND_VERSION, why, whySize);
}
