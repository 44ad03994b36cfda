// A product with a licence its user must accept: the description's license (one file for every
// language, or one in each language's table) and each way a publisher can get it wrong; the text
// in the product block as the page shows it, the block of a product without one unchanged, a
// signature that covers the text; --target and zefpack install, which install only with
// --accept-license, --show-license, and the record's SHA-256 of the licence accepted; and the
// licence page in the terminal dialogs (through tmux), where Decline and Escape lead back to the
// welcome dialog and Accept on to the options dialog.
#include "package_parts.h"
#include "pkgsign.h"
#include "scratch_dir.h"
#include "tmux.h"

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

using namespace packageparts;
namespace fs = std::filesystem;

using testsupport::readText;

std::string sha256(const std::string &text) {
    pkgsign::Sha256 sha;
    sha.add(text.data(), text.size());
    const pkgsign::Digest digest = sha.finish();
    return pkgsign::hex(digest.data(), digest.size());
}

constexpr char licenseText[] = "Lizenz von Hello / Hello's licence\n"
                               "\n"
                               "Sie dürfen Hello benutzen.\n"
                               "You may use Hello.\n";

// The description of Hello with `top` among its keys and `de`, `en` in its language tables.
std::string description(const std::string &top, const std::string &de = "",
                        const std::string &en = "") {
    return "name = \"Hello\"\nprogram = \"hello\"\ndestination = 'C:\\HELLO'\n"
           "version = \"Hello 1.0\"\ncategories = [\"Utility\"]\n" +
           top + "[de]\nwelcome = \"Willkommen!\"\ndone = \"Fertig.\"\n" + de +
           "[en]\nwelcome = \"Welcome!\"\ndone = \"Done.\"\n" + en;
}

class LicenseTest : public PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        writeText("LICENSE.txt", licenseText);
        writeText("hello.toml", description("license = \"LICENSE.txt\"\n"));
    }

    // The package's own command line, in a home of the test's own.
    Result run(const std::string &package, const std::vector<std::string> &args,
               const std::string &locale = "C.UTF-8") const {
        std::vector<std::string> env = home();
        env.back() = "LC_ALL=" + locale;
        return testsupport::runProgram((dir() / package).string(), args, {.env = env});
    }
    Result zefpackInstall(const std::vector<std::string> &args) const {
        std::vector<std::string> all = {"install"};
        all.insert(all.end(), args.begin(), args.end());
        return testsupport::runProgram(ZEFPACK, all, {.env = home()});
    }
    fs::path dest() const { return dir() / "home" / "hello"; }
};

// ---- the description ---------------------------------------------------------------------------

struct Mistake {
    const char *name;
    std::string top, de = "", en = ""; // the description's lines beside the texts
    std::function<void()> prepare = [] {};
    std::string message;
};

void PrintTo(const Mistake &m, std::ostream *out) {
    *out << m.name;
}

class LicenseMistake : public LicenseTest, public ::testing::WithParamInterface<Mistake> {};

TEST_P(LicenseMistake, IsRefusedNamingTheField) {
    const Mistake &m = GetParam();
    writeText("hello.toml", description(m.top, m.de, m.en));
    m.prepare();
    const Result r = package("p.exe", {});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("zefpack: hello.toml: " + m.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists("p.exe"));
}

const std::string topLicense = "license = \"LICENSE.txt\"\n";

