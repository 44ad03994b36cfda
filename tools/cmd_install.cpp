// zefpack install: the unattended installation. Runs the installer's install sequence on a
// package without any window, profile or desktop: silent on success, and on failure the
// extractor's own message (if any) and the text of the install status on standard error, in the
// terminal's character set. The exit status is the install status code itself.
#include "commands.h"

#include "doscalls.h"
#include "instfile.h"
#include "messages.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zefpack {
namespace {

int usage() {
    std::fprintf(stderr, "usage: zefpack install PACKAGE DEST [--lang de|en]\n");
    return 2;
}

// The engine opens the package only after it has entered the destination, so the package is
// named from where the user stands: as a full host path, resolved before the install starts,
// whatever form it was given in (relative, drive-relative, on the current drive's root).
bool packagePath(const char *arg, std::string *path) {
    return dosHostPath(arg, DOS_HOST_PATH, path) == NO_ERROR;
}

} // namespace

int cmdInstall(int argc, char **argv) {
    const char *package = nullptr, *dest = nullptr;
    LONG langId = 0; // German, as the installer's dialog preselects
    for (int i = 0; i < argc; ++i) {
        const char *lang = nullptr;
        if (!std::strcmp(argv[i], "--lang")) {
            if (++i == argc) return usage();
            lang = argv[i];
        } else if (!std::strncmp(argv[i], "--lang=", 7)) {
            lang = argv[i] + 7;
        } else if (!package) {
            package = argv[i];
        } else if (!dest) {
            dest = argv[i];
        } else {
            return usage();
        }
        if (lang && !std::strcmp(lang, "de"))
            langId = 0;
        else if (lang && !std::strcmp(lang, "en"))
            langId = 1;
        else if (lang)
            return usage();
    }
    if (!package || !dest || !*package) return usage();

    // The destination lives in the installer's 256-byte path buffer; a longer one is no path
    // the installer could have been given.
    char destPath[256];
    if (std::strlen(dest) >= sizeof destPath) {
        reportInstallError(INSTALL_INVALID_PATH);
        return INSTALL_INVALID_PATH;
    }
    std::strcpy(destPath, dest);
    std::string packageFile;
    if (!packagePath(package, &packageFile)) {
        reportInstallError(INSTALL_OPEN);
        return INSTALL_OPEN;
    }
    const LONG status = install(langId, packageFile.c_str(), destPath);
    if (status != INSTALL_OK) reportInstallError(status);
    return status;
}

} // namespace zefpack
