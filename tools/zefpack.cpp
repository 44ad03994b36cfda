// zefpack: the archive and package tool of the installer project. One program, one command word.
#include "commands.h"

#include <cstdio>
#include <cstring>

namespace {

struct Command {
    const char *word;
    int (*run)(int argc, char **argv);
    const char *usage;
    const char *summary;
};

const Command commands[] = {
    {"x", zefpack::cmdExtract, "x ARCHIVE|PACKAGE [DIR]",
     "extract every member into DIR (default: the current directory), as the installer does"},
    {"a", zefpack::cmdAdd, "a [-m0|-m1|-m2|-m3|-m4] [-t] ARCHIVE FILE...",
     "create ARCHIVE with one member per FILE (method 1 by default; -t: text members)"},
    {"l", zefpack::cmdList, "l ARCHIVE|PACKAGE", "list the members"},
    {"t", zefpack::cmdTest, "t ARCHIVE|PACKAGE",
     "decode every member and check it, writing nothing"},
    {"package", zefpack::cmdPackage, "package -o PACKAGE --installer EXE [-m N] FILE...",
     "build an installer package: EXE, the archive of the FILEs, the trailer"},
    {"install", zefpack::cmdInstall, "install PACKAGE DEST [--lang de|en]",
     "install PACKAGE into DEST as the installer does, without a window (German files by "
     "default); exit status: the install status code"},
};

void printHelp(FILE *out) {
    std::fprintf(out, "usage: zefpack COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const Command &c : commands)
        std::fprintf(out, "  zefpack %s\n      %s\n", c.usage, c.summary);
    std::fprintf(out,
                 "\nExtraction is silent on success (exit status 0); an archive error prints the "
                 "extractor's\nmessage on standard error and exits with status 8.\n");
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        printHelp(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        printHelp(stdout);
        return 0;
    }
    for (const Command &c : commands)
        if (!std::strcmp(argv[1], c.word)) return c.run(argc - 2, argv + 2);
    std::fprintf(stderr, "zefpack: unknown command '%s' (see zefpack --help)\n", argv[1]);
    return 2;
}
