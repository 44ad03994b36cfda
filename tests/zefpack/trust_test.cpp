// The trust rule and zefpack's own reads and writes, as another local user would try to steer
// them. These run only as root: `nobody`, `daemon` and a user id that no database lists (with
// group 0, as containers run their processes) play the other users.
// - Group 0 holds other users even when no group line lists one: root's install refuses a
//   destination that root's group may write, through its mode or its access lists.
// - A user's install into a folder of their own refuses it when another user could change it or
//   the way to it, and writes no start-up entry; the owner's uninstall still removes it.
// - `zefpack x PACKAGE DIR` never follows a link at DIR, and as root refuses a DIR another user
//   could change.
// - `zefpack a` and `package` skip the links in a folder, and never open a member through a link
//   put there while they run.
#include "arj_builder.h"
#include "fixture.h"
#include "run_program.h"

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace enginetest {
namespace {

using testarj::stored;
using Outcome = testsupport::RunResult;

struct User {
    std::string name;
    uid_t uid;
    gid_t gid;
};

std::optional<User> user(const char *name) {
    const passwd *pw = ::getpwnam(name);
    if (!pw) return std::nullopt;
    return User{name, pw->pw_uid, pw->pw_gid};
}

// A user id that the password database does not know, with root's group: how containers run
// their processes (any user id, group 0).
User unlistedOfRootsGroup() {
    uid_t uid = 61000;
    while (::getpwuid(uid))
        ++uid;
    return User{std::to_string(uid), uid, 0};
}

// Runs `act` in a child process that has become `who` (no supplementary groups, no way back);
// whether it succeeded.
bool as(const User &who, const std::function<bool()> &act) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool became = ::setgroups(0, nullptr) == 0 &&
                            ::setresgid(who.gid, who.gid, who.gid) == 0 &&
                            ::setresuid(who.uid, who.uid, who.uid) == 0;
        ::_exit(became && act() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Whether `who` can make a file in the folder `dir` (the file is removed again).
bool canWriteInto(const User &who, const fs::path &dir) {
    const fs::path probe = dir / ".other-user-was-here";
    const bool wrote = as(who, [&] {
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        return fd >= 0 && ::close(fd) == 0;
    });
    fs::remove(probe);
    return wrote;
}

void own(const fs::path &p, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(p.c_str(), uid, gid), 0) << p;
}

bool setfacl(const std::vector<std::string> &args) {
    return testsupport::runProgram("/usr/bin/setfacl", args).status == 0;
}

// Whether any regular file lies below `p`.
bool holdsFiles(const fs::path &p) {
    for (auto &e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) return true;
    return false;
}

class Trust : public DrivesTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || !user("nobody") || !fs::exists("/usr/bin/setpriv"))
            GTEST_SKIP() << "needs root, the user nobody and setpriv";
        DrivesTest::SetUp();
        // The scratch folder as a home is: others may enter it, not change it.
        fs::permissions(base(), fs::perms(0755));
        fs::create_directories(p());
        fs::permissions(d(), fs::perms(0755));
    }

    // Where each case lays out its folders.
    fs::path p() const { return base() / "p"; }

    static Outcome zefpack(const std::vector<std::string> &args) {
        return testsupport::runProgram(ZEFPACK, args, {.env = {"LC_ALL=C.UTF-8"}});
    }
    // Runs `program` as `who`, with nothing of root's environment but the locale.
    static Outcome runAs(const User &who, const fs::path &home, const std::string &program,
                         const std::vector<std::string> &args) {
        std::vector<std::string> line = {"--reuid=" + std::to_string(who.uid),
                                         "--regid=" + std::to_string(who.gid),
                                         "--clear-groups",
                                         "/usr/bin/env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "LC_ALL=C.UTF-8",
                                         "HOME=" + home.string(),
                                         program};
        line.insert(line.end(), args.begin(), args.end());
        return testsupport::runProgram("/usr/bin/setpriv", line);
    }
    // A package for `zefpack install` (its installer part is never run).
    std::string package() {
        const fs::path pkg = d() / "zef.exe";
        write(pkg, testarj::package(testarj::bytesOf("MZ"),
                                    testarj::archive({stored("ZEFRIN2.EXE", "program")})));
        fs::permissions(pkg, fs::perms(0644));
        return pkg.string();
    }
    // A package of the real installer, which writes a start-up entry.
    std::string installerPackage() {
        const fs::path program = d() / "zefrin2.exe", pkg = d() / "setup";
        write(program, "#!/bin/sh\n");
        const Outcome made = zefpack(
            {"package", "-q", "-o", pkg.string(), "--installer", INSTZEF, program.string()});
        EXPECT_EQ(made.status, 0) << made.err;
        fs::permissions(pkg, fs::perms(0755));
        return pkg.string();
    }
};

