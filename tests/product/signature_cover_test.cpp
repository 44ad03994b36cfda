// What a signature vouches for: every byte of a signed package. Whatever part is replaced,
// lengthened or shortened, `zefpack t --key` and the package's own --check --key (where the
// installer part is still one of ours) fail; an old block's signature, which names no digest of
// the installer part, is never called good; and no listing names a signer whose signature its
// own key does not confirm.
#include "package_parts.h"
#include "pkgsign.h"

#include <algorithm>
#include <functional>

namespace {

using namespace packageparts;
namespace fs = std::filesystem;

// A change to a signed package's parts; `ours` when the installer part still is our installer,
// whose --check can then be asked too.
struct Tamper {
    const char *name;
    std::function<void(Parts &)> change;
    bool ours;
    std::string message; // on standard error of `t --key` ("" for any)
};

void PrintTo(const Tamper &t, std::ostream *out) {
    *out << t.name;
}

size_t find(const Bytes &bytes, const std::string &text) {
    return size_t(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) -
                  bytes.begin());
}

class SignedPackage : public PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        ASSERT_EQ(zefpack({"keygen", "acme"}).status, 0);
        ASSERT_EQ(package("signed.exe", {"--sign", "acme.key"}).status, 0);
        signedBytes = testarj::readFile("signed.exe");
    }

    // `t --key acme.pub` and, when `ours`, the package's own --check --key acme.pub.
    std::vector<Result> checks(const std::string &path, bool ours) const {
        std::vector<Result> results = {zefpack({"t", "--key", "acme.pub", path})};
        if (ours)
            results.push_back(testsupport::runProgram(path, {"--check", "--key", "acme.pub"}));
        return results;
    }

    Bytes signedBytes;
};

class TamperedPackage : public SignedPackage, public ::testing::WithParamInterface<Tamper> {};

