// The product block as a damaged download or a hostile publisher leaves it: a damaged magic is a
// damaged package, not one without a block; an icon that is not one of the sizes a package
// carries is refused before anything decodes it; and a package that fails its checks leaves the
// stored settings as they were.
#include "package_parts.h"
#include "png_picture.h"

namespace {

using namespace packageparts;
namespace fs = std::filesystem;

std::string readText(const fs::path &path) {
    const Bytes b = testarj::readFile(path.string());
    return std::string(b.begin(), b.end());
}

class BlockChecks : public PackageTest {
  protected:
    void SetUp() override {
        PackageTest::SetUp();
        ASSERT_EQ(package("p.exe", {}).status, 0);
        parts = partsOf(testarj::readFile("p.exe"));
    }

    // The package with `block` in place of its own.
    std::string withBlock(const Bytes &block) {
        Parts changed = parts;
        changed.block = block;
        return save("changed.exe", changed.joined());
    }

    std::string dest() const { return (dir() / "dest").string(); }

    Parts parts;
};

// One flipped bit in the magic: before, the block counted as absent, the built-in product's
// program was looked for, the members were written and the install ended in 100 without a
// record.
TEST_F(BlockChecks, ADamagedMagicIsADamagedPackage) {
    for (const size_t at : {size_t(0), size_t(7)}) {
        Bytes block = parts.block;
        block[block.size() - productFooterSize + at] ^= 0x01;
        const std::string path = withBlock(block);
        for (const Result &r : {zefpack({"l", path}), zefpack({"t", path}),
                                testsupport::runProgram(path, {"--check"})}) {
            EXPECT_EQ(r.status, 8) << r.out;
            EXPECT_NE(r.err.find("end in no product block footer (its magic is damaged)"),
                      std::string::npos)
                << r.err;
        }
        const Result target =
            testsupport::runProgram(path, {"--user", "--target", dest(), "--no-start"}, {.env = home()});
        EXPECT_EQ(target.status, 160) << target.err;
        EXPECT_NE(target.err.find("is incomplete or damaged"), std::string::npos) << target.err;
        const Result install = testsupport::runProgram(
            ZEFPACK, {"install", "--user", "--no-menu", path, dest()}, {.env = home()});
        EXPECT_EQ(install.status, 160) << install.err;
        EXPECT_FALSE(fs::exists(dest()));
    }
}

// --target of a package that fails its checks does not repoint the destination the profile
// names (which a later --uninstall uses); a sound one does.
TEST_F(BlockChecks, TheProfileIsWrittenOnlyOnceThePackageHasPassed) {
    const fs::path profile = dir() / "home" / ".config" / "os2" / "os2.ini";
    fs::create_directories(profile.parent_path());
    const std::string earlier = "; user profile: applications, keys and their values\n"
                                "[\"Hello\"]\n\"Path\" = \"C:\\\\EARLIER\\x00\"\n"
                                "\"Version\" = \"1\\x00\"\n";
    writeText(profile, earlier);

    Product wrongDigest = decoded(parts.block).product;
    wrongDigest.archiveDigest[0] ^= 1;
    const std::string badDigest =
        withBlock(assembleProductBlock(encodeProductBody(wrongDigest), {}));
    Bytes cut = parts.joined();
    cut.back() = 1; // the trailer's third field
    const std::string badTrailer = save("trailer.exe", cut);
    for (const auto &[path, status] : {std::pair{badDigest, 230}, std::pair{badTrailer, 160}}) {
        const Result r =
            testsupport::runProgram(path, {"--user", "--target", dest(), "--no-start"}, {.env = home()});
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_EQ(readText(profile), earlier) << path;
        EXPECT_FALSE(fs::exists(dest() + "/hello"));
    }
    const Result good = testsupport::runProgram(
        (dir() / "p.exe").string(), {"--user", "--target", dest(), "--no-start"}, {.env = home()});
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_NE(readText(profile).find(dest()), std::string::npos) << readText(profile);
}

struct IconCase {
    const char *name;
    unsigned size; // as the block declares it
    std::string png;
    const char *fault; // "" when the icon is sound
};

void PrintTo(const IconCase &c, std::ostream *out) {
    *out << c.name;
}

class BlockIcon : public BlockChecks, public ::testing::WithParamInterface<IconCase> {};

// The GTK back end spent 833 MB on a picture of 8000 x 8000 pixels in 62 KB of PNG: a block's
// icon is one of the sizes zefpack writes, told by its header, or the block is damaged.
TEST_P(BlockIcon, OnlyPicturesOfThePackagesSizesAreTaken) {
    const IconCase &c = GetParam();
    Product product = decoded(parts.block).product;
    product.icons = {{c.size, c.png}};
    const Bytes block = assembleProductBlock(encodeProductBody(product), {});
    const ProductBlock read = decoded(block);
    if (!*c.fault) {
        EXPECT_EQ(read.state, ProductBlock::valid) << read.fault;
        return;
    }
    EXPECT_EQ(read.state, ProductBlock::damaged);
    EXPECT_NE(read.fault.find(c.fault), std::string::npos) << read.fault;
    // The installer refuses it before it shows anything, so no back end decodes it.
    const std::string path = withBlock(block);
    const Result target =
        testsupport::runProgram(path, {"--user", "--target", dest(), "--no-start"}, {.env = home()});
    EXPECT_EQ(target.status, 160) << target.err;
    EXPECT_NE(target.err.find(c.fault), std::string::npos) << target.err;
    EXPECT_FALSE(fs::exists(dest()));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BlockIcon,
    ::testing::Values(
        IconCase{"Sound40", 40, testsupport::pngPicture(40, 40, {{"IDAT", "x"}}), ""},
        IconCase{"Sound32", 32, testsupport::pngPicture(32, 32), ""},
        IconCase{"HugeBehindADeclaredSize", 40, testsupport::pngPicture(8000, 8000),
                 "a product icon of 40 pixels is 8000x8000 pixels"},
        IconCase{"HugeDeclared", 8000, testsupport::pngPicture(8000, 8000),
                 "a product icon is 8000 pixels a side, no size of ours"},
        IconCase{"NotSquare", 40, testsupport::pngPicture(40, 41), "is 40x41 pixels"},
        IconCase{"CompressedText", 40,
                 testsupport::pngPicture(40, 40, {{"zTXt", std::string("k\0\0x", 4)}}),
                 "a chunk that is no part of a plain picture"},
        IconCase{"Animated", 40, testsupport::pngPicture(40, 40, {{"acTL", std::string(8, '\0')}}),
                 "a chunk that is no part of a plain picture"},
        IconCase{"NoPicture", 32, "png32", "no PNG picture"},
        IconCase{"CutShort", 40, testsupport::pngPicture(40, 40).substr(0, 40), "cut short"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
