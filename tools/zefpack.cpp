// zefpack: the archive and package tool of the installer project. One program, one command word;
// one parser reads every command's options, so all of them take --opt=value, "--" and combined
// short options alike, and all of them answer -h and --help.
#include "commands.h"
#include "terminal.h"

#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>

namespace zefpack {
namespace {

constexpr int EXIT_USAGE = 2;

// The one-line usage of each command, shown after a usage error.
struct Usage {
    const char *word;
    const char *line;
};
constexpr Usage usages[] = {
    {"a", "zefpack a [-m N] [-t] [-q|-v] ARCHIVE FILE|FOLDER..."},
    {"l", "zefpack l [-q] ARCHIVE|PACKAGE"},
    {"t", "zefpack t [-q] ARCHIVE|PACKAGE"},
    {"x", "zefpack x [-q|-v] ARCHIVE|PACKAGE [DIR]"},
    {"package", "zefpack package -o PACKAGE --installer EXE [-m N] [--strict] [-q|-v] "
                "FILE|FOLDER..."},
    {"install", "zefpack install [--lang de|en] [--no-menu] [-q|-v] PACKAGE DEST"},
    {"uninstall", "zefpack uninstall DEST"},
    {"help", "zefpack help [COMMAND]"},
};

const char *usageOf(const std::string &word) {
    for (const Usage &u : usages)
        if (word == u.word) return u.line;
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

struct Parsed {
    AddOptions add;
    PackageOptions package;
    ReadOptions list, test;
    ExtractOptions extract;
    InstallOptions install;
    UninstallOptions uninstall;
    std::string helpTopic;
};

void describe(CLI::App &app, Parsed &p) {
    app.set_version_flag("--version", "zefpack " ZEFPACK_VERSION);
    app.require_subcommand(1);
    app.footer("Progress appears on a terminal only. Exit status: 0 success, 1 a file could not "
               "be read or written, 2 wrong usage, 8 an archive error; install: the install "
               "status code. zefpack help COMMAND tells more.");
    app.get_formatter()->column_width(26);

    CLI::App *a = app.add_subcommand("a", "create an archive, one member per file");
    addMethod(a, p.add.method);
    a->add_flag("-t,--text", p.add.text, "mark the members as text");
    addChatter(a, p.add.chatter);
    a->add_option("ARCHIVE", p.add.archive, "the archive to write")->required()->type_name("");
    a->add_option("FILE", p.add.files, "files, and folders for all their files")
        ->required()
        ->type_name("");

    CLI::App *l = app.add_subcommand("l", "list the members, checked as extraction reads them");
    addChatter(l, p.list.chatter, false);
    l->add_option("ARCHIVE", p.list.archive, "an archive or installer package")
        ->required()
        ->type_name("");

    CLI::App *t = app.add_subcommand("t", "check every member as an installation would, "
                                          "writing nothing");
    addChatter(t, p.test.chatter, false);
    t->add_option("ARCHIVE", p.test.archive, "an archive or installer package")
        ->required()
        ->type_name("");

    CLI::App *x = app.add_subcommand("x", "extract every member as the installer does");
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
    pkg->add_option("--installer", p.package.installer, "the installer executable")
        ->required()
        ->type_name("EXE");
    addMethod(pkg, p.package.method);
    pkg->add_flag("--strict", p.package.strict, "refuse a files.lst that draws warnings");
    addChatter(pkg, p.package.chatter);
    pkg->add_option("FILE", p.package.files,
                    "the product's files, and folders for all their files; zefrin2.exe is "
                    "needed, files.lst (the clean-up list) is optional")
        ->required()
        ->type_name("");

    CLI::App *inst = app.add_subcommand("install", "install a package without a window; exit "
                                                   "status: the install status code");
    inst->add_option("--lang", p.install.lang, "the language of the files to keep (default de)")
        ->check(CLI::IsMember({"de", "en"}))
        ->type_name("de|en");
    addChatter(inst, p.install.chatter);
    inst->add_option("PACKAGE", p.install.package, "the installer package")
        ->required()
        ->type_name("");
    inst->add_option("DEST", p.install.dest,
                     "the destination directory, a drive path or a host "
                     "path")
        ->required()
        ->type_name("");

    inst->add_flag("--no-menu", p.install.noMenu, "add no entry to the application menu");

    CLI::App *uninst = app.add_subcommand("uninstall", "remove what an installation left in "
                                                       "DEST, its menu entry and settings");
    uninst
        ->add_option("DEST", p.uninstall.dest,
                     "the installation's folder, a drive path or a host path")
        ->required()
        ->type_name("");

    CLI::App *help = app.add_subcommand("help", "tell how a command is used");
    help->add_option("COMMAND", p.helpTopic, "the command")->type_name("");
}

int run(CLI::App &app, const Parsed &p) {
    const CLI::App *cmd = app.get_subcommands().front();
    const std::string word = cmd->get_name();
    if (word == "a") return cmdAdd(p.add);
    if (word == "l") return cmdList(p.list);
    if (word == "t") return cmdTest(p.test);
    if (word == "x") return cmdExtract(p.extract);
    if (word == "package") return cmdPackage(p.package);
    if (word == "install") return cmdInstall(p.install);
    if (word == "uninstall") return cmdUninstall(p.uninstall);
    // help
    if (p.helpTopic.empty()) {
        std::cout << app.help();
        return 0;
    }
    if (usageOf(p.helpTopic) && p.helpTopic != "help") {
        std::cout << app.get_subcommand(p.helpTopic)->help("zefpack");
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
        if (!usageOf(word)) {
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
