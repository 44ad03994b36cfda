// The install transaction (transaction.h): hooks, the interrupt hold, what the destination's
// record allows, install, record, report.
#include "transaction.h"

#include "doscalls.h"
#include "instfile.h"
#include "manifest.h"
#include "messages.h"
#include "pkgfault.h"
#include "pkgsign.h"
#include "pmmenu.h"

#include "record.h"
#include <algorithm>

namespace {

// What the hooks of one transaction see.
struct Running {
    const InstallRequest &request;
    const InstallFrontEnd &frontEnd;
    InstallOutcome &outcome;
    bool holding = false;    // interrupts wait
    bool hadEarlier = false; // the destination held a record of an install before
    Manifest earlier;
};

void say(const Running &run, const std::string &line) {
    if (run.frontEnd.tell)
        run.frontEnd.tell(line, run.frontEnd.context);
    else
        tellUser(line);
}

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

// "NAME 1.0.2", or the name alone for a product without a release.
std::string named(const std::string &name, const std::string &release) {
    return release.empty() ? name : name + " " + release;
}

// The signer of the package when its signature covers all of it (version 2 blocks).
bool packageSigner(const InstallPackage &package, pkgsign::PublicKey *key) {
    const ProductBlock &block = package.block;
    if (block.state != ProductBlock::valid || block.signature.size() != productSignedSize ||
        !block.product.hasInstallerDigest)
        return false;
    std::copy_n(block.signature.begin(), key->size(), key->begin());
    return true;
}

// What the record of the held destination says of this package: 0 to go on.
LONG onDecide(void *context) {
    auto &run = *static_cast<Running *>(context);
    const Product &product = currentProduct();
    const InstallPackage &package = *run.request.package;
    const std::string dest = run.request.destPath;
    HFILE folder = 0;
    if (dosOpenFolder(".", &folder) == NO_ERROR) {
        run.hadEarlier = readManifest(folder, &run.earlier) == NO_ERROR;
        dosCloseFolder(folder);
    }
    const Manifest &earlier = run.earlier;
    pkgsign::PublicKey key{};
    const bool isSigned = packageSigner(package, &key);
    // Records of older installers name no product: nothing to hold the package against.
    if (!run.hadEarlier || earlier.product.empty()) {
        if (isSigned) {
            run.outcome.signer = pkgsign::fingerprint(key.data());
            say(run, "installing " + named(product.name, product.release) + ", signed by key " +
                         run.outcome.signer);
        }
        return INSTALL_OK;
    }
    if (earlier.product != product.name) {
        say(run, "not installing " + product.name + " into " + dest + ": the folder holds " +
                     earlier.product + ", and two products never share a folder");
        return INSTALL_OTHER_PRODUCT;
    }
    pkgsign::PublicKey recorded{};
    if (recordedSigner(earlier, &recorded) &&
        pkgsign::verifyBlock(package.block, recorded) != pkgsign::Verdict::good) {
        say(run, "not installing " + product.name + " into " + dest +
                     ": the installation there was signed by key " +
                     pkgsign::fingerprint(recorded.data()) +
                     (isSigned ? ", this package by key " + pkgsign::fingerprint(key.data())
                               : ", this package is not signed"));
        return INSTALL_OTHER_SIGNER;
    }
    if (earlier.release.empty() || product.release.empty()) return INSTALL_OK;
    const int order = compareReleases(product.release, earlier.release);
    const std::string change = product.name + " " + earlier.release + " -> " + product.release;
    if (order > 0) {
        say(run, "upgrading " + change);
    } else if (order < 0) {
        const bool asked = run.frontEnd.downgrade != nullptr;
        if (!run.request.allowDowngrade &&
            !(asked &&
              run.frontEnd.downgrade(earlier.release, product.release, run.frontEnd.context))) {
            if (!asked)
                say(run, "not installing " + named(product.name, product.release) + " over " +
                             earlier.release + " in " + dest +
                             ": it is an older release (--downgrade installs it)");
            return INSTALL_OLDER_RELEASE;
        }
        say(run, "downgrading " + change);
    }
    return INSTALL_OK;
}

void addName(PCSZ name, void *context) {
    static_cast<std::vector<std::string> *>(context)->push_back(name);
}

bool isConfigFile(const std::string &name) {
    for (const std::string &config : currentProduct().config)
        if (foldedName(config) == foldedName(name)) return true;
    return false;
}

// The waiting members that would replace a file the user changed since the install before: a
// configuration file stays and its new version waits for NAME.new; any other is named.
void onCommitting(void *context) {
    auto &run = *static_cast<Running *>(context);
    if (!run.hadEarlier) return;
    std::vector<std::string> waiting;
    HFILE folder = 0;
    if (dosQueryDeferred(addName, &waiting) != NO_ERROR || dosOpenFolder(".", &folder) != NO_ERROR)
        return;
    std::string replaced;
    for (const std::string &name : waiting) {
        std::string stored;
        if (dosFindEntryIn(folder, name.c_str(), &stored) != NO_ERROR) continue;
        const RecordedFile *recorded = nullptr;
        for (const RecordedFile &f : run.earlier.files)
            if (foldedName(f.name) == foldedName(stored)) recorded = &f;
        Measured m;
        if (recorded && isAsRecorded(folder, stored.c_str(), *recorded, &m)) continue;
        const std::string beside = stored + ".new";
        if (isConfigFile(stored) && dosRedirectDeferred(name.c_str(), beside.c_str()) == NO_ERROR) {
            run.outcome.keptConfig.push_back(stored);
            say(run, "keeping " + stored +
                         " as it was changed since the installation; the new "
                         "version is " +
                         beside);
            continue;
        }
        replaced += (replaced.empty() ? "" : ", ") + stored;
    }
    dosCloseFolder(folder);
    if (!replaced.empty()) say(run, "replacing files changed since the installation: " + replaced);
}

} // namespace

