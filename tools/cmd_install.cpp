// zefpack install: the unattended installation. Runs the install transaction (transaction.h) on
// a package without any window, profile or start-up entry: silent on success, and on failure the
// extractor's own message (if any) and the text of the install status on standard error, in the
// terminal's character set, each after the program's name. The exit status is the install status
// code itself. With --key the package must be signed by that key, checked through the handle the
// install reads by, before anything is written (else 160). Like every installation it leaves the
// uninstaller, the menu entry (unless
// --no-menu) and the record of what it installed.
#include "commands.h"
#include "listing.h"
#include "pkgfault.h"
#include "terminal.h"

#include "doscalls.h"
#include "instfile.h"
#include "messages.h"
#include "pmtext.h"
#include "transaction.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zefpack {
namespace {

// The package is opened, and named in messages and the record, from where the user stands: as a
// full host path, resolved before the install starts, whatever form it was given in (relative,
// drive-relative, on the current drive's root).
bool packagePath(const std::string &arg, std::string *path) {
    return dosHostPath(arg.c_str(), DOS_HOST_PATH, path) == NO_ERROR;
}

// The installer's message boxes, as lines after the program's name.
void showBox(HWND, PCSZ text, PCSZ, void *) {
    complain(pmtextToLocale(text));
}

void showInstalled(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *) {
    if (outcome == arj::MEMBER_OK) say(escapeName(m.name));
}

} // namespace

int cmdInstall(const InstallOptions &o) {
    const LONG langId = languages::byCode(o.lang)->profileId; // the parser took only these
    pmtextSetSink(showBox, nullptr);
    std::string packageFile;
    if (!packagePath(o.package, &packageFile)) {
        reportInstallError(INSTALL_OPEN);
        return INSTALL_OPEN;
    }
    const std::string kind = specialFileKind(packageFile);
    if (!kind.empty()) {
        complain(o.package + " is " + kind + ", not an installer package");
        return INSTALL_OPEN;
    }
    // The destination lives in the installer's 256-byte path buffer; a longer one is no path
    // the installer could have been given.
    char destPath[256];
    if (o.dest.size() >= sizeof destPath) {
        reportInstallError(INSTALL_INVALID_PATH);
        return INSTALL_INVALID_PATH;
    }
    std::strcpy(destPath, o.dest.c_str());
    // The product's program, names and digest, from the package's product block, read through
    // the handle that the install reads the package by.
    InstallPackage package;
    if (!openInstallPackage(packageFile.c_str(), false, &package)) {
        std::string fault =
            package.file ? packageFault(dosHostDescriptor(package.file), packageFile) : "";
        complain(fault.empty()
                     ? "the package " + packageFile + " cannot be installed: " + package.block.fault
                     : fault);
        reportInstallError(INSTALL_FORMAT);
        closeInstallPackage(&package);
        return INSTALL_FORMAT;
    }
    // The signature is checked on the block just read, through the handle the install reads by:
    // a package put under its name after the check is never what is installed.
    if (!o.key.empty()) {
        pkgsign::PublicKey key{};
        std::string error;
        if (!readPublicKeyFile(o.key, key, error)) {
            complain(error);
            closeInstallPackage(&package);
            return 1;
        }
        if (const std::string fault = keyFault(package.block, key); !fault.empty()) {
            complain("not installing " + escapeName(packageFile) + ": " + fault);
            reportInstallError(INSTALL_FORMAT);
            closeInstallPackage(&package);
            return INSTALL_FORMAT;
        }
    }
    // A product with a licence is installed only once it is accepted.
    const std::string license = productLicenseText(currentProduct());
    if (o.showLicense || (!license.empty() && !o.acceptLicense)) {
        closeInstallPackage(&package);
        if (!o.showLicense) {
            complain("installing " + o.package + " accepts its licence: read it (zefpack " +
                     "install --show-license " + o.package + "), then install with " +
                     "--accept-license");
            return 2;
        }
        if (license.empty()) complain(o.package + " has no licence to accept");
        std::fputs(pmtextToLocale(productTextCp850(license).c_str()).c_str(), stdout);
        return 0;
    }
    const bool showProgress = progressWanted(o.chatter.quiet);
    ExtractorRun unpacking{
        .command = arj::CMD_EXTRACT,
        .observer = o.chatter.verbose ? showInstalled : nullptr,
        .verb = "installing",
        .progress = showProgress,
        .total = showProgress ? decodedTotal(dosHostDescriptor(package.file), packageFile) : 0};
    watchExtractor(unpacking);
    InstallFrontEnd frontEnd;
    frontEnd.waiting = [](PCSZ, void *) {
        progress.update("(waiting for another installation)", 0);
    };
    // The copy-out of the archive has a line of its own, then the unpacking's takes over.
    frontEnd.copied = [](uint64_t done, uint64_t total, void *context) {
        const auto &run = *static_cast<const ExtractorRun *>(context);
        if (done == 0) progress.start(run.progress, "copying", total);
        progress.update("", done);
        if (done == total) watchExtractor(run);
    };
    frontEnd.ended = [](LONG, void *) {
        arj::setWatcher({});
        progress.stop();
    };
    frontEnd.context = &unpacking;
    InstallRequest request;
    request.package = &package;
    request.destPath = destPath;
    request.langId = langId;
    request.menu = !o.noMenu;
    // Root installs for every user unless asked otherwise.
    request.system = o.system || (!o.user && dosQueryProcessUser() == 0);
    request.allowDowngrade = o.downgrade;
    setUnpackThreads(o.threads);
    const InstallOutcome outcome = runInstall(request, frontEnd);
    closeInstallPackage(&package);
    if (outcome.status == INSTALL_OK && !outcome.recordComplete)
        complain("the uninstall record in " + outcome.folder + " is incomplete");
    return outcome.status;
}

} // namespace zefpack
