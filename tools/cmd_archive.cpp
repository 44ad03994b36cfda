// zefpack a, l, t and package: making archives and installer packages, listing and testing them.
//
// Output files are written to a temporary file beside the target and renamed into place only
// when complete, so a failure never leaves a partial archive or package behind (nor destroys an
// existing one). Inputs are read in pieces and archives written as they grow, so memory does not
// grow with the files.
#include "commands.h"
#include "package.h"

#include "arjwriter.h"
#include "unarj.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace zefpack {
namespace {

// An input or output problem, with the message to show (it names the file).
struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string &message) {
    throw Failure{message};
}

std::string errnoText() {
    return std::strerror(errno);
}

// ---- Output through a temporary file ------------------------------------------------------------

class AtomicOutput : public arjw::ArchiveOutput {
  public:
    explicit AtomicOutput(const std::string &target) : target_(target) {
        const fs::path dir = fs::path(target).parent_path();
        std::string pattern = (dir.empty() ? fs::path(".") : dir) /
                              ("." + fs::path(target).filename().string() + ".XXXXXX");
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) fail("cannot create " + target + ": " + errnoText());
        temp_ = pattern;
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(temp_.c_str());
            fail("cannot create " + target + ": " + errnoText());
        }
    }

    ~AtomicOutput() {
        if (file_) std::fclose(file_);
        if (!committed_) ::unlink(temp_.c_str());
    }

    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    void write(const uint8_t *data, size_t size) override {
        if (size != 0 && std::fwrite(data, 1, size, file_) != size)
            fail("cannot write " + target_ + ": " + errnoText());
        position_ += size;
    }

    uint64_t position() const override { return position_; }

    void rewrite(uint64_t offset, const uint8_t *data, size_t size) override {
        if (std::fflush(file_) != 0 ||
            ::pwrite(::fileno(file_), data, size, off_t(offset)) != ssize_t(size))
            fail("cannot write " + target_ + ": " + errnoText());
    }

    void truncate(uint64_t offset) override {
        if (std::fflush(file_) != 0 || ::ftruncate(::fileno(file_), off_t(offset)) != 0 ||
            std::fseek(file_, long(offset), SEEK_SET) != 0)
            fail("cannot write " + target_ + ": " + errnoText());
        position_ = offset;
    }

    // Gives the file its permission bits (less the umask) and its final name.
    void commit(mode_t mode) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (std::fflush(file_) != 0 || ::fchmod(::fileno(file_), mode & ~mask) != 0)
            fail("cannot write " + target_ + ": " + errnoText());
        const int closed = std::fclose(file_);
        file_ = nullptr;
        if (closed != 0) fail("cannot write " + target_ + ": " + errnoText());
        if (std::rename(temp_.c_str(), target_.c_str()) != 0)
            fail("cannot create " + target_ + ": " + errnoText());
        committed_ = true;
    }

  private:
    std::string target_;
    std::string temp_;
    FILE *file_ = nullptr;
    uint64_t position_ = 0;
    bool committed_ = false;
};

// ---- Input files --------------------------------------------------------------------------------

// An input file read in pieces. It must keep its size while it is read.
class InputFile : public arjw::MemberSource {
  public:
    explicit InputFile(const std::string &path)
        : path_(path), file_(std::fopen(path.c_str(), "rb"), std::fclose) {
        if (!file_) fail("cannot open " + path + ": " + errnoText());
        if (::fstat(::fileno(file_.get()), &info_) != 0)
            fail("cannot read " + path + ": " + errnoText());
        if (!S_ISREG(info_.st_mode)) fail(path + " is not a regular file");
        if (info_.st_size > INT32_MAX)
            fail(path + " is too large for an archive (2 GiB - 1 at most)");
    }

    const struct stat &info() const { return info_; }
    uint64_t size() const override { return uint64_t(info_.st_size); }

    size_t read(uint8_t *buffer, size_t capacity) override {
        const size_t n = size_t(std::min<uint64_t>(capacity, size() - done_));
        if (n == 0) {
            if (std::fgetc(file_.get()) != EOF)
                fail("cannot read " + path_ + ": file grew while being read");
            return 0;
        }
        if (std::fread(buffer, 1, n, file_.get()) != n)
            fail("cannot read " + path_ + ": " +
                 (std::ferror(file_.get()) ? errnoText() : "file shrank"));
        done_ += n;
        return n;
    }

    void rewind() override {
        if (std::fseek(file_.get(), 0, SEEK_SET) != 0)
            fail("cannot read " + path_ + ": " + errnoText());
        done_ = 0;
    }

