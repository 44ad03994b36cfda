// zefpack x: extracts an archive (or the archive inside an installer package) exactly as the
// installer does, into a directory of the user's choice.
#include "commands.h"
#include "package.h"

#include "unarj.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace zefpack {

int cmdExtract(int argc, char **argv) {
    if (argc < 1 || argc > 2) {
        std::fprintf(stderr, "usage: zefpack x ARCHIVE|PACKAGE [DIR]\n");
        return 2;
    }
    std::error_code ec;
    // The archive is named from where the user stands; the members go to DIR.
    const fs::path archive = fs::absolute(argv[0], ec);
    // Inside a package the archive starts where the trailer says. A name that is no file is
    // left to the extractor, which tries it with its suffix and reports as the installer does.
    long start = 0;
    std::string error;
    if (fs::is_regular_file(archive, ec) && !findArchiveStart(archive.string(), start, error)) {
        std::fprintf(stderr, "zefpack: %s\n", error.c_str());
        return 8;
    }
    if (argc == 2) {
        fs::current_path(argv[1], ec);
        if (ec) {
            std::fprintf(stderr, "zefpack: cannot change to %s: %s\n", argv[1],
                         ec.message().c_str());
            return 2;
        }
    }
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run(extractorName(archive.string()).c_str(), arj::CMD_EXTRACT, start, nullptr,
                       nullptr);
    } catch (const arj::ExtractError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 8;
    }
    return 0;
}

} // namespace zefpack
