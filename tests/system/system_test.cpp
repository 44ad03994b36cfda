// Installs as an administrator and a returning user meet them, through the real installer and
// zefpack, run as root with the system places below a scratch root (INSTZEF_SYSTEM_ROOT): an
// install for every user and its uninstall, the desktop's view of it, upgrades, reinstalls and
// downgrades, another product's folder, kept configuration files, the signer of an upgrade, and
// an install interrupted before its files take their names.
#include "pkgsign.h"
#include "run_program.h"
#include "scratch_dir.h"
#include "tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Result = testsupport::RunResult;

using testsupport::readText;

void writeFile(const fs::path &path, const std::string &text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

bool holds(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Every entry below `root` with its kind, mode, owner and contents: two trees compare equal only
// when nothing was added, removed or changed.
std::map<std::string, std::string> tree(const fs::path &root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
        if (S_ISREG(st.st_mode)) what += " " + readText(it->path());
        out[fs::relative(it->path(), root).string()] = what;
    }
    return out;
}

std::string modeOf(const fs::path &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    char text[16];
    std::snprintf(text, sizeof text, "%04o %u", unsigned(st.st_mode & 07777), unsigned(st.st_uid));
    return text;
}

// The product's description: `name` at `release` (none when empty), settings.ini its
// configuration file.
std::string description(const std::string &name, const std::string &release) {
    std::string text = "name = \"" + name + "\"\nprogram = \"hello\"\n" +
                       "destination = '/opt/hello'\nversion = \"" + name + "\"\n" +
                       "config = [\"settings.ini\"]\n";
    if (!release.empty()) text += "release = \"" + release + "\"\n";
    return text + "[de]\nwelcome = \"Willkommen!\"\ndone = \"Fertig.\"\n" +
           "[en]\nwelcome = \"Welcome!\"\ndone = \"Done.\"\n";
}

class SystemInstall : public testsupport::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        if (::geteuid() != 0) GTEST_SKIP() << "installs for every user are root's";
        ::setenv("SOURCE_DATE_EPOCH", "946684800", 1);
        // The system places as a machine has them: their bases are there, the folders below not.
        fs::create_directories(root() / "usr/local/share");
        fs::create_directories(root() / "etc/xdg");
        fs::create_directories(home());
        fs::create_directories(dir() / "opt");
    }

    fs::path root() const { return dir() / "sysroot"; }
    fs::path home() const { return dir() / "home"; }
    fs::path dest() const { return dir() / "opt" / "hello"; }
    fs::path applications() const { return root() / "usr/local/share/applications"; }
    fs::path autostart() const { return root() / "etc/xdg/autostart"; }

    std::vector<std::string> environment() const {
        return {"HOME=" + home().string(),
                "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                "XDG_DATA_HOME=" + (home() / ".local/share").string(),
                "INSTZEF_SYSTEM_ROOT=" + root().string(),
                "LC_ALL=C.UTF-8",
                "INSTZEF_UI=text"};
    }

    // A package of `name` at `release`: its program, settings.ini and readme.txt with the texts
    // given, signed with `key` (a key file's stem) unless empty.
    std::string package(const std::string &name, const std::string &release,
                        const std::string &settings, const std::string &readme,
                        const std::string &key = "", bool stored = false) {
        const fs::path src = dir() / ("src" + std::to_string(++packages_));
        writeFile(src / "hello", "#!/bin/sh\necho " + name + " " + release + "\n");
        writeFile(src / "settings.ini", settings);
        writeFile(src / "readme.txt", readme);
        writeFile(src / "hello.toml", description(name, release));
        const std::string out = (dir() / ("pkg" + std::to_string(packages_))).string();
        std::vector<std::string> args = {
            "package",     "-q",      "-o",        out,
            "--installer", INSTALLER, "--product", (src / "hello.toml").string()};
        if (!key.empty()) args.insert(args.end(), {"--sign", (dir() / (key + ".key")).string()});
        if (stored) args.insert(args.end(), {"-m", "0"});
        for (const char *file : {"hello", "settings.ini", "readme.txt"})
            args.push_back((src / file).string());
        const Result r = testsupport::runProgram(ZEFPACK, args, {.env = {"LC_ALL=C.UTF-8"}});
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }

    // The fingerprint of the key pair `name`, made by zefpack keygen.
    std::string keygen(const std::string &name) {
        const Result r = testsupport::runProgram(ZEFPACK, {"keygen", (dir() / name).string()},
                                                 {.env = {"LC_ALL=C.UTF-8"}});
        EXPECT_EQ(r.status, 0) << r.err;
        pkgsign::PublicKey key{};
        std::string error;
        EXPECT_TRUE(pkgsign::parsePublicKey(readText(dir() / (name + ".pub")), key, error))
            << error;
        return pkgsign::fingerprint(key.data());
    }

    // The install through the installer's --target or through zefpack install.
    Result install(bool target, const std::string &pkg, std::vector<std::string> options = {}) {
        if (target) {
            options.insert(options.begin(), {"--target", dest().string(), "--no-start"});
            return testsupport::runProgram(pkg, options, {.env = environment()});
        }
        options.insert(options.begin(), "install");
        options.insert(options.end(), {pkg, dest().string()});
        return testsupport::runProgram(ZEFPACK, options, {.env = environment()});
    }
    // The uninstall that goes with each: the uninstaller the install left (what the menu entry's
    // action "Uninstall" runs), or zefpack uninstall.
    Result uninstall(bool target) {
        if (target)
            return testsupport::runProgram((dest() / "uninstall").string(), {"--yes"},
                                           {.env = environment()});
        return testsupport::runProgram(ZEFPACK, {"uninstall", dest().string()},
                                       {.env = environment()});
    }

  private:
    int packages_ = 0;
};

