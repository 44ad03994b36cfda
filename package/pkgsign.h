// The archive's digest and the product block's signature (product.h): SHA-256, Ed25519 key pairs,
// signing and checking, and the fingerprint by which a signer's key is named. OpenSSL's libcrypto
// does the SHA-256 and libsodium the signatures; both are linked statically, so an installer
// still needs only the C library.
#pragma once

#include "product.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pkgsign {

using Digest = std::array<uint8_t, 32>;
using PublicKey = std::array<uint8_t, productKeySize>;
using SecretKey = std::array<uint8_t, 64>; // the seed and the public key, as libsodium keeps it

// False when the library cannot start (no source of randomness). Needed before makeKeyPair and
// signBody; the digest and the check of a signature work without it.
bool ready();

// SHA-256 over bytes given piece by piece.
class Sha256 {
  public:
    Sha256();
    void add(const void *data, size_t size);
    Digest finish();

  private:
    alignas(16) unsigned char state_[128];
};

// The SHA-256 of `length` bytes of the open file `fd` from byte `from`, read with pread; false
// when they cannot be read whole.
bool digestOfRange(int fd, uint64_t from, uint64_t length, Digest &digest);

void makeKeyPair(PublicKey &publicKey, SecretKey &secretKey);
// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps: for secrets.
void wipe(void *data, size_t size);

// The signature part of a block (product.h) for `body`, signed with `secretKey`.
std::vector<uint8_t> signBody(const std::vector<uint8_t> &body, const SecretKey &secretKey);

// `uncovered`: a good signature by `expected` of a version 1 body, which names no digest of the
// installer part, so the signature says nothing of the code that runs.
enum class Verdict { good, unsigned_, otherKey, bad, uncovered };
// Whether the block's signature part is a good signature of its body by `expected`, one that
// covers the whole package (product.h).
Verdict verifyBlock(const ProductBlock &block, const PublicKey &expected);

// A key's fingerprint: the first 16 bytes of its SHA-256 in hexadecimal, in groups of four
// digits separated by ':'.
std::string fingerprint(const uint8_t *publicKey);

// The key files zefpack keygen writes: a line naming the kind, then the key in hexadecimal.
std::string publicKeyText(const PublicKey &key);
std::string secretKeyText(const SecretKey &key);
// False, with what is wrong in `error`, when `text` is no such file.
bool parsePublicKey(const std::string &text, PublicKey &key, std::string &error);
bool parseSecretKey(const std::string &text, SecretKey &key, std::string &error);

std::string hex(const uint8_t *data, size_t size);

} // namespace pkgsign
