// What `zefpack install` and `zefpack uninstall` do to files, replayed as an attacker would try
// them: root's uninstall of a folder another user owns while that user swaps it for a link to
// root's files; access lists, default ones included, that let another user write; the modes of
// what an install writes whatever the umask; a clean-up list that names files outside the
// destination; installs killed while their members take their names or while they unpack, and the
// uninstall after them; a member named like the record.
#include "arj_builder.h"
#include "fixture.h"
#include "run_program.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::Member;
using testarj::stored;
using Outcome = testsupport::RunResult;

Outcome zefpack(const std::vector<std::string> &args) {
    return testsupport::runProgram(ZEFPACK, testsupport::userInstall(args),
                                   {.env = {"LC_ALL=C.UTF-8"}});
}

class ZefpackFiles : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        if (const char *old = std::getenv("XDG_DATA_HOME")) savedData_ = old;
        ::setenv("XDG_DATA_HOME", (base() / "data").c_str(), 1);
    }
    void TearDown() override {
        if (savedData_)
            ::setenv("XDG_DATA_HOME", savedData_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        DrivesTest::TearDown();
    }
    std::string package(const std::vector<Member> &members, const std::string &name = "zef.exe") {
        const fs::path p = d() / name;
        write(p, testarj::package(bytesOf("MZ"), testarj::archive(members)));
        return p.string();
    }
    static fs::perms mode(const fs::path &p) {
        return fs::symlink_status(p).permissions() & fs::perms::mask;
    }

  private:
    std::optional<std::string> savedData_;
};

// ---------------------------------------------------------------------------------------------
// Modes

struct ModeCase {
    const char *name;
    mode_t umask;
};

class InstalledModes : public ZefpackFiles, public ::testing::WithParamInterface<ModeCase> {};

// Whatever the umask: the program and the uninstaller 0755, every other file 0644, a folder the
// install makes 0755; an existing folder keeps its mode.
TEST_P(InstalledModes, AreFixedWhateverTheUmask) {
    fs::create_directories(c() / "existing");
    fs::permissions(c() / "existing", fs::perms(0750));
    const std::string pkg =
        package({stored("ZEFRIN2.EXE", "#!/bin/sh\n"), stored("readme.txt", "read me")});
    const mode_t saved = ::umask(GetParam().umask);
    const Outcome made = zefpack({"install", "--no-menu", pkg, "C:\\made"});
    const Outcome existing = zefpack({"install", "--no-menu", pkg, "C:\\existing"});
    ::umask(saved);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(existing.status, 0) << existing.err;
    EXPECT_EQ(mode(c() / "made"), fs::perms(0755));
    EXPECT_EQ(mode(c() / "existing"), fs::perms(0750));
    for (const fs::path &dest : {c() / "made", c() / "existing"}) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(mode(dest / "ZEFRIN2.EXE"), fs::perms(0755));
        EXPECT_EQ(mode(dest / "uninstall"), fs::perms(0755));
        EXPECT_EQ(mode(dest / "readme.txt"), fs::perms(0644));
        EXPECT_EQ(mode(dest / ".zefrin2-installed"), fs::perms(0644));
    }
}