class ForEveryUser : public SystemInstall, public ::testing::WithParamInterface<bool> {};

// Root's install is for every user: the system places get the entries, root's and 0644, in
// folders of 0755 whatever the umask; no home gets anything; the record names it all, and the
// uninstall takes it all away again.
TEST_P(ForEveryUser, WritesTheSystemPlacesAndNoHomeAndUninstallsThem) {
    const bool target = GetParam();
    const std::string pkg = package("Hello", "1.0.2", "a=1\n", "read me\n");
    const auto before = tree(root());
    // A umask that would keep the entries from everyone else.
    const Result r =
        testsupport::runProgram("/bin/sh",
                                {"-c", "umask 077 && exec \"$@\"", "sh", target ? pkg : ZEFPACK,
                                 target ? "--target" : "install", target ? dest().string() : pkg,
                                 target ? "--no-start" : dest().string()},
                                {.env = environment()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path entry = applications() / "hello.desktop";
    EXPECT_EQ(modeOf(entry), "0644 0");
    EXPECT_EQ(modeOf(applications()), "0755 0");
    EXPECT_EQ(modeOf(root() / "usr/local/share/icons/hicolor/32x32/apps/hello.png"), "0644 0");
    EXPECT_EQ(modeOf(root() / "usr/local/share/icons/hicolor/40x40/apps"), "0755 0");
    EXPECT_TRUE(holds(readText(entry), "Exec=\"" + (dest() / "hello").string() + "\"\n"))
        << readText(entry);
    // Only --target makes the start-up entry; zefpack install never does.
    const fs::path startup = autostart() / "Hello.desktop";
    EXPECT_EQ(modeOf(startup), target ? "0644 0" : "missing");
    if (target) {
        EXPECT_EQ(modeOf(autostart()), "0755 0");
    }
    EXPECT_TRUE(tree(home()).empty()) << "a file in the home: " << tree(home()).begin()->first;
    const std::string record = readText(dest() / ".zefrin2-installed");
    for (const char *line : {"\nproduct Hello\n", "\nrelease 1.0.2\n", "\ndesktop system-menu ",
                             "\ndesktop system-icons "})
        EXPECT_TRUE(holds(record, line)) << line << " in\n" << record;
    EXPECT_FALSE(holds(record, "\nprofile ")) << record;
    if (target) {
        EXPECT_TRUE(holds(r.err, "menu entry " + entry.string())) << r.err;
    }

    // What the desktop reads of it is sound.
    for (const fs::path &file : {entry, startup}) {
        if (!fs::exists(file)) continue;
        const Result valid = testsupport::runProgram("/usr/bin/desktop-file-validate", {file});
        EXPECT_EQ(valid.status, 0) << file << ": " << valid.out << valid.err;
    }

    const Result removed = uninstall(target);
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_EQ(tree(root()), before);
    EXPECT_TRUE(tree(home()).empty());
}

INSTANTIATE_TEST_SUITE_P(Root, ForEveryUser, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "target" : "zefpack"; });

// A user's next log-in finds the entry where the desktop looks for everyone's: through
// XDG_DATA_DIRS, with nothing in the user's own data folder.
TEST_F(SystemInstall, TheDesktopFindsTheMenuEntryThroughXdgDataDirs) {
    const std::string pkg = package("Hello", "1.0.2", "a=1\n", "read me\n");
    ASSERT_EQ(install(false, pkg).status, 0);
    fs::create_directories(dir() / "user-data");
    const Result found = testsupport::runProgram(
        FIND_ENTRY, {"hello.desktop"},
        {.env = {"XDG_DATA_HOME=" + (dir() / "user-data").string(),
                 "XDG_DATA_DIRS=" + (root() / "usr/local/share").string() + ":/usr/share"}});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, (applications() / "hello.desktop").string() + "\n");
}

