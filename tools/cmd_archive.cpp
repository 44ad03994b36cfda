// zefpack a, l, t and package: making archives and installer packages, listing and testing them.
//
// Output files are written to a temporary file beside the target and renamed into place only
// when complete, so a failure never leaves a partial archive or package behind (nor destroys an
// existing one).
#include "commands.h"
#include "listing.h"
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

class AtomicOutput {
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

    void write(const uint8_t *data, size_t size) {
        if (size != 0 && std::fwrite(data, 1, size, file_) != size)
            fail("cannot write " + target_ + ": " + errnoText());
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
    bool committed_ = false;
};

// ---- Input files --------------------------------------------------------------------------------

struct InputFile {
    std::vector<uint8_t> data;
    struct stat info {};
};

InputFile readInput(const std::string &path) {
    InputFile in;
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f) fail("cannot open " + path + ": " + errnoText());
    if (::fstat(::fileno(f.get()), &in.info) != 0) fail("cannot read " + path + ": " + errnoText());
    if (!S_ISREG(in.info.st_mode)) fail(path + " is not a regular file");
    if (in.info.st_size > INT32_MAX)
        fail(path + " is too large for an archive (2 GiB - 1 at most)");
    in.data.resize(size_t(in.info.st_size));
    if (!in.data.empty() &&
        std::fread(in.data.data(), 1, in.data.size(), f.get()) != in.data.size())
        fail("cannot read " + path + ": " + (std::ferror(f.get()) ? errnoText() : "file shrank"));
    if (std::fgetc(f.get()) != EOF) fail("cannot read " + path + ": file grew while being read");
    return in;
}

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

// Adds every file to the archive, one member each, printing a line per member.
void addFiles(arjw::ArchiveWriter &writer, const std::vector<std::string> &files, int method,
              bool text) {
    for (const std::string &path : files) {
        const std::string name = storedNameOf(path);
        const InputFile in = readInput(path);
        arjw::MemberResult r;
        try {
            r = writer.add(arjw::MemberInput{
                .name = name,
                .data = in.data,
                .method = method,
                .text = text,
                .time_stamp = arjw::dosTime(std::time_t(in.info.st_mtime)),
                .attributes = uint16_t(in.info.st_mode & 07777),
            });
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
        arjw::ArchiveWriter writer([&](const uint8_t *d, size_t n) { out.write(d, n); },
                                   fs::path(archive).filename().string(), archiveTime());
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
    return listArchive(argv[0], "zefpack");
}

int cmdTest(int argc, char **argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: zefpack t ARCHIVE|PACKAGE\n");
        return 2;
    }
    return testArchive(argv[0], "zefpack");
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

        const InputFile exe = readInput(installer);
        if (exe.data.empty()) fail(installer + " is empty");
        std::vector<uint8_t> archive;
        arjw::ArchiveWriter writer(
            [&](const uint8_t *d, size_t n) { archive.insert(archive.end(), d, d + n); },
            fs::path(output).filename().string(), archiveTime());
        addFiles(writer, files, method, false);
        writer.finish();
        if (uint64_t(exe.data.size()) + archive.size() > uint64_t(INT32_MAX))
            fail(output + " would be too large for the package trailer (2 GiB)");

        const auto trailer = packageTrailer(uint32_t(exe.data.size()));
        AtomicOutput out(output);
        out.write(exe.data.data(), exe.data.size());
        out.write(archive.data(), archive.size());
        out.write(trailer.data(), trailer.size());
        out.commit(exe.info.st_mode & 0777); // a package runs like its installer
        std::printf("%s: installer %zu bytes, archive %zu bytes at offset %zu, trailer 12 bytes\n",
                    output.c_str(), exe.data.size(), archive.size(), exe.data.size());
    } catch (const Failure &f) {
        std::fprintf(stderr, "zefpack: %s\n", f.message.c_str());
        return 1;
    }
    return 0;
}

} // namespace zefpack
