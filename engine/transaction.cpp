// The install transaction (transaction.h): hooks, the interrupt hold, install, record, report.
#include "transaction.h"

#include "doscalls.h"
#include "instfile.h"
#include "messages.h"
#include "pkgfault.h"
#include "record.h"

namespace {

// What the hooks of one transaction see.
struct Running {
    const InstallFrontEnd &frontEnd;
    bool holding = false; // interrupts wait
};

void onChecked(void *context) {
    auto &run = *static_cast<Running *>(context);
    dosHoldInterrupts(TRUE);
    run.holding = true;
    if (run.frontEnd.checked) run.frontEnd.checked(run.frontEnd.context);
}

void onWaiting(PCSZ text, void *context) {
    const auto &run = *static_cast<Running *>(context);
    if (run.frontEnd.waiting) run.frontEnd.waiting(text, run.frontEnd.context);
}

void onCopied(uint64_t done, uint64_t total, void *context) {
    const auto &run = *static_cast<Running *>(context);
    if (run.frontEnd.copied) run.frontEnd.copied(done, total, run.frontEnd.context);
}

} // namespace

InstallOutcome runInstall(const InstallRequest &request, const InstallFrontEnd &frontEnd) {
    InstallOutcome outcome;
    Running run{frontEnd};
    InstallHooks hooks;
    hooks.checked = onChecked;
    hooks.waiting = onWaiting;
    hooks.copied = onCopied;
    hooks.context = &run;
    hooks.recorded = true;
    setInstallHooks(hooks);
    outcome.status = install(request.langId, *request.package, request.destPath);
    setInstallHooks({});
    if (frontEnd.ended) frontEnd.ended(outcome.status, frontEnd.context);

    if (outcome.status == INSTALL_OK) {
        const bool startup = frontEnd.startup && frontEnd.startup(frontEnd.context);
        // The entry is recorded when it is there now, as this install wrote it.
        const std::string title = programTitle();
        InstallRecordRequest record;
        record.package = request.package;
        record.destPath = request.destPath;
        record.menu = request.menu;
        record.startupTitle = startup ? title.c_str() : nullptr;
        record.profileApplication = request.profileApplication;
        InstallRecordResult recorded;
        outcome.recordComplete = recordInstall(record, &recorded);
        outcome.folder = recorded.folder;
        outcome.menuEntry = recorded.menuEntry;
    }
    if (run.holding) dosHoldInterrupts(FALSE);
    if (outcome.status != INSTALL_OK) reportInstallError(outcome.status);
    return outcome;
}

std::string installFailureExplanation(LONG status, const InstallPackage &package) {
    switch (status) {
    case INSTALL_MAKE_DIR:
        return "cannot make the folder " + dosCreateDirFailure();
    case INSTALL_SEEK:
    case INSTALL_READ:
    case INSTALL_FORMAT:
    case INSTALL_UNPACK:
        return zefpack::packageFault(package.path);
    default:
        return "";
    }
}
