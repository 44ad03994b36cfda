// The digest and the signature check as the installer links them (without libsodium's start):
// SHA-256 against the published test vectors, fed in pieces across block and buffer edges, and
// over a range of a file many read buffers long against sha256sum; Ed25519 against RFC 8032's
// vectors, with every way a check must fail.
#include "pkgsign.h"
#include "run_program.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

namespace {

std::string hexOf(const pkgsign::Digest &d) {
    return pkgsign::hex(d.data(), d.size());
}

std::vector<uint8_t> unhex(const std::string &digits) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string digestOf(const std::string &text) {
    pkgsign::Sha256 sha;
    sha.add(text.data(), text.size());
    return hexOf(sha.finish());
}

struct Vector {
    const char *name;
    std::string message;
    const char *digest;
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, MatchesThePublishedDigest) {
    const Vector &v = GetParam();
    EXPECT_EQ(digestOf(v.message), v.digest);
    // The same bytes one at a time.
    pkgsign::Sha256 sha;
    for (const char c : v.message)
        sha.add(&c, 1);
    EXPECT_EQ(hexOf(sha.finish()), v.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Vectors,
    ::testing::Values(
        Vector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"twoBlocks448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"twoBlocks896Bits",
               "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklm"
               "nopqrlmnopqrsmnopqrstnopqrstu",
               "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        Vector{"millionA", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const ::testing::TestParamInfo<Vector> &info) { return std::string(info.param.name); });

// Every split of a message that spans several blocks gives the digest of the whole: the pieces
// end inside a block, on its edge and where the padding needs a block of its own.
TEST(Sha256, AnySplitGivesTheDigestOfTheWhole) {
    std::string message;
    for (int i = 0; i < 200; ++i)
        message += char(i * 37 + 11);
    const std::string whole = digestOf(message);
    for (size_t cut = 0; cut <= message.size(); ++cut) {
        pkgsign::Sha256 sha;
        sha.add(message.data(), cut);
        sha.add(message.data() + cut, message.size() - cut);
        ASSERT_EQ(hexOf(sha.finish()), whole) << "cut at " << cut;
    }
}

class DigestOfRange : public testsupport::ScratchDirTest {
  protected:
    // The sha256sum of `bytes`, written to a file of its own.
    std::string sha256sum(const std::string &bytes) {
        std::FILE *f = std::fopen("range.bin", "wb");
        EXPECT_TRUE(f);
        if (!f) return "";
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const testsupport::RunResult r =
            testsupport::runProgram("/usr/bin/sha256sum", {"range.bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out.substr(0, 64);
    }
};

// Many read buffers long, not a multiple of one, from an offset that is not a block's: as the
// install reads a package's archive.
TEST_F(DigestOfRange, MatchesSha256sumOverManyChunks) {
    std::string file(5 * 1024 * 1024 + 4099, '\0');
    ASSERT_EQ(getrandom(file.data(), file.size(), 0), ssize_t(file.size()));
    {
        std::FILE *f = std::fopen("package.bin", "wb");
        ASSERT_TRUE(f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    const int fd = ::open("package.bin", O_RDONLY);
    ASSERT_GE(fd, 0);
    const uint64_t from = 12345, length = file.size() - from - 777;
    pkgsign::Digest d{};
    EXPECT_TRUE(pkgsign::digestOfRange(fd, from, length, d));
    EXPECT_EQ(hexOf(d), sha256sum(file.substr(from, length)));
    // The whole file, and nothing at the end.
    EXPECT_TRUE(pkgsign::digestOfRange(fd, 0, file.size(), d));
    EXPECT_EQ(hexOf(d), sha256sum(file));
    EXPECT_TRUE(pkgsign::digestOfRange(fd, file.size(), 0, d));
    EXPECT_EQ(hexOf(d), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A range that runs past the end cannot be read whole.
    EXPECT_FALSE(pkgsign::digestOfRange(fd, from, file.size(), d));
    ::close(fd);
}

// RFC 8032, section 7.1, tests 1 to 3: the public key, the message, the signature.
struct Signed {
    const char *name;
    const char *publicKey;
    const char *message;
    const char *signature;
};
constexpr Signed rfc8032[] = {
    {"test1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b"
     "46bd25bf5f0595bbe24655141438e7a100b"},
    {"test2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11"
     "d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"test3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc"
     "6594a7c15e9716ed28dc027beceea1ec40a"},
};

// A block whose body is the vector's message, signed as the vector says.
ProductBlock blockOf(const Signed &s, pkgsign::PublicKey &key) {
    const std::vector<uint8_t> k = unhex(s.publicKey);
    std::copy(k.begin(), k.end(), key.begin());
    ProductBlock block;
    block.state = ProductBlock::valid;
    block.body = unhex(s.message);
    block.signature = k;
    const std::vector<uint8_t> sig = unhex(s.signature);
    block.signature.insert(block.signature.end(), sig.begin(), sig.end());
    block.product.hasInstallerDigest = true;
    return block;
}

class Ed25519Vectors : public ::testing::TestWithParam<Signed> {};

TEST_P(Ed25519Vectors, TheCheckTakesTheSignatureAndRefusesEveryChange) {
    pkgsign::PublicKey key{};
    const ProductBlock good = blockOf(GetParam(), key);
    EXPECT_EQ(pkgsign::verifyBlock(good, key), pkgsign::Verdict::good);

    ProductBlock block = good;
    block.body.push_back(0);
    EXPECT_EQ(pkgsign::verifyBlock(block, key), pkgsign::Verdict::bad) << "a byte more";
    for (size_t at : {productKeySize, productKeySize + 31, productSignedSize - 1}) {
        block = good;
        block.signature[at] ^= 0x01;
        EXPECT_EQ(pkgsign::verifyBlock(block, key), pkgsign::Verdict::bad)
            << "signature byte " << at;
    }
    // A signature by another key than the one expected, and one made with the key expected but
    // claimed by another.
    pkgsign::PublicKey other = key;
    other[0] ^= 0x80;
    EXPECT_EQ(pkgsign::verifyBlock(good, other), pkgsign::Verdict::otherKey);
    block = good;
    std::copy(other.begin(), other.end(), block.signature.begin());
    EXPECT_EQ(pkgsign::verifyBlock(block, other), pkgsign::Verdict::bad);

    block = good;
    block.signature.clear();
    EXPECT_EQ(pkgsign::verifyBlock(block, key), pkgsign::Verdict::unsigned_);
    block = good;
    block.product.hasInstallerDigest = false;
    EXPECT_EQ(pkgsign::verifyBlock(block, key), pkgsign::Verdict::uncovered);
}

INSTANTIATE_TEST_SUITE_P(Rfc8032, Ed25519Vectors, ::testing::ValuesIn(rfc8032),
                         [](const ::testing::TestParamInfo<Signed> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