TEST_P(TamperedPackage, FailsTheSignatureCheck) {
    const Tamper &t = GetParam();
    Parts parts = partsOf(signedBytes);
    t.change(parts);
    const std::string path = save("p.exe", parts.joined());
    for (const Result &r : checks(path, t.ours)) {
        EXPECT_EQ(r.status, 8) << r.out << r.err;
        EXPECT_EQ(r.out.find("Signature OK"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryPart, TamperedPackage,
    ::testing::Values(
        // The attack that the archive's digest alone let through: another program in front.
        Tamper{"InstallerReplacedByAScript",
               [](Parts &p) { p.installer = testarj::bytesOf("#!/bin/sh\necho forged\n"); }, false,
               "the installer part does not match the SHA-256 in its product block"},
        Tamper{"InstallerByteChanged",
               [](Parts &p) { p.installer[find(p.installer, "@(#)instzef installer")] = '#'; },
               true, "the installer part does not match the SHA-256 in its product block"},
        Tamper{"InstallerLengthened",
               [](Parts &p) { p.installer.insert(p.installer.end(), 16, 0); }, true,
               "the product block does not begin where the installer ends"},
        Tamper{"InstallerShortened", [](Parts &p) { p.installer.pop_back(); }, true,
               "the product block does not begin where the installer ends"},
        Tamper{"BlockChanged",
               [](Parts &p) {
                   p.block[6] ^= 0x20; // in the product's name
                   const uint32_t crc = productBlockCrc(p.block.data(), p.block.size() - 4);
                   for (int i = 0; i < 4; ++i)
                       p.block[p.block.size() - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
               },
               true, "the product block's signature does not match it"},
        Tamper{"ArchiveLengthened", [](Parts &p) { p.archive.insert(p.archive.end(), 8, 0); }, true,
               "the archive does not match the SHA-256 in its product block"},
        Tamper{"ArchiveShortened", [](Parts &p) { p.archive.pop_back(); }, true, ""},
        Tamper{"ArchiveByteChanged", [](Parts &p) { p.archive[p.archive.size() / 2] ^= 1; }, true,
               ""},
        // Bytes behind the old trailer, with a new trailer at the end: the archive grows.
        Tamper{"PackageLengthened",
               [](Parts &p) {
                   const Bytes old = p.joined();
                   p.archive.insert(p.archive.end(), old.end() - 12, old.end());
                   p.archive.insert(p.archive.end(), {'x', 'y'});
               },
               true, "the archive does not match the SHA-256 in its product block"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SignedPackage, UntouchedPassesWithEveryPartNamed) {
    for (const Result &r : checks((dir() / "signed.exe").string(), true)) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Installer SHA-256 OK\nArchive SHA-256 OK\nSignature OK, key "),
                  std::string::npos)
            << r.out;
    }
}

// A block of version 1 names the archive's digest only: its signature, good as it is, says
// nothing of the installer part, and is reported so, never as good.
TEST_F(SignedPackage, AnOldBlocksSignatureDoesNotVouchForTheInstaller) {
    ASSERT_TRUE(pkgsign::ready());
    pkgsign::SecretKey secret{};
    std::string why;
    const Bytes keyText = testarj::readFile("acme.key");
    ASSERT_TRUE(pkgsign::parseSecretKey(std::string(keyText.begin(), keyText.end()), secret, why))
        << why;
    Parts parts = partsOf(signedBytes);
    Product product = decoded(parts.block).product;
    product.hasInstallerDigest = false;
    const std::vector<uint8_t> body = encodeProductBody(product);
    parts.block = assembleProductBlock(body, pkgsign::signBody(body, secret), 1);
    const std::string path = save("old.exe", parts.joined());

    const Result list = zefpack({"l", path});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("(an old product block's signature: it does not cover the installer "
                            "part)"),
              std::string::npos)
        << list.out;
    for (const Result &r : checks(path, true)) {
        EXPECT_EQ(r.status, 8) << r.out;
        EXPECT_EQ(r.out.find("Signature OK"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("which does not cover the installer part: it cannot vouch for the "
                             "code that runs"),
                  std::string::npos)
            << r.err;
    }
}

// A forged block that keeps the publisher's key and signature but names another archive: no
// listing names the publisher's key, no digest is called OK, nothing is installed.
TEST_F(SignedPackage, AForgedBlockNamesNoSignerAndInstallsNothing) {
    testarj::writeFile("hello", testarj::bytesOf("#!/bin/sh\necho forged\n"));
    ASSERT_EQ(zefpack({"a", "-q", "other.arj", "hello", "readme.txt"}).status, 0);
    Parts parts = partsOf(signedBytes);
    const ProductBlock genuine = decoded(parts.block);
    parts.archive = testarj::readFile("other.arj");
    Product forged = genuine.product;
    pkgsign::Sha256 sha;
    sha.add(parts.archive.data(), parts.archive.size());
    forged.archiveDigest = sha.finish();
    parts.block = assembleProductBlock(encodeProductBody(forged), genuine.signature);
    const std::string path = save("forged.exe", parts.joined());

    const std::string fingerprint = pkgsign::fingerprint(genuine.signature.data());
    for (const Result &r :
         {zefpack({"l", path}), zefpack({"t", path}), testsupport::runProgram(path, {"--check"}),
          testsupport::runProgram(path, {"--list"})}) {
        EXPECT_EQ(r.status, 8) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find(fingerprint), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("SHA-256 OK"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("the product block's signature does not match it"), std::string::npos)
            << r.err;
    }
    const std::string dest = (dir() / "dest").string();
    const Result target =
        testsupport::runProgram(path, {"--user", "--target", dest, "--no-start"}, {.env = home()});
    EXPECT_EQ(target.status, 160) << target.err;
    const Result install =
        testsupport::runProgram(ZEFPACK, {"install", "--user", "--no-menu", path, dest}, {.env = home()});
    EXPECT_EQ(install.status, 160) << install.err;
    EXPECT_FALSE(fs::exists(dest));
}

// The uninstaller left in the folder is the installer part and the block: it checks the one
// against the other, and a damaged one removes nothing.
TEST_F(SignedPackage, TheUninstallerIsTheProgramItsBlockNames) {
    const std::string dest = (dir() / "dest").string();
    const Result installed = testsupport::runProgram(
        (dir() / "signed.exe").string(), {"--user", "--target", dest, "--no-start"}, {.env = home()});
    ASSERT_EQ(installed.status, 0) << installed.err;
    const std::string uninstaller = dest + "/uninstall";
    const Bytes sound = testarj::readFile(uninstaller);
    const Parts parts = partsOf(signedBytes);
    Bytes expected = parts.installer;
    expected.insert(expected.end(), parts.block.begin(), parts.block.end());
    EXPECT_EQ(sound, expected);
    Bytes damaged = sound;
    damaged[find(damaged, "@(#)instzef installer")] = '#';
    testarj::writeFile(uninstaller, damaged);
    const Result refused = testsupport::runProgram(uninstaller, {"--yes"}, {.env = home()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the uninstaller " + uninstaller + " is damaged (" +
                               "the installer part does not match the SHA-256 in its product "
                               "block)"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(fs::exists(dest + "/hello"));

    testarj::writeFile(uninstaller, sound);
    const Result removed = testsupport::runProgram(uninstaller, {"--yes"}, {.env = home()});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_FALSE(fs::exists(dest));
}

} // namespace