InstallOutcome runInstall(const InstallRequest &request, const InstallFrontEnd &frontEnd) {
    InstallOutcome outcome;
    desktopUseSystemPlaces(request.system ? TRUE : FALSE);
    if (std::string why; request.system && !desktopCanWriteSystemPlaces(&why)) {
        tellUser("not installing for all users: " + why);
        outcome.status = INSTALL_WRITE_PROTECTED;
        if (frontEnd.ended) frontEnd.ended(outcome.status, frontEnd.context);
        reportInstallError(outcome.status);
        return outcome;
    }
    Running run{request, frontEnd, outcome, false, false, {}};
    InstallHooks hooks;
    hooks.checked = onChecked;
    hooks.waiting = onWaiting;
    hooks.copied = onCopied;
    hooks.decide = onDecide;
    hooks.committing = onCommitting;
    hooks.context = &run;
    hooks.recorded = true;
    setInstallHooks(hooks);
    outcome.status = install(request.langId, *request.package, request.destPath);
    setInstallHooks({});
    if (frontEnd.ended) frontEnd.ended(outcome.status, frontEnd.context);

    if (outcome.status == INSTALL_OK) {
        DesktopFile startupEntry{};
        const bool startup = frontEnd.startup && frontEnd.startup(&startupEntry, frontEnd.context);
        // The entry is recorded when it is there now, as this install wrote it.
        InstallRecordRequest record;
        record.package = request.package;
        record.destPath = request.destPath;
        record.menu = request.menu;
        record.startupEntry = startup ? &startupEntry : nullptr;
        record.profileApplication = request.profileApplication;
        record.keptConfig = outcome.keptConfig;
        record.members = &unpackedMembers();
        InstallRecordResult recorded;
        outcome.recordComplete = recordInstall(record, &recorded);
        outcome.folder = recorded.folder;
        outcome.menuEntry = recorded.menuEntry;
    }
    if (run.holding) dosHoldInterrupts(FALSE);
    if (outcome.status != INSTALL_OK && outcome.status != INSTALL_OLDER_RELEASE)
        reportInstallError(outcome.status);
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
        // What is wrong with the file that was read, not with whatever has its name now.
        return package.file ? zefpack::packageFault(dosHostDescriptor(package.file), package.path)
                            : "";
    default:
        return "";
    }
}

std::string installOutcomeNotes(const InstallOutcome &outcome) {
    std::string notes;
    for (const std::string &name : outcome.keptConfig)
        notes += "; kept the changed " + name + " (the new version is " + name + ".new)";
    if (!outcome.signer.empty()) notes += "; signed by key " + outcome.signer;
    return notes;
}
