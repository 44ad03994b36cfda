// Making Ed25519 keys and signing product blocks over libsodium: zefpack's side only.
#include "pkgsign.h"

#include <sodium.h>

namespace pkgsign {

bool ready() {
    return sodium_init() >= 0;
}

void makeKeyPair(PublicKey &publicKey, SecretKey &secretKey) {
    crypto_sign_keypair(publicKey.data(), secretKey.data());
}

void wipe(void *data, size_t size) {
    sodium_memzero(data, size);
}

std::vector<uint8_t> signBody(const std::vector<uint8_t> &body, const SecretKey &secretKey) {
    std::vector<uint8_t> part(productSignedSize);
    crypto_sign_ed25519_sk_to_pk(part.data(), secretKey.data());
    crypto_sign_detached(part.data() + productKeySize, nullptr, body.data(), body.size(),
                         secretKey.data());
    return part;
}

} // namespace pkgsign