// Where the system keeps a cache of the menu's entries, the install and the uninstall bring it
// up to date.
TEST_F(SystemInstall, RefreshesTheMenuCacheWhereTheSystemKeepsOne) {
    if (!fs::exists("/usr/bin/update-desktop-database"))
        GTEST_SKIP() << "update-desktop-database is not installed";
    fs::create_directories(applications());
    writeFile(applications() / "mimeinfo.cache", "stale\n");
    writeFile(applications() / "viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true\n"
              "MimeType=text/x-zefrin;\n");
    const std::string pkg = package("Hello", "1.0.2", "a=1\n", "read me\n");
    ASSERT_EQ(install(false, pkg).status, 0);
    const std::string cache = readText(applications() / "mimeinfo.cache");
    EXPECT_TRUE(holds(cache, "[MIME Cache]")) << cache;
    EXPECT_TRUE(holds(cache, "text/x-zefrin=viewer.desktop;")) << cache;
    fs::remove(applications() / "viewer.desktop");
    ASSERT_EQ(uninstall(false).status, 0);
    EXPECT_FALSE(holds(readText(applications() / "mimeinfo.cache"), "viewer"));
}

// Another user cannot install for everyone: one line, status 170, nothing written.
TEST_F(SystemInstall, SystemIsRefusedToAnotherUser) {
    const std::string pkg = package("Hello", "1.0.2", "a=1\n", "read me\n");
    fs::permissions(dir(), fs::perms(0755));
    fs::permissions(dir() / "opt", fs::perms(01777));
    fs::permissions(pkg, fs::perms(0755));
    const auto before = tree(root());
    const Result r = testsupport::runProgram("/usr/bin/setpriv",
                                             {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                              ZEFPACK, "install", "--system", pkg, dest().string()},
                                             {.env = environment()});
    EXPECT_EQ(r.status, 170) << r.err;
    EXPECT_TRUE(holds(r.err, "not installing for all users: the system places ")) << r.err;
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_EQ(tree(root()), before);
}

struct VersionCase {
    const char *name;
    const char *first;   // the release installed first
    const char *second;  // the release installed over it
    const char *product; // the second package's product
    bool downgrade;      // --downgrade
    int status;
    const char *line; // in standard error, or null for no line of these
};
void PrintTo(const VersionCase &c, std::ostream *out) {
    *out << c.name;
}

const VersionCase versionCases[] = {
    {"upgrade", "1.0.2", "1.1.0", "Hello", false, 0, "upgrading Hello 1.0.2 -> 1.1.0"},
    {"reinstall", "1.1.0", "1.1", "Hello", false, 0, nullptr},
    {"downgradeRefused", "1.1.0", "1.0.2", "Hello", false, 2,
     "not installing Hello 1.0.2 over 1.1.0 in "},
    {"downgradeAsked", "1.1.0", "1.0.2", "Hello", true, 0, "downgrading Hello 1.1.0 -> 1.0.2"},
    {"anotherProduct", "1.0.2", "2.0", "Other", false, 240,
     ": the folder holds Hello, and two products never share a folder"},
};

class Versions : public SystemInstall,
                 public ::testing::WithParamInterface<std::tuple<VersionCase, bool>> {};

