// zefpack a and package: making archives and installer packages from files and folders.
//
// Output files are written to a temporary file beside the target and renamed into place only
// when complete, so a failure never leaves a partial archive or package behind (nor destroys an
// existing one). Inputs are read in pieces and archives written as they grow, so memory does not
// grow with the files.
#include "cleanup_check.h"
#include "commands.h"
#include "description.h"
#include "keyfile.h"
#include "listing.h"
#include "package.h"
#include "terminal.h"

#include "archive_time.h"
#include "arjwriter.h"
#include "dosnames.h"
#include "pkglayout.h"
#include "pkgsign.h"
#include "product.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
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

// The temporary file that SIGINT, SIGTERM or SIGHUP removes before the process ends as the signal
// says: an interrupted run leaves nothing. Fixed storage, so that the handler neither allocates
// nor locks. Signals that were ignored at the start stay ignored.
class RemovalOnInterrupt {
  public:
    // Blocks the signals while the file is created and named here, so that no signal falls
    // between the two.
    static int create(std::string &pattern) {
        sigset_t block, old;
        sigemptyset(&block);
        for (int sig : signals)
            sigaddset(&block, sig);
        ::sigprocmask(SIG_BLOCK, &block, &old);
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0 && pattern.size() < sizeof path_) {
            std::memcpy(path_, pattern.c_str(), pattern.size() + 1);
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            for (size_t i = 0; i < std::size(signals); ++i) {
                ::sigaction(signals[i], nullptr, &saved_[i]);
                if (saved_[i].sa_handler != SIG_IGN) ::sigaction(signals[i], &action, nullptr);
            }
        }
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
        return fd;
    }

    // The file is committed or removed: signals act as before.
    static void end() {
        if (!path_[0]) return;
        for (size_t i = 0; i < std::size(signals); ++i)
            ::sigaction(signals[i], &saved_[i], nullptr);
        path_[0] = '\0';
    }

  private:
    static void onSignal(int sig) {
        ::unlink(path_);
        for (size_t i = 0; i < std::size(signals); ++i)
            if (signals[i] == sig) ::sigaction(sig, &saved_[i], nullptr);
        ::raise(sig); // delivered when the handler returns, to the action from before
    }

    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    static inline char path_[4096] = "";
    static inline struct sigaction saved_[std::size(signals)] = {};
};

class AtomicOutput : public arjw::ArchiveOutput {
  public:
    explicit AtomicOutput(const std::string &target) : target_(target) {
        const fs::path dir = fs::path(target).parent_path();
        std::string pattern = (dir.empty() ? fs::path(".") : dir) /
                              ("." + fs::path(target).filename().string() + ".XXXXXX");
        const int fd = RemovalOnInterrupt::create(pattern);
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
        RemovalOnInterrupt::end();
    }

    AtomicOutput(const AtomicOutput &) = delete;
    AtomicOutput &operator=(const AtomicOutput &) = delete;

    void write(const uint8_t *data, size_t size) override {
        if (size != 0 && std::fwrite(data, 1, size, file_) != size)
            fail("cannot write " + target_ + ": " + errnoText());
        position_ += size;
    }

    uint64_t position() const override { return position_; }

    // What was written, readable through the descriptor (with pread).
    int written() {
        if (std::fflush(file_) != 0) fail("cannot write " + target_ + ": " + errnoText());
        return ::fileno(file_);
    }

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
        RemovalOnInterrupt::end();
    }

  private:
    std::string target_;
    std::string temp_;
    FILE *file_ = nullptr;
    uint64_t position_ = 0;
    bool committed_ = false;
};

// ---- Input files --------------------------------------------------------------------------------

// Opens the file the user named, for reading: a link they named is followed. Without O_NONBLOCK,
// opening a FIFO would wait for a writer.
int openNamed(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + path + ": " + errnoText());
    return fd;
}

// An input file read in pieces, through the descriptor it was opened with: what it is, its size
// and its mode are asked of that descriptor. It must keep its size while it is read.
class InputFile : public arjw::MemberSource {
  public:
    // Takes over `fd`, opened for reading; `path` names it in messages.
    InputFile(int fd, const std::string &path) : path_(path), file_(nullptr, std::fclose) {
        file_.reset(::fdopen(fd, "rb"));
        if (!file_) {
            ::close(fd);
            fail("cannot open " + path + ": " + errnoText());
        }
        if (::fstat(::fileno(file_.get()), &info_) != 0)
            fail("cannot read " + path + ": " + errnoText());
        if (!S_ISREG(info_.st_mode)) fail(path + " is not a regular file");
        if (info_.st_size > INT32_MAX)
            fail(path + " is too large for an archive (2 GiB - 1 at most)");
    }
    // The file the user named, by its name.
    explicit InputFile(const std::string &path) : InputFile(openNamed(path), path) {}