// ---------------------------------------------------------------------------------------------
// Root's group

struct GroupCase {
    const char *name;
    // Lays out what the case needs below `p` and returns the destination; `writable` is the
    // folder that a process of group 0 can write, if any.
    std::function<fs::path(const fs::path &p, fs::path *writable)> layout;
    const char *reason;
};
void PrintTo(const GroupCase &c, std::ostream *out) {
    *out << c.name;
}

class RootsGroup : public Trust, public ::testing::WithParamInterface<GroupCase> {};

// A process of group 0 that no database lists writes the folder; root's install and uninstall
// refuse it with the reason.
TEST_P(RootsGroup, CanHoldAnotherUserAndIsRefused) {
    const GroupCase &k = GetParam();
    if (!fs::exists("/usr/bin/setfacl")) GTEST_SKIP() << "needs setfacl (package acl)";
    fs::path writable;
    const fs::path dest = k.layout(p(), &writable);
    if (::testing::Test::HasFatalFailure() || dest.empty()) GTEST_SKIP() << "no access lists here";
    const User other = unlistedOfRootsGroup();
    if (!writable.empty()) {
        EXPECT_TRUE(canWriteInto(other, writable)) << writable;
    }

    const Outcome o = zefpack({"install", "--no-menu", package(), dest.string()});
    EXPECT_EQ(o.status, 170) << o.err;
    EXPECT_EQ(o.err.rfind("zefpack: not installing into " + dest.string() + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(k.reason), std::string::npos) << o.err;
    EXPECT_FALSE(holdsFiles(p()));

    if (!fs::exists(dest)) return;
    write(dest / ".zefrin2-installed", "zefrin2-installed 1\nfile 1 00000000 x\n");
    write(dest / "x", "x");
    const Outcome u = zefpack({"uninstall", dest.string()});
    EXPECT_EQ(u.status, 170) << u.err;
    EXPECT_NE(u.err.find(k.reason), std::string::npos) << u.err;
    EXPECT_TRUE(fs::exists(dest / "x"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RootsGroup,
    ::testing::Values(
        GroupCase{"ModeOfTheDestination",
                  [](const fs::path &p, fs::path *writable) {
                      fs::create_directory(p / "zef");
                      fs::permissions(p / "zef", fs::perms(0775));
                      *writable = p / "zef";
                      return p / "zef";
                  },
                  "zef (owner root) can be written by the group root, who could change"},
        GroupCase{
            "NamedGroupOfTheAccessList",
            [](const fs::path &p, fs::path *writable) {
                fs::create_directory(p / "zef");
                fs::permissions(p / "zef", fs::perms(0755));
                *writable = p / "zef";
                return setfacl({"-m", "g:root:rwx", (p / "zef").string()}) ? p / "zef" : fs::path();
            },
            "can be written by the group root of its access list"},
        // With a named entry the list is kept whole; its owning group's entry grants write.
        GroupCase{"OwningGroupOfTheAccessList",
                  [](const fs::path &p, fs::path *writable) {
                      fs::create_directory(p / "zef");
                      fs::permissions(p / "zef", fs::perms(0755));
                      *writable = p / "zef";
                      return setfacl({"-m", "u:daemon:r-x,g::rwx", (p / "zef").string()})
                                 ? p / "zef"
                                 : fs::path();
                  },
                  "can be written by the group root of its access list"},
        GroupCase{"DefaultAccessList",
                  [](const fs::path &p, fs::path *) {
                      fs::create_directory(p / "zef");
                      fs::permissions(p / "zef", fs::perms(0755));
                      return setfacl({"-d", "-m", "g:root:rwx", (p / "zef").string()}) ? p / "zef"
                                                                                       : fs::path();
                  },
                  "lets the group root write every file made in it"},
        GroupCase{"ParentWithoutStickyBit",
                  [](const fs::path &p, fs::path *writable) {
                      fs::create_directory(p / "up");
                      fs::permissions(p / "up", fs::perms(0775));
                      *writable = p / "up";
                      return p / "up" / "zef";
                  },
                  "up (owner root) can be written by the group root and has no sticky bit"}),
    [](const auto &info) { return std::string(info.param.name); });

// A group is the user's own only when it is their private group: named as they are, their group
// in the password database and nobody else's. A folder that it may write passes; one that another
// group may write does not.
TEST_F(Trust, UsersPrivateGroupMayWriteTheirFolder) {
    const auto daemon = user("daemon");
    const auto nobody = user("nobody");
    const group *gr = daemon ? ::getgrgid(daemon->gid) : nullptr;
    bool privateGroup = gr && std::string(gr->gr_name) == "daemon" && !gr->gr_mem[0];
    ::setpwent();
    while (const passwd *pw = ::getpwent())
        if (pw->pw_gid == daemon->gid && pw->pw_uid != daemon->uid) privateGroup = false;
    ::endpwent();
    if (!privateGroup) GTEST_SKIP() << "the user daemon has no private group here";
    const std::string pkg = package();
    for (const bool ownGroup : {true, false}) {
        SCOPED_TRACE(ownGroup ? "daemon's group" : "the group of nobody");
        const fs::path dest = p() / (ownGroup ? "mine" : "shared");
        fs::create_directory(dest);
        own(dest, daemon->uid, ownGroup ? daemon->gid : nobody->gid);
        fs::permissions(dest, fs::perms(0775));
        const Outcome o =
            runAs(*daemon, "/nonexistent", ZEFPACK, {"install", "--no-menu", pkg, dest.string()});
        if (ownGroup) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(read(dest / "ZEFRIN2.EXE"), "program");
        } else {
            EXPECT_EQ(o.status, 170) << o.err;
            EXPECT_NE(o.err.find("shared (owner daemon) can be written by the group " +
                                 std::string(::getgrgid(nobody->gid)->gr_name)),
                      std::string::npos)
                << o.err;
            EXPECT_TRUE(fs::is_empty(dest));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A user's own folder

struct OwnFolderCase {
    const char *name;
    // Lays out the destination below `p`, a folder of `who`'s own, and returns it.
    std::function<fs::path(const fs::path &p, const User &who)> layout;
    const char *reason; // nullptr: installed
};
void PrintTo(const OwnFolderCase &c, std::ostream *out) {
    *out << c.name;
}

class OwnFolder : public Trust, public ::testing::WithParamInterface<OwnFolderCase> {};

// The user's install refuses a folder of their own that another user could change, or that
// hangs in one another user could change, with the install's status and line, and writes no
// start-up entry: the desktop would run whatever the other user put there at every log-in.
TEST_P(OwnFolder, ThatAnotherUserCanChangeIsRefused) {
    const OwnFolderCase &k = GetParam();
    const User who = *user("nobody");
    const fs::path home = p() / "home";
    fs::create_directory(home);
    fs::permissions(home, fs::perms(0700));
    own(home, who.uid, who.gid);
    const std::string pkg = installerPackage();
    const fs::path dest = k.layout(p(), who);
    const Outcome o = runAs(who, home, pkg, {"--target", dest.string(), "--no-start", "--no-menu"});
    const fs::path autostart = home / ".config" / "autostart";
    if (!k.reason) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(fs::exists(dest / "zefrin2.exe"));
        ASSERT_TRUE(fs::is_directory(autostart)) << o.err;
        EXPECT_NE(read(fs::directory_iterator(autostart)->path()).find("Exec=\"" + dest.string()),
                  std::string::npos);
        return;
    }
    EXPECT_EQ(o.status, 170) << o.err;
    EXPECT_NE(o.err.find("setup: not installing into " + dest.string() + ": the folder "),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find(k.reason), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(autostart));
    EXPECT_FALSE(holdsFiles(p()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnFolder,
    ::testing::Values(
        OwnFolderCase{"WritableForEveryUser",
                      [](const fs::path &p, const User &who) {
                          fs::create_directory(p / "zef");
                          own(p / "zef", who.uid, who.gid);
                          fs::permissions(p / "zef", fs::perms(0777));
                          return p / "zef";
                      },
                      "zef (owner nobody) can be written by every user, who could change"},
        OwnFolderCase{"InAFolderWritableForEveryUserWithoutStickyBit",
                      [](const fs::path &p, const User &who) {
                          fs::create_directory(p / "share");
                          fs::permissions(p / "share", fs::perms(0777));
                          fs::create_directory(p / "share" / "zef");
                          own(p / "share" / "zef", who.uid, who.gid);
                          return p / "share" / "zef";
                      },
                      "share (owner root) can be written by every user and has no sticky bit"},
        OwnFolderCase{"InAStickyFolder",
                      [](const fs::path &p, const User &who) {
                          fs::create_directory(p / "tmp");
                          fs::permissions(p / "tmp", fs::perms(01777));
                          fs::create_directory(p / "tmp" / "zef");
                          own(p / "tmp" / "zef", who.uid, who.gid);
                          return p / "tmp" / "zef";
                      },
                      nullptr},
        OwnFolderCase{"InTheHome",
                      [](const fs::path &p, const User &) { return p / "home" / "zef"; }, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// The owner may always take away what they installed, the start-up entry first of all, even from
// a folder of theirs that others may write now (an install made before such folders were
// refused); root may not.
TEST_F(Trust, OwnersUninstallOfAFolderOthersCanWriteRemovesIt) {
    const User who = *user("nobody");
    const fs::path tmp = p() / "tmp", dest = tmp / "zef";
    fs::create_directory(tmp);
    fs::permissions(tmp, fs::perms(01777));
    fs::create_directory(dest);
    own(dest, who.uid, who.gid);
    const Outcome installed =
        runAs(who, "/nonexistent", ZEFPACK, {"install", "--no-menu", package(), dest.string()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    fs::permissions(dest, fs::perms(0777));
    const Outcome byRoot = zefpack({"uninstall", dest.string()});
    EXPECT_EQ(byRoot.status, 170) << byRoot.err;
    EXPECT_NE(byRoot.err.find("zef belongs to nobody, another user"), std::string::npos)
        << byRoot.err;
    EXPECT_TRUE(fs::exists(dest / "ZEFRIN2.EXE"));
    const Outcome byOwner = runAs(who, "/nonexistent", ZEFPACK, {"uninstall", dest.string()});
    EXPECT_EQ(byOwner.status, 0) << byOwner.err;
    EXPECT_FALSE(fs::exists(dest));
}

// ---------------------------------------------------------------------------------------------
// zefpack x PACKAGE DIR

struct ExtractCase {
    const char *name;
    // Lays out DIR below `p` (with `victim`, root's private folder, there) and returns it.
    std::function<std::string(const fs::path &p, const User &other)> layout;
    const char *refusal; // the line after "zefpack: not extracting into DIR: "; nullptr: extracted
};
void PrintTo(const ExtractCase &c, std::ostream *out) {
    *out << c.name;
}

class ExtractInto : public Trust, public ::testing::WithParamInterface<ExtractCase> {};

// Root's extraction writes into DIR itself, never through a link at its name, and never into a
// folder another user could change: the members would land wherever that user wants them.
TEST_P(ExtractInto, NoLinkAndNoFolderAnotherUserCanChange) {
    const ExtractCase &k = GetParam();
    const fs::path victim = p() / "victim";
    fs::create_directory(victim);
    fs::permissions(victim, fs::perms(0700));
    fs::create_directory(p() / "tmp");
    fs::permissions(p() / "tmp", fs::perms(01777));
    const std::string dir = k.layout(p(), *user("nobody"));
    const Outcome o = zefpack({"x", "-q", package(), dir});
    EXPECT_TRUE(fs::is_empty(victim));
    if (!k.refusal) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(read(fs::path(dir) / "ZEFRIN2.EXE"), "program");
        return;
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("zefpack: not extracting into " + dir + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(k.refusal), std::string::npos) << o.err;
    EXPECT_FALSE(holdsFiles(p()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractInto,
    ::testing::Values(ExtractCase{"LinkOfAnotherUser",
                                  [](const fs::path &p, const User &other) {
                                      fs::create_directory_symlink(p / "victim", p / "tmp" / "out");
                                      own(p / "tmp" / "out", other.uid, other.gid);
                                      return (p / "tmp" / "out").string();
                                  },
                                  "it is a symbolic link, which is not followed"},
                      ExtractCase{"OwnLinkWithSlash",
                                  [](const fs::path &p, const User &) {
                                      fs::create_directory_symlink(p / "victim", p / "tmp" / "out");
                                      return (p / "tmp" / "out").string() + "/";
                                  },
                                  "it is a symbolic link, which is not followed"},
                      ExtractCase{"FolderOfAnotherUser",
                                  [](const fs::path &p, const User &other) {
                                      fs::create_directory(p / "tmp" / "out");
                                      own(p / "tmp" / "out", other.uid, other.gid);
                                      return (p / "tmp" / "out").string();
                                  },
                                  "out belongs to nobody, another user"},
                      // The folder made for the extraction goes again.
                      ExtractCase{"NewInAFolderOfAnotherUser",
                                  [](const fs::path &p, const User &other) {
                                      fs::create_directory(p / "theirs");
                                      own(p / "theirs", other.uid, other.gid);
                                      return (p / "theirs" / "out").string();
                                  },
                                  "theirs belongs to nobody, another user"},
                      ExtractCase{"NewInAStickyFolder",
                                  [](const fs::path &p, const User &) {
                                      return (p / "tmp" / "out").string();
                                  },
                                  nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Trust, ExtractionRemovesTheFolderItMadeAndRefused) {
    const User other = *user("nobody");
    fs::create_directory(p() / "theirs");
    own(p() / "theirs", other.uid, other.gid);
    const Outcome o = zefpack({"x", "-q", package(), (p() / "theirs" / "out").string()});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_FALSE(fs::exists(p() / "theirs" / "out"));
}

// ---------------------------------------------------------------------------------------------
// zefpack a and package FOLDER

class FolderWithLinks : public Trust {
  protected:
    void SetUp() override {
        Trust::SetUp();
        if (IsSkipped()) return;
        prod_ = p() / "prod";
        write(prod_ / "zefrin2.exe", "program");
        write(prod_ / "docs" / "readme.txt", "read me");
        write(prod_ / "docs" / "sub" / "more.txt", "more");
        // A folder the team may add documents to.
        fs::permissions(prod_ / "docs", fs::perms(01777));
        write(secrets() / "notes.txt", "root's secret");
        write(secrets() / "more.txt", "root's other secret");
        fs::permissions(secrets(), fs::perms(0700));
        fs::current_path(prod_);
    }
    fs::path secrets() const { return p() / "secrets"; }
    // The names `zefpack x` writes of the archive or package `pkg`, sorted.
    std::vector<std::string> members(const std::string &pkg) {
        const fs::path out = p() / "out";
        fs::remove_all(out);
        const Outcome x = zefpack({"x", "-q", pkg, out.string()});
        EXPECT_EQ(x.status, 0) << x.err;
        return names(out);
    }

    fs::path prod_;
};

// Links that another user planted in the folder (to a file and to a folder of root's) are
// skipped with a warning each; the package carries what the folder itself holds.
TEST_F(FolderWithLinks, LinksPlantedInTheFolderAreSkipped) {
    const User other = *user("nobody");
    ASSERT_TRUE(as(other, [&] {
        return ::symlink((secrets() / "notes.txt").c_str(), "docs/notes.txt") == 0 &&
               ::symlink(secrets().c_str(), "docs/papers") == 0;
    }));
    for (const bool package : {false, true}) {
        SCOPED_TRACE(package ? "package" : "a");
        const std::string out = (p() / (package ? "setup" : "out.arj")).string();
        const Outcome o = package ? zefpack({"package", "-q", "-o", out, "--installer", INSTZEF,
                                             "zefrin2.exe", "docs"})
                                  : zefpack({"a", "-q", out, "zefrin2.exe", "docs"});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "zefpack: warning: skipping docs/notes.txt: a symbolic link, which is "
                         "not followed\n"
                         "zefpack: warning: skipping docs/papers: a symbolic link, which is not "
                         "followed\n");
        EXPECT_EQ(members(out),
                  (std::vector<std::string>{"more.txt", "readme.txt", "zefrin2.exe"}));
        EXPECT_EQ(read(p() / "out" / "more.txt"), "more");
    }
}

// A file named on the command line is the publisher's choice: a link they name is followed, and
// the member takes the link's name.
TEST_F(FolderWithLinks, LinkNamedOnTheCommandLineIsFollowed) {
    fs::create_symlink(prod_ / "docs" / "readme.txt", prod_ / "manual.txt");
    const Outcome o = zefpack({"a", "-q", "out.arj", "manual.txt"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(members("out.arj"), std::vector<std::string>{"manual.txt"});
    EXPECT_EQ(read(p() / "out" / "manual.txt"), "read me");
}

struct SwapCase {
    const char *name;
    // Puts a link in the place of a member of docs/ that was a file or folder when it was found.
    std::function<bool(const fs::path &docs, const fs::path &secrets)> swap;
    const char *member; // the member that can no longer be opened
};
void PrintTo(const SwapCase &c, std::ostream *out) {
    *out << c.name;
}

class LinkWhileItRuns : public FolderWithLinks, public ::testing::WithParamInterface<SwapCase> {};

// The folder's files are opened from the folder, one name at a time, through no link: one that
// another user puts in the place of a file or folder between the walk and the reading is not
// followed, and no archive is written. The swap is made while the first member's opening is held
// (fanotify), before the later ones are opened.
TEST_P(LinkWhileItRuns, IsNotFollowed) {
    const SwapCase &k = GetParam();
    write(prod_ / "docs" / "a.txt", "first");
    write(prod_ / "docs" / "b.txt", "second");
    const int watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (watch < 0) GTEST_SKIP() << "no fanotify: " << std::strerror(errno);
    if (::fanotify_mark(watch, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                        (prod_ / "docs" / "a.txt").c_str()) != 0) {
        ::close(watch);
        GTEST_SKIP() << "no fanotify permission events: " << std::strerror(errno);
    }
    Outcome o;
    std::thread run([&] { o = zefpack({"a", "-q", "out.arj", "docs"}); });
    pollfd ready{watch, POLLIN, 0};
    bool swapped = false, held = ::poll(&ready, 1, 60000) == 1;
    if (held) {
        fanotify_event_metadata event{};
        held = ::read(watch, &event, sizeof event) == ssize_t(sizeof event) && event.fd >= 0;
        if (held) {
            swapped = k.swap(prod_ / "docs", secrets());
            const fanotify_response answer{event.fd, FAN_ALLOW};
            EXPECT_EQ(::write(watch, &answer, sizeof answer), ssize_t(sizeof answer));
            ::close(event.fd);
        }
    }
    ::close(watch);
    run.join();
    ASSERT_TRUE(held) << "the first member was not opened";
    ASSERT_TRUE(swapped);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string("zefpack: cannot open ") + k.member +
                         ": a symbolic link stands in its place now, which is not followed\n");
    EXPECT_FALSE(fs::exists(prod_ / "out.arj"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkWhileItRuns,
    ::testing::Values(SwapCase{"File",
                               [](const fs::path &docs, const fs::path &secrets) {
                                   return ::unlink((docs / "b.txt").c_str()) == 0 &&
                                          ::symlink((secrets / "notes.txt").c_str(),
                                                    (docs / "b.txt").c_str()) == 0;
                               },
                               "docs/b.txt"},
                      SwapCase{"FolderOnTheWay",
                               [](const fs::path &docs, const fs::path &secrets) {
                                   return ::rename((docs / "sub").c_str(),
                                                   (docs / "sub.old").c_str()) == 0 &&
                                          ::symlink(secrets.c_str(), (docs / "sub").c_str()) == 0;
                               },
                               "docs/sub/more.txt"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace enginetest
