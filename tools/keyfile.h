// The signing keys of `zefpack keygen`: NAME.key, the secret key, readable by its owner alone,
// and NAME.pub, the public key that `zefpack t --key` and the installer's `--check --key` take.
#pragma once

#include "pkgsign.h"

#include <string>

namespace zefpack {

// Reads the secret key file `path`; false with a message naming the file in `error` (and the
// secret key to take instead when `path` holds a public key).
bool readSecretKeyFile(const std::string &path, pkgsign::SecretKey &key, std::string &error);

} // namespace zefpack
