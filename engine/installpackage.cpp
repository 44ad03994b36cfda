// The package opened once and checked through its handle (installpackage.h).
#include "installpackage.h"

#include "package.h"
#include "pkglayout.h"
#include "record.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the part before the archive again: its SHA-256 for the uninstaller's copy, and whether it
// still holds what the check read (the installer part of the digest the block names, the block's
// own bytes). A package changed in place between the two reads fails here.
bool readPart(int fd, uint64_t end, InstallPackage *package) {
    const ProductBlock &block = package->block;
    const bool hasBlock = block.state == ProductBlock::valid;
    const uint64_t blockAt = hasBlock ? block.offset : end;
    pkgsign::Sha256 whole, installer;
    std::vector<uint8_t> buffer(1 << 16), blockBytes;
    for (uint64_t at = 0; at < end;) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), end - at));
        const ssize_t got = ::pread(fd, buffer.data(), want, off_t(at));
        if (got <= 0) return false;
        const size_t n = size_t(got);
        whole.add(buffer.data(), n);
        // The bytes before the block for the installer digest, the rest is the block.
        const size_t before = at < blockAt ? size_t(std::min<uint64_t>(n, blockAt - at)) : 0;
        installer.add(buffer.data(), before);
        blockBytes.insert(blockBytes.end(), buffer.begin() + long(before),
                          buffer.begin() + long(n));
        at += n;
    }
    package->partDigest = whole.finish();
    if (!hasBlock) return true;
    if (block.product.hasInstallerDigest && installer.finish() != block.product.installerDigest)
        return false;
    ProductBlock again;
    decodeProductBlock(blockBytes.data(), blockBytes.size(), again);
    return again.state == ProductBlock::valid && again.body == block.body &&
           again.signature == block.signature;
}

} // namespace

bool openInstallPackage(PCSZ path, bool atEnd, InstallPackage *package) {
    HFILE file = 0;
    if (!path || dosOpenPackage(path, &file) != NO_ERROR) file = 0;
    return checkInstallPackage(file, path, atEnd, package);
}

bool checkInstallPackage(HFILE file, PCSZ name, bool atEnd, InstallPackage *package) {
    closeInstallPackage(package);
    package->path = name ? name : "";
    package->file = file;
    if (!file) return true;
    const int fd = dosHostDescriptor(package->file);
    struct stat st {};
    uint8_t trailer[trailerSize] = {};
    uint32_t offset = 0;
    const uint64_t size = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    // An installer precedes the archive and the archive holds something: a file that merely ends
    // in zero bytes, as an executable may, is no package.
    package->hasTrailer =
        size >= trailerSize &&
        ::pread(fd, trailer, trailerSize, off_t(size - trailerSize)) == ssize_t(trailerSize) &&
        readTrailer(trailer, &offset) && offset > 0 && offset <= uint32_t(INT32_MAX) &&
        uint64_t(offset) < size - trailerSize;
    package->archiveOffset = package->hasTrailer ? offset : 0;
    if (package->hasTrailer)
        package->block = zefpack::readProductBlock(fd, offset);
    else if (atEnd && size > 0)
        package->block = zefpack::readProductBlock(fd, size, true);
    if (package->block.state == ProductBlock::damaged) return false;
    const uint64_t partEnd = package->hasTrailer ? offset : size;
    package->partRead = readPart(fd, partEnd, package);
    if (!package->partRead && package->block.state == ProductBlock::valid) {
        package->block.state = ProductBlock::damaged;
        package->block.fault = "the package changed while it was checked";
        package->block.faultInBlock = false;
        return false;
    }
    setCurrentProduct(productOf(*package));
    return true;
}

void closeInstallPackage(InstallPackage *package) {
    if (package->file) DosClose(package->file);
    *package = InstallPackage{};
}

const Product &productOf(const InstallPackage &package) {
    return package.block.state == ProductBlock::valid ? package.block.product : builtinProduct();
}

bool isUninstallerPackage(const InstallPackage &package) {
    const size_t slash = package.path.rfind('/');
    return slash != std::string::npos && package.path.substr(slash + 1) == uninstallerName &&
           !package.hasTrailer;
}