INSTANTIATE_TEST_SUITE_P(Umasks, InstalledModes,
                         ::testing::Values(ModeCase{"Open", 000}, ModeCase{"Private", 077},
                                           ModeCase{"GroupWritable", 002}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The clean-up list of a stranger's package

// `zefpack install` installs a package without running its code; its clean-up list deletes
// within the destination only. Each name outside is refused with a line; the rest is applied.
TEST_F(ZefpackFiles, CleanupListReachesNothingOutsideTheDestination) {
    const fs::path dest = c() / "ZEF", victim = d() / "victim.txt", near = c() / "near.txt";
    write(victim, "precious");
    write(near, "precious too");
    write(dest / "obsolete.txt", "from an earlier version");
    write(dest / "sub" / "old.dll", "old");
    const std::string list = "D" + victim.string() + "\nD..\\near.txt\nDD:\\victim.txt\n" +
                             "Dsub\\..\\..\\near.txt\nDobsolete.txt\nDSUB\\OLD.DLL\n";
    const Outcome o = zefpack(
        {"install", "--no-menu",
         package({stored("ZEFRIN2.EXE", "program"), stored("FILES.LST", list)}), "C:\\ZEF"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read(victim), "precious");
    EXPECT_EQ(read(near), "precious too");
    EXPECT_FALSE(fs::exists(dest / "obsolete.txt"));
    EXPECT_FALSE(fs::exists(dest / "sub" / "old.dll"));
    EXPECT_EQ(o.err, "zefpack: not deleting " + victim.string() +
                         " (files.lst): it starts at a root, outside the destination\n"
                         "zefpack: not deleting ..\\near.txt (files.lst): it climbs out of the "
                         "destination with ..\n"
                         "zefpack: not deleting D:\\victim.txt (files.lst): it names a drive, "
                         "outside the destination\n"
                         "zefpack: not deleting sub\\..\\..\\near.txt (files.lst): it climbs out "
                         "of the destination with ..\n");
}

// ---------------------------------------------------------------------------------------------
// A member named like the record

TEST_F(ZefpackFiles, MemberNamedLikeTheRecordIsRefused) {
    const fs::path dest = c() / "ZEF";
    ASSERT_EQ(zefpack({"install", package({stored("ZEFRIN2.EXE", "program")}), "C:\\ZEF"}).status,
              0);
    const std::string record = read(dest / ".zefrin2-installed");
    const Outcome o =
        zefpack({"install",
                 package({stored("ZEFRIN2.EXE", "program 2"),
                          stored(".ZEFRIN2-Installed", "zefrin2-installed 1\nprofile Other\n")},
                         "forged.exe"),
                 "C:\\ZEF"});
    EXPECT_EQ(o.status, 230) << o.err;
    EXPECT_EQ(read(dest / ".zefrin2-installed"), record);
    EXPECT_EQ(read(dest / "ZEFRIN2.EXE"), "program");
}

// ---------------------------------------------------------------------------------------------
// Installs killed half-way, and the uninstall after them

// Stops `zefpack install` with SIGKILL as soon as `name` takes its name in `dest` (renamed there,
// or linked there from a file without a name); tried up to five times, until `caught` says that
// the kill came in time (a fast machine may be done first).
bool killWhenNamed(const std::vector<std::string> &args, const fs::path &dest,
                   const std::string &name, const std::function<bool()> &caught) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        if (watch < 0 || ::inotify_add_watch(watch, dest.c_str(), IN_MOVED_TO | IN_CREATE) < 0)
            return false;
        const pid_t pid = testsupport::startProgram(ZEFPACK, testsupport::userInstall(args));
        alignas(inotify_event) char events[4096];
        for (bool seen = false; !seen;) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) break;
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                if (e->len && e->name == name) seen = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        ::kill(pid, SIGKILL);
        const int status = testsupport::waitProgram(pid);
        ::close(watch);
        if (WIFSIGNALED(status) && caught()) return true;
    }
    return false;
}

// Killed while its members take their names.
bool killDuringTheRenames(const std::vector<std::string> &args, const fs::path &dest) {
    return killWhenNamed(args, dest, ".zeftmp-commit",
                         [&] { return fs::exists(dest / ".zeftmp-commit"); });
}

struct KillCase {
    const char *name;
    bool upgrade; // an earlier version is installed (with a file the new one does not bring)
};

class KilledInstall : public ZefpackFiles, public ::testing::WithParamInterface<KillCase> {};

