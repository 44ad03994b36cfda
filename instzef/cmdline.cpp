// The installer's command line. The package is the installer's own file (`installerPath`);
// --target does what the options dialog's install command does, with the settings from the
// command line and every message as a line on standard error.
#include "cmdline.h"
#include "frontend.h"
#include "instfile.h"
#include "languages.h"
#include "listing.h"
#include "pkgfault.h"
#include "pkglayout.h"
#include "pmtext.h"
#include "product.h"
#include "terminal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

template <size_t A, size_t B>
constexpr std::array<char, A + B - 1> joined(const char (&a)[A], const char (&b)[B]) {
    std::array<char, A + B - 1> out{};
    for (size_t i = 0; i + 1 < A; ++i)
        out[i] = a[i];
    for (size_t i = 0; i < B; ++i)
        out[A - 1 + i] = b[i];
    return out;
}

// The installer marker with this installer's version (pkglayout.h): zefpack builds packages only
// on executables that carry it. Kept through the linker's removal of unused sections.
[[gnu::used, gnu::retain]] constexpr auto installerMarkerText =
    joined(installerMarker, INSTZEF_VERSION);

constexpr char usageText[] =
    "Usage: %s [OPTION]...\n"
    "Installs Zefrin/2, the daily watch word. Without options the installer shows its dialogs:\n"
    "on the desktop when a display can be reached, else in the terminal.\n"
    "\n"
    "  --help             show this text\n"
    "  --version          show the installer's version\n"
    "  --list             list the files in this package\n"
    "  --check            read and check every file in this package; writes nothing\n"
    "    --key PUBKEY       also check that the package is signed by the key in PUBKEY (a\n"
    "                       package that checks itself cannot vouch for itself: zefpack t\n"
    "                       --key PUBKEY PACKAGE from a zefpack you trust is the check)\n"
    "{SHOW}"
    "  --target DEST      install into DEST without dialogs, then start the program\n"
    "{ACCEPT}"
    "    --lang {LANGS}the language of the watch word files (default: {FIRST})\n"
    "    --startup          show the watch word at log-in (the default)\n"
    "    --no-startup       show no watch word at log-in\n"
    "    --no-start         do not start the program after installing\n"
    "    --no-menu          add no entry to the desktop's application menu\n"
    "    --system           install for every user: the menu and start-up entries in the\n"
    "                       system's places, nothing in a home (the default for root)\n"
    "    --user             install for the user who runs only (for root: in root's home)\n"
    "    --downgrade        install an older release over the one installed in DEST\n"
    "  -j N, --jobs N     with --target, --check or --list: decode the files on N threads\n"
    "                     (default: one per processor); the result is the same for every N\n"
    "  --uninstall [DEST] remove Zefrin/2 from DEST (default: where it was last installed):\n"
    "                     every file the installation left that is unchanged, its menu and\n"
    "                     start-up entries and its settings; asks first\n"
    "    --yes              do not ask\n"
    "\n"
    "Environment: INSTZEF_UI=qt|gtk|text chooses how the dialogs are shown.\n"
    "Exit status: 0 done; 1 no dialogs could be shown; 2 wrong options; 8 the package is\n"
    "damaged (--list, --check); with --target the installer's status code (90 to 245;\n"
    "2 for an older release without --downgrade);\n"
    "with --uninstall 1 when changed files were kept (or nothing was removed), 100, 115 or\n"
    "120 when DEST is not there or holds no installation.\n";

constexpr char uninstallerUsageText[] =
    "Usage: %s [--yes]\n"
    "Removes Zefrin/2 from the folder this program lies in: every file the installation left\n"
    "that is unchanged, its menu and start-up entries and its settings. Asks first: on the\n"
    "desktop when a display can be reached, else in the terminal.\n"
    "\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "  --yes              do not ask\n"
    "\n"
    "Exit status: 0 done; 1 when changed files were kept, nothing was removed or the answer\n"
    "was no; 2 wrong options, or no way to ask without --yes; 100, 115 or 120 when the folder\n"
    "holds no installation.\n";

// The usage text for the current product: the built-in product's as written, another's with
// its name in place of the watch word program's words.
std::string usageFor(const char *usage, const char *program) {
    std::string text(std::strlen(usage) + 1 + 4 * std::strlen(program), '\0');
    text.resize(size_t(std::snprintf(text.data(), text.size(), usage, program)));
    // The languages' codes, the option's text in its column.
    std::string codes = languages::codes("|");
    codes.resize(std::max(codes.size() + 1, size_t(12)), ' ');
    text = replaceEvery(text, "{LANGS}", codes);
    text = replaceEvery(text, "{FIRST}", languages::table[0].code);
    // The licence's options, for a product that has one.
    const bool license = !productLicenseText(currentProduct()).empty();
    text = replaceEvery(text, "{SHOW}",
                        license ? "  --show-license     print the licence that installing accepts\n"
                                : "");
    text = replaceEvery(text, "{ACCEPT}",
                        license ? "    --accept-license   accept the licence that --show-license "
                                  "prints; installing\n"
                                  "                       needs it\n"
                                : "");
    const Product &product = currentProduct();
    // A product whose start-up box opens unticked adds no start-up entry unless asked.
    if (!product.startup) {
        text = replaceEvery(text, "at log-in (the default)\n", "at log-in\n");
        text = replaceEvery(text, "show no watch word at log-in\n",
                            "show no watch word at log-in (the default)\n");
    }
    if (product.name == builtinProduct().name) return text;
    const std::pair<const char *, std::string> words[] = {
        {"Zefrin/2, the daily watch word", product.name},
        {"the watch word files", "the files to keep"},
        {"show no watch word at log-in", "do not start " + product.name + " at log-in"},
        {"show the watch word at log-in", "start " + product.name + " at log-in"},
        {"Zefrin/2", product.name},
    };
    for (const auto &[from, to] : words)
        text = replaceEvery(text, from, to);
    return text;
}

