// The install sequence end to end on packages built here: destinations, the product check, the
// extractor's errors, the clean-up and the return to the directory that was current before; the
// extractor's error callback; the start of the installed program.
#include "arj_builder.h"
#include "fixture.h"
#include "instfile.h"
#include "messages.h"

#include <sys/stat.h>
#include <thread>

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::Member;
using testarj::stored;

// C: is current in "work"; D:'s current directory is "dd"; C:\Existing and D:\other exist.
// Packages lie on D: and are named by host path, as the installer's own path is.
class Install : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        makeDriveTree();
        installStatus = untouched;
    }
    std::string package(const Bytes &archive) {
        fs::path p = d() / "pkg" / "install.exe";
        write(p, testarj::package(bytesOf("MZ not really an executable"), archive));
        return p.string();
    }
    // Runs install on a copy of `dest` ('@' stands for the scratch directory); returns the
    // status and leaves the destination string as install left it in `after`.
    LONG run(LONG langId, const std::string &pkg, std::string dest, std::string *after = nullptr) {
        if (size_t at = dest.find('@'); at != std::string::npos)
            dest.replace(at, 1, base().string());
        char buf[256];
        std::snprintf(buf, sizeof buf, "%s", dest.c_str());
        LONG status = install(langId, pkg.c_str(), buf);
        if (after) *after = buf;
        EXPECT_EQ(installStatus, status);
        return status;
    }
    // The directory that was current before is current again.
    void expectRestored() {
        ULONG disk = 0, map = 0;
        DosQueryCurrentDisk(&disk, &map);
        EXPECT_EQ(disk, 3u);
        EXPECT_EQ(fs::current_path(), c() / "work");
    }
    static Bytes product() {
        return testarj::archive({stored("FILES.LST", "Ereadme.en\nGreadme.de\n"),
                                 stored("ZEFRIN2.EXE", "program"), stored("README.DE", "de"),
                                 stored("README.EN", "en")});
    }
};

struct DestinationCase {
    const char *name;
    const char *dest;
    const char *after;     // the destination string after install
    const char *installed; // where the files arrive, below the scratch directory
};

