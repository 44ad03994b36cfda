// zefpack install: the unattended installation. Runs the installer's install sequence on a
// package without any window, profile or desktop: silent on success, and on failure the
// extractor's own message (if any) and the text of the install status on standard error, in the
// terminal's character set, each after the program's name. The exit status is the install status
// code itself. Like every installation it leaves the uninstaller, the menu entry (unless
// --no-menu) and the record of what it installed.
#include "commands.h"
#include "listing.h"
#include "pkgfault.h"
#include "terminal.h"

#include "doscalls.h"
#include "instfile.h"
#include "messages.h"
#include "pmtext.h"
#include "record.h"

#include <cstring>
#include <string>

namespace zefpack {
namespace {

// The engine opens the package only after it has entered the destination, so the package is
// named from where the user stands: as a full host path, resolved before the install starts,
// whatever form it was given in (relative, drive-relative, on the current drive's root).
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
    const LONG langId = o.lang == "en" ? 1 : 0;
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
    // The product's program, names and digest, from the package's product block.
    const ProductBlock block = packageProductBlock(packageFile);
    if (block.state == ProductBlock::damaged) {
        complain(packageFault(packageFile));
        reportInstallError(INSTALL_FORMAT);
        return INSTALL_FORMAT;
    }
    setCurrentProduct(block.state == ProductBlock::valid ? block.product : builtinProduct());
    const bool showProgress = progressWanted(o.chatter.quiet);
    const ExtractorRun unpacking{.command = arj::CMD_EXTRACT,
                                 .observer = o.chatter.verbose ? showInstalled : nullptr,
                                 .verb = "installing",
                                 .progress = showProgress,
                                 .total = showProgress ? decodedTotal(packageFile) : 0};
    watchExtractor(unpacking);
    InstallHooks hooks;
    // Once the package has passed, an interrupt waits until what the install adds is recorded.
    hooks.checked = [](void *) { dosHoldInterrupts(TRUE); };
    hooks.waiting = [](PCSZ, void *) { progress.update("(waiting for another installation)", 0); };
    // The copy-out of the archive has a line of its own, then the unpacking's takes over.
    hooks.copied = [](uint64_t done, uint64_t total, void *context) {
        const auto &run = *static_cast<const ExtractorRun *>(context);
        if (done == 0) progress.start(run.progress, "copying", total);
        progress.update("", done);
        if (done == total) watchExtractor(run);
    };
    hooks.context = const_cast<ExtractorRun *>(&unpacking);
    hooks.recorded = true;
    setInstallHooks(hooks);
    const LONG status = install(langId, packageFile.c_str(), destPath);
    setInstallHooks({});
    arj::setWatcher({});
    progress.stop();
    if (status != INSTALL_OK) {
        dosHoldInterrupts(FALSE);
        reportInstallError(status);
        return status;
    }
    InstallRecordResult recorded;
    const bool complete = recordInstall(
        {.installerPath = packageFile.c_str(), .destPath = destPath, .menu = !o.noMenu}, &recorded);
    dosHoldInterrupts(FALSE);
    if (!complete) complain("the uninstall record in " + recorded.folder + " is incomplete");
    return status;
}

} // namespace zefpack