CommandLine problem(std::string text) {
    CommandLine line;
    line.mode = RunMode::usageError;
    line.problem = std::move(text);
    return line;
}

} // namespace

CommandLine parseCommandLine(int argc, char **argv) {
    CommandLine line;
    bool installOption = false; // an option that belongs to --target
    bool menuOption = false;    // --no-menu: with --target or the dialogs
    bool scopeOption = false;   // --system, --user: likewise
    bool downgradeOption = false;
    bool yesOption = false; // --yes: with --uninstall
    bool keyOption = false; // --key: with --check
    bool jobsOption = false;    // -j: with --target, --check or --list
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        RunMode mode = RunMode::dialogs;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            mode = RunMode::help;
        } else if (!std::strcmp(a, "--version")) {
            mode = RunMode::version;
        } else if (!std::strcmp(a, "--list")) {
            mode = RunMode::list;
        } else if (!std::strcmp(a, "--check")) {
            mode = RunMode::check;
        } else if (!std::strcmp(a, "--target") || !std::strncmp(a, "--target=", 9)) {
            const char *dest = a[8] == '=' ? a + 9 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!dest || !*dest) return problem("--target needs a destination");
            line.target = dest;
            mode = RunMode::target;
        } else if (!std::strcmp(a, "--lang") || !std::strncmp(a, "--lang=", 7)) {
            const char *lang = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            const languages::Language *language = lang ? languages::byCode(lang) : nullptr;
            if (!language) return problem("--lang takes " + languages::codes(", ", " or "));
            line.langId = language->profileId;
            installOption = true;
        } else if (!std::strcmp(a, "--startup") || !std::strcmp(a, "--no-startup")) {
            line.startup = a[2] == 's' ? 1 : 0;
            installOption = true;
        } else if (!std::strcmp(a, "--no-start")) {
            line.startAfter = false;
            installOption = true;
        } else if (!std::strcmp(a, "--show-license")) {
            mode = RunMode::showLicense;
        } else if (!std::strcmp(a, "--accept-license")) {
            line.acceptLicense = true;
            installOption = true;
        } else if (!std::strcmp(a, "--no-menu")) {
            line.menu = false;
            menuOption = true;
        } else if (!std::strcmp(a, "--system") || !std::strcmp(a, "--user")) {
            line.scope = a[2] == 's' ? 1 : 0;
            scopeOption = true;
        } else if (!std::strcmp(a, "--downgrade")) {
            line.downgrade = true;
            downgradeOption = true;
        } else if (!std::strcmp(a, "--uninstall") || !std::strncmp(a, "--uninstall=", 12)) {
            if (a[11] == '=') {
                if (!a[12]) return problem("--uninstall= needs a destination");
                line.uninstall = a + 12;
            } else if (i + 1 < argc && argv[i + 1][0] != '-') {
                line.uninstall = argv[++i];
            }
            mode = RunMode::uninstall;
        } else if (!std::strcmp(a, "--key") || !std::strncmp(a, "--key=", 6)) {
            const char *key = a[5] == '=' ? a + 6 : (i + 1 < argc ? argv[++i] : nullptr);
            if (!key || !*key) return problem("--key needs a public key file");
            line.key = key;
            keyOption = true;
        } else if (!std::strcmp(a, "-j") || !std::strcmp(a, "--jobs") ||
                   !std::strncmp(a, "--jobs=", 7)) {
            const char *n = a[6] == '=' ? a + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            char *end = nullptr;
            const long count = n && *n >= '1' && *n <= '9' ? std::strtol(n, &end, 10) : 0;
            if (!end || *end || count > 256) return problem("-j takes a number from 1 to 256");
            line.threads = unsigned(count);
            jobsOption = true;
        } else if (!std::strcmp(a, "--yes")) {
            line.yes = true;
            yesOption = true;
        } else {
            return problem(std::string("unknown option ") + a);
        }
        if (mode == RunMode::dialogs) continue;
        if (line.mode != RunMode::dialogs && line.mode != mode)
            return problem("one of --help, --version, --list, --check, --show-license, --target, "
                           "--uninstall at a time");
        line.mode = mode;
    }
    if (installOption && line.mode != RunMode::target)
        return problem("--lang, --startup, --no-startup, --no-start and --accept-license go with "
                       "--target");
    if (menuOption && line.mode != RunMode::target && line.mode != RunMode::dialogs)
        return problem("--no-menu goes with --target or the dialogs");
    if (scopeOption && line.mode != RunMode::target && line.mode != RunMode::dialogs)
        return problem("--system and --user go with --target or the dialogs");
    if (downgradeOption && line.mode != RunMode::target)
        return problem("--downgrade goes with --target");
    if (yesOption && line.mode != RunMode::uninstall) return problem("--yes goes with --uninstall");
    if (keyOption && line.mode != RunMode::check) return problem("--key goes with --check");
    if (jobsOption && line.mode != RunMode::target && line.mode != RunMode::check &&
        line.mode != RunMode::list)
        return problem("-j goes with --target, --check or --list");
    return line;
}