TEST_P(Versions, DecideOverTheInstalledRelease) {
    const auto &[c, target] = GetParam();
    const std::string first = package("Hello", c.first, "a=1\n", std::string("first\n"));
    const std::string second = package(c.product, c.second, "a=1\n", std::string("second\n"));
    ASSERT_EQ(install(target, first).status, 0);
    const auto before = tree(dest());
    const auto rootBefore = tree(root());
    const Result r =
        install(target, second,
                c.downgrade ? std::vector<std::string>{"--downgrade"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.line) {
        EXPECT_TRUE(holds(r.err, c.line)) << r.err;
    } else {
        EXPECT_FALSE(holds(r.err, "grading")) << r.err;
    }
    if (c.status == 0) {
        EXPECT_EQ(readText(dest() / "readme.txt"), "second\n");
        EXPECT_TRUE(holds(readText(dest() / ".zefrin2-installed"),
                          std::string("\nrelease ") + c.second + "\n"));
    } else {
        // Refused: nothing changed, in the destination nor in the system places.
        EXPECT_EQ(tree(dest()), before);
        EXPECT_EQ(tree(root()), rootBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Releases, Versions,
                         ::testing::Combine(::testing::ValuesIn(versionCases), ::testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_target" : "_zefpack");
                         });

// The user's edited settings survive an upgrade; the new ones wait beside them. A changed file
// that is no configuration file is replaced, and named.
TEST_P(ForEveryUser, KeepsAChangedConfigurationFile) {
    const bool target = GetParam();
    const std::string first = package("Hello", "1.0", "a=1\n", "first\n");
    const std::string second = package("Hello", "1.1", "a=1\nb=2\n", "second\n");
    ASSERT_EQ(install(target, first).status, 0);
    writeFile(dest() / "settings.ini", "a=mine\n");
    writeFile(dest() / "readme.txt", "my notes\n");
    const Result r = install(target, second);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dest() / "settings.ini"), "a=mine\n");
    EXPECT_EQ(readText(dest() / "settings.ini.new"), "a=1\nb=2\n");
    EXPECT_EQ(readText(dest() / "readme.txt"), "second\n");
    EXPECT_TRUE(holds(r.err, "keeping settings.ini as it was changed since the installation; the "
                             "new version is settings.ini.new\n"))
        << r.err;
    EXPECT_TRUE(holds(r.err, "replacing files changed since the installation: readme.txt\n"))
        << r.err;
    if (target) {
        EXPECT_TRUE(holds(r.err, "; kept the changed settings.ini (the new version is "
                                 "settings.ini.new)"))
            << r.err;
    }
    // The uninstall keeps the user's settings and takes everything the installs wrote.
    const Result removed = uninstall(target);
    EXPECT_EQ(removed.status, 1) << removed.err;
    EXPECT_TRUE(holds(removed.err, "kept " + (dest() / "settings.ini").string())) << removed.err;
    EXPECT_EQ(tree(dest()).size(), 1u);
}

TEST_F(SystemInstall, ReplacesAnUnchangedConfigurationFile) {
    ASSERT_EQ(install(false, package("Hello", "1.0", "a=1\n", "first\n")).status, 0);
    const Result r = install(false, package("Hello", "1.1", "a=1\nb=2\n", "second\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dest() / "settings.ini"), "a=1\nb=2\n");
    EXPECT_FALSE(fs::exists(dest() / "settings.ini.new"));
    EXPECT_FALSE(holds(r.err, "keeping")) << r.err;
    EXPECT_FALSE(holds(r.err, "replacing")) << r.err;
}

// An upgrade must be signed by the key that signed the installed package, as the record names it.
TEST_P(ForEveryUser, AnUpgradeKeepsItsSigner) {
    const bool target = GetParam();
    const std::string acme = keygen("acme"), other = keygen("other");
    const Result first = install(target, package("Hello", "1.0", "a=1\n", "first\n", "acme"));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(holds(first.err, "installing Hello 1.0, signed by key " + acme + "\n"))
        << first.err;
    if (target) {
        EXPECT_TRUE(holds(first.err, "; signed by key " + acme)) << first.err;
    }
    const auto before = tree(dest());
    const struct {
        std::string key;
        std::string says;
    } refused[] = {{"other", "signed by key " + acme + ", this package by key " + other},
                   {"", "signed by key " + acme + ", this package is not signed"}};
    for (const auto &k : refused) {
        const Result r = install(target, package("Hello", "1.1", "a=1\n", "second\n", k.key));
        EXPECT_EQ(r.status, 245) << r.err;
        EXPECT_TRUE(holds(r.err, k.says)) << r.err;
        EXPECT_EQ(tree(dest()), before) << k.key;
    }
    const Result same = install(target, package("Hello", "1.1", "a=1\n", "second\n", "acme"));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(readText(dest() / "readme.txt"), "second\n");
}

// Two products of the same program share its start-up entry, which the second install rewrites
// where it lies, under the first one's name: each record names the entry its install wrote, so
// that after both uninstalls, in either order, no start-up entry is left.
struct RenamedCase {
    const char *name;
    const char *scope;  // --system or --user
    bool firstGoesLast; // the first product's uninstall comes after the second's
};
void PrintTo(const RenamedCase &c, std::ostream *out) {
    *out << c.name;
}

class RenamedProduct : public SystemInstall, public ::testing::WithParamInterface<RenamedCase> {};

TEST_P(RenamedProduct, LeavesNoStartupEntryAfterBothUninstalls) {
    const RenamedCase &c = GetParam();
    const fs::path startup =
        std::string(c.scope) == "--system" ? autostart() : home() / ".config/autostart";
    const std::string folders[] = {(dir() / "opt/alpha").string(), (dir() / "opt/beta").string()};
    const std::string packages[] = {package("Alpha", "1.0", "a=1\n", "read me\n"),
                                    package("Beta", "1.0", "a=1\n", "read me\n")};
    for (int i = 0; i < 2; ++i) {
        const Result r = testsupport::runProgram(
            packages[i], {"--target", folders[i], "--no-start", "--startup", c.scope},
            {.env = environment()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The entry the first install wrote now starts the second one's program.
    ASSERT_TRUE(fs::exists(startup / "Alpha.desktop"));
    EXPECT_TRUE(holds(readText(startup / "Alpha.desktop"), folders[1]))
        << readText(startup / "Alpha.desktop");
    for (const int i : c.firstGoesLast ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
        testsupport::runProgram(ZEFPACK, {"uninstall", folders[i]}, {.env = environment()});
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(startup, ec))
        left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(Entries, RenamedProduct,
                         ::testing::Values(RenamedCase{"system", "--system", false},
                                           RenamedCase{"systemFirstLast", "--system", true},
                                           RenamedCase{"user", "--user", false},
                                           RenamedCase{"userFirstLast", "--user", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// zefpack install --key installs only what that key signed, checked on the file it installs;
// anything else is refused before anything is written.
TEST_F(SystemInstall, InstallWithAKeyTakesOnlyWhatThatKeySigned) {
    const std::string acme = keygen("acme"), other = keygen("other");
    const std::string byAcme = package("Hello", "1.0", "a=1\n", "acme's\n", "acme");
    const struct {
        const char *name;
        std::string pkg;
        std::string key;
        int status;
        std::string says;
    } cases[] = {
        {"another key", package("Hello", "1.0", "a=1\n", "other's\n", "other"), "acme.pub", 160,
         "is signed by key " + other + ", not by key " + acme},
        {"unsigned", package("Hello", "1.0", "a=1\n", "nobody's\n"), "acme.pub", 160,
         "the package is not signed (expected key " + acme + ")"},
        {"no key file", byAcme, "missing.pub", 1, "missing.pub"},
    };
    const auto rootBefore = tree(root()), homeBefore = tree(home());
    for (const auto &k : cases) {
        const Result r = install(false, k.pkg, {"--key", (dir() / k.key).string()});
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.err;
        EXPECT_TRUE(holds(r.err, k.says)) << k.name << ": " << r.err;
        EXPECT_FALSE(fs::exists(dest())) << k.name;
        EXPECT_EQ(tree(root()), rootBefore) << k.name;
        EXPECT_EQ(tree(home()), homeBefore) << k.name;
    }
    const Result r = install(false, byAcme, {"--key", (dir() / "acme.pub").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dest() / "readme.txt"), "acme's\n");
}

// Interrupted before its files take their names, an install leaves the disk as it found it: the
// folder it made, its temporary files and archive all go.
TEST_P(ForEveryUser, AnInterruptBeforeTheRenamesUndoesEverything) {
    const bool target = GetParam();
    const std::string big(48u << 20, 'b');
    const std::string pkg = package("Hello", "1.0", "a=1\n", big);
    const auto rootBefore = tree(root()), homeBefore = tree(home());
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<std::string> env = environment();
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string destText = dest().string();
        std::vector<char *> argv;
        std::string zef = ZEFPACK, install = "install", t = "--target", ns = "--no-start";
        std::string p = pkg;
        if (target)
            argv = {p.data(), t.data(), destText.data(), ns.data(), nullptr};
        else
            argv = {zef.data(), install.data(), p.data(), destText.data(), nullptr};
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    // Stopped in short steps until the archive is copied out and a member is being written.
    bool caught = false;
    for (int steps = 0; steps < 200000 && !caught; ++steps) {
        int status = 0;
        ::kill(pid, SIGSTOP);
        if (::waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
        std::error_code ec;
        if (fs::exists(dest() / "_os2zef.arj", ec))
            caught = testsupport::writingInto(pid, dest().string());
        if (!caught) {
            ::kill(pid, SIGCONT);
            ::usleep(200);
        }
    }
    ASSERT_TRUE(caught) << "the install ended before it was caught unpacking";
    ::kill(pid, SIGINT);
    ::kill(pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_FALSE(fs::exists(dest()));
    EXPECT_EQ(tree(root()), rootBefore);
    EXPECT_EQ(tree(home()), homeBefore);
}

} // namespace

// The terminal dialogs, driven through tmux as a user would: a user's own install (--user).
class TerminalDialogs : public SystemInstall {
  protected:
    void SetUp() override {
        SystemInstall::SetUp();
        if (IsSkipped()) return;
        if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
        // Typing stops at 32 characters: a short destination.
        shortDest_ = "/tmp/zefsys-" + std::to_string(::getpid());
        fs::remove_all(shortDest_);
    }
    void TearDown() override {
        fs::remove_all(shortDest_);
        SystemInstall::TearDown();
    }

    // Runs `pkg --user` in a terminal; its process id goes to pid().
    std::unique_ptr<Tmux> start(const std::string &pkg) {
        return std::make_unique<Tmux>(
            80, 25,
            "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(home().string()) +
                " LANG=C.UTF-8 TERM=xterm sh -c 'echo $$ > " + shellQuote(pidFile().string()) +
                "; exec \"$0\" --user' " + shellQuote(pkg) + "; sleep 60");
    }
    pid_t pid() const { return pid_t(std::stol(readText(pidFile()))); }
    fs::path pidFile() const { return dir() / "pid"; }

    // Shows the options dialog and asks to install into the short destination.
    void installThroughTheDialogs(Tmux &terminal) {
        const auto shows = [&](const char *text) {
            return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
        };
        ASSERT_TRUE(shows("Welcome!")) << terminal.screen();
        terminal.key("Enter");
        ASSERT_TRUE(shows("/opt/hello")) << terminal.screen();
        terminal.type(shortDest_.string());
        ASSERT_TRUE(shows(shortDest_.c_str())) << terminal.screen();
        terminal.key("Enter");
    }

    fs::path shortDest_;
};

// Ctrl+C while the members are unpacked: the installer goes and the disk is as before, with no
// destination and no Startup folder left of those it made (the home had none).
TEST_F(TerminalDialogs, CtrlCWhileUnpackingLeavesTheDiskAsItWas) {
    const std::string pkg = package("Hello", "1.0", "a=1\n", std::string(48u << 20, 'b'));
    const auto homeBefore = tree(home());
    const std::unique_ptr<Tmux> terminal = start(pkg);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile()) && fs::file_size(pidFile()) > 0; }));
    installThroughTheDialogs(*terminal);
    const pid_t installer = pid();
    // Stopped in short steps until it is caught unpacking, then the key.
    bool caught = false;
    for (int steps = 0; steps < 200000 && !caught; ++steps) {
        ::kill(installer, SIGSTOP);
        ::usleep(100);
        std::error_code ec;
        if (fs::exists(shortDest_ / "_os2zef.arj", ec))
            caught = testsupport::writingInto(installer, shortDest_.string());
        if (!caught) ::kill(installer, SIGCONT);
    }
    ASSERT_TRUE(caught) << "the install ended before it was caught unpacking";
    terminal->key("C-c");
    ::usleep(100000);
    ::kill(installer, SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return ::kill(installer, 0) != 0; })) << terminal->screen();
    EXPECT_FALSE(fs::exists(shortDest_));
    EXPECT_EQ(tree(home()), homeBefore);
}

// An older release is asked about in a Yes/No box: No changes nothing and leaves the options
// dialog open, Yes installs it.
TEST_F(TerminalDialogs, AnOlderReleaseIsAskedAbout) {
    const std::string newer = package("Hello", "1.1", "a=1\n", "newer\n");
    const std::string older = package("Hello", "1.0", "a=1\n", "older\n");
    ASSERT_EQ(testsupport::runProgram(ZEFPACK, {"install", "--user", newer, shortDest_.string()},
                                      {.env = environment()})
                  .status,
              0);
    const auto installed = tree(shortDest_);
    const std::unique_ptr<Tmux> terminal = start(older);
    installThroughTheDialogs(*terminal);
    const auto shows = [&](const char *text) {
        return waitUntil([&] { return terminal->screen().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(shows("Install the older release 1.0?")) << terminal->screen();
    terminal->key("n");
    ASSERT_TRUE(waitUntil([&] {
        return terminal->screen().find("older release") == std::string::npos;
    })) << terminal->screen();
    EXPECT_EQ(tree(shortDest_), installed);
    terminal->key("Enter"); // the options dialog is still there: Install again
    ASSERT_TRUE(shows("Install the older release 1.0?")) << terminal->screen();
    terminal->key("Enter");
    ASSERT_TRUE(shows("Done.")) << terminal->screen();
    EXPECT_EQ(readText(shortDest_ / "readme.txt"), "older\n");
    terminal->key("Enter");
}

// Escape while the progress line shows cancels: the box says so, the disk is as before, and the
// options dialog stays for another attempt.
TEST_F(TerminalDialogs, EscapeInTheProgressCancelsAndLeavesTheDiskAsItWas) {
    std::string noise(96u << 20, '\0');
    uint64_t x = 88172645463325252ull;
    for (char &c : noise) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = char(x);
    }
    const std::string pkg = package("Hello", "1.0", "a=1\n", noise, "", true);
    noise.clear();
    const auto homeBefore = tree(home());
    const std::unique_ptr<Tmux> terminal = start(pkg);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile()) && fs::file_size(pidFile()) > 0; }));
    installThroughTheDialogs(*terminal);
    const pid_t installer = pid();
    // Stopped in short steps until the progress line shows, then the key.
    const auto progressShown = [&] {
        const std::string screen = terminal->screen();
        const size_t bar = screen.find("] ");
        return bar != std::string::npos && screen.find(" %", bar) != std::string::npos;
    };
    bool shown = false, hinted = false;
    for (int steps = 0; steps < 20000 && !shown; ++steps) {
        ::kill(installer, SIGSTOP);
        ::usleep(1000);
        shown = progressShown();
        hinted = holds(terminal->screen(), "Esc: Abbrechen / Cancel");
        if (!shown) {
            ASSERT_FALSE(holds(terminal->screen(), "Done.")) << "the install ended first";
            ::kill(installer, SIGCONT);
            ::usleep(300);
        }
    }
    ASSERT_TRUE(shown) << terminal->screen();
    // While the archive is copied out, the line has room to name the key.
    EXPECT_TRUE(hinted) << terminal->screen();
    terminal->key("Escape");
    ::kill(installer, SIGCONT);
    ASSERT_TRUE(waitUntil([&] {
        return holds(terminal->screen(), "Die Installation wurde abgebrochen");
    })) << terminal->screen();
    EXPECT_FALSE(fs::exists(shortDest_));
    EXPECT_EQ(tree(home()), homeBefore);
    terminal->key("Enter");
    EXPECT_TRUE(waitUntil([&] { return holds(terminal->screen(), "Install - Hello"); }))
        << terminal->screen();
}

// A description's release and configuration files must be what an installer can use.
TEST_F(SystemInstall, ADescriptionsReleaseIsDottedNumbers) {
    const struct {
        const char *line;
        const char *says;
    } cases[] = {
        {"release = \"1.0-beta\"", "release: \"1.0-beta\" is no release of dotted numbers"},
        {"config = [\"../etc/passwd\"]", "config: \"../etc/passwd\" is no bare file name"}};
    for (const auto &c : cases) {
        std::string text = description("Hello", "");
        const std::string config = "config = [\"settings.ini\"]\n";
        text.replace(text.find(config), config.size(), std::string(c.line) + "\n");
        writeFile(dir() / "bad.toml", text);
        writeFile(dir() / "hello", "#!/bin/sh\n");
        const Result r = testsupport::runProgram(
            ZEFPACK,
            {"package", "-q", "-o", (dir() / "bad-setup").string(), "--installer", INSTALLER,
             "--product", (dir() / "bad.toml").string(), (dir() / "hello").string()},
            {.env = {"LC_ALL=C.UTF-8"}});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(holds(r.err, c.says)) << r.err;
        EXPECT_FALSE(fs::exists(dir() / "bad-setup"));
    }
}
