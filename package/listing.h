// Reading archives and packages with the extractor: the one way zefpack runs it (opening the
// input, progress, messages, exit status), and the member list and the check of every member
// that `zefpack l` and `zefpack t` print.
#pragma once

#include "package.h"
#include "pkgsign.h"

#include "unarj.h"

#include <cstdint>
#include <string>

namespace zefpack {

constexpr int EXIT_ARCHIVE_ERROR = 8; // as the extractor's own

// `part` as a share of `whole`, "%5.1f%%" (100% of nothing).
std::string percent(uint64_t part, uint64_t whole);

// The name a member is installed under: what follows the last '/' or '\' of its stored name.
std::string bareName(const std::string &stored_name);

// True when the member's bare name is the installer's temporary archive, which no member may
// replace during an install.
bool isTemporaryArchiveName(const std::string &stored_name);

// The bytes the members of the archive or package at `path` hold, from their headers; 0 when
// that cannot be told. For the progress line's total.
uint64_t decodedTotal(const std::string &path);
// The same for the package open as `fd` (package.h openArchive), `path` naming it.
uint64_t decodedTotal(int fd, const std::string &path);

struct ExtractorRun {
    arj::Command command;
    arj::MemberObserver observer = nullptr; // sees every member, as in `arj::unarj_run`
    void *context = nullptr;
    const char *verb = "reading"; // for the progress line
    bool progress = false;        // show the progress line (on a terminal)
    uint64_t total = 0;           // for the progress line; 0 unknown
    // Members the observer reported itself; the extractor's closing count of that many failed
    // members is then not repeated as an error.
    const int *reported_failures = nullptr;
    unsigned threads = 1; // members decoded at once (arj::RunOptions); 0: one per processor
};

// Runs the extractor over `archive` (opened from `path`, which names it in messages). Returns 0,
// or EXIT_ARCHIVE_ERROR after an extractor error, which it reports; the closing count of the
// members that the observer reported as failed counts as no error here.
int runExtractor(const std::string &path, ArchiveFile archive, const ExtractorRun &run);

// Shows the progress line for every later extractor run (those of the installation engine too).
void watchExtractor(const ExtractorRun &run);

// For a package, `l` and `t` first name its installer's version ("Installer: instzef 2.1"), or warn
// on standard error that the installer part carries no marker of this project's installers; then
// its product and signer when it has a product block, and fail a damaged block.

// Lists the members of the archive or package at `path` on standard output. Members are decoded
// and checked as an extraction would, so the list ends where extraction would stop. 0, or
// EXIT_ARCHIVE_ERROR after an archive error or a member that extraction would fail.
int listArchive(const std::string &path, bool progress, unsigned threads = 1);

// Whether `block` is signed by `key` so that the signature covers the whole package: "" when it
// is, else what `t --key` says of it (without the package's name).
std::string keyFault(const ProductBlock &block, const pkgsign::PublicKey &key);

// Decodes and checks every member without writing anything, one line each on standard output,
// failing what an installation would fail; then the archive against the SHA-256 of the package's
// product block, and with `key` the block's signature by that key. `quiet` prints only what
// fails and the last line, which then also says what of the package passed. 0 when all are
// whole (and the signature good), else EXIT_ARCHIVE_ERROR.
int testArchive(const std::string &path, bool progress, const pkgsign::PublicKey *key = nullptr,
                unsigned threads = 1, bool quiet = false);

} // namespace zefpack
