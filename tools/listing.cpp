// Listing and testing an archive or the archive inside an installer package, for `zefpack l` and
// `zefpack t` and for the installer's own --list and --check.
#include "listing.h"
#include "package.h"

#include "unarj.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace zefpack {

std::string extractorName(const std::string &path) {
    std::error_code ec;
    const std::string base = fs::path(path).filename().string();
    if (base.find('.') == std::string::npos && fs::is_regular_file(path, ec)) return path + ".";
    return path;
}

std::string percent(uint64_t part, uint64_t whole) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5.1f%%", whole ? 100.0 * double(part) / double(whole) : 100.0);
    return buf;
}

namespace {

struct Summary {
    int members = 0;
    int failed = 0;
    uint64_t original = 0;
    uint64_t compressed = 0;
};

std::string dosDate(uint32_t t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (t >> 25),
                  (t >> 21) & 15, (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
    return buf;
}

void listMember(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *context) {
    auto &s = *static_cast<Summary *>(context);
    ++s.members;
    s.original += uint32_t(m.origsize);
    s.compressed += uint32_t(m.compsize);
    if (outcome != arj::MEMBER_OK) ++s.failed;
    std::printf("%-30s %6u %10u %10u %s %08X %s%s\n", m.name, unsigned(m.method),
                uint32_t(m.origsize), uint32_t(m.compsize),
                percent(uint32_t(m.compsize), uint32_t(m.origsize)).c_str(), m.file_crc,
                dosDate(m.time_stamp).c_str(),
                outcome == arj::MEMBER_UNSUPPORTED ? "  (unsupported)" : "");
}

void testMember(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *context) {
    auto &s = *static_cast<Summary *>(context);
    ++s.members;
    const char *verdict = "OK";
    switch (outcome) {
    case arj::MEMBER_OK:
        break;
    case arj::MEMBER_CRC_ERROR:
        verdict = "CRC error";
        break;
    case arj::MEMBER_UNSUPPORTED:
        verdict = "unsupported";
        break;
    case arj::MEMBER_NOT_WRITTEN:
        verdict = "not extractable";
        break;
    }
    if (outcome != arj::MEMBER_OK) ++s.failed;
    std::printf("Testing %-40s %s\n", m.name, verdict);
}

// Runs the extractor over the archive or package; false after an archive error (reported).
bool runExtractor(const char *path, const char *program, arj::Command command,
                  arj::MemberObserver observer, Summary &summary) {
    long start = 0;
    std::string error;
    if (!findArchiveStart(path, start, error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run(extractorName(path).c_str(), command, start, observer, &summary);
    } catch (const arj::ExtractError &e) {
        std::fflush(stdout);
        if (std::strstr(e.what(), path))
            std::fprintf(stderr, "%s: %s\n", program, e.what());
        else
            std::fprintf(stderr, "%s: %s: %s\n", program, path, e.what());
        return false;
    }
    return true;
}

constexpr int EXIT_ARCHIVE_ERROR = 8; // as the extractor and `zefpack x`

} // namespace

int listArchive(const char *path, const char *program) {
    std::printf("%-30s %6s %10s %10s %6s %-8s %s\n", "Name", "Method", "Original", "Compressed",
                "Ratio", "CRC-32", "Date       Time");
    const std::string rule(30 + 7 + 11 + 11 + 7 + 9 + 19, '-');
    std::printf("%s\n", rule.c_str());
    Summary s;
    const bool ok = runExtractor(path, program, arj::CMD_LIST, listMember, s);
    std::printf("%s\n", rule.c_str());
    std::printf("%-30s %6s %10llu %10llu %s\n",
                (std::to_string(s.members) + (s.members == 1 ? " file" : " files")).c_str(), "",
                static_cast<unsigned long long>(s.original),
                static_cast<unsigned long long>(s.compressed),
                percent(s.compressed, s.original).c_str());
    return ok ? 0 : EXIT_ARCHIVE_ERROR;
}

int testArchive(const char *path, const char *program) {
    Summary s;
    const bool ok = runExtractor(path, program, arj::CMD_TEST, testMember, s);
    if (ok && s.failed == 0) {
        std::printf("%d member%s tested, all OK\n", s.members, s.members == 1 ? "" : "s");
        return 0;
    }
    std::printf("%d member%s tested, %d failed%s\n", s.members, s.members == 1 ? "" : "s", s.failed,
                ok ? "" : ", archive error");
    return EXIT_ARCHIVE_ERROR;
}

} // namespace zefpack