  private:
    std::string path_;
    std::unique_ptr<FILE, int (*)(FILE *)> file_;
    struct stat info_ {};
    uint64_t done_ = 0;
};

// ---- Archives -----------------------------------------------------------------------------------

// The time the main header records: SOURCE_DATE_EPOCH when set (reproducible builds), else now.
uint32_t archiveTime() {
    if (const char *epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char *end = nullptr;
        const long long t = std::strtoll(epoch, &end, 10);
        if (*epoch && !*end) return arjw::dosTime(std::time_t(t));
    }
    return arjw::dosTime(std::time(nullptr));
}

std::string bareName(const std::string &stored) {
    const size_t slash = stored.rfind('/');
    return slash == std::string::npos ? stored : stored.substr(slash + 1);
}

std::string storedNameOf(const std::string &path) {
    try {
        return arjw::storedName(path);
    } catch (const arjw::WriteError &e) {
        fail(std::string(e.what()));
    }
}

std::string percent(uint64_t part, uint64_t whole) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%5.1f%%", whole ? 100.0 * double(part) / double(whole) : 100.0);
    return buf;
}

// Adds every file to the archive, one member each, printing a line per member.
void addFiles(arjw::ArchiveWriter &writer, const std::vector<std::string> &files, int method,
              bool text) {
    for (const std::string &path : files) {
        const std::string name = storedNameOf(path);
        InputFile in(path);
        arjw::MemberResult r;
        try {
            r = writer.add(
                arjw::MemberInput{
                    .name = name,
                    .data = {}, // read from `in`
                    .method = method,
                    .text = text,
                    .time_stamp = arjw::dosTime(std::time_t(in.info().st_mtime)),
                    .attributes = uint16_t(in.info().st_mode & 07777),
                },
                in);
        } catch (const arjw::WriteError &e) {
            fail(path + ": " + e.what());
        }
        std::printf("  adding %-30s %10u -> %10u %s  method %d\n", name.c_str(), r.origsize,
                    r.compsize, percent(r.compsize, r.origsize).c_str(), r.method);
    }
}

// Parses "-mN" or "-m N"; advances i past a separate value.
std::optional<int> methodOption(int argc, char **argv, int &i) {
    const char *value = argv[i] + 2;
    if (*value == '\0') {
        if (i + 1 >= argc) return std::nullopt;
        value = argv[++i];
    }
    if (value[0] < '0' || value[0] > '0' + arjw::MAX_METHOD || value[1] != '\0')
        return std::nullopt;
    return value[0] - '0';
}

// ---- Listing and testing ------------------------------------------------------------------------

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
bool runExtractor(const char *path, arj::Command command, arj::MemberObserver observer,
                  Summary &summary) {
    long start = 0;
    std::string error;
    if (!findArchiveStart(path, start, error)) {
        std::fprintf(stderr, "zefpack: %s\n", error.c_str());
        return false;
    }
    arj::setErrFunc(arj::throwError);
    try {
        arj::unarj_run(extractorName(path).c_str(), command, start, observer, &summary);
    } catch (const arj::ExtractError &e) {
        std::fflush(stdout);
        if (std::strstr(e.what(), path))
            std::fprintf(stderr, "zefpack: %s\n", e.what());
        else
            std::fprintf(stderr, "zefpack: %s: %s\n", path, e.what());
        return false;
    }
    return true;
}

constexpr int EXIT_ARCHIVE_ERROR = 8; // as the extractor and `zefpack x`

} // namespace