int runUninstallerLine(int argc, char **argv, const std::string &folder, const char *program) {
    bool yes = false;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::printf("%s", usageFor(uninstallerUsageText, program).c_str());
            return 0;
        }
        if (!std::strcmp(a, "--version")) {
            CommandLine version;
            version.mode = RunMode::version;
            return runCommandLine(version, program);
        }
        if (!std::strcmp(a, "--yes")) {
            yes = true;
        } else if (!std::strcmp(a, "--uninstall") || !std::strncmp(a, "--uninstall=", 12)) {
            // As the installer takes it, for whoever learnt it there.
            const CommandLine line = parseCommandLine(argc, argv);
            return runCommandLine(line, program);
        } else {
            std::fprintf(stderr, "%s: unknown option %s (see %s --help)\n", program, a, program);
            return 2;
        }
    }
    return runUninstall(folder, yes, program);
}

std::string withoutDialogsHint(const char *program) {
    return std::string("to install without dialogs: ") + program +
           " --target DEST (all options: " + program + " --help)";
}

int runCommandLine(const CommandLine &line, const char *program) {
    switch (line.mode) {
    case RunMode::help:
        std::printf("%s", usageFor(usageText, program).c_str());
        return 0;
    case RunMode::version:
        std::printf("%s (%s installer) %s\n", program, currentProduct().name.c_str(),
                    INSTZEF_VERSION);
        return 0;
    case RunMode::list:
        zefpack::programName = program;
        return zefpack::listArchive(installerPath, zefpack::progressWanted(false), line.threads);
    case RunMode::check: {
        zefpack::programName = program;
        // A package without its trailer has no archive to test: say so, not what the bytes
        // there are not.
        if (const std::string fault = zefpack::trailerFault(installerPath); !fault.empty()) {
            zefpack::complain(fault);
            return zefpack::EXIT_ARCHIVE_ERROR;
        }
        pkgsign::PublicKey key{};
        if (!line.key.empty()) {
            std::string error;
            if (!zefpack::readPublicKeyFile(line.key, key, error)) {
                zefpack::complain(error);
                return zefpack::EXIT_ARCHIVE_ERROR;
            }
        }
        const int status = zefpack::testArchive(installerPath, zefpack::progressWanted(false),
                                                line.key.empty() ? nullptr : &key, line.threads);
        if (status == 0) return 0;
        // A package that is whole but not signed as asked has said so already.
        if (const std::string fault = zefpack::packageFault(installerPath); !fault.empty())
            zefpack::complain(fault);
        return status;
    }
    case RunMode::showLicense: {
        const std::string license = productLicenseText(currentProduct());
        if (license.empty())
            std::fprintf(stderr, "%s: this package has no licence to accept\n", program);
        std::fputs(pmtextToLocale(productTextCp850(license).c_str()).c_str(), stdout);
        return 0;
    }
    case RunMode::target: {
        if (!line.acceptLicense && !productLicenseText(currentProduct()).empty()) {
            std::fprintf(stderr,
                         "%s: installing %s accepts its licence: read it (%s --show-license), "
                         "then install with --accept-license\n",
                         program, currentProduct().name.c_str(), program);
            return 2;
        }
        if (line.target.size() >= sizeof destPath) {
            std::fprintf(stderr, "%s: the destination is longer than 255 bytes\n", program);
            return 2;
        }
        std::strcpy(destPath, line.target.c_str());
        langId = line.langId;
        showAtSystemStart = line.startup >= 0 ? line.startup : currentProduct().startup ? 1 : 0;
        writeMenuEntry = line.menu;
        allowDowngrade = line.downgrade;
        setUnpackThreads(line.threads);
        const LONG status = installSettings(NULLHANDLE, false, line.startAfter);
        sayInstalled();
        return status;
    }
    case RunMode::uninstall:
        return runUninstall(line.uninstall, line.yes, program);
    case RunMode::usageError:
        std::fprintf(stderr, "%s: %s (see %s --help)\n", program, line.problem.c_str(), program);
        return 2;
    case RunMode::dialogs:
        break;
    }
    return 2;
}
