// What a successful installation leaves besides the product's files: the uninstaller in the
// destination (the installer's own program without the archive, which uninstalls the folder it
// lies in), the menu entry with the program's icon, and the record of the installation
// (manifest.h) that names all of it.
#pragma once

#include "doscalls.h"
#include "installpackage.h"
#include "instfile.h"
#include "manifest.h"
#include "os2def.h"
#include "pkgsign.h"

#include <cstdint>
#include <string>
#include <vector>

// The uninstaller's name in the destination.
inline constexpr char uninstallerName[] = "uninstall";
// The current product's (product.h) name as the program shows it (code page 850): in window
// titles and boxes, the menu, the Startup folder and the profile; and the stem of its menu
// entry's and icon's file names.
std::string programTitle();
std::string programStem();

struct InstallRecordRequest {
    const InstallPackage *package = nullptr; // the package the install read
    PCSZ destPath = nullptr;                 // the destination as `install` left it
    bool menu = true;                        // write the menu entry and the icon
    // The Startup folder entry this install wrote, as WinCreateObject wrote it; null when none.
    const DesktopFile *startupEntry = nullptr;
    PCSZ profileApplication = nullptr; // the profile application it wrote; null for none
    // Members that the user had changed in the destination and that this install left as they
    // were, its own version written beside them as NAME.new (dosRedirectDeferred).
    std::vector<std::string> keptConfig;
    // The members as the install wrote them (unpackedMembers); null: the members are listed from
    // the package and each is measured in the destination.
    const std::vector<UnpackedMember> *members = nullptr;
};

struct InstallRecordResult {
    std::string folder;    // the destination as a host path
    std::string menuEntry; // the menu entry's host path; empty when none was written
};

// Called after a successful `install`: copies the uninstaller into the destination, writes the
// menu entry and the icon, and replaces the destination's record with one that names the
// members found there now (a member the clean-up list deleted is not named), the uninstaller, the
// desktop files, the profile application, the package, the product with its release and signer
// (namedProduct), and the date. What an earlier record
// named and this install did not write again stays named while it is unchanged. False when
// something could not be written; what was written is recorded all the same.
bool recordInstall(const InstallRecordRequest &request, InstallRecordResult *result);

// Called by `install` in the destination while the members wait for their commit
// (dosDeferCommits): writes the record of what the install brings, so that it takes its name with
// the members. The waiting members with their size and CRC-32 (as `members` knows them, else
// read from the waiting file), and what the earlier record named besides; recordInstall makes the
// full record once the install is done. An install killed after its members took their names and
// before that leaves a record all the same.
APIRET recordDeferred(const InstallPackage &package, const std::vector<UnpackedMember> &members);

// Called by `install` in a destination it holds, before it writes anything there: when the folder
// holds no record yet, writes one that names nothing (the install is under way), so that an
// uninstall after a kill finds an installation and removes what the install left (its temporary
// archive). True, with the record's identity in *pId, when it wrote one.
bool recordUnderWay(DOSENTRYID *pId);
// After an install that failed before its members took their names: removes the record that
// recordUnderWay wrote, if it is still that one.
void forgetUnderWay(const DOSENTRYID &id);

// The product of `package` as a record names it: its name, release and, when its block's
// signature covers the whole package, the signer's public key.
void nameProduct(const InstallPackage &package, Manifest *manifest);
// The signer's public key that a record names, and its fingerprint (pkgsign::fingerprint); false
// when the record names none.
bool recordedSigner(const Manifest &manifest, pkgsign::PublicKey *key);