// Killed while its members take their names, an install leaves nothing that the uninstall does
// not know: the uninstall finishes the renames, removes every member, the record, the note and
// the folder, and reports nothing kept.
TEST_P(KilledInstall, DuringTheRenamesIsUninstalledWhole) {
    const fs::path dest = d() / "Zef";
    if (GetParam().upgrade)
        ASSERT_EQ(zefpack({"install",
                           package({stored("ZEFRIN2.EXE", "old program"), stored("old.txt", "o")},
                                   "old.exe"),
                           "D:\\Zef"})
                      .status,
                  0);
    else
        fs::create_directories(dest);
    std::vector<Member> members = {stored("ZEFRIN2.EXE", "program")};
    for (int i = 0; i < 3000; ++i)
        members.push_back(stored("F" + std::to_string(i) + ".DAT", "new"));
    ASSERT_TRUE(killDuringTheRenames({"install", package(members), "D:\\Zef"}, dest))
        << "the renames were never caught under way";

    const Outcome o = zefpack({"uninstall", "D:\\Zef"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err.find("kept "), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(dest)) << (fs::exists(dest) ? names(dest).size() : 0) << " left";
}

// Killed once its uninstaller has taken its name, before its menu entry and full record are
// written: the uninstall knows the uninstaller and removes the folder with it.
TEST_F(ZefpackFiles, KilledOnceTheUninstallerIsThereIsUninstalledWhole) {
    const fs::path dest = d() / "Zef";
    fs::create_directories(dest);
    const std::string pkg = package({stored("ZEFRIN2.EXE", "program")});
    ASSERT_TRUE(killWhenNamed({"install", pkg, "D:\\Zef"}, dest, "uninstall", [&] {
        return read(dest / ".zefrin2-installed").find("\ndesktop ") == std::string::npos;
    })) << "never caught before the full record";
    ASSERT_TRUE(fs::exists(dest / "uninstall"));
    const Outcome o = zefpack({"uninstall", "D:\\Zef"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(dest)) << (fs::exists(dest) ? names(dest).size() : 0) << " left";
}

// Killed while it unpacks (the temporary archive written, a member half done), an install leaves
// the temporary archive, a temporary file and the earlier version or the record of an install
// under way: the uninstall removes them all, the folder with them.
TEST_P(KilledInstall, WhileUnpackingIsUninstalledWhole) {
    const fs::path dest = d() / "Zef";
    if (GetParam().upgrade) {
        ASSERT_EQ(zefpack({"install", package({stored("ZEFRIN2.EXE", "old program")}, "old.exe"),
                           "D:\\Zef"})
                      .status,
                  0);
    }
    Member big;
    big.name = "BIG.DAT";
    big.data.resize(24u << 20, 'b');
    const pid_t pid = testsupport::startProgram(
        ZEFPACK, testsupport::userInstall(
                     {"install", package({stored("ZEFRIN2.EXE", "program"), big}), "D:\\Zef"}));
    // Stopped in short steps until a member is being written beside the temporary archive.
    bool caught = false;
    for (int steps = 0; steps < 200000 && !caught; ++steps) {
        int status;
        ::kill(pid, SIGSTOP);
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
        std::error_code ec;
        if (fs::exists(dest / "_os2zef.arj", ec))
            caught = testsupport::writingInto(pid, dest.string());
        if (!caught) {
            ::kill(pid, SIGCONT);
            ::usleep(200);
        }
    }
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    testsupport::waitProgram(pid);
    ASSERT_TRUE(caught) << "the install ended before it was caught unpacking";
    ASSERT_TRUE(fs::exists(dest / "_os2zef.arj"));

    const Outcome o = zefpack({"uninstall", "D:\\Zef"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_FALSE(fs::exists(dest)) << (fs::exists(dest) ? names(dest).size() : 0) << " left";
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledInstall,
                         ::testing::Values(KillCase{"FirstInstall", false},
                                           KillCase{"Upgrade", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Root and another user. These run only as root; `nobody` plays the other user.

struct Nobody {
    uid_t uid;
    gid_t gid;
};

std::optional<Nobody> nobody() {
    const passwd *pw = ::getpwnam("nobody");
    if (!pw) return std::nullopt;
    return Nobody{pw->pw_uid, pw->pw_gid};
}

bool becomeNobody() {
    const auto who = nobody();
    return who && ::setgroups(0, nullptr) == 0 && ::setresgid(who->gid, who->gid, who->gid) == 0 &&
           ::setresuid(who->uid, who->uid, who->uid) == 0;
}

// Whether `nobody` may open the file for writing.
bool nobodyCanWrite(const fs::path &file) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!becomeNobody()) _exit(2);
        const int fd = ::open(file.c_str(), O_WRONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void chownTree(const fs::path &root, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
    for (auto &e : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0) << e.path();
}

class AsRoot : public ZefpackFiles {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !nobody()) GTEST_SKIP() << "needs root and the user nobody";
        ZefpackFiles::SetUp();
        fs::permissions(base(), fs::perms(0755));
    }
};

// Root's uninstall of a folder that another user owns, while that user waits for the uninstall to
// open the large file it measures first and then exchanges the folder with a link to root's own
// folder, over and over: the folder is refused before anything in it is read, with the install's
// status and reason, every time, and root's files stay.
TEST_F(AsRoot, UninstallOfAnotherUsersFolderIsRefusedWhileItIsSwapped) {
    const auto who = nobody();
    const fs::path home = d() / "home", dest = home / "zef", link = home / "link",
                   mine = d() / "root-only";
    Member big;
    big.name = "BIG.DAT";
    big.data.resize(8u << 20, 'b');
    const std::string pkg = package({big, stored("ZEFRIN2.EXE", "program")});
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        fs::create_directories(home);
        fs::create_directories(mine);
        fs::permissions(mine, fs::perms(0700));
        for (const char *name : {"BIG.DAT", "ZEFRIN2.EXE", "uninstall"}) {
            write(mine / name, "root's own");
            fs::permissions(mine / name, fs::perms(0600));
        }
        ASSERT_EQ(zefpack({"install", "--no-menu", pkg, dest.string()}).status, 0);
        // The folder and its files become the other user's, as if they had installed there.
        chownTree(home, who->uid, who->gid);
        fs::create_directory_symlink(mine, link);
        ASSERT_EQ(::lchown(link.c_str(), who->uid, who->gid), 0);

        const pid_t attacker = ::fork();
        if (attacker == 0) {
            if (!becomeNobody()) _exit(100);
            const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            if (notify < 0 || ::inotify_add_watch(notify, (dest / "BIG.DAT").c_str(), IN_OPEN) < 0)
                _exit(101);
            alignas(inotify_event) char events[4096];
            // Until told to stop; the swapping starts once the large file is opened.
            for (bool opened = false;;) {
                if (!opened) {
                    pollfd p{notify, POLLIN, 0};
                    if (::poll(&p, 1, 10) > 0 && ::read(notify, events, sizeof events) > 0)
                        opened = true;
                    if (::getppid() == 1) _exit(0);
                    continue;
                }
                ::renameat2(AT_FDCWD, dest.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            }
        }
        const Outcome o = zefpack({"uninstall", dest.string()});
        ::kill(attacker, SIGKILL);
        ::waitpid(attacker, nullptr, 0);
        EXPECT_EQ(o.status, 170);
        EXPECT_EQ(o.err.rfind("zefpack: not uninstalling from " + dest.string() + ": the folder " +
                                  dest.string() + " belongs to nobody, another user",
                              0),
                  0u)
            << o.err;
        for (const char *name : {"BIG.DAT", "ZEFRIN2.EXE", "uninstall"})
            EXPECT_EQ(read(mine / name), "root's own") << name;
        const fs::path installed = fs::is_symlink(dest) ? link : dest;
        EXPECT_EQ(fs::file_size(installed / "BIG.DAT"), big.data.size()) << "nothing is removed";
        fs::remove_all(home);
        fs::remove_all(mine);
    }
}

// Access lists count in the trust rule as what they grant after their mask: access lists of the
// destination for the install and the uninstall alike, default lists for what the install makes.
struct AclCase {
    const char *name;
    std::vector<std::string> setfacl; // the arguments, the destination follows
    const char *reason;               // in the line on standard error; nullptr: installed
};

class AccessLists : public AsRoot, public ::testing::WithParamInterface<AclCase> {};

TEST_P(AccessLists, ThatLetAnotherUserWriteAreRefused) {
    const AclCase &k = GetParam();
    if (!fs::exists("/usr/bin/setfacl")) GTEST_SKIP() << "needs setfacl (package acl)";
    const fs::path dest = d() / "zef";
    fs::create_directories(dest);
    fs::permissions(dest, fs::perms(0755));
    std::vector<std::string> args = k.setfacl;
    args.push_back(dest.string());
    const Outcome acl = testsupport::runProgram("/usr/bin/setfacl", args);
    if (acl.status != 0) GTEST_SKIP() << "no access lists here: " << acl.err;
    const std::string pkg = package({stored("ZEFRIN2.EXE", "program"), stored("data", "d")});
    const Outcome o = zefpack({"install", "--no-menu", pkg, dest.string()});
    if (!k.reason) {
        ASSERT_EQ(o.status, 0) << o.err;
        // Whatever the list gives, the other user writes no installed file.
        for (const char *name : {"ZEFRIN2.EXE", "data", "uninstall", ".zefrin2-installed"})
            EXPECT_FALSE(nobodyCanWrite(dest / name)) << name;
        const Outcome u = zefpack({"uninstall", dest.string()});
        EXPECT_EQ(u.status, 0) << u.err;
        return;
    }
    EXPECT_EQ(o.status, 170);
    EXPECT_EQ(o.err.rfind("zefpack: not installing into " + dest.string() + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(k.reason), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_empty(dest));
    // The uninstall refuses the folder the same way, with a record in it.
    write(dest / ".zefrin2-installed", "zefrin2-installed 1\nfile 1 00000000 x\n");
    write(dest / "x", "x");
    const Outcome u = zefpack({"uninstall", dest.string()});
    EXPECT_EQ(u.status, 170);
    EXPECT_EQ(u.err.rfind("zefpack: not uninstalling from " + dest.string() + ": ", 0), 0u)
        << u.err;
    EXPECT_NE(u.err.find(k.reason), std::string::npos) << u.err;
    EXPECT_TRUE(fs::exists(dest / "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessLists,
    ::testing::Values(
        AclCase{"DefaultGrantsAnotherUser",
                {"-d", "-m", "u:nobody:rwx"},
                "lets the user nobody write every file made in it (its default access list)"},
        AclCase{"DefaultGrantsEveryUser",
                {"-d", "-m", "o::rwx"},
                "lets every user write every file made in it"},
        AclCase{"DefaultGrantsAGroup",
                {"-d", "-m", "g:nogroup:rwx"},
                "lets the group nogroup write every file made in it"},
        AclCase{"DefaultMaskedToReading", {"-d", "-m", "u:nobody:rwx,m::rx"}, nullptr},
        AclCase{"DefaultGrantsReading", {"-d", "-m", "u:nobody:rx"}, nullptr},
        AclCase{"AccessGrantsAnotherUser",
                {"-m", "u:nobody:rwx"},
                "can be written by the user nobody of its access list"},
        AclCase{"AccessMaskedToReading", {"-m", "u:nobody:rwx,m::rx"}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace enginetest
