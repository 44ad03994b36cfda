// A publisher's own product: the product block as zefpack writes it from a description and as
// the installer and zefpack read it; the description's refusals (those a publisher is likely to
// meet in publisher_test.cpp); the archive's SHA-256 and the block's signature; installs of a
// package with and without a block.
#include "arj_builder.h"
#include "pkgsign.h"
#include "png_picture.h"
#include "product.h"
#include "product_fixture.h"
#include "run_program.h"
#include "scratch_dir.h"

#include <fstream>
#include <pwd.h>
#include <sys/stat.h>

namespace {

using namespace productfixture;

TEST_F(ProductTest, WithoutDescriptionThePackageIsInstallerArchiveAndTrailer) {
    // `a` writes the archive `package` writes when both name the same output.
    ASSERT_EQ(zefpack({"a", "-q", "p.exe", "zefrin2.exe", "readme.txt"}).status, 0);
    const Bytes archive = testarj::readFile("p.exe");
    ASSERT_EQ(package("p.exe", {}, {"zefrin2.exe", "readme.txt"}).status, 0);
    const Bytes installer = testarj::readFile(INSTALLER);
    EXPECT_EQ(testarj::readFile("p.exe"), testarj::package(installer, archive));
    const Result list = zefpack({"l", "p.exe"});
    EXPECT_EQ(list.out.find("Product:"), std::string::npos) << list.out;
}

TEST_F(ProductTest, EveryFieldOfTheDescriptionReachesTheBlock) {
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    uint32_t offset = 0;
    const ProductBlock block = blockOf("p.exe", &offset);
    ASSERT_EQ(block.state, ProductBlock::valid) << block.fault;
    const Product &p = block.product;
    EXPECT_EQ(p.name, "Hällo");
    EXPECT_EQ(p.program, "hello");
    EXPECT_EQ(p.destination, "C:\\HELLO");
    EXPECT_EQ(p.version, "Hällo 1.0");
    EXPECT_EQ(p.credits, (std::vector<std::string>{"Hällo team", "hello@example.org"}));
    EXPECT_EQ(p.categories, (std::vector<std::string>{"Utility", "Education"}));
    EXPECT_EQ(p.welcome[0], "Willkommen!\nDieses Programm installiert Hällo.");
    EXPECT_EQ(p.welcome[1], "Welcome!\nThis program installs Hällo.");
    EXPECT_EQ(p.done[0], "Die Installation ist abgeschlossen. Hällo startet jetzt.");
    EXPECT_EQ(p.done[1], "Installation complete. Hällo starts now.");
    ASSERT_EQ(p.icons.size(), 2u);
    for (const ProductIcon &icon : p.icons) {
        // A PNG of the icon's size: the signature, then IHDR's width and height.
        ASSERT_GT(icon.png.size(), 24u);
        EXPECT_EQ(icon.png.substr(1, 3), "PNG");
        const Bytes head(icon.png.begin(), icon.png.begin() + 24);
        EXPECT_EQ(uint32_t(head[16]) << 24 | head[17] << 16 | head[18] << 8 | head[19], icon.size);
    }
    // The digest is the archive's, from the offset the trailer names up to the trailer.
    const Bytes bytes = testarj::readFile("p.exe");
    pkgsign::Sha256 sha;
    sha.add(bytes.data() + offset, bytes.size() - 12 - offset);
    EXPECT_TRUE(p.hasDigest);
    EXPECT_EQ(p.archiveDigest, sha.finish());
    EXPECT_TRUE(block.signature.empty());

    const Result list = zefpack({"l", "p.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Product: Hällo (program hello, Hällo 1.0)\nSignature: none\n"),
              std::string::npos)
        << list.out;
    const Result test = zefpack({"t", "p.exe"});
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_NE(test.out.find("Archive SHA-256 OK"), std::string::npos) << test.out;
}

// The widest texts their controls show whole (the terminal's columns of the templates' controls),
// and one character more. A letter that an ASCII terminal spells with two takes two columns.
struct FitCase {
    const char *name;
    const char *key;
    std::string line; // the description's line with `fits` fillers in place of '@'
    size_t fits;
    const char *field;
    std::string filler = "x";
};

void PrintTo(const FitCase &c, std::ostream *out) {
    *out << c.name;
}

class TextFit : public ProductTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(TextFit, ExactlyAtTheLimitPassesOneMoreIsRefusedNamingTheField) {
    const FitCase &c = GetParam();
    for (size_t length : {c.fits, c.fits + 1}) {
        fs::remove("p.exe");
        std::string line = c.line;
        std::string text;
        for (size_t i = 0; i < length; ++i)
            text += c.filler;
        line.replace(line.find('@'), 1, text);
        writeText("hello.toml", description({{c.key, line}}));
        const Result r = package("p.exe", {"--product", "hello.toml"});
        if (length == c.fits) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_NE(r.err.find(std::string(c.field) + ": line "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("is 1 character too long"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists("p.exe"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, TextFit,
    ::testing::Values(FitCase{"welcome", "de.welcome", R"(welcome = "Hallo\n@")", 73, "de.welcome"},
                      FitCase{"credits", "credits", R"(credits = ["@"])", 35, "credits"},
                      FitCase{"version", "version", R"(version = "@")", 52, "version"},
                      FitCase{"umlauts", "de.welcome", R"(welcome = "Hallo\n@")", 36, "de.welcome",
                              "\xC3\xBC"}),
    [](const auto &info) { return std::string(info.param.name); });

// The completion box shows both languages' texts in lines of 64 characters, 21 of them on the
// smallest terminal: words of 64 letters take a line each, " / en" one more.
TEST_F(ProductTest, CompletionTextsThatFillMoreThanTheBoxAreRefused) {
    for (const size_t words : {20, 21}) {
        fs::remove("p.exe");
        std::string done;
        for (size_t i = 0; i < words; ++i)
            done += (i ? " " : "") + std::string(64, 'a');
        writeText("hello.toml", description({{"de.done", "done = \"" + done + "\""},
                                             {"en.done", "done = \"b\""}}));
        const Result r = package("p.exe", {"--product", "hello.toml"});
        if (words == 20) {
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("de.done and en.done: line 22 is past the completion box"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("they take 22 lines, 21 fit"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists("p.exe"));
        }
    }
}

TEST_F(ProductTest, DescriptionsThatCannotBeShownAreRefused) {
    struct Case {
        std::map<std::string, std::string> change;
        const char *message;
    } cases[] = {
        {{{"name", R"(name = 7)"}}, "name: not a text"},
        {{{"program", ""}}, "program: missing"},
        {{{"icon", R"(icon = "nothing.png")"}}, "icon: "},
        {{{"categories", "categories = [\"Utility\"]\ncolour = \"red\""}}, "colour: unknown key"},
        {{{"en.done", "done = \"Done.\"\ntitle = \"x\""}}, "en.title: unknown key"},
        {{{"categories", R"(categories = ["Utility;Game"])"}}, "is no menu category name"},
        {{{"program", R"(program = "../hello")"}}, "program: not the bare name of a file"},
        {{{"icon", R"(icon = "art/huge.png")"}}, "is 5000x5000 pixels, more than 4096x4096"},
    };
    // A PNG whose header claims 5000 x 5000 pixels, with no data for them: refused before anything
    // is reserved for them.
    writeText("art/huge.png", std::string("\x89PNG\r\n\x1a\n"
                                          "\x00\x00\x00\x0dIHDR\x00\x00\x13\x88\x00\x00\x13\x88"
                                          "\x08\x06\x00\x00\x00\x5d\x98\x87\xcb"
                                          "\x00\x00\x00\x00IDAT\x35\xaf\x06\x1e",
                                          45));
    for (const Case &c : cases) {
        writeText("hello.toml", description(c.change));
        const Result r = package("p.exe", {"--product", "hello.toml"});
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// ---- the block's bytes -------------------------------------------------------------------------

Product sampleProduct() {
    Product p;
    p.name = "Hello";
    p.program = "hello";
    p.destination = "C:\\HELLO";
    p.version = "Hello 1.0";
    p.credits = {"a", "b"};
    p.categories = {"Utility"};
    p.welcome = {"Willkommen!\nZeile", "Welcome!\nLine"};
    p.done = {"Fertig.", "Done."};
    p.icons = {{32, testsupport::pngPicture(32, 32)}, {40, testsupport::pngPicture(40, 40)}};
    p.hasDigest = true;
    p.archiveDigest[31] = 7;
    p.hasInstallerDigest = true;
    p.installerDigest[0] = 9;
    return p;
}

TEST(ProductBlock, RoundTripsAndRefusesWhatAnInstallCannotUse) {
    const Product good = sampleProduct();
    const Bytes signature(productSignedSize, 9);
    for (const Bytes &sig : {Bytes{}, signature}) {
        const Bytes block = assembleProductBlock(encodeProductBody(good), sig);
        ProductBlock read;
        decodeProductBlock(block.data(), block.size(), read);
        ASSERT_EQ(read.state, ProductBlock::valid) << read.fault;
        EXPECT_EQ(read.product, good);
        EXPECT_EQ(read.signature, sig);
    }
    struct Case {
        const char *name;
        void (*change)(Product &);
        const char *fault;
    } cases[] = {
        {"program with a folder", [](Product &p) { p.program = "../x"; }, "program"},
        {"program with a backslash", [](Product &p) { p.program = "a\\b"; }, "program"},
        {"program dot dot", [](Product &p) { p.program = ".."; }, "program"},
        {"no name", [](Product &p) { p.name.clear(); }, "names no product"},
        {"category with a separator", [](Product &p) { p.categories = {"A;B"}; }, "category"},
        {"name with a line end", [](Product &p) { p.name = "a\nb"; }, "control"},
        {"no installer digest", [](Product &p) { p.hasInstallerDigest = false; },
         "no SHA-256 of the installer part"},
        {"no archive digest", [](Product &p) { p.hasDigest = false; },
         "no SHA-256 of the installer part and the archive"},
    };
    for (const Case &c : cases) {
        Product p = good;
        c.change(p);
        const Bytes block = assembleProductBlock(encodeProductBody(p), {});
        ProductBlock read;
        decodeProductBlock(block.data(), block.size(), read);
        EXPECT_EQ(read.state, ProductBlock::damaged) << c.name;
        EXPECT_NE(read.fault.find(c.fault), std::string::npos) << c.name << ": " << read.fault;
    }
    // Cut short, a length beyond the block, another version: damaged, whatever the CRC says.
    Bytes block = assembleProductBlock(encodeProductBody(good), {});
    ProductBlock read;
    decodeProductBlock(block.data() + 1, block.size() - 1, read);
    EXPECT_EQ(read.state, ProductBlock::damaged);
    block[block.size() - productFooterSize + 8] = 3; // the version
    decodeProductBlock(block.data(), block.size(), read);
    EXPECT_EQ(read.state, ProductBlock::damaged);
    EXPECT_NE(read.fault.find("version 3"), std::string::npos) << read.fault;
}

// ---- damage, digest and signature -------------------------------------------------------------

class Damage : public ProductTest {
  protected:
    void SetUp() override {
        ProductTest::SetUp();
        ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    }
    // Rewrites the package's block with `product` (its CRC made right again).
    static void replaceBlock(const Product &product) {
        const ProductBlock old = blockOf("p.exe");
        Bytes bytes = testarj::readFile("p.exe");
        const Bytes block = assembleProductBlock(encodeProductBody(product), old.signature);
        ASSERT_EQ(block.size(), old.body.size() + old.signature.size() + productFooterSize);
        std::copy(block.begin(), block.end(), bytes.begin() + long(old.offset));
        testarj::writeFile("p.exe", bytes);
    }
    void expectRefused(const std::string &message, int installStatus) {
        const Result test = zefpack({"t", "p.exe"});
        EXPECT_EQ(test.status, 8);
        EXPECT_NE(test.err.find(message), std::string::npos) << test.err;
        const Result check = testsupport::runProgram((dir() / "p.exe").string(), {"--check"});
        EXPECT_EQ(check.status, 8);
        EXPECT_NE(check.err.find("download it again"), std::string::npos) << check.err;
        const Result install = testsupport::runProgram(
            ZEFPACK, {"install", "--user", "--no-menu", "p.exe", (dir() / "dest").string()},
            {.env = {"XDG_DATA_HOME=" + (dir() / "data").string()}});
        EXPECT_EQ(install.status, installStatus) << install.err;
        EXPECT_FALSE(fs::exists(dir() / "dest" / "hello"));
    }
};

TEST_F(Damage, ADamagedBlockIsRefusedLikeADamagedArchive) {
    Bytes bytes = testarj::readFile("p.exe");
    bytes[blockOf("p.exe").offset + 6] ^= 0x20; // in the product's name
    testarj::writeFile("p.exe", bytes);
    expectRefused("the product block's CRC does not match", 160);
}

TEST_F(Damage, AnArchiveThatDoesNotMatchItsDigestIsNotInstalled) {
    Product product = blockOf("p.exe").product;
    product.archiveDigest[0] ^= 1;
    replaceBlock(product);
    expectRefused("the archive does not match the SHA-256 in its product block", 230);
}

// A secret key that is not the signer's alone is not used: one that others may read, and (as
// root) one that another user owns, however private its mode.
TEST_F(ProductTest, SigningTakesOnlyAKeyOfTheSignersOwn) {
    ASSERT_EQ(zefpack({"keygen", "me"}).status, 0);
    fs::permissions("me.key", fs::perms(0640));
    Result r = package("p.exe", {"--product", "hello.toml", "--sign", "me.key"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the key me.key can be read by others (mode 640)"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists("p.exe"));

    fs::permissions("me.key", fs::perms(0600));
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
    ASSERT_EQ(::chown("me.key", nobody->pw_uid, nobody->pw_gid), 0);
    r = package("p.exe", {"--product", "hello.toml", "--sign", "me.key"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the key me.key belongs to user " + std::to_string(nobody->pw_uid)),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists("p.exe"));
}

TEST_F(ProductTest, SignaturesAreCheckedAgainstTheGivenKey) {
    ASSERT_EQ(zefpack({"keygen", "me"}).status, 0);
    ASSERT_EQ(zefpack({"keygen", "other"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat("me.key", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Bytes secret = testarj::readFile("me.key");
    const Result again = zefpack({"keygen", "me"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(testarj::readFile("me.key"), secret);

    ASSERT_EQ(package("signed.exe", {"--product", "hello.toml", "--sign", "me.key"}).status, 0);
    ASSERT_EQ(package("plain.exe", {"--product", "hello.toml"}).status, 0);
    pkgsign::PublicKey mine{};
    std::string why;
    std::ifstream in("me.pub");
    ASSERT_TRUE(pkgsign::parsePublicKey(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), mine,
        why));
    const std::string fingerprint = pkgsign::fingerprint(mine.data());

    // A body changed after signing, its block's CRC made right again: the signature is bad.
    Bytes forged = testarj::readFile("signed.exe");
    const ProductBlock good = blockOf("signed.exe");
    forged[good.offset + 6] ^= 0x20;
    const size_t crcAt =
        good.offset + good.body.size() + good.signature.size() + productFooterSize - 4;
    const uint32_t crc = testarj::crc32(forged.data() + good.offset, crcAt - good.offset);
    for (int i = 0; i < 4; ++i)
        forged[crcAt + size_t(i)] = uint8_t(crc >> (8 * i));
    testarj::writeFile("forged.exe", forged);
    fs::permissions("forged.exe", fs::perms::owner_all);

    struct Case {
        const char *package;
        const char *key;
        int status;
        std::string message;
    } cases[] = {
        {"signed.exe", "me.pub", 0, "Signature OK, key " + fingerprint},
        {"signed.exe", "other.pub", 8, "is signed by key " + fingerprint + ", not by key"},
        {"plain.exe", "me.pub", 8, "the package is not signed (expected key " + fingerprint},
        {"forged.exe", "me.pub", 8, "the product block's signature does not match it"},
    };
    for (const Case &c : cases) {
        const Result t = zefpack({"t", "--key", c.key, c.package});
        EXPECT_EQ(t.status, c.status) << c.package << " " << c.key << "\n" << t.err;
        EXPECT_NE((t.out + t.err).find(c.message), std::string::npos) << t.out << t.err;
        const Result check =
            testsupport::runProgram((dir() / c.package).string(), {"--check", "--key", c.key});
        EXPECT_EQ(check.status, c.status) << c.package << " " << c.key << "\n" << check.err;
        EXPECT_NE((check.out + check.err).find(c.message), std::string::npos)
            << check.out << check.err;
    }
}

// ---- installs
// ------------------------------------------------------------------------------------

TEST_F(ProductTest, AnInstallUsesTheProductsNames) {
    ASSERT_EQ(package("p.exe", {"--product", "hello.toml"}).status, 0);
    const std::string home = (dir() / "home").string();
    fs::create_directory(home);
    const Result r = testsupport::runProgram(
        (dir() / "p.exe").string(), {"--user", "--target", home + "/hello", "--no-start"},
        {.env = {"HOME=" + home, "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "INSTZEF_DRIVES="}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Installation complete."), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(home + "/hello/hello"));
    const Bytes menu = testarj::readFile(home + "/.local/share/applications/hello.desktop");
    const std::string entry(menu.begin(), menu.end());
    EXPECT_NE(entry.find("Name=Hällo\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Categories=Utility;Education;\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(home + "/.local/share/icons/hicolor/40x40/apps/hello.png"));
    std::vector<fs::path> entries;
    for (const auto &e : fs::directory_iterator(home + "/.config/autostart"))
        entries.push_back(e.path());
    ASSERT_EQ(entries.size(), 1u);
    const Bytes startup = testarj::readFile(entries[0]);
    const std::string shadow(startup.begin(), startup.end());
    EXPECT_NE(shadow.find("Name=Hällo\n"), std::string::npos) << shadow;
    EXPECT_NE(shadow.find("X-OS2-ObjectID=<HELLO_STARTUP>"), std::string::npos) << shadow;
    const Bytes ini = testarj::readFile(home + "/.config/os2/os2.ini");
    // The profile keeps the application's name in the program's code page (850: a-umlaut 0x84).
    EXPECT_NE(std::string(ini.begin(), ini.end()).find("[\"H\\x84llo\"]"), std::string::npos);
}

} // namespace
