// SHA-256 over OpenSSL's libcrypto (its SHA256_ functions pick the processor's SHA
// instructions where it has them: the install reads the whole archive through them), the check
// of Ed25519 signatures over libsodium, and the key files' text. Making keys and signing live
// apart (pkgsigning.cpp), so that the installer, which only checks, links none of it.
#include "pkgsign.h"

#include <openssl/sha.h>
#include <sodium.h>

#include <cstring>
#include <unistd.h>

namespace pkgsign {
namespace {

constexpr char publicKind[] = "zefpack ed25519 public key";
constexpr char secretKind[] = "zefpack ed25519 secret key";

static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 16);
static_assert(SHA256_DIGEST_LENGTH == std::tuple_size_v<Digest>);
static_assert(crypto_sign_PUBLICKEYBYTES == productKeySize);
static_assert(crypto_sign_BYTES == productSignatureSize);
static_assert(crypto_sign_SECRETKEYBYTES == sizeof(SecretKey));

bool unhex(const std::string &digits, uint8_t *out, size_t size) {
    if (digits.size() != 2 * size) return false;
    for (size_t i = 0; i < size; ++i) {
        unsigned v = 0;
        for (char c : digits.substr(2 * i, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= unsigned(c - 'a' + 10);
            else
                return false;
        }
        out[i] = uint8_t(v);
    }
    return true;
}

// The key line of a key file whose first line is `kind`.
bool keyLine(const std::string &text, const char *kind, std::string &line, std::string &error) {
    const size_t end = text.find('\n');
    if (end == std::string::npos || text.substr(0, end) != kind) {
        error = std::string("it is no ") + kind + " file";
        return false;
    }
    line = text.substr(end + 1);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return true;
}

} // namespace

// OpenSSL 3 would have the digest go through EVP, whose providers bring megabytes into a static
// link; its own SHA256_ functions bring 20 KB. They are asked for at the 1.1.1 interface level
// (OPENSSL_API_COMPAT, set by the build), where they are not deprecated.
Sha256::Sha256() {
    SHA256_Init(reinterpret_cast<SHA256_CTX *>(state_));
}

void Sha256::add(const void *data, size_t size) {
    SHA256_Update(reinterpret_cast<SHA256_CTX *>(state_), data, size);
}

Digest Sha256::finish() {
    Digest d{};
    SHA256_Final(d.data(), reinterpret_cast<SHA256_CTX *>(state_));
    return d;
}

bool digestOfRange(int fd, uint64_t from, uint64_t length, Digest &digest) {
    Sha256 sha;
    std::vector<uint8_t> buffer(1 << 16);
    while (length > 0) {
        const size_t want = length < buffer.size() ? size_t(length) : buffer.size();
        const ssize_t got = ::pread(fd, buffer.data(), want, off_t(from));
        if (got <= 0) return false;
        sha.add(buffer.data(), size_t(got));
        from += uint64_t(got);
        length -= uint64_t(got);
    }
    digest = sha.finish();
    return true;
}

Verdict verifyBlock(const ProductBlock &block, const PublicKey &expected) {
    if (block.signature.size() != productSignedSize) return Verdict::unsigned_;
    if (std::memcmp(block.signature.data(), expected.data(), productKeySize) != 0)
        return Verdict::otherKey;
    // The Ed25519 function itself: the generic wrapper's object file would bring key making,
    // random numbers and the library's start into the installer. The check is plain code that
    // needs no sodium_init (which only picks implementations of other primitives and seeds the
    // random numbers).
    if (crypto_sign_ed25519_verify_detached(block.signature.data() + productKeySize,
                                            block.body.data(), block.body.size(),
                                            expected.data()) != 0)
        return Verdict::bad;
    return block.product.hasInstallerDigest ? Verdict::good : Verdict::uncovered;
}

std::string fingerprint(const uint8_t *publicKey) {
    Sha256 sha;
    sha.add(publicKey, productKeySize);
    const Digest d = sha.finish();
    std::string text;
    for (size_t i = 0; i < 16; i += 2) {
        if (i) text += ':';
        text += hex(d.data() + i, 2);
    }
    return text;
}

std::string hex(const uint8_t *data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string publicKeyText(const PublicKey &key) {
    return std::string(publicKind) + "\n" + hex(key.data(), key.size()) + "\n";
}

std::string secretKeyText(const SecretKey &key) {
    return std::string(secretKind) + "\n" + hex(key.data(), key.size()) + "\n";
}

bool parsePublicKey(const std::string &text, PublicKey &key, std::string &error) {
    std::string line;
    if (!keyLine(text, publicKind, line, error)) return false;
    if (unhex(line, key.data(), key.size())) return true;
    error = "its key is not 64 hexadecimal digits";
    return false;
}

bool parseSecretKey(const std::string &text, SecretKey &key, std::string &error) {
    std::string line;
    if (!keyLine(text, secretKind, line, error)) return false;
    if (unhex(line, key.data(), key.size())) return true;
    error = "its key is not 128 hexadecimal digits";
    return false;
}

} // namespace pkgsign
