// The package of an installation, opened once. Its check (the trailer, the product block with its
// signature and the installer part's SHA-256), the copy-out of the archive, the uninstaller that
// is copied from it and the list of its members all read through the one handle opened here, so
// a package put under the same name after the check is never installed instead: a file renamed
// over it changes nothing, and one changed in place no longer matches what was checked and fails.
#pragma once

#include "doscalls.h"
#include "os2def.h"
#include "pkgsign.h"
#include "product.h"

#include <cstdint>
#include <string>

struct InstallPackage {
    HFILE file = 0;   // 0 when it could not be opened (the copy-out then fails with 130)
    std::string path; // the name it was opened by: for messages and the record
    bool hasTrailer = false;
    uint32_t archiveOffset = 0; // with a trailer: where the archive begins
    ProductBlock block;         // as checked
    // The SHA-256 of everything before the archive (the installer part and the block) as it was
    // read by the check: what the uninstaller copied from it must be.
    pkgsign::Digest partDigest{};
    bool partRead = false;
};

// Opens the package at `path` (dosOpenPackage) and checks it: the trailer, and the product block
// before the archive (or, with `atEnd` and no trailer, at the file's end, as an uninstaller carries
// it) with its signature and the installer part's digest; then reads the part before the archive
// once more for `partDigest`, which must still hold the block that was checked. False with the
// block damaged (`block.fault`) when the check fails; a package that cannot be opened passes here
// with `file` 0 and no block. Closes what *package held before.
bool openInstallPackage(PCSZ path, bool atEnd, InstallPackage *package);
// The same for the package open as `file` (dosOpenPackage, dosOpenRunningProgram; 0 for one that
// could not be opened), which *package takes over; `name` names it in messages and the record.
bool checkInstallPackage(HFILE file, PCSZ name, bool atEnd, InstallPackage *package);
void closeInstallPackage(InstallPackage *package);

// The product the package installs: its block's, or the built-in one.
const Product &productOf(const InstallPackage &package);

// Whether the package is an uninstaller, as an installation leaves it: a file named
// `uninstallerName` (record.h) without a trailer.
bool isUninstallerPackage(const InstallPackage &package);
