// Back-end modules from memory: memfd_create and dlopen through /proc/self/fd, else a private
// temporary file.
#include "pmmodule.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

void *openFromMemory(const unsigned char *bytes, size_t size, const char *name, std::string &why,
                     bool &missing) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void *handle = nullptr;
    if (writeAll(fd, bytes, size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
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

void *openFromFile(const unsigned char *bytes, size_t size, const char *name, std::string &why) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const char *tmp = std::getenv("TMPDIR");
    const char *const places[] = {runtime, tmp, "/tmp", "/var/tmp", "/dev/shm"};
    for (const char *place : places) {
        if (!place || !*place) continue;
        std::string path = std::string(place) + "/." + name + ".XXXXXX";
        const int fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0) continue;
        fchmod(fd, 0500);
        const bool written = writeAll(fd, bytes, size);
        close(fd);
        void *handle = written ? dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!handle && written) why = lastDlError();
        unlink(path.c_str());
        if (handle) return handle;
        // A library that is missing stays missing wherever the module lies.
        if (written && missingLibrary(why, path)) return nullptr;
    }
    return nullptr;
}

} // namespace

const PmBackend *pmwinLoadModule(const unsigned char *bytes, size_t size, const char *name,
                                 char *why, size_t whySize) {
    std::string reason;
    bool missing = false;
    void *handle = openFromMemory(bytes, size, name, reason, missing);
    if (!handle && !missing) handle = openFromFile(bytes, size, name, reason);
    if (!handle) {
        std::snprintf(why, whySize, "%s",
                      reason.empty() ? "no place to load the module from" : reason.c_str());
        return nullptr;
    }
    const auto entry = reinterpret_cast<PmBackendEntry>(dlsym(handle, PM_BACKEND_ENTRY));
    if (!entry) {
        std::snprintf(why, whySize, "the module has no entry point");
        return nullptr;
    }
    return entry(PM_BACKEND_VERSION, why, whySize);
}