    const struct stat &info() const { return info_; }
    int descriptor() const { return ::fileno(file_.get()); }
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

    // The whole file, for the small ones that are read as a whole.
    std::vector<uint8_t> readAll() {
        std::vector<uint8_t> data(static_cast<size_t>(size()));
        data.resize(read(data.data(), data.size()));
        uint8_t end;
        read(&end, 1); // notices growth
        return data;
    }

  private:
    std::string path_;
    std::unique_ptr<FILE, int (*)(FILE *)> file_;
    struct stat info_ {};
    uint64_t done_ = 0;
};

// ---- Members ------------------------------------------------------------------------------------

// The times the archive records (archive_time.h): --mtime sets every one; else
// SOURCE_DATE_EPOCH, when set, is the latest (reproducible builds); else the files' own and the
// time of writing.
arjw::TimeRule timeRule(const std::string &mtime) {
    if (!mtime.empty()) {
        const std::optional<std::time_t> at = arjw::parseDate(mtime);
        if (!at)
            fail("--mtime " + mtime +
                 ": not a date (YYYY-MM-DD[Thh:mm[:ss]][Z|+hh:mm] or @SECONDS)");
        return {arjw::TimeRule::fixed, *at};
    }
    const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return {};
    const std::optional<std::time_t> at = arjw::parseEpochSeconds(epoch);
    if (!at)
        fail(std::string("SOURCE_DATE_EPOCH is not a number of seconds: ") + escapeName(epoch));
    return {arjw::TimeRule::clamp, *at};
}

// The mode a member records: only whether it may be executed, which is all that an extraction
// restores, so that the umask of the publisher's checkout does not show in the archive.
// Whether the owner may execute it decides, as for a file in git.
uint16_t recordedMode(mode_t mode) {
    return (mode & S_IXUSR) ? 0755 : 0644;
}

// A folder named on the command line, held open while its files are collected and read: they
// are found and opened from it, never through a link, whatever becomes of the names meanwhile.
struct HeldFolder {
    int fd;
    explicit HeldFolder(int d) : fd(d) {}
    ~HeldFolder() { ::close(fd); }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;
};

struct Member {
    std::string path;   // where the data come from, as shown
    std::string stored; // the name in the archive
    uint64_t size = 0;  // for the progress line
    // A file found in a folder: that folder, and the way to the file below it. A file named on
    // the command line has neither and is opened by `path`.
    std::shared_ptr<const HeldFolder> folder;
    std::string within;
};