INSTANTIATE_TEST_SUITE_P(
    Description, LicenseMistake,
    ::testing::Values(
        Mistake{.name = "missing",
                .top = "license = \"LIZENZ.txt\"\n",
                .message = "license: LIZENZ.txt cannot be read: No such file or directory"},
        Mistake{.name = "aFolder",
                .top = "license = \"texts\"\n",
                .prepare = [] { fs::create_directory("texts"); },
                .message = "license: texts is a folder, not a text"},
        Mistake{.name = "notAText", .top = "license = 3\n", .message = "license: not a text"},
        Mistake{.name = "emptyName",
                .top = "license = \"\"\n",
                .message = "license: empty; name a file (UTF-8) beside the description"},
        Mistake{.name = "emptyFile",
                .top = topLicense,
                .prepare = [] { writeText("LICENSE.txt", "\n \n"); },
                .message = "license: LICENSE.txt is empty"},
        Mistake{.name = "notUtf8",
                .top = topLicense,
                .prepare = [] { writeText("LICENSE.txt", "Lizenz f\xFCr Hello\n"); },
                .message = "license: LICENSE.txt is not UTF-8"},
        Mistake{.name = "characterNoDialogShows",
                .top = topLicense,
                .prepare = [] { writeText("LICENSE.txt", "Licence\n\nPrice: 5 €\n"); },
                .message = "license (LICENSE.txt): line 3 holds \"€\" (U+20AC), which the "
                           "installer's dialogs cannot show: they show the characters of code "
                           "pages 437 and 850"},
        Mistake{.name = "tab",
                .top = topLicense,
                .prepare = [] { writeText("LICENSE.txt", "Licence\n\tindented\n"); },
                .message = "license (LICENSE.txt): line 2 holds the control character U+0009; "
                           "p.exe not written"},
        Mistake{.name = "tooLong",
                .top = topLicense,
                .prepare = [] { writeText("LICENSE.txt", std::string(256 * 1024 + 1, 'x')); },
                .message = "license: LICENSE.txt is longer than 256 KiB, more than a licence page "
                           "shows"},
        Mistake{.name = "forEveryLanguageAndOne",
                .top = topLicense,
                .de = topLicense,
                .message = "de.license: a licence for every language (license) and one for de "
                           "exclude each other"},
        Mistake{.name = "forOneLanguageOnly",
                .de = topLicense,
                .message = "en.license: missing beside de.license: with a licence for each "
                           "language, every language names its own (or license names one for "
                           "all)"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the block ---------------------------------------------------------------------------------

// The page shows the text as written, without a byte order mark and with line feeds alone; one
// licence a language shows each, a blank line between.
TEST_F(LicenseTest, TheBlockHoldsTheTextAsThePageShowsIt) {
    writeText("LICENSE.txt", "\xEF\xBB\xBFLizenz\r\nLicence\r\n");
    ASSERT_EQ(package("p.exe", {}).status, 0);
    ProductBlock block = decoded(partsOf(testarj::readFile("p.exe")).block);
    ASSERT_EQ(block.state, ProductBlock::valid) << block.fault;
    EXPECT_EQ(block.product.license, "Lizenz\nLicence\n");
    EXPECT_EQ(productLicenseText(block.product), "Lizenz\nLicence\n");

    writeText("LIZENZ.txt", "Sie dürfen.");
    writeText("hello.toml", description("", "license = \"LIZENZ.txt\"\n", topLicense));
    ASSERT_EQ(package("q.exe", {}).status, 0);
    block = decoded(partsOf(testarj::readFile("q.exe")).block);
    ASSERT_EQ(block.state, ProductBlock::valid) << block.fault;
    EXPECT_EQ(block.product.license, "");
    EXPECT_EQ(block.product.licenses[0], "Sie dürfen.");
    EXPECT_EQ(productLicenseText(block.product), "Sie dürfen.\n\nLizenz\nLicence\n");
}

// A product without a licence has the block it had before there were licences: the licence is a
// field of its own, only in the blocks of products that have one.
TEST_F(LicenseTest, AProductWithoutOneKeepsItsBlock) {
    // Under one name, which the archive records.
    ASSERT_EQ(package("p.exe", {}).status, 0);
    const ProductBlock with = decoded(partsOf(testarj::readFile("p.exe")).block);
    writeText("hello.toml", description(""));
    ASSERT_EQ(package("p.exe", {}).status, 0);
    const ProductBlock without = decoded(partsOf(testarj::readFile("p.exe")).block);
    ASSERT_EQ(with.state, ProductBlock::valid) << with.fault;
    ASSERT_EQ(without.state, ProductBlock::valid) << without.fault;
    EXPECT_EQ(with.product.license, licenseText);
    Product stripped = with.product;
    stripped.license.clear();
    EXPECT_EQ(stripped, without.product);
    EXPECT_EQ(encodeProductBody(stripped), without.body);
    EXPECT_GT(with.body.size(), without.body.size() + std::string(licenseText).size());
}

// A block's licence is checked as its other texts are, whoever made the block: a control
// character other than the line end, or bytes that are no UTF-8, make it damaged.
TEST(LicenseBlock, ATextNoPageCanShowIsDamage) {
    Product p = builtinProduct();
    for (const std::string &text :
         {std::string("Lizenz\tLicence"), std::string("Lizenz\xFF"), std::string("ok\r\n")}) {
        for (const bool each : {false, true}) {
            Product q = p;
            (each ? q.licenses[1] : q.license) = text;
            const std::vector<uint8_t> block = assembleProductBlock(encodeProductBody(q), {}, 1);
            ProductBlock read;
            decodeProductBlock(block.data(), block.size(), read);
            EXPECT_EQ(read.state, ProductBlock::damaged) << text;
        }
    }
    p.licenses[0] = "Lizenz\n\nZeile zwei\n";
    const std::vector<uint8_t> block = assembleProductBlock(encodeProductBody(p), {}, 1);
    ProductBlock read;
    decodeProductBlock(block.data(), block.size(), read);
    ASSERT_EQ(read.state, ProductBlock::valid) << read.fault;
    EXPECT_EQ(read.product.licenses[0], p.licenses[0]);
}

// The signature covers the licence: a package whose licence was changed after signing fails
// the check of its signature, the block whole as it is (its CRC made right again).
TEST_F(LicenseTest, ASignatureCoversTheText) {
    ASSERT_EQ(zefpack({"keygen", "acme"}).status, 0);
    ASSERT_EQ(package("signed.exe", {"--sign", "acme.key"}).status, 0);
    Result r = zefpack({"t", "--key", "acme.pub", "signed.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    Parts parts = partsOf(testarj::readFile("signed.exe"));
    const std::string use = "You may use Hello.";
    const auto at = std::search(parts.block.begin(), parts.block.end(), use.begin(), use.end());
    ASSERT_NE(at, parts.block.end());
    std::copy_n("You may sell it", 15, at); // same length
    const uint32_t crc = productBlockCrc(parts.block.data(), parts.block.size() - 4);
    for (int i = 0; i < 4; ++i)
        parts.block[parts.block.size() - 4 + size_t(i)] = uint8_t(crc >> (8 * i));
    ASSERT_EQ(decoded(parts.block).state, ProductBlock::valid);
    const std::string path = save("changed.exe", parts.joined());
    for (const Result &check : {zefpack({"t", "--key", "acme.pub", path}),
                                testsupport::runProgram(path, {"--check", "--key", "acme.pub"})}) {
        EXPECT_EQ(check.status, 8) << check.out << check.err;
        EXPECT_NE(check.err.find("the product block's signature does not match it"),
                  std::string::npos)
            << check.err;
    }
}

// ---- the command lines -------------------------------------------------------------------------

// --target installs nothing until the licence is accepted, and says how; accepted, the record
// notes the SHA-256 of the text that --show-license prints.
TEST_F(LicenseTest, TargetInstallsOnlyWithTheLicenceAccepted) {
    ASSERT_EQ(package("p.exe", {}).status, 0);
    Result r = run("p.exe", {"--target", dest().string(), "--no-start"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "p.exe: installing Hello accepts its licence: read it (p.exe "
                     "--show-license), then install with --accept-license\n");
    EXPECT_FALSE(fs::exists(dest()));

    const Result shown = run("p.exe", {"--show-license"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, licenseText);
    EXPECT_EQ(shown.err, "");
    r = run("p.exe", {"--target", dest().string(), "--no-start", "--accept-license"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dest() / "hello"));
    const std::string record = readText(dest() / ".zefrin2-installed");
    EXPECT_NE(record.find("\nlicense " + sha256(shown.out) + "\n"), std::string::npos) << record;
}

// Where the terminal's character set lacks a letter, --show-license spells it in ASCII as every
// text of the installer is spelt.
TEST_F(LicenseTest, ShowLicenseSpellsWhatTheTerminalLacks) {
    ASSERT_EQ(package("p.exe", {}).status, 0);
    const Result r = run("p.exe", {"--show-license"}, "C");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Sie duerfen Hello benutzen.\n"), std::string::npos) << r.out;
}

// A package without a licence has nothing to show or accept: --show-license says so, and
// --accept-license changes nothing.
TEST_F(LicenseTest, APackageWithoutOne) {
    writeText("hello.toml", description(""));
    ASSERT_EQ(package("p.exe", {}).status, 0);
    Result r = run("p.exe", {"--show-license"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "p.exe: this package has no licence to accept\n");
    r = run("p.exe", {"--help"});
    EXPECT_EQ(r.out.find("license"), std::string::npos) << r.out;
    r = run("p.exe", {"--target", dest().string(), "--no-start", "--accept-license"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readText(dest() / ".zefrin2-installed").find("\nlicense "), std::string::npos);
    r = run("p.exe", {"--accept-license"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--accept-license go with --target"), std::string::npos) << r.err;
}

TEST_F(LicenseTest, HelpNamesTheOptions) {
    ASSERT_EQ(package("p.exe", {}).status, 0);
    const Result r = run("p.exe", {"--help"});
    EXPECT_NE(r.out.find("\n  --show-license     print the licence that installing accepts\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n    --accept-license   accept the licence that --show-license "
                         "prints; installing\n"),
              std::string::npos)
        << r.out;
}

// zefpack install, as --target: nothing without --accept-license; --show-license needs no DEST.
TEST_F(LicenseTest, ZefpackInstallOnlyWithTheLicenceAccepted) {
    ASSERT_EQ(package("p.exe", {}).status, 0);
    Result r = zefpackInstall({"p.exe", dest().string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zefpack: installing p.exe accepts its licence: read it (zefpack install "
                     "--show-license p.exe), then install with --accept-license\n");
    EXPECT_FALSE(fs::exists(dest()));
    const Result shown = zefpackInstall({"--show-license", "p.exe"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, licenseText);
    r = zefpackInstall({"--accept-license", "p.exe", dest().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string record = readText(dest() / ".zefrin2-installed");
    EXPECT_NE(record.find("\nlicense " + sha256(licenseText) + "\n"), std::string::npos) << record;
}

// ---- the licence page in the terminal ----------------------------------------------------------

TEST_F(LicenseTest, ThePageInTheTerminal) {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_EQ(package("p.exe", {}).status, 0);
    const fs::path h = dir() / "home";
    fs::create_directories(h);
    Tmux terminal(80, 25,
                  "env -i PATH=/usr/bin:/bin HOME=" + shellQuote(h.string()) +
                      " LANG=C.UTF-8 TERM=xterm " + shellQuote((dir() / "p.exe").string()) +
                      " --user; echo \"exit $?\" > " + shellQuote((h / "exit").string()) +
                      "; sleep 60");
    const auto shows = [&](const std::string &text) {
        return waitUntil([&] { return terminal.screen().find(text) != std::string::npos; });
    };
    const auto gone = [&](const std::string &text) {
        return waitUntil([&] { return terminal.screen().find(text) == std::string::npos; });
    };
    const auto welcome = [&] {
        return shows("Welcome!") && gone("Ablehnen / Decline") && gone("Install - Hello");
    };
    ASSERT_TRUE(shows("Welcome!")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("Sie dürfen Hello benutzen.")) << terminal.screen();
    EXPECT_TRUE(shows("Lizenz / licence")) << terminal.screen();
    EXPECT_TRUE(shows("< Annehmen / Accept >")) << terminal.screen();
    EXPECT_TRUE(shows("< Ablehnen / Decline >")) << terminal.screen();
    // No key pressed while reading accepts: Enter and letters in the text do nothing.
    terminal.key("Enter");
    terminal.type("aA");
    EXPECT_FALSE(
        waitUntil([&] { return terminal.screen().find("Install - Hello") != std::string::npos; },
                  std::chrono::seconds(1)))
        << terminal.screen();
    EXPECT_TRUE(shows("You may use Hello.")) << terminal.screen();
    terminal.key("Escape");
    ASSERT_TRUE(welcome()) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("You may use Hello.")) << terminal.screen();
    terminal.key("Tab");
    terminal.key("Tab");
    terminal.key("Enter"); // "Ablehnen / Decline"
    ASSERT_TRUE(welcome()) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("You may use Hello.")) << terminal.screen();
    terminal.key("Tab");
    terminal.key("Enter"); // "Annehmen / Accept"
    ASSERT_TRUE(shows("Install - Hello")) << terminal.screen();
    // Stopped, the options dialog leads back to the welcome dialog, and "~Ok" to the licence.
    terminal.key("Escape");
    ASSERT_TRUE(welcome()) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(shows("You may use Hello.")) << terminal.screen();
    terminal.key("Tab");
    terminal.key("Enter");
    ASSERT_TRUE(shows("Install - Hello")) << terminal.screen();
    terminal.key("Enter"); // "~Install" into the proposed destination, C:\HELLO in the home
    ASSERT_TRUE(shows("Fertig. / Done.")) << terminal.screen();
    terminal.key("Enter");
    ASSERT_TRUE(waitUntil([&] { return fs::exists(h / "exit"); })) << terminal.screen();
    EXPECT_EQ(readText(h / "exit"), "exit 0\n");
    const std::string record = readText(h / "HELLO" / ".zefrin2-installed");
    EXPECT_NE(record.find("\nlicense " + sha256(licenseText) + "\n"), std::string::npos) << record;
}

} // namespace
