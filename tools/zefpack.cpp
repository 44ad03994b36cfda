// zefpack: the archive and package tool of the installer project. One program, one command word;
// one parser reads every command's options, so all of them take --opt=value, "--" and combined
// short options alike, and all of them answer -h and --help.
#include "archive_time.h"
#include "commands.h"
#include "languages.h"
#include "terminal.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace zefpack {
namespace {

constexpr int EXIT_USAGE = 2;

// The one-line usage of each command, shown after a usage error.
struct Usage {
    const char *word;
    const char *line;
};
constexpr Usage usages[] = {
    {"a", "zefpack a [-m N] [-j N] [--mtime DATE] [-t] [-q|-v] ARCHIVE FILE|FOLDER..."},
    {"l", "zefpack l [-j N] [-q] ARCHIVE|PACKAGE"},
    {"t", "zefpack t [-j N] [-q] [--key PUBKEY] ARCHIVE|PACKAGE"},
    {"x", "zefpack x [-j N] [-q|-v] ARCHIVE|PACKAGE [DIR]"},
    {"package", "zefpack package -o PACKAGE [--installer EXE] [--product FILE [--sign KEY]] [-m N] "
                "[-j N] [--mtime DATE] [--strict] [-q|-v] FILE|FOLDER..."},
    {"install", "zefpack install [-j N] [--lang {LANGS}] [--no-menu] [--system|--user] [--downgrade] "
                "[--accept-license] [--key PUBKEY] [-q|-v] PACKAGE DEST"},
    {"uninstall", "zefpack uninstall DEST"},
    {"keygen", "zefpack keygen NAME"},
    {"help", "zefpack help [COMMAND]"},
};

// `text` with every `from` made `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A text of the help with what the languages (languages.h) make of it: their codes, their names,
// the clean-up list's code of each.
std::string withLanguages(const char *text) {
    std::string cleanup;
    for (const languages::Language &language : languages::table)
        cleanup += std::string("  ") + language.cleanupCode + "  " +
                   (std::strchr("AEIOU", language.englishName[0]) ? "an " : "a ") +
                   language.englishName + " file: deleted unless " + language.englishName +
                   " is installed\n";
    std::string out = replaced(text, "{LANGS}", languages::codes("|"));
    out = replaced(out, "{LANGUAGES}",
                   languages::listed(&languages::Language::englishName, ", ", " and "));
    return replaced(out, "{CLEANUP}", cleanup);
}

// The usage line of the command `word`; empty for no command.
std::string usageOf(const std::string &word) {
    for (const Usage &u : usages)
        if (word == u.word) return withLanguages(u.line);
    return "";
}

// What `zefpack help COMMAND` tells: what the command does and its exit statuses. Its options
// are for `zefpack COMMAND --help`.
struct Details {
    const char *word;
    const char *text;
    const char *exits; // the exit statuses, also the footer of `zefpack COMMAND --help`
};
constexpr Details details[] = {
    {"a",
     "Writes the ARJ archive ARCHIVE with one member for each FILE and for each regular file in a\n"
     "FOLDER (its subfolders included, in name order). What is stored is what the installer will\n"
     "make of it: a file under its bare name, a folder's files under their path below the folder.\n"
     "A symbolic link inside a FOLDER is skipped with a warning, never followed; a FILE or FOLDER\n"
     "named here may be one.\n"
     "Members are packed with method 1 (the smallest) unless -m says otherwise; a member that "
     "does\n"
     "not get smaller is stored. Two members that would be installed under the same name (names\n"
     "match without regard to case) and a member named _os2zef.arj, the installer's temporary\n"
     "archive, are refused before anything is written. The archive is written under a temporary\n"
     "name and replaces an earlier ARCHIVE only when complete.\n"
     "\n"
     "The same files give the same archive byte for byte: a folder's members go in the order of\n"
     "their stored names (byte by byte), a member records only whether it may be executed (0755\n"
     "or 0644), and --mtime DATE sets every time recorded; without it, no time is later than\n"
     "SOURCE_DATE_EPOCH when that is set (times then in UTC). package does the same.\n",
     "Exit status: 0 written; 1 an input could not be read or the archive not written (nothing is\n"
     "left behind); 2 wrong usage."},
    {"l",
     "Lists the members of an archive, or of the archive inside an installer package, with their\n"
     "method, sizes, ratio, CRC-32, date and name, and a line with the totals. Every member is\n"
     "decoded and checked as an extraction reads it, so the list ends where an extraction would\n"
     "stop, and a member an installation would fail is marked with the reason.\n",
     "Exit status: 0 every member is whole; 2 wrong usage; 8 the file cannot be opened or is no\n"
     "archive, the archive is damaged, or a member would fail."},
    {"t",
     "Decodes and checks every member of an archive or installer package without writing\n"
     "anything: one line per member, OK or why an installation would fail it (a CRC error, an\n"
     "unsupported method, a name with nothing left to write, a member named like the installer's\n"
     "temporary archive), and a last line with the count. A package's product block is checked\n"
     "against the installer part and the archive (their SHA-256) and its signature against the\n"
     "key it carries; --key PUBKEY checks that this key signed the whole package. Run from a\n"
     "copy of zefpack you trust, this is the check of a package: a package cannot vouch for\n"
     "itself. With -q only what fails and the last line are printed, as unzip -tq prints\n"
     "them.\n",
     "Exit status: 0 every member is whole (and, with --key, the package is signed by PUBKEY);\n"
     "2 wrong usage; 8 the file cannot be opened or is no archive, the archive is damaged, a\n"
     "member would fail, or the package is not what its product block says."},
    {"x",
     "Extracts every member of an archive or installer package into DIR (made if missing, one\n"
     "level as mkdir makes it; default: the current folder) under its bare name, as the installer\n"
     "does; nothing is written outside DIR. A symbolic link at DIR is refused, not followed; run\n"
     "as root, a DIR that another user could change, or the way to it, is refused as an install\n"
     "refuses it. A member from a Unix host keeps the execute permission of its recorded mode.\n"
     "Silent on success; -v names each file as it is written.\n",
     "Exit status: 0 every member was written; 1 DIR could not be made or entered, or was\n"
     "refused; 2 wrong usage; 8 the file cannot be opened or is no archive, the archive is\n"
     "damaged, or a member failed."},
    {"package",
     "Builds an installer package: the installer executable EXE, then an ARJ archive of the\n"
     "product's files (stored as `zefpack a` stores them), then the 12-byte trailer that tells\n"
     "the installer where its archive begins. The package gets the permissions of EXE, so it\n"
     "runs as the installer does. One member must be named zefrin2.exe, the program the\n"
     "installer starts. A member named files.lst is the clean-up list; it is optional.\n"
     "Without --installer, EXE is the installer installed with zefpack (" ZEFPACK_INSTALLER "\n"
     "from the folder zefpack lies in), or in a build tree the instzef beside zefpack.\n"
     "\n"
     "files.lst: after unpacking, the installer reads it line by line and deletes files in the\n"
     "destination, then deletes the list itself. Each line is a code letter followed at once by\n"
     "a file name (relative to the destination; taken as written, blanks included):\n"
     "{CLEANUP}"
     "  D  deleted always (a file of an earlier version)\n"
     "  K  kept (as is every line with another code, and an empty line)\n"
     "For example, a package with the watch words in both languages and an old help file:\n"
     "  Gzefrin_d.dat\n"
     "  Ezefrin_e.dat\n"
     "  Dzefrin.hlp\n"
     "Each line the installer would not take as meant (an unknown code, a line longer than 1021\n"
     "characters, a name outside the destination) draws a warning; --strict refuses the package\n"
     "then.\n"
     "\n"
     "--product FILE names a product description (TOML): the product's name, its program (the\n"
     "member needed instead of zefrin2.exe), default destination, version and credits lines,\n"
     "welcome and completion texts in {LANGUAGES}, icon and menu categories, the\n"
     "start-up box's default and whether the program runs in a terminal. They go\n"
     "into a product block before the archive with the SHA-256 of the installer part and of the\n"
     "archive; --sign KEY signs the block, and through it the whole package, with a key from\n"
     "zefpack keygen. A text that its dialog control would cut, or that\n"
     "holds a character the dialogs cannot show, is refused, naming the field and the line.\n",
     "Exit status: 0 written; 1 an input could not be read, the program is missing, files.lst was\n"
     "refused (--strict), the description or key refused, or the package not written (nothing\n"
     "is left behind); 2 wrong usage."},
    {"install",
     "Installs an installer package into DEST without a window, as the installer's \"Install\"\n"
     "does, but writes no settings and no start-up entry: DEST is made if missing (one level),\n"
     "every member is checked before the first is written, the members are unpacked, the\n"
     "clean-up list files.lst is carried out for the language of --lang, and zefrin2.exe is made\n"
     "executable. It leaves the uninstaller and the record of the installation in DEST and adds\n"
     "the menu entry with its icon (not with --no-menu). On failure it prints the extractor's\n"
     "message and the installer's bilingual text. PACKAGE is named from the current folder in any\n"
     "form (host path, drive path). Run by root it installs for every user (the menu entry in\n"
     "/usr/local/share/applications) unless --user is given. Over an earlier install of the same\n"
     "product it upgrades or reinstalls; an older release needs --downgrade, a package signed\n"
     "otherwise than the installed one is refused, and a configuration file the user changed is\n"
     "kept, the new one written beside it as NAME.new (docs/installing.md). --key PUBKEY\n"
     "installs only a package signed by that key, checked on the very file that is installed.\n"
     "\n"
     "A package whose product has a licence is installed only with --accept-license, and the\n"
     "record notes the SHA-256 of the licence accepted; --show-license prints it (in the\n"
     "terminal's character set) and installs nothing.\n",
     "Exit status: the install status code: 0 installed; 90 to 230 as the installer's messages\n"
     "(112 the folder could not be made, 160 and 230 a damaged package or, with --key, one not\n"
     "signed by PUBKEY, ...), 240 DEST holds another product, 245 the package is not signed by\n"
     "the installed one's key; 1 PUBKEY cannot be read; 2 wrong usage, an older release without\n"
     "--downgrade, or a licence not accepted."},
    {"uninstall",
     "Removes what an installation recorded in DEST, without asking: every file it installed that\n"
     "is unchanged since (a changed file is kept and named), its menu entry, icon and start-up\n"
     "entry if they are the ones it wrote, the installer's settings if they name DEST, and DEST\n"
     "itself when nothing else is left in it. A last line tells how many files went and stayed.\n",
     "Exit status: 0 all removed; 1 files were kept or the record is damaged; 2 wrong usage; 100,\n"
     "115 or 120 DEST is not there or holds no record of an installation."},
    {"keygen",
     "Makes an Ed25519 key pair for signing packages: NAME.key, the secret key (mode 0600), and\n"
     "NAME.pub, the public key to hand out, and prints the key's fingerprint. An existing file\n"
     "of either name is kept and nothing is written.\n",
     "Exit status: 0 written; 1 a key file could not be written or exists; 2 wrong usage."},
    {"help",
     "Tells what a command does and its exit statuses; without a command, lists the commands.\n"
     "The options of a command: zefpack COMMAND --help.\n",
     "Exit status: 0; 2 for a command that does not exist."},
};

const Details *detailsOf(const std::string &word) {
    for (const Details &d : details)
        if (word == d.word) return &d;
    return nullptr;
}

void addChatter(CLI::App *cmd, Chatter &chatter, bool verbose = true) {
    cmd->add_flag("-q,--quiet", chatter.quiet, "no progress line");
    if (verbose)
        cmd->add_flag("-v,--verbose", chatter.verbose, "a line for each member as it is done");
}

void addMethod(CLI::App *cmd, int &method) {
    cmd->add_option("-m,--method", method,
                    "0 stores; 1 (the default) packs smallest, 2 and 3 faster, 4 with the "
                    "simplest codes")
        ->check(CLI::Range(0, 4).description(""))
        ->type_name("N");
}

void addThreads(CLI::App *cmd, unsigned &threads) {
    cmd->add_option("-j,--jobs", threads,
                    "compress on N threads (default: one per processor; at most " +
                        std::to_string(arjw::ArchiveWriter::THREADS_MAX) +
                        "); the output is the same for every N")
        ->check(CLI::Range(1, 256).description(""))
        ->type_name("N");
}

void addMtime(CLI::App *cmd, std::string &mtime) {
    cmd->add_option("--mtime", mtime,
                    "record DATE as every time (YYYY-MM-DD[Thh:mm[:ss]][Z|+hh:mm], UTC unless "
                    "told, or @SECONDS); without it, SOURCE_DATE_EPOCH is the latest time recorded")
        ->check(CLI::Validator(
            [](std::string &text) {
                return arjw::parseDate(text) ? std::string() : "not a date: " + text;
            },
            "", "DATE"))
        ->type_name("DATE");
}

void addDecodeThreads(CLI::App *cmd, unsigned &threads) {
    cmd->add_option("-j,--jobs", threads,
                    "decode members on N threads (default: one per processor this process may "
                    "use); the results are the same for every N")
        ->check(CLI::Range(1, 256).description(""))
        ->type_name("N");
}

struct Parsed {
    AddOptions add;
    PackageOptions package;
    ReadOptions list, test;
    ExtractOptions extract;
    InstallOptions install;
    UninstallOptions uninstall;
    KeygenOptions keygen;
    std::string helpTopic;
};

void describe(CLI::App &app, Parsed &p) {
    app.set_version_flag("--version", "zefpack " ZEFPACK_VERSION);
    app.require_subcommand(1);
    app.footer("Progress appears on a terminal only. Exit status: 0 success, 1 a file could not "
               "be read or written, 2 wrong usage, 8 an archive error; install: the install "
               "status code. zefpack help COMMAND tells what a command does.");
    app.get_formatter()->column_width(26);

    CLI::App *a = app.add_subcommand("a", "create an archive, one member per file");
    addMethod(a, p.add.method);
    addThreads(a, p.add.threads);
    addMtime(a, p.add.mtime);
    a->add_flag("-t,--text", p.add.text, "mark the members as text");
    addChatter(a, p.add.chatter);
    a->add_option("ARCHIVE", p.add.archive, "the archive to write")->required()->type_name("");
    a->add_option("FILE", p.add.files, "files, and folders for all their files")
        ->required()
        ->type_name("");

    CLI::App *l = app.add_subcommand("l", "list the members, checked as extraction reads them");
    addDecodeThreads(l, p.list.threads);
    addChatter(l, p.list.chatter, false);
    l->add_option("ARCHIVE", p.list.archive, "an archive or installer package")
        ->required()
        ->type_name("");

    CLI::App *t = app.add_subcommand("t", "check every member as an installation would, "
                                          "writing nothing");
    addDecodeThreads(t, p.test.threads);
    t->add_flag("-q,--quiet", p.test.chatter.quiet,
                "only what fails and the last line; no progress line");
    t->add_option("--key", p.test.key, "check that the package is signed by this public key")
        ->type_name("PUBKEY");
    t->add_option("ARCHIVE", p.test.archive, "an archive or installer package")
        ->required()
        ->type_name("");

    CLI::App *x = app.add_subcommand("x", "extract every member as the installer does");
    addDecodeThreads(x, p.extract.threads);
    addChatter(x, p.extract.chatter);
    x->add_option("ARCHIVE", p.extract.archive, "an archive or installer package")
        ->required()
        ->type_name("");
    x->add_option("DIR", p.extract.dir, "where the members go (made if missing; default: here)")
        ->type_name("");

    CLI::App *pkg = app.add_subcommand("package", "build an installer package: EXE, the archive "
                                                  "of the files, the trailer");
    pkg->add_option("-o,--output", p.package.output, "the package to write")
        ->required()
        ->type_name("PACKAGE");
    pkg->add_option("--installer", p.package.installer,
                    "the installer executable (default: the one installed with zefpack)")
        ->type_name("EXE");
    addMethod(pkg, p.package.method);
    addThreads(pkg, p.package.threads);
    addMtime(pkg, p.package.mtime);
    pkg->add_flag("--strict", p.package.strict, "refuse a files.lst that draws warnings");
    pkg->add_option("--product", p.package.product, "the product description (TOML)")
        ->type_name("FILE");
    pkg->add_option("--sign", p.package.sign, "sign the product block with this secret key")
        ->type_name("KEY");
    addChatter(pkg, p.package.chatter);
    pkg->add_option("FILE", p.package.files,
                    "the product's files, and folders for all their files; zefrin2.exe is "
                    "needed, files.lst (the clean-up list) is optional")
        ->required()
        ->type_name("");

    CLI::App *inst = app.add_subcommand("install", "install a package without a window; exit "
                                                   "status: the install status code");
    addDecodeThreads(inst, p.install.threads);
    std::vector<std::string> codes;
    for (const languages::Language &language : languages::table)
        codes.push_back(language.code);
    inst->add_option("--lang", p.install.lang,
                     std::string("the language of the files to keep (default ") +
                         languages::table[0].code + ")")
        ->check(CLI::IsMember(codes))
        ->type_name(languages::codes("|"));
    addChatter(inst, p.install.chatter);
    inst->add_option("PACKAGE", p.install.package, "the installer package")
        ->required()
        ->type_name("");
    // Needed unless --show-license (run checks it).
    inst->add_option("DEST", p.install.dest,
                     "the destination directory, a drive path or a host "
                     "path")
        ->type_name("");
    inst->add_flag("--accept-license", p.install.acceptLicense,
                   "accept the package's licence, which installing it needs");
    inst->add_flag("--show-license", p.install.showLicense,
                   "print the package's licence and install nothing (DEST is not needed)");

    inst->add_flag("--no-menu", p.install.noMenu, "add no entry to the application menu");
    CLI::Option *system = inst->add_flag(
        "--system", p.install.system,
        "install for every user: the menu entry in the system's places (the default for root)");
    inst->add_flag("--user", p.install.user,
                   "install for the user who runs only (for root: in root's home)")
        ->excludes(system);
    inst->add_flag("--downgrade", p.install.downgrade,
                   "install an older release over the one installed in DEST");
    inst->add_option("--key", p.install.key,
                     "install only a package signed by this public key, checked on the file "
                     "that is installed")
        ->type_name("PUBKEY");

    CLI::App *uninst = app.add_subcommand("uninstall", "remove what an installation left in "
                                                       "DEST, its menu entry and settings");
    uninst
        ->add_option("DEST", p.uninstall.dest,
                     "the installation's folder, a drive path or a host path")
        ->required()
        ->type_name("");

    CLI::App *keygen = app.add_subcommand("keygen", "make a key pair for signing packages");
    keygen->add_option("NAME", p.keygen.name, "writes NAME.key and NAME.pub")
        ->required()
        ->type_name("");

    CLI::App *help = app.add_subcommand("help", "tell what a command does");
    help->add_option("COMMAND", p.helpTopic, "the command")->type_name("");

    // Each command's own exit statuses below its options, not the whole program's.
    for (CLI::App *cmd : app.get_subcommands({}))
        cmd->footer(std::string(detailsOf(cmd->get_name())->exits) + "\nzefpack help " +
                    cmd->get_name() + " tells more.");
}

// The installer that `zefpack package` packs without --installer: the one installed with zefpack
// (ZEFPACK_INSTALLER, a path relative to the folder zefpack lies in), or in a build tree the one
// beside it. Empty when neither is there.
std::string installedInstaller(std::string &lookedAt) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const fs::path dir = self.parent_path();
    const fs::path candidates[] = {(dir / ZEFPACK_INSTALLER).lexically_normal(), dir / "instzef"};
    for (const fs::path &candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        lookedAt += (lookedAt.empty() ? "" : " nor ") + candidate.string();
    }
    return {};
}

