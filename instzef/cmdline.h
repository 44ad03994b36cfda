// The installer's own command line: without arguments the dialogs run; the options list or
// check the package, or install it without dialogs.
#pragma once

#include "os2def.h"

#include <string>

enum class RunMode {
    dialogs,
    help,
    version,
    list,
    check,
    showLicense,
    target,
    uninstall,
    usageError
};

struct CommandLine {
    RunMode mode = RunMode::dialogs;
    std::string target;         // --target DEST
    LONG langId = 0;            // --lang CODE (languages.h); the first language, as the options
                                // dialog preselects
    int startup = -1;           // 1 with --startup, 0 with --no-startup (the last one given);
                                // -1: as the product says (product.h)
    bool startAfter = true;     // false with --no-start
    bool menu = true;           // false with --no-menu
    int scope = -1;             // 1 with --system, 0 with --user (the last one given); -1 neither
    bool downgrade = false;     // --downgrade: an older release may replace a newer one
    bool acceptLicense = false; // --accept-license: the product's licence is accepted
    std::string uninstall;      // --uninstall [DEST]: the folder; empty for the one in the profile
    bool yes = false;           // --yes: uninstall without asking
    std::string key;            // --key PUBKEY: with --check, the signer's public key file
    unsigned threads = 0;       // -j N: members decoded at once (--target, --check, --list); 0:
                                // one per processor the process may use
    std::string problem;        // what was wrong, for RunMode::usageError
};

CommandLine parseCommandLine(int argc, char **argv);

// Runs every mode but RunMode::dialogs and returns the exit status: --help, --version and
// --show-license 0;
// --list and --check 0, or 8 after an archive error (--check --key also when the package is not
// signed by that key, or the key file cannot be read); --target the install status code, or 2
// for a product with a licence that --accept-license did not accept;
// --uninstall 0, 1 when files were kept, or the install status code of a destination that is not
// there; a usage error 2. `program` names the installer in its messages.
int runCommandLine(const CommandLine &line, const char *program);

// The command line of the uninstaller an installation leaves in its folder (`folder`): --help,
// --version, --yes, and --uninstall [DEST] as the installer takes it; without options it asks
// and removes the installation in `folder`. Returns the exit status as runCommandLine does.
int runUninstallerLine(int argc, char **argv, const std::string &folder, const char *program);

// The one line that says how to install when no dialogs can be shown.
std::string withoutDialogsHint(const char *program);
