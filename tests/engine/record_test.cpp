// The record of an installation and the uninstall, in-process on scratch drives with the XDG
// folders in the scratch directory: what the record names after an install, an upgrade and the
// clean-up; the menu entry and icon it writes; what the uninstall removes, keeps and refuses
// (changed files, planted links, records that name anything outside the destination).
#include "arj_builder.h"
#include "fixture.h"
#include "instfile.h"
#include "manifest.h"
#include "pmmenu.h"
#include "pmshl.h"
#include "programicon.h"
#include "record.h"
#include "transaction.h"
#include "uninstall.h"

#include <map>
#include <zlib.h>

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::stored;

const std::string installerBytes = "MZ the installer's own program";

uint32_t crcOf(const std::string &bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

class Record : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            if (const char *old = std::getenv(name)) saved_.emplace_back(name, old);
        ::setenv("HOME", (base() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", data().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        fs::create_directories(base() / "home");
    }
    void TearDown() override {
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            ::unsetenv(name);
        for (const auto &[name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        DrivesTest::TearDown();
    }
    fs::path data() const { return base() / "home" / "data"; }
    fs::path config() const { return base() / "home" / "config"; }
    fs::path dest() const { return c() / "ZEF"; }

    std::string package(const std::vector<testarj::Member> &members) {
        const fs::path p = d() / ("setup" + std::to_string(++packages_));
        write(p, testarj::package(bytesOf(installerBytes), testarj::archive(members)));
        return p.string();
    }
    static std::vector<testarj::Member> product() {
        return {stored("ZEFRIN2.EXE", "program"), stored("FILES.LST", "Ereadme.en\n"),
                stored("readme.de", "de"), stored("readme.en", "en")};
    }
    // Installs and records as the installer does; false when either fails.
    bool installAndRecord(const std::string &pkg, bool menu = true) {
        char path[256] = "C:\\ZEF";
        InstallPackage package;
        EXPECT_TRUE(openInstallPackage(pkg.c_str(), false, &package));
        InstallRequest request;
        request.package = &package;
        request.destPath = path;
        request.menu = menu;
        request.profileApplication = "Zefrin/2";
        const InstallOutcome outcome = runInstall(request, {});
        closeInstallPackage(&package);
        menuEntry_ = outcome.menuEntry;
        return outcome.status == INSTALL_OK && outcome.recordComplete &&
               outcome.folder == dest().string();
    }
    LONG runUninstall(const char *where = "C:\\ZEF") {
        char path[256];
        std::snprintf(path, sizeof path, "%s", where);
        return uninstall(path, &report_);
    }
    Manifest recorded() {
        Manifest m;
        EXPECT_TRUE(parseManifest(read(dest() / manifestName), &m)) << read(dest() / manifestName);
        return m;
    }
    static std::vector<std::string> namesOf(const Manifest &m) {
        std::vector<std::string> out;
        for (const RecordedFile &f : m.files)
            out.push_back(f.name);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Every entry below `root`, directories included, with the contents of the files.
    static std::map<std::string, std::string> tree(const fs::path &root) {
        std::map<std::string, std::string> out;
        for (auto &e : fs::recursive_directory_iterator(root))
            out[fs::relative(e.path(), root).string()] =
                e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                : e.is_regular_file() ? read(e.path())
                                      : "/";
        return out;
    }

    std::string menuEntry_;
    UninstallReport report_;

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
    int packages_ = 0;
};

TEST_F(Record, NamesWhatTheInstallLeftWithSizeAndCrc) {
    ASSERT_TRUE(installAndRecord(package(product())));
    const Manifest m = recorded();
    // The clean-up list deleted readme.en and itself: neither is recorded.
    EXPECT_EQ(namesOf(m), (std::vector<std::string>{"ZEFRIN2.EXE", "readme.de", "uninstall"}));
    for (const RecordedFile &f : m.files) {
        const std::string bytes = read(dest() / f.name);
        EXPECT_EQ(f.size, bytes.size()) << f.name;
        EXPECT_EQ(f.crc, crcOf(bytes)) << f.name;
    }
    // The uninstaller is the installer without its archive, and runs.
    EXPECT_EQ(read(dest() / "uninstall"), installerBytes);
    EXPECT_TRUE((fs::status(dest() / "uninstall").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    EXPECT_EQ(m.package, "setup1");
    EXPECT_EQ(m.profileApplication, "Zefrin/2");
    EXPECT_EQ(m.date.size(), 20u) << m.date;
}

// The record names each file with the bytes it holds, however the install came by them: text from
// another system is written as 7-bit characters (its check covers the bytes before), and of two
// members whose names differ only in case the later one's file stays, under the first one's name.
TEST_F(Record, NamesEachFileWithTheBytesItHolds) {
    testarj::Member text = stored("notes.txt", "caf\x82 \xe9t\xe9\r\n");
    text.host_os = 0;
    text.file_type = 1;
    ASSERT_TRUE(installAndRecord(
        package({stored("ZEFRIN2.EXE", "program"), text, stored("readme.de", "first"),
                 stored("README.DE", "the second one")})));
    const Manifest m = recorded();
    EXPECT_EQ(namesOf(m),
              (std::vector<std::string>{"ZEFRIN2.EXE", "notes.txt", "readme.de", "uninstall"}));
    EXPECT_EQ(read(dest() / "notes.txt"), "caf\x02 it\x69\r\n");
    EXPECT_EQ(read(dest() / "readme.de"), "the second one");
    for (const RecordedFile &f : m.files) {
        const std::string bytes = read(dest() / f.name);
        EXPECT_EQ(f.size, bytes.size()) << f.name;
        EXPECT_EQ(f.crc, crcOf(bytes)) << f.name;
    }
    // Every file is as recorded, so the uninstall removes them all and the folder.
    EXPECT_EQ(runUninstall(), INSTALL_OK);
    EXPECT_FALSE(fs::exists(dest()));
}

TEST_F(Record, WritesTheMenuEntryAndTheIconItNames) {
    ASSERT_TRUE(installAndRecord(package(product())));
    EXPECT_EQ(menuEntry_, (data() / "applications" / "zefrin2.desktop").string());
    const std::string entry = read(menuEntry_);
    const std::string folder = dest().string();
    // The program is named as the archive stored it.
    for (const std::string &line : std::vector<std::string>{
             "Name=Zefrin/2", "Exec=\"" + folder + "/ZEFRIN2.EXE\"",
             "TryExec=" + folder + "/ZEFRIN2.EXE", "Path=" + folder, "Icon=zefrin2",
             "Categories=Utility;", "Actions=Uninstall;", "[Desktop Action Uninstall]",
             "Exec=\"" + folder + "/uninstall\""})
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << "\n" << entry;
    ASSERT_EQ(programIconCount, 2u);
    for (size_t i = 0; i < programIconCount; ++i) {
        const std::string size = std::to_string(programIcons[i].size);
        const fs::path png = data() / "icons/hicolor" / (size + "x" + size) / "apps/zefrin2.png";
        EXPECT_EQ(read(png), std::string(reinterpret_cast<const char *>(programIcons[i].png),
                                         programIcons[i].length));
    }
    EXPECT_EQ(recorded().desktopFiles.size(), 3u);
}

TEST_F(Record, WithoutMenuWritesNoDesktopFiles) {
    ASSERT_TRUE(installAndRecord(package(product()), false));
    EXPECT_TRUE(menuEntry_.empty());
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_TRUE(recorded().desktopFiles.empty());
}

// An upgrade replaces the record; a file of the earlier version that the new one does not bring
// stays recorded while it is unchanged, so the uninstall still removes it.
TEST_F(Record, UpgradeKeepsWhatTheEarlierInstallLeftUnchanged) {
    ASSERT_TRUE(installAndRecord(package(product())));
    write(dest() / "readme.de", "changed by the user");
    ASSERT_TRUE(
        installAndRecord(package({stored("zefrin2.exe", "program 2"), stored("news.txt", "new")})));
    EXPECT_EQ(namesOf(recorded()),
              (std::vector<std::string>{"ZEFRIN2.EXE", "news.txt", "uninstall"}));
    EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "program 2");
    EXPECT_EQ(recorded().package, "setup2");
}

TEST_F(Record, UninstallLeavesTheHomeAsBefore) {
    write(config() / "os2" / "os2.ini", "; user profile: applications, keys and their values\n"
                                        "[\"Other\"]\n\"Key\" = \"value\"\n");
    write(base() / "home" / "notes.txt", "mine");
    const auto before = tree(base() / "home");
    const auto drive = tree(c());
    ASSERT_TRUE(installAndRecord(package(product())));
    PrfWriteProfileString(HINI_USERPROFILE, "Zefrin/2", "Path", "C:\\ZEF");
    ASSERT_NE(tree(base() / "home"), before);

    EXPECT_EQ(runUninstall(), INSTALL_OK);
    EXPECT_EQ(tree(base() / "home"), before);
    EXPECT_EQ(tree(c()), drive);
    EXPECT_EQ(report_.removed, 3 + 3); // three files, the menu entry and two icons
    EXPECT_TRUE(report_.folderRemoved);
    const std::vector<std::string> lines = uninstallLines(report_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back(),
              "6 files removed, 0 kept; the folder " + dest().string() + " is removed");
}

TEST_F(Record, UninstallKeepsAChangedFileAndTheFolder) {
    ASSERT_TRUE(installAndRecord(package(product())));
    write(dest() / "readme.de", "changed");
    EXPECT_EQ(runUninstall(), UNINSTALL_KEPT);
    EXPECT_EQ(names(dest()), std::vector<std::string>{"readme.de"});
    EXPECT_EQ(read(dest() / "readme.de"), "changed");
    EXPECT_EQ(report_.kept, std::vector<std::string>{(dest() / "readme.de").string()});
    EXPECT_FALSE(report_.folderRemoved);
    const std::vector<std::string> lines = uninstallLines(report_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "kept " + (dest() / "readme.de").string() + ": changed since the installation");
}

// A file replaced by a link to a file elsewhere with the very same bytes: the link is not the
// installed file, and its target is not touched.
TEST_F(Record, UninstallFollowsNoPlantedLink) {
    ASSERT_TRUE(installAndRecord(package(product())));
    write(base() / "outside" / "victim", "de");
    fs::remove(dest() / "readme.de");
    fs::create_symlink(base() / "outside" / "victim", dest() / "readme.de");
    EXPECT_EQ(runUninstall(), UNINSTALL_KEPT);
    EXPECT_EQ(read(base() / "outside" / "victim"), "de");
    EXPECT_TRUE(fs::is_symlink(dest() / "readme.de"));
    EXPECT_EQ(report_.kept, std::vector<std::string>{(dest() / "readme.de").string()});
}

// A record that names anything outside the destination is damaged: nothing at all is removed.
TEST_F(Record, UninstallRefusesARecordThatLeavesTheDestination) {
    ASSERT_TRUE(installAndRecord(package(product())));
    write(c() / "x", "de");
    const auto drive = tree(c());
    const auto home = tree(base() / "home");
    for (const std::string &line :
         {std::string("file 2 7D90298B ../x"), std::string("file 2 7D90298B sub/x"),
          std::string("desktop menu 2 7D90298B ../../../x"),
          std::string("desktop icons 2 7D90298B ../../../../x.png")}) {
        SCOPED_TRACE(line);
        const std::string original = read(dest() / manifestName);
        write(dest() / manifestName, original + line + "\n");
        EXPECT_EQ(runUninstall(), UNINSTALL_KEPT);
        EXPECT_TRUE(report_.damaged);
        EXPECT_EQ(tree(base() / "home"), home);
        write(dest() / manifestName, original);
        EXPECT_EQ(tree(c()), drive);
    }
}

// The icon belongs to the menu entry: when another installation has written its entry since,
// both stay for it.
TEST_F(Record, UninstallLeavesTheEntryAndIconOfAnotherInstallation) {
    ASSERT_TRUE(installAndRecord(package(product())));
    write(menuEntry_, "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    EXPECT_EQ(runUninstall(), INSTALL_OK);
    EXPECT_TRUE(fs::exists(menuEntry_));
    EXPECT_TRUE(fs::exists(data() / "icons/hicolor/32x32/apps/zefrin2.png"));
    EXPECT_EQ(report_.left.size(), 3u);
}

struct MissingCase {
    const char *name;
    const char *dest;
    LONG status;
};

class UninstallMissing : public Record, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(UninstallMissing, GivesTheInstallStatusCode) {
    fs::create_directories(c() / "empty");
    EXPECT_EQ(runUninstall(GetParam().dest), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Destinations, UninstallMissing,
                         ::testing::Values(MissingCase{"missing", "C:\\NONE", INSTALL_NOT_FOUND},
                                           MissingCase{"noRecord", "C:\\empty", INSTALL_NOT_FOUND},
                                           MissingCase{"noDrive", "Q:\\ZEF", INSTALL_NO_DRIVE},
                                           MissingCase{"bareDrive", "C:", INSTALL_INVALID_PATH}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The record's text

TEST(ManifestText, ReadsBackWhatItWrites) {
    Manifest m;
    m.package = "zefrin2 setup";
    m.date = "2026-12-17T12:00:00Z";
    m.profileApplication = "Zefrin/2";
    m.license = "274a5c6ef9c775d09d60392e1fbb030f591109684e85653c2e798856ff2f1984";
    m.files = {{"name with blank%", 12, 0x0123ABCD}, {"\xC3\xA4rger.txt", 0, 0}};
    m.desktopFiles = {{DesktopPlace::startup, {"Zefrin_2.desktop", 1, 2}},
                      {DesktopPlace::icons, {"32x32/apps/zefrin2.png", 3, 4}},
                      {DesktopPlace::systemMenu, {"zefrin2.desktop", 5, 6}},
                      {DesktopPlace::systemIcons, {"40x40/apps/zefrin2.png", 7, 8}},
                      {DesktopPlace::systemStartup, {"Zefrin_2.desktop", 9, 10}}};
    m.product = "H\xC3\xA4llo world";
    m.release = "1.0.2";
    m.signer = std::string(64, 'a');
    Manifest back;
    ASSERT_TRUE(parseManifest(formatManifest(m), &back)) << formatManifest(m);
    EXPECT_EQ(formatManifest(back), formatManifest(m));
    EXPECT_EQ(back.files[0].name, "name with blank%");
    EXPECT_EQ(back.files[0].crc, 0x0123ABCDu);
    EXPECT_EQ(back.desktopFiles[1].file.name, "32x32/apps/zefrin2.png");
    EXPECT_EQ(back.desktopFiles[2].place, DesktopPlace::systemMenu);
    EXPECT_EQ(back.product, "H\xC3\xA4llo world");
    EXPECT_EQ(back.release, "1.0.2");
    EXPECT_EQ(back.signer, m.signer);
    EXPECT_EQ(back.license, m.license);
}

// A record from before licences, which has no license line, reads as one without a licence.
TEST(ManifestText, ReadsARecordWithoutALicence) {
    Manifest m;
    ASSERT_TRUE(parseManifest("zefrin2-installed 1\npackage setup\nprofile Zefrin/2\n"
                              "file 3 0000ABCD zefrin2.exe\n",
                              &m));
    EXPECT_EQ(m.license, "");
    EXPECT_EQ(m.files.size(), 1u);
    EXPECT_EQ(formatManifest(m).find("license"), std::string::npos);
}

struct DamagedCase {
    const char *name;
    const char *text;
};

class ManifestDamaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(ManifestDamaged, IsRefusedWhole) {
    Manifest m;
    EXPECT_FALSE(parseManifest(GetParam().text, &m)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ManifestDamaged,
    ::testing::Values(
        DamagedCase{"noHeader", "file 1 00000000 a\n"},
        DamagedCase{"otherVersion", "zefrin2-installed 2\n"},
        DamagedCase{"parent", "zefrin2-installed 1\nfile 1 00000000 ..\n"},
        DamagedCase{"up", "zefrin2-installed 1\nfile 1 00000000 ../x\n"},
        DamagedCase{"backslash", "zefrin2-installed 1\nfile 1 00000000 ..\\x\n"},
        DamagedCase{"escapedSlash", "zefrin2-installed 1\nfile 1 00000000 ..%2Fx\n"},
        DamagedCase{"absolute", "zefrin2-installed 1\nfile 1 00000000 /etc/passwd\n"},
        DamagedCase{"wildcard", "zefrin2-installed 1\nfile 1 00000000 *\n"},
        DamagedCase{"emptyName", "zefrin2-installed 1\nfile 1 00000000 %\n"},
        DamagedCase{"shortCrc", "zefrin2-installed 1\nfile 1 0000000 a\n"},
        DamagedCase{"signedSize", "zefrin2-installed 1\nfile -1 00000000 a\n"},
        DamagedCase{"twoBlanks", "zefrin2-installed 1\nfile  1 00000000 a\n"},
        DamagedCase{"unknownRecord", "zefrin2-installed 1\ndelete 1 00000000 a\n"},
        DamagedCase{"unknownPlace", "zefrin2-installed 1\ndesktop home 1 00000000 a.desktop\n"},
        DamagedCase{"menuElsewhere", "zefrin2-installed 1\ndesktop menu 1 00000000 ../a.desktop\n"},
        DamagedCase{"menuOtherKind", "zefrin2-installed 1\ndesktop menu 1 00000000 .bashrc\n"},
        DamagedCase{"iconElsewhere",
                    "zefrin2-installed 1\ndesktop icons 1 00000000 32x32/../../a.png\n"},
        DamagedCase{"cutShort", "zefrin2-installed 1\nfile 1 00000000 a"},
        DamagedCase{"releaseNoNumbers", "zefrin2-installed 1\nrelease 1.0-beta\n"},
        DamagedCase{"releaseEmptyNumber", "zefrin2-installed 1\nrelease 1..2\n"},
        DamagedCase{"signerShort", "zefrin2-installed 1\nsigner 0123abcd\n"},
        DamagedCase{"signerUpperCase", "zefrin2-installed 1\nsigner "
                                       "0123456789ABCDEF0123456789ABCDEF"
                                       "0123456789ABCDEF0123456789ABCDEF\n"},
        DamagedCase{"systemMenuElsewhere",
                    "zefrin2-installed 1\ndesktop system-menu 1 00000000 ../a.desktop\n"},
        DamagedCase{"licenseShort", "zefrin2-installed 1\nlicense 274a5c6e\n"},
        DamagedCase{"licenseUpperCase",
                    "zefrin2-installed 1\nlicense "
                    "274A5C6EF9C775D09D60392E1FBB030F591109684E85653C2E798856FF2F1984\n"},
        DamagedCase{"licenseTwoFields",
                    "zefrin2-installed 1\nlicense "
                    "274a5c6ef9c775d09d60392e1fbb030f591109684e85653c2e798856ff2f"
                    "1984 x\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace enginetest