int run(CLI::App &app, const Parsed &p) {
    const CLI::App *cmd = app.get_subcommands().front();
    const std::string word = cmd->get_name();
    if (word == "a") return cmdAdd(p.add);
    if (word == "l") return cmdList(p.list);
    if (word == "t") return cmdTest(p.test);
    if (word == "x") return cmdExtract(p.extract);
    if (word == "package") {
        PackageOptions options = p.package;
        if (options.installer.empty()) {
            std::string lookedAt;
            options.installer = installedInstaller(lookedAt);
            if (options.installer.empty()) {
                complain("no installer at " + lookedAt + "; name one with --installer EXE");
                return 1;
            }
        }
        return cmdPackage(options);
    }
    if (word == "install") {
        if (p.install.dest.empty() && !p.install.showLicense) {
            complain("DEST is required");
            std::cerr << "usage: " << usageOf(word) << "  (zefpack help " << word << ": more)\n";
            return EXIT_USAGE;
        }
        return cmdInstall(p.install);
    }
    if (word == "uninstall") return cmdUninstall(p.uninstall);
    if (word == "keygen") return cmdKeygen(p.keygen);
    // help: the overview without a command (app.help() would show the help of `help`, the
    // command selected), else what the command does.
    if (p.helpTopic.empty()) {
        std::cout << app.get_formatter()->make_help(&app, "zefpack", CLI::AppFormatMode::Normal);
        return 0;
    }
    if (const Details *d = detailsOf(p.helpTopic)) {
        std::cout << "Usage: " << usageOf(d->word) << "\n\n"
                  << withLanguages(d->text) << '\n'
                  << d->exits << "\nOptions: zefpack " << d->word << " --help\n";
        return 0;
    }
    complain("no command '" + p.helpTopic + "'");
    std::cerr << "usage: " << usageOf("help") << '\n';
    return EXIT_USAGE;
}

} // namespace
} // namespace zefpack

int main(int argc, char **argv) {
    using namespace zefpack;
    CLI::App app("zefpack: writes, lists, tests and extracts the archives of the Zefrin/2 "
                 "installer, builds its packages and installs them without a desktop.",
                 "zefpack");
    Parsed parsed;
    describe(app, parsed);
    // The word a usage error is about: the command, when one was given.
    std::string word;
    if (argc > 1 && argv[1][0] != '-') {
        word = argv[1];
        if (usageOf(word).empty()) {
            complain("unknown command '" + word + "'");
            std::cerr << "usage: zefpack COMMAND [OPTIONS] [ARGUMENTS]  (zefpack --help lists "
                         "the commands)\n";
            return EXIT_USAGE;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        complain(e.what());
        if (word.empty())
            std::cerr << "usage: zefpack COMMAND [OPTIONS] [ARGUMENTS]  (zefpack --help lists "
                         "the commands)\n";
        else
            std::cerr << "usage: " << usageOf(word) << "  (zefpack help " << word << ": more)\n";
        return EXIT_USAGE;
    }
    return run(app, parsed);
}