int cmdAdd(int argc, char **argv) {
    const char *usage = "usage: zefpack a [-m0|-m1|-m2|-m3|-m4] [-t] ARCHIVE FILE...\n";
    int method = arjw::DEFAULT_METHOD;
    bool text = false;
    int i = 0;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
        if (!std::strcmp(argv[i], "--")) {
            ++i;
            break;
        }
        if (!std::strncmp(argv[i], "-m", 2)) {
            const std::optional<int> m = methodOption(argc, argv, i);
            if (!m) {
                std::fprintf(stderr, "zefpack: bad method (0 to 4)\n%s", usage);
                return 2;
            }
            method = *m;
        } else if (!std::strcmp(argv[i], "-t")) {
            text = true;
        } else {
            std::fprintf(stderr, "zefpack: unknown option %s\n%s", argv[i], usage);
            return 2;
        }
    }
    if (argc - i < 2) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    const std::string archive = argv[i++];
    const std::vector<std::string> files(argv + i, argv + argc);
    try {
        for (const std::string &f : files)
            storedNameOf(f); // refuse unusable names before anything is written
        AtomicOutput out(archive);
        arjw::ArchiveWriter writer(out, fs::path(archive).filename().string(), archiveTime());
        addFiles(writer, files, method, text);
        writer.finish();
        out.commit(0666);
    } catch (const Failure &f) {
        std::fprintf(stderr, "zefpack: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}

int cmdList(int argc, char **argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: zefpack l ARCHIVE|PACKAGE\n");
        return 2;
    }
    std::printf("%-30s %6s %10s %10s %6s %-8s %s\n", "Name", "Method", "Original", "Compressed",
                "Ratio", "CRC-32", "Date       Time");
    const std::string rule(30 + 7 + 11 + 11 + 7 + 9 + 19, '-');
    std::printf("%s\n", rule.c_str());
    Summary s;
    const bool ok = runExtractor(argv[0], arj::CMD_LIST, listMember, s);
    std::printf("%s\n", rule.c_str());
    std::printf("%-30s %6s %10llu %10llu %s\n",
                (std::to_string(s.members) + (s.members == 1 ? " file" : " files")).c_str(), "",
                static_cast<unsigned long long>(s.original),
                static_cast<unsigned long long>(s.compressed),
                percent(s.compressed, s.original).c_str());
    return ok ? 0 : EXIT_ARCHIVE_ERROR;
}

int cmdTest(int argc, char **argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: zefpack t ARCHIVE|PACKAGE\n");
        return 2;
    }
    Summary s;
    const bool ok = runExtractor(argv[0], arj::CMD_TEST, testMember, s);
    if (ok && s.failed == 0) {
        std::printf("%d member%s tested, all OK\n", s.members, s.members == 1 ? "" : "s");
        return 0;
    }
    std::printf("%d member%s tested, %d failed%s\n", s.members, s.members == 1 ? "" : "s", s.failed,
                ok ? "" : ", archive error");
    return EXIT_ARCHIVE_ERROR;
}

int cmdPackage(int argc, char **argv) {
    const char *usage = "usage: zefpack package -o PACKAGE --installer EXE [-m N] FILE...\n";
    std::string output, installer;
    int method = arjw::DEFAULT_METHOD;
    std::vector<std::string> files;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        if (options && !std::strcmp(a, "--")) {
            options = false;
        } else if (options && !std::strcmp(a, "-o") && i + 1 < argc) {
            output = argv[++i];
        } else if (options && !std::strcmp(a, "--installer") && i + 1 < argc) {
            installer = argv[++i];
        } else if (options && !std::strncmp(a, "-m", 2)) {
            const std::optional<int> m = methodOption(argc, argv, i);
            if (!m) {
                std::fprintf(stderr, "zefpack: bad method (0 to 4)\n%s", usage);
                return 2;
            }
            method = *m;
        } else if (options && a[0] == '-' && a[1] != '\0') {
            std::fprintf(stderr, "zefpack: unknown option %s\n%s", a, usage);
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (output.empty() || installer.empty() || files.empty()) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    try {
        bool has_program = false;
        for (const std::string &f : files) {
            std::string bare = bareName(storedNameOf(f));
            std::transform(bare.begin(), bare.end(), bare.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            has_program = has_program || bare == productProgramName;
        }
        if (!has_program)
            fail(std::string("no member is named ") + productProgramName +
                 ": the installer needs the program file; " + output + " not written");

        InputFile exe(installer);
        if (exe.size() == 0) fail(installer + " is empty");
        AtomicOutput out(output);
        std::vector<uint8_t> chunk(1 << 16);
        for (size_t n; (n = exe.read(chunk.data(), chunk.size())) > 0;)
            out.write(chunk.data(), n);
        const uint64_t exe_size = out.position();
        arjw::ArchiveWriter writer(out, fs::path(output).filename().string(), archiveTime());
        addFiles(writer, files, method, false);
        writer.finish();
        const uint64_t archive_size = out.position() - exe_size;
        if (out.position() > uint64_t(INT32_MAX))
            fail(output + " would be too large for the package trailer (2 GiB)");

        const auto trailer = packageTrailer(uint32_t(exe_size));
        out.write(trailer.data(), trailer.size());
        out.commit(exe.info().st_mode & 0777); // a package runs like its installer
        std::printf("%s: installer %llu bytes, archive %llu bytes at offset %llu, trailer 12 "
                    "bytes\n",
                    output.c_str(), static_cast<unsigned long long>(exe_size),
                    static_cast<unsigned long long>(archive_size),
                    static_cast<unsigned long long>(exe_size));
    } catch (const Failure &f) {
        std::fprintf(stderr, "zefpack: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace zefpack