// Opens the member's file for reading: one found in a folder from that folder, one component at
// a time, through no link (another user who may write into the folder would otherwise choose
// what the package carries); one named on the command line by its name.
int openMember(const Member &m) {
    if (!m.folder) return openNamed(m.path);
    int at = m.folder->fd, held = -1;
    for (size_t from = 0;;) {
        const size_t slash = m.within.find('/', from);
        const bool last = slash == std::string::npos;
        const std::string part = m.within.substr(from, last ? std::string::npos : slash - from);
        const int fd = ::openat(at, part.c_str(),
                                (last ? O_RDONLY | O_NONBLOCK | O_NOCTTY : O_RDONLY | O_DIRECTORY) |
                                    O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        struct stat st {};
        const bool link = fd < 0 && (e == ELOOP || e == ENOTDIR) &&
                          ::fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(st.st_mode);
        if (held >= 0) ::close(held);
        if (fd < 0)
            fail("cannot open " + escapeName(m.path) + ": " +
                 (link ? std::string("a symbolic link stands in its place now, which is not "
                                     "followed")
                       : std::string(std::strerror(e))));
        if (last) return fd;
        at = held = fd;
        from = slash + 1;
    }
}

std::string folded(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

// The member for the file at `path`, stored as `installedAs`: what the installer will make of it,
// not where it lies on the publisher's disk.
Member member(const std::string &path, const std::string &installedAs) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        fail("cannot open " + escapeName(path) + ": " + errnoText());
    // Refused before anything is written.
    if (!S_ISREG(info.st_mode)) fail(escapeName(path) + " is not a regular file");
    try {
        return Member{path, arjw::storedName(installedAs), uint64_t(info.st_size), nullptr, {}};
    } catch (const arjw::WriteError &e) {
        fail(e.what());
    }
}

// A file named on the command line is stored under its bare name.
Member fileMember(const std::string &path) {
    try {
        return member(path, bareName(arjw::storedName(path)));
    } catch (const arjw::WriteError &e) {
        fail(e.what());
    }
}

// Adds the regular files of the folder held by `fd` (shown as `shown`, reached from the folder
// `top` by `within`) and of its subfolders. Symbolic links are skipped, not followed, as is
// everything that is neither a file nor a folder, each with a warning.
void walkFolder(int fd, const fs::path &shown, const std::string &within,
                const std::shared_ptr<const HeldFolder> &top, std::vector<Member> &members) {
    const int listing = ::dup(fd);
    DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) ::close(listing);
        fail("cannot read " + escapeName(shown.string()) + ": " + errnoText());
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
        errno = 0;
    }
    const int listed = errno;
    ::closedir(dir);
    if (listed != 0)
        fail("cannot read " + escapeName(shown.string()) + ": " + std::strerror(listed));
    // The warnings in the order of the names, not in the order the folder lists its entries.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const fs::path entry = shown / name;
        const std::string inside = within.empty() ? name : within + "/" + name;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // gone meanwhile
            fail("cannot read " + escapeName(entry.string()) + ": " + errnoText());
        }
        if (S_ISLNK(st.st_mode)) {
            warn("skipping " + escapeName(entry.string()) +
                 ": a symbolic link, which is not followed");
        } else if (S_ISDIR(st.st_mode)) {
            const int sub =
                ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) fail("cannot read " + escapeName(entry.string()) + ": " + errnoText());
            const HeldFolder held(sub);
            walkFolder(sub, entry, inside, top, members);
        } else if (S_ISREG(st.st_mode)) {
            try {
                members.push_back(Member{entry.string(), arjw::storedName(inside),
                                         uint64_t(st.st_size), top, inside});
            } catch (const arjw::WriteError &e) {
                fail(e.what());
            }
        } else {
            warn("skipping " + escapeName(entry.string()) + ": not a regular file");
        }
    }
}

// A folder's regular files, those of its subfolders included, in the order of their names. The
// folder is the one the user named (a link they named is followed); below it no link is.
std::vector<Member> folderMembers(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot read " + escapeName(folder) + ": " + errnoText());
    const auto top = std::make_shared<const HeldFolder>(fd);
    std::vector<Member> members;
    // Stored by their path below the folder, which is what the folder holds for the installer.
    walkFolder(fd, fs::path(folder), std::string(), top, members);
    if (members.empty()) fail(escapeName(folder) + " holds no regular files");
    // In the order of those names, byte by byte: not in the order the folder lists its entries,
    // nor in one that depends on the locale.
    std::sort(members.begin(), members.end(),
              [](const Member &a, const Member &b) { return a.stored < b.stored; });
    return members;
}

// The members the arguments name, in their order: files, and the files of folders. Refuses a
// member that would take the place of the installer's temporary archive during an install, one
// whose name no file can be extracted under, and two members that would be installed under the
// same name (names match without regard to case there).
std::vector<Member> collectMembers(const std::vector<std::string> &args) {
    std::vector<Member> members;
    for (const std::string &arg : args) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            std::vector<Member> more = folderMembers(arg);
            members.insert(members.end(), more.begin(), more.end());
        } else {
            members.push_back(fileMember(arg));
        }
    }
    std::map<std::string, const Member *> byName;
    for (const Member &m : members) {
        if (isTemporaryArchiveName(m.stored))
            fail(escapeName(m.path) + ": no member may be named " + tempArchiveName +
                 ", the installer's temporary archive");
        if (const char *why = unwritableNameReason(::bareName(m.stored)))
            fail(escapeName(m.path) + ": no file can be extracted under this name: the name " +
                 why);
        const auto [it, added] = byName.emplace(folded(bareName(m.stored)), &m);
        if (!added)
            fail(escapeName(it->second->path) + " and " + escapeName(m.path) +
                 " would both be installed as " + escapeName(bareName(m.stored)));
    }
    return members;
}

