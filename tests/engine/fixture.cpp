// The small file system of the disk-full tests.
#include "fixture.h"

#include <sys/mount.h>

namespace enginetest {

SmallFileSystem::SmallFileSystem(const fs::path &where, int kib, bool readOnly) : path_(where) {
    fs::create_directories(path_);
    // Without root, mounted_ keeps its false default and path_ stays a plain directory.
    if (::geteuid() != 0) return;
    // A kib of 64 gives "size=64k".
    std::string options = "size=" + std::to_string(kib) + "k";
    mounted_ =
        ::mount("tmpfs", path_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // A lazy detach succeeds even while files there are still open.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

} // namespace enginetest