class InstallInto : public Install, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(InstallInto, UnpacksCleansUpAndReturns) {
    const DestinationCase &k = GetParam();
    std::string after;
    EXPECT_EQ(run(0, package(product()), k.dest, &after), INSTALL_OK);
    std::string expectedAfter = k.after;
    if (size_t at = expectedAfter.find('@'); at != std::string::npos)
        expectedAfter.replace(at, 1, base().string());
    EXPECT_EQ(after, expectedAfter);
    const fs::path dir = base() / k.installed;
    std::vector<std::string> files;
    for (auto &e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"README.DE", "ZEFRIN2.EXE"}));
    EXPECT_EQ(read(dir / "ZEFRIN2.EXE"), "program");
    EXPECT_TRUE(boxes().empty());
    expectRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallInto,
    ::testing::Values(
        DestinationCase{"NewDirectoryTrailingBackslash", "C:\\ZEFRIN\\", "C:\\ZEFRIN", "c/ZEFRIN"},
        DestinationCase{"ExistingInOtherCase", "c:\\existing", "c:\\existing", "c/Existing"},
        DestinationCase{"DriveRoot", "D:\\", "D:\\", "d"},
        DestinationCase{"Relative", "Zef", "Zef", "c/work/Zef"},
        DestinationCase{"DriveRelative", "d:Zef\\", "d:Zef", "d/dd/Zef"},
        DestinationCase{"OtherDrive", "D:\\OTHER", "D:\\OTHER", "d/other"},
        DestinationCase{"HostPath", "@/d/Host/", "@/d/Host", "d/Host"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Install, ReinstallReplacesFilesWhoseNamesDifferOnlyInCase) {
    write(c() / "Zef" / "zefrin2.exe", "old program");
    write(c() / "Zef" / "Readme.De", "old");
    EXPECT_EQ(run(1, package(product()), "C:\\ZEF"), INSTALL_OK);
    EXPECT_EQ(names(c() / "Zef"), (std::vector<std::string>{"README.EN", "zefrin2.exe"}));
    EXPECT_EQ(read(c() / "Zef" / "zefrin2.exe"), "program");
}

// Programs run here only with execute permission: the product program gets it in any case, other
// members as their Unix mode records it. The modes are the same whatever the umask: 0644, and
// the execute bits asked for.
struct ModeCase {
    const char *name;
    mode_t umask;
    mode_t program, helper, data;
};

class InstalledModes : public Install, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(InstalledModes, ProgramsAreExecutable) {
    const ModeCase &k = GetParam();
    Member program = stored("ZEFRIN2.EXE", "program"), helper = stored("helper.sh", "#!/bin/sh\n"),
           data = stored("data.dat", "d");
    program.host_os = 0; // a DOS host records no mode
    helper.file_attr = 0750;
    data.file_attr = 0644;
    const mode_t saved = ::umask(k.umask);
    const LONG status = run(0, package(testarj::archive({program, helper, data})), "C:\\ZEF");
    ::umask(saved);
    EXPECT_EQ(status, INSTALL_OK);
    auto mode = [&](const char *name) {
        return fs::status(c() / "ZEF" / name).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode("ZEFRIN2.EXE"), fs::perms(k.program));
    EXPECT_EQ(mode("helper.sh"), fs::perms(k.helper));
    EXPECT_EQ(mode("data.dat"), fs::perms(k.data));
}

INSTANTIATE_TEST_SUITE_P(Cases, InstalledModes,
                         ::testing::Values(ModeCase{"UsualUmask", 022, 0755, 0754, 0644},
                                           ModeCase{"PrivateUmask", 077, 0755, 0754, 0644},
                                           ModeCase{"OpenUmask", 000, 0755, 0754, 0644}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Install, InstallerWhoseHostPathHoldsABackslash) {
    const fs::path pkg = d() / "a\\b" / "install.exe";
    write(pkg, testarj::package(bytesOf("MZ"), product()));
    EXPECT_EQ(run(0, pkg.string(), "C:\\ZEF"), INSTALL_OK);
    EXPECT_TRUE(fs::exists(c() / "ZEF" / "ZEFRIN2.EXE"));
}

TEST_F(Install, MissingProgramIs100AfterTheCleanUp) {
    const Bytes arc = testarj::archive(
        {stored("files.lst", "Dreadme\n"), stored("readme", "r"), stored("other.exe", "o")});
    EXPECT_EQ(run(0, package(arc), "C:\\ZEF"), INSTALL_NOT_FOUND);
    EXPECT_EQ(names(c() / "ZEF"), std::vector<std::string>{"other.exe"});
    EXPECT_TRUE(boxes().empty());
    expectRestored();
}

TEST_F(Install, ExtractorErrorIsShownThen230AfterTheCleanUp) {
    const Member list = stored("files.lst", "Dreadme\n"), readme = stored("readme", "r"),
                 program = stored("zefrin2.exe", "p");
    Bytes arc = testarj::mainHeader();
    for (const Member &m : {list, readme}) {
        Bytes b = testarj::member(m);
        arc.insert(arc.end(), b.begin(), b.end());
    }
    // The third member's header is damaged: its time stamp no longer matches its check value.
    const size_t damaged = arc.size() + 4 + 8;
    Bytes b = testarj::member(program);
    arc.insert(arc.end(), b.begin(), b.end());
    arc[damaged] ^= 0xFF;
    Bytes end = testarj::endOfArchive();
    arc.insert(arc.end(), end.begin(), end.end());

    welcomeWindow = 42; // the extractor's box has no owner even so
    EXPECT_EQ(run(0, package(arc), "C:\\ZEF"), INSTALL_UNPACK);
    welcomeWindow = NULLHANDLE;
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Header CRC error!");
    EXPECT_EQ(boxes()[0].caption, "Error");
    EXPECT_EQ(boxes()[0].owner, NULLHANDLE);
    // The archive and the listed file are gone, the list too, and with them the folder that
    // the install made.
    EXPECT_FALSE(fs::exists(c() / "ZEF"));
    expectRestored();
}

TEST_F(Install, FailedMembersAreReportedOnceWithTheirCount) {
    Member bad = stored("bad.dat", "data");
    bad.crc = 0x12345678;
    const Bytes arc = testarj::archive({stored("zefrin2.exe", "p"), bad});
    EXPECT_EQ(run(0, package(arc), "C:\\ZEF"), INSTALL_UNPACK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Found     1 error(s)!");
    EXPECT_FALSE(fs::exists(c() / "ZEF" / tempArchiveName));
    expectRestored();
}

// Entries planted under the name of a member or of the temporary archive: the install replaces
// them and never writes through them, so their targets keep their bytes (or stay missing).
struct PlantedCase {
    const char *name;
    const char *entry; // the name planted in the destination
    enum { SymbolicLink, DanglingLink, HardLink } kind;
    bool program; // the entry stands under the program's name
};

class Planted : public Install, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(Planted, EntryIsReplacedAndItsTargetUntouched) {
    const PlantedCase &k = GetParam();
    const fs::path dest = c() / "ZEF", victim = base() / "o" / "victim";
    fs::create_directories(dest);
    if (k.kind != PlantedCase::DanglingLink) write(victim, "precious");
    if (k.kind == PlantedCase::HardLink)
        fs::create_hard_link(victim, dest / k.entry);
    else
        fs::create_symlink(victim, dest / k.entry);

    EXPECT_EQ(run(0, package(product()), "C:\\ZEF"), INSTALL_OK);
    if (k.kind == PlantedCase::DanglingLink)
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
    else
        EXPECT_EQ(read(victim), "precious");
    // A member takes the name of the entry it replaces, whose case may differ.
    const std::string program = k.program ? k.entry : "ZEFRIN2.EXE";
    EXPECT_EQ(names(dest), (std::vector<std::string>{"README.DE", program}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / program)));
    EXPECT_EQ(read(dest / program), "program");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Planted,
    ::testing::Values(
        PlantedCase{"MemberSymbolicLink", "zefrin2.exe", PlantedCase::SymbolicLink, true},
        PlantedCase{"MemberDanglingLink", "ZEFRIN2.EXE", PlantedCase::DanglingLink, true},
        PlantedCase{"MemberHardLink", "Zefrin2.Exe", PlantedCase::HardLink, true},
        PlantedCase{"ArchiveSymbolicLink", "_os2zef.arj", PlantedCase::SymbolicLink, false},
        PlantedCase{"ArchiveDanglingLink", "_OS2ZEF.ARJ", PlantedCase::DanglingLink, false},
        PlantedCase{"ArchiveHardLink", "_os2zef.arj", PlantedCase::HardLink, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A package whose last member is damaged changes nothing of an earlier install, not even through
// a clean-up list that lies in the destination.
TEST_F(Install, DamagedLastMemberLeavesTheEarlierInstallAsItWas) {
    const fs::path dest = c() / "ZEF";
    write(dest / "ZEFRIN2.EXE", "old program");
    write(dest / "README.DE", "old readme");
    write(dest / "files.lst", "DREADME.DE\n");
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string &name : names(dest))
        before.emplace_back(name, read(dest / name));

    Member last = stored("BIG.DAT", std::string(20000, 'b'));
    Bytes arc =
        testarj::archive({stored("ZEFRIN2.EXE", "program"), stored("README.DE", "new"), last});
    arc[arc.size() - 4 - 5000] ^= 0x01; // one bit of the last member's data
    EXPECT_EQ(run(0, package(arc), "C:\\ZEF"), INSTALL_UNPACK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Found     1 error(s)!");
    EXPECT_EQ(boxes()[0].caption, "Error");
    std::vector<std::pair<std::string, std::string>> after;
    for (const std::string &name : names(dest))
        after.emplace_back(name, read(dest / name));
    EXPECT_EQ(after, before);
    expectRestored();
}

// The file system fills up while the members are unpacked: nothing under a final name changes,
// and no temporary file stays.
TEST_F(Install, FullFileSystemDuringTheUnpackingChangesNothing) {
    SmallFileSystem small(base() / "small", 256);
    if (!small.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path dest = small.path() / "ZEF";
    write(dest / "ZEFRIN2.EXE", "old program");
    write(dest / "README.DE", "old readme");
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string &name : names(dest))
        before.emplace_back(name, read(dest / name));

    // The archive fits beside the earlier files; the archive and its members together do not.
    std::vector<Member> members{stored("ZEFRIN2.EXE", "program"), stored("README.DE", "new")};
    for (char c : std::string("ABC"))
        members.push_back(stored(std::string(1, c) + ".DAT", std::string(60 * 1024, c)));
    EXPECT_EQ(run(0, package(testarj::archive(members)), dest.string()), INSTALL_UNPACK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Can't write file. Disk full?");
    std::vector<std::pair<std::string, std::string>> after;
    for (const std::string &name : names(dest))
        after.emplace_back(name, read(dest / name));
    EXPECT_EQ(after, before);
    expectRestored();
}

// The front end removes the earlier program when the install says the package has passed its
// check: never after a damaged package, and before the first member is written.
TEST_F(Install, CheckedIsToldOnlyAfterThePackagePassedItsCheck) {
    const fs::path dest = c() / "ZEF";
    write(dest / "ZEFRIN2.EXE", "old program");
    struct Seen {
        fs::path program;
        std::vector<std::string> atCheck; // the program's bytes whenever `checked` came
    } seen{dest / "ZEFRIN2.EXE", {}};
    InstallHooks hooks;
    hooks.checked = [](void *context) {
        auto *s = static_cast<Seen *>(context);
        s->atCheck.push_back(read(s->program));
    };
    hooks.context = &seen;
    setInstallHooks(hooks);
    Bytes damaged = product();
    damaged[damaged.size() - 4 - 2] ^= 0x01; // a data byte of the last member
    EXPECT_EQ(run(0, package(damaged), "C:\\ZEF"), INSTALL_UNPACK);
    EXPECT_TRUE(seen.atCheck.empty());
    EXPECT_EQ(run(0, package(product()), "C:\\ZEF"), INSTALL_OK);
    setInstallHooks({});
    EXPECT_EQ(seen.atCheck, std::vector<std::string>{"old program"});
    EXPECT_EQ(read(dest / "ZEFRIN2.EXE"), "program");
}

TEST_F(Install, LeftoversOfAKilledInstallAreRemoved) {
    const fs::path dest = c() / "ZEF";
    write(dest / ".zeftmp-k1ll3d00", "half a member");
    write(dest / "_os2zef.arj", "an old temporary archive");
    write(dest / ".zeftmp-notours", "a name of another pattern");
    EXPECT_EQ(run(0, package(product()), "C:\\ZEF"), INSTALL_OK);
    EXPECT_EQ(names(dest),
              (std::vector<std::string>{".zeftmp-notours", "README.DE", "ZEFRIN2.EXE"}));
}

TEST_F(Install, MemberNamedLikeTheTemporaryArchiveIsRefusedBeforeAnythingIsWritten) {
    const Bytes arc = testarj::archive(
        {stored("ZEFRIN2.EXE", "program"), stored("_Os2Zef.Arj", "not the archive")});
    EXPECT_EQ(run(0, package(arc), "C:\\ZEF"), INSTALL_UNPACK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Found     1 error(s)!");
    EXPECT_FALSE(fs::exists(c() / "ZEF")); // made by the install, left empty, removed
}

// A member whose name no file can take fails the check that runs before anything is written,
// instead of failing half-way through the unpacking.
class UnwritableMember : public Install, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnwritableMember, IsRefusedBeforeAnythingIsWritten) {
    const Bytes arc =
        testarj::archive({stored("ZEFRIN2.EXE", "program"), stored(GetParam(), "data")});
    EXPECT_EQ(run(0, package(arc), "C:\\ZEF"), INSTALL_UNPACK);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Found     1 error(s)!");
    EXPECT_FALSE(fs::exists(c() / "ZEF")); // made by the install, left empty, removed
}

INSTANTIATE_TEST_SUITE_P(Names, UnwritableMember,
                         ::testing::Values("notes:v2.txt", "docs/a*b", std::string(256, 'n')),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(Install, FailedCopyOutRestoresTheDirectoryAndLeavesTheListAlone) {
    write(c() / "ZEF" / "files.lst", "Dvictim\n");
    write(c() / "ZEF" / "victim", "v");
    Bytes pkg = bytesOf("MZ");
    testarj::put32(pkg, 2);
    testarj::put32(pkg, uint32_t(-2)); // an empty archive
    testarj::put32(pkg, 0);
    write(d() / "empty.exe", pkg);
    EXPECT_EQ(run(0, (d() / "empty.exe").string(), "C:\\ZEF"), INSTALL_FORMAT);
    EXPECT_EQ(names(c() / "ZEF"), (std::vector<std::string>{"files.lst", "victim"}));
    expectRestored();

    EXPECT_EQ(run(0, (d() / "missing.exe").string(), "C:\\ZEF"), INSTALL_OPEN);
    expectRestored();
}

TEST_F(Install, FailedChangeAfterSwitchingTheDriveSwitchesBack) {
    // The wildcard finds D:\other, so the destination counts as existing, but it cannot be
    // entered once the drive has been switched.
    EXPECT_EQ(run(0, package(product()), "D:\\OTH*"), INSTALL_CHANGE_DIR);
    expectRestored();
}

struct EarlyCase {
    const char *name;
    const char *dest;
    LONG status;
};

class EarlyFailure : public Install, public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyFailure, ChangesNothing) {
    const EarlyCase &k = GetParam();
    const auto before = names(c());
    EXPECT_EQ(run(0, package(product()), k.dest), k.status);
    EXPECT_EQ(names(c()), before);
    EXPECT_TRUE(fs::is_empty(c() / "work"));
    expectRestored();
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyFailure,
                         ::testing::Values(EarlyCase{"BareDrive", "C:", 120},
                                           EarlyCase{"UnknownDrive", "q:\\zef", 115},
                                           EarlyCase{"MissingParent", "C:\\NEU\\ZEF", 112},
                                           EarlyCase{"Empty", "", 112},
                                           EarlyCase{"WildcardCannotBeEntered", "C:\\*", 210}),
                         [](const auto &info) { return std::string(info.param.name); });

// Any working directory is returned to: one whose name no path can write, one on no drive.
struct WorkingDirCase {
    const char *name;
    std::string cwd; // below the scratch directory
    const char *dest;
    const char *installed; // below the scratch directory
};

class WorkingDirectory : public Install, public ::testing::WithParamInterface<WorkingDirCase> {};

TEST_P(WorkingDirectory, IsRestoredAfterTheInstall) {
    const WorkingDirCase &k = GetParam();
    const fs::path cwd = k.cwd.empty() ? base() : base() / k.cwd;
    fs::create_directories(cwd);
    fs::current_path(cwd);
    ULONG diskBefore = 0, map = 0;
    DosQueryCurrentDisk(&diskBefore, &map);
    EXPECT_EQ(run(0, package(product()), k.dest), INSTALL_OK);
    EXPECT_TRUE(fs::exists(base() / k.installed / "ZEFRIN2.EXE"));
    EXPECT_EQ(fs::current_path(), cwd);
    ULONG diskAfter = 0;
    DosQueryCurrentDisk(&diskAfter, &map);
    EXPECT_EQ(diskAfter, diskBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingDirectory,
    ::testing::Values(WorkingDirCase{"OutsideEveryDrive", "", "C:\\ZEF", "c/ZEF"},
                      WorkingDirCase{"OutsideEveryDriveToAHostPath", "", "@/d/Host", "d/Host"},
                      WorkingDirCase{"NameWithABackslash", "c/work/a\\b", "D:\\ZEF", "d/ZEF"},
                      WorkingDirCase{"DeeperThanAPathCanBeWritten",
                                     "c/work/" + std::string(120, 'x') + "/" +
                                         std::string(120, 'y') + "/" + std::string(120, 'z'),
                                     "D:\\ZEF", "d/ZEF"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The error callback outside an install, and the program start

TEST_F(DrivesTest, UnpackErrorTextIsCutAt255Characters) {
    const std::string longName(600, 'n');
    handleUnpackError("Can't open %s", longName.c_str()); // returns: no install is running
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, ("Can't open " + longName).substr(0, 255));
    EXPECT_EQ(boxes()[0].caption, "Error");
}

TEST_F(DrivesTest, StartProgramStartsOrGives220) {
    write(c() / "Zef" / "ZEFRIN2.EXE", "#!/bin/sh\necho started > started.tmp\n"
                                       "mv started.tmp started\n");
    installStatus = untouched;
    EXPECT_EQ(startProgram("C:\\Zef\\zefrin2.exe"), INSTALL_OK);
    EXPECT_EQ(installStatus, untouched);
    // Written into the program's working directory: the folder that holds it.
    for (int i = 0; i < 500 && !fs::exists(c() / "Zef" / "started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(read(c() / "Zef" / "started"), "started\n");

    EXPECT_EQ(startProgram("C:\\Zef\\missing.exe"), INSTALL_START);
    EXPECT_EQ(installStatus, INSTALL_START);
    installStatus = untouched;
    write(c() / "Zef" / "data.exe", std::string("\x7f\x45\x4c\x46 broken", 11));
    EXPECT_EQ(startProgram("C:\\Zef\\data.exe"), INSTALL_START);
    EXPECT_EQ(installStatus, INSTALL_START);
}

} // namespace
} // namespace enginetest