// Writes every member into the archive, with the progress line and, when asked, a line per
// member. The members are queued, so that several are compressed at once; each is opened as it is
// queued and closed once written.
void addMembers(arjw::ArchiveWriter &writer, const std::vector<Member> &members, int method,
                bool text, const arjw::TimeRule &times, const Chatter &chatter) {
    uint64_t total = 0;
    for (const Member &m : members)
        total += m.size;
    progress.start(progressWanted(chatter.quiet), "adding", total);
    uint64_t before = 0;
    for (const Member &m : members) {
        auto in = std::make_unique<InputFile>(openMember(m), m.path);
        const struct stat info = in->info();
        const uint64_t at = before;
        before += in->size();
        auto written = [&m, &chatter](const arjw::MemberResult &r) {
            if (!chatter.verbose) return;
            // The name last, so that a long one keeps the columns in line.
            char line[96];
            std::snprintf(line, sizeof line, "  adding %10u -> %10u %s  method %d  ", r.origsize,
                          r.compsize, percent(r.compsize, r.origsize).c_str(), r.method);
            say(line + escapeName(m.stored));
        };
        try {
            writer.queue(
                arjw::MemberInput{
                    .name = m.stored,
                    .data = {}, // read from `in`
                    .method = method,
                    .text = text,
                    .time_stamp = times.memberStamp(info.st_mtime),
                    .attributes = recordedMode(info.st_mode),
                    .progress = [&m, at](uint64_t done) { progress.update(m.stored, at + done); },
                },
                in.release(), written);
        } catch (const arjw::WriteError &e) {
            fail(e.what()); // names the member
        }
    }
    try {
        writer.flush();
    } catch (const arjw::WriteError &e) {
        fail(e.what());
    }
    progress.stop();
}

// Reads the clean-up list among the members, if there is one, and warns of every line that the
// installer would not take as meant. The number of warnings.
size_t checkCleanupMember(const std::vector<Member> &members) {
    for (const Member &m : members) {
        if (::strcasecmp(bareName(m.stored).c_str(), cleanupListName) != 0) continue;
        InputFile list(openMember(m), m.path);
        const std::vector<std::string> problems = checkCleanupList(list.readAll());
        for (const std::string &p : problems)
            warn(escapeName(m.path) + ":" + p);
        return problems.size();
    }
    return 0;
}

} // namespace

int cmdAdd(const AddOptions &o) {
    try {
        const arjw::TimeRule times = timeRule(o.mtime);
        const std::vector<Member> members = collectMembers(o.files);
        AtomicOutput out(o.archive);
        // The archive's own name, as the user gave it, without the folder.
        arjw::ArchiveWriter writer(out, fs::path(o.archive).filename().string(),
                                   times.archiveStamp());
        writer.setThreads(o.threads);
        addMembers(writer, members, o.method, o.text, times, o.chatter);
        writer.finish();
        out.commit(0666);
    } catch (const Failure &f) {
        progress.stop();
        complain(f.message);
        return 1;
    }
    return 0;
}

