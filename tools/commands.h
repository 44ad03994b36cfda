// The commands of `zefpack`, each with the options the command line gave it. Each returns the
// process exit status: 0 on success, 1 when an input or output file fails, 8 for an archive
// error (as the extractor), the install status code for `install`.
#pragma once

#include "arjwriter.h"
#include "languages.h"

#include <string>
#include <vector>

namespace zefpack {

// Progress line and member list, as -q and -v ask.
struct Chatter {
    bool quiet = false;   // no progress line
    bool verbose = false; // a line for each member as it is done
};

struct AddOptions {
    int method = arjw::DEFAULT_METHOD;
    unsigned threads = 0; // 0: one per processor
    std::string mtime;    // --mtime DATE: every time recorded; "" for the rule of SOURCE_DATE_EPOCH
    bool text = false;
    std::string archive;
    std::vector<std::string> files; // files and folders
    Chatter chatter;
};

struct PackageOptions {
    std::string output;
    std::string installer;
    int method = arjw::DEFAULT_METHOD;
    unsigned threads = 0; // 0: one per processor
    std::string mtime;    // --mtime DATE, as for a
    bool strict = false;  // refuse a clean-up list that draws warnings
    std::string product;  // --product FILE: the product description; none for the built-in one
    std::string sign;     // --sign KEY: the secret key that signs the product block
    std::vector<std::string> files;
    Chatter chatter;
};

struct ReadOptions {
    std::string archive;
    std::string key;      // t --key PUBKEY: the key the package must be signed by
    unsigned threads = 0; // members decoded at once; 0: one per processor
    Chatter chatter;
};

struct ExtractOptions {
    std::string archive;
    std::string dir;      // "" for the current directory
    unsigned threads = 0; // members decoded at once; 0: one per processor
    Chatter chatter;
};

struct InstallOptions {
    std::string package;
    std::string dest;
    std::string lang = languages::table[0].code;
    bool noMenu = false;    // add no entry to the application menu
    bool system = false;    // --system: for every user (root's default)
    bool user = false;      // --user: for the user who runs only
    bool downgrade = false; // --downgrade: an older release may replace the one installed
    unsigned threads = 0;   // members decoded at once; 0: one per processor
    // The product's licence: accepted (needed to install a product that has one), or only
    // printed (DEST is not needed then).
    bool acceptLicense = false;
    bool showLicense = false;
    std::string key;        // --key: the public key that must have signed the package
    Chatter chatter;
};

struct UninstallOptions {
    std::string dest;
};

struct KeygenOptions {
    std::string name; // writes NAME.key and NAME.pub
};

int cmdAdd(const AddOptions &options);             // a
int cmdPackage(const PackageOptions &options);     // package
int cmdList(const ReadOptions &options);           // l
int cmdTest(const ReadOptions &options);           // t
int cmdExtract(const ExtractOptions &options);     // x
int cmdInstall(const InstallOptions &options);     // install
int cmdUninstall(const UninstallOptions &options); // uninstall
int cmdKeygen(const KeygenOptions &options);       // keygen

} // namespace zefpack
