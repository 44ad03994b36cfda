// The install transaction against a package that changes under it: one renamed over the checked
// package at each point between the check and the record installs the checked one; one
// rewritten in place fails, before its members are unpacked or before its uninstaller is written.
#include "arj_builder.h"
#include "fixture.h"
#include "instfile.h"
#include "manifest.h"
#include "pkgsign.h"
#include "product.h"
#include "transaction.h"

#include <cstdio>

namespace enginetest {
namespace {

using testarj::Bytes;
using testarj::bytesOf;
using testarj::stored;

// The installer part (no ELF file: the block is found by its footer) and the archive of one
// version of the product, with or without a product block that names their digests.
struct PackageBytes {
    Bytes bytes;
    Bytes beforeArchive; // the installer part and the block: what the uninstaller must be
};

PackageBytes makePackage(const std::string &installer, const std::string &program, bool block) {
    const Bytes exe = bytesOf(installer);
    const Bytes arc = testarj::archive({stored("ZEFRIN2.EXE", program), stored("readme", program)});
    Bytes before = exe;
    if (block) {
        Product product = builtinProduct();
        pkgsign::Sha256 installerSha, archiveSha;
        installerSha.add(exe.data(), exe.size());
        archiveSha.add(arc.data(), arc.size());
        product.hasDigest = product.hasInstallerDigest = true;
        product.installerDigest = installerSha.finish();
        product.archiveDigest = archiveSha.finish();
        const std::vector<uint8_t> blockBytes =
            assembleProductBlock(encodeProductBody(product), {});
        before.insert(before.end(), blockBytes.begin(), blockBytes.end());
    }
    return {testarj::package(before, arc), before};
}

class Transaction : public DrivesTest {
  protected:
    void SetUp() override {
        DrivesTest::SetUp();
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            if (const char *old = std::getenv(name)) saved_.emplace_back(name, old);
        fs::create_directories(base() / "home");
        ::setenv("HOME", (base() / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base() / "home" / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (base() / "home" / "config").c_str(), 1);
    }
    void TearDown() override {
        closeInstallPackage(&package_);
        setCurrentProduct(builtinProduct());
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"})
            ::unsetenv(name);
        for (const auto &[name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        DrivesTest::TearDown();
    }
    fs::path packagePath() const { return d() / "setup"; }
    fs::path dest() const { return c() / "ZEF"; }

    // Runs the transaction on the package opened (and checked) before; `frontEnd` may swap it.
    InstallOutcome run(const InstallFrontEnd &frontEnd) {
        char path[256] = "C:\\ZEF";
        InstallRequest request;
        request.package = &package_;
        request.destPath = path;
        request.menu = false;
        return runInstall(request, frontEnd);
    }

    InstallPackage package_;

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

// What the test's hooks swap in, and how.
struct Swap {
    fs::path path;
    Bytes other;
    bool inPlace; // the same file rewritten, else another file renamed over its name
};

void swapPackage(const Swap &swap) {
    if (swap.inPlace) {
        // Same inode, same handle: only the bytes change.
        FILE *f = std::fopen(swap.path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(swap.other.data(), 1, swap.other.size(), f), swap.other.size());
        std::fclose(f);
        return;
    }
    const fs::path other = swap.path.string() + ".other";
    testarj::writeFile(other.string(), swap.other);
    fs::rename(other, swap.path);
}

enum class When { afterCheck, duringCopy, beforeRecord };

struct RenameCase {
    const char *name;
    bool block;
    When when;
};
void PrintTo(const RenameCase &c, std::ostream *out) {
    *out << c.name;
}

class RenamedOver : public Transaction, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenamedOver, InstallsTheCheckedPackage) {
    const RenameCase &k = GetParam();
    const PackageBytes checked = makePackage("MZ checked installer", "checked program", k.block);
    const PackageBytes other = makePackage("MZ another installer!", "another program", k.block);
    testarj::writeFile(packagePath().string(), checked.bytes);
    ASSERT_TRUE(openInstallPackage(packagePath().c_str(), false, &package_));
    static Swap swap;
    swap = {packagePath(), other.bytes, false};
    InstallFrontEnd frontEnd;
    if (k.when == When::afterCheck) swapPackage(swap);
    if (k.when == When::duringCopy)
        frontEnd.copied = [](uint64_t done, uint64_t, void *) {
            if (done == 0) swapPackage(swap);
        };
    if (k.when == When::beforeRecord)
        frontEnd.startup = [](DesktopFile *, void *) {
            swapPackage(swap);
            return false;
        };
    const InstallOutcome outcome = run(frontEnd);
    ASSERT_EQ(outcome.status, INSTALL_OK);
    EXPECT_TRUE(outcome.recordComplete);
    EXPECT_EQ(read(packagePath()), std::string(other.bytes.begin(), other.bytes.end()));
    EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "checked program");
    EXPECT_EQ(read(dest() / "readme"), "checked program");
    EXPECT_EQ(read(dest() / "uninstall"),
              std::string(checked.beforeArchive.begin(), checked.beforeArchive.end()));
    Manifest m;
    ASSERT_TRUE(parseManifest(read(dest() / manifestName), &m));
    EXPECT_EQ(m.files.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Package, RenamedOver,
    ::testing::Values(RenameCase{"afterTheCheck", false, When::afterCheck},
                      RenameCase{"duringTheCopyOut", false, When::duringCopy},
                      RenameCase{"beforeTheRecord", false, When::beforeRecord},
                      RenameCase{"signedAfterTheCheck", true, When::afterCheck},
                      RenameCase{"signedBeforeTheRecord", true, When::beforeRecord}),
    [](const auto &info) { return std::string(info.param.name); });

// A package with digests rewritten in place after its check: the archive copied out is not the
// one the block names, and nothing of it is installed.
TEST_F(Transaction, RewrittenInPlaceBeforeTheCopyOutFailsAndChangesNothing) {
    const PackageBytes checked = makePackage("MZ checked installer", "checked program", true);
    const PackageBytes other = makePackage("MZ checked installer", "another program", true);
    ASSERT_EQ(checked.bytes.size(), other.bytes.size());
    testarj::writeFile(packagePath().string(), checked.bytes);
    ASSERT_TRUE(openInstallPackage(packagePath().c_str(), false, &package_));
    swapPackage({packagePath(), other.bytes, true});
    const InstallOutcome outcome = run({});
    EXPECT_EQ(outcome.status, INSTALL_UNPACK);
    EXPECT_FALSE(fs::exists(dest()));
}

// Rewritten in place once the members are in: the uninstaller would be bytes nobody checked, so
// none is written, and the record says it is incomplete.
TEST_F(Transaction, RewrittenInPlaceBeforeTheRecordWritesNoUninstaller) {
    const PackageBytes checked = makePackage("MZ checked installer", "checked program", true);
    const PackageBytes other = makePackage("MZ forged! installer", "checked program", true);
    ASSERT_EQ(checked.bytes.size(), other.bytes.size());
    testarj::writeFile(packagePath().string(), checked.bytes);
    ASSERT_TRUE(openInstallPackage(packagePath().c_str(), false, &package_));
    static Swap swap;
    swap = {packagePath(), other.bytes, true};
    InstallFrontEnd frontEnd;
    frontEnd.startup = [](DesktopFile *, void *) {
        swapPackage(swap);
        return false;
    };
    testing::internal::CaptureStderr();
    const InstallOutcome outcome = run(frontEnd);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.status, INSTALL_OK);
    EXPECT_FALSE(outcome.recordComplete);
    EXPECT_EQ(read(dest() / "ZEFRIN2.EXE"), "checked program");
    EXPECT_FALSE(fs::exists(dest() / "uninstall"));
    EXPECT_NE(err.find("changed after it was checked"), std::string::npos) << err;
}

// The check reads through the handle the install keeps: an installer part that is not the one its
// block names is refused there, and nothing is installed from it.
TEST_F(Transaction, CheckRefusesAnInstallerPartThatIsNotTheDigestsOwn) {
    PackageBytes forged = makePackage("MZ checked installer", "checked program", true);
    forged.bytes[3] ^= 1;
    testarj::writeFile(packagePath().string(), forged.bytes);
    EXPECT_FALSE(openInstallPackage(packagePath().c_str(), false, &package_));
    EXPECT_EQ(package_.block.state, ProductBlock::damaged);
}

} // namespace
} // namespace enginetest