int cmdPackage(const PackageOptions &o) {
    try {
        // Without a description the package is what it always was: no product block.
        Product product = builtinProduct();
        if (!o.product.empty()) {
            try {
                product = readDescription(o.product);
            } catch (const DescriptionError &e) {
                fail(e.message + "; " + o.output + " not written");
            }
        }
        if (!o.sign.empty() && o.product.empty())
            fail("--sign signs the product block: it needs --product; " + o.output +
                 " not written");
        pkgsign::SecretKey secret{};
        if (!o.sign.empty()) {
            std::string error;
            if (!pkgsign::ready() || !readSecretKeyFile(o.sign, secret, error))
                fail(error + "; " + o.output + " not written");
        }
        const arjw::TimeRule times = timeRule(o.mtime);
        const std::vector<Member> members = collectMembers(o.files);
        const std::string program = folded(product.program);
        const bool has_program = std::any_of(members.begin(), members.end(), [&](const Member &m) {
            return folded(bareName(m.stored)) == program;
        });
        if (!has_program)
            fail("no member is named " + product.program +
                 (o.product.empty() ? ", the program the installer starts; to ship another "
                                      "program, name it in a product description (--product "
                                      "FILE, its key program)"
                                    : ", the program that " + o.product + " names") +
                 "; " + o.output + " not written");
        const size_t problems = checkCleanupMember(members);
        if (problems > 0 && o.strict)
            fail(std::string(cleanupListName) + " draws " + std::to_string(problems) + " warning" +
                 (problems == 1 ? "" : "s") + "; " + o.output + " not written (--strict)");

        InputFile exe(o.installer);
        if (exe.size() == 0) fail(o.installer + " is empty");
        // Only an installer of this project reads the package it starts: any other program would
        // make a package that runs that program.
        const std::string version = installerVersion(exe.descriptor(), exe.size());
        if (version.empty())
            fail(escapeName(o.installer) + " is not an instzef installer (it carries no " +
                 "installer marker); " + o.output + " not written");
        // A package ends in a trailer: made on it, the package would carry the old archive.
        std::string unused;
        if (ArchiveFile earlier; openArchive(o.installer, earlier, unused)) {
            std::fclose(earlier.file);
            if (earlier.start > 0)
                fail(escapeName(o.installer) +
                     " is already a package (its archive begins at byte " +
                     std::to_string(earlier.start) + "); give the installer as built; " + o.output +
                     " not written");
        }
        // The installer's headers say where it ends, and that is where an install looks for the
        // block: bytes behind them (an installer that is a package already) would be taken for
        // a damaged block.
        if (const uint64_t end = executableEnd(exe.descriptor()); end != 0 && end != exe.size())
            fail(escapeName(o.installer) + " holds " + std::to_string(exe.size() - end) +
                 " bytes behind the end of its executable at byte " + std::to_string(end) +
                 " (is it a package?); give the installer as built; " + o.output + " not written");
        AtomicOutput out(o.output);
        std::vector<uint8_t> chunk(1 << 16);
        for (size_t n; (n = exe.read(chunk.data(), chunk.size())) > 0;)
            out.write(chunk.data(), n);
        const uint64_t exe_size = out.position();
        // The block holds the digests of the installer part and of the archive, so it is written
        // twice: its room first (its size does not depend on the digests), the block itself once
        // the archive is complete. The installer part is read back from what was written: the
        // signature covers the bytes the package holds.
        const bool hasBlock = !o.product.empty();
        product.hasDigest = product.hasInstallerDigest = hasBlock;
        const size_t block_size = hasBlock ? encodeProductBody(product).size() +
                                                 (o.sign.empty() ? 0 : productSignedSize) +
                                                 productFooterSize
                                           : 0;
        const std::vector<uint8_t> room(block_size);
        out.write(room.data(), room.size());
        const uint64_t archive_start = out.position();
        // Named as the package, without its folder.
        arjw::ArchiveWriter writer(out, fs::path(o.output).filename().string(),
                                   times.archiveStamp());
        writer.setThreads(o.threads);
        addMembers(writer, members, o.method, false, times, o.chatter);
        writer.finish();
        const uint64_t archive_size = out.position() - archive_start;
        if (out.position() > uint64_t(INT32_MAX))
            fail(o.output + " would be too large for the package trailer (2 GiB)");
        if (hasBlock) {
            if (!pkgsign::digestOfRange(out.written(), 0, exe_size, product.installerDigest) ||
                !pkgsign::digestOfRange(out.written(), archive_start, archive_size,
                                        product.archiveDigest))
                fail("cannot read back " + o.output + ": " + errnoText());
            const std::vector<uint8_t> body = encodeProductBody(product);
            const std::vector<uint8_t> block = assembleProductBlock(
                body, o.sign.empty() ? std::vector<uint8_t>{} : pkgsign::signBody(body, secret));
            out.rewrite(exe_size, block.data(), block.size());
        }

        const auto trailer = packageTrailer(uint32_t(archive_start));
        out.write(trailer.data(), trailer.size());
        out.commit(exe.info().st_mode & 0777); // a package runs like its installer
        if (o.chatter.verbose)
            say(o.output + ": installer " + std::to_string(exe_size) + " bytes, " +
                (hasBlock ? "product block " + std::to_string(block_size) + " bytes, " : "") +
                "archive " + std::to_string(archive_size) + " bytes at offset " +
                std::to_string(archive_start) + ", trailer 12 bytes");
    } catch (const Failure &f) {
        progress.stop();
        complain(f.message);
        return 1;
    }
    return 0;
}

} // namespace zefpack
