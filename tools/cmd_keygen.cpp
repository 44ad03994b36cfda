// zefpack keygen: a new Ed25519 key pair for signing packages. Each key file is written under a
// temporary name in its folder and linked to its name only when complete, never over an
// existing file nor through a link: a key that is there already stays as it is.
#include "commands.h"
#include "keyfile.h"
#include "package.h"
#include "terminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zefpack {
namespace {

// Writes `text` to a new file `path` with permissions `mode`; false with the reason in `error`.
bool writeNewFile(const std::string &path, const std::string &text, mode_t mode,
                  std::string &error) {
    const fs::path dir = fs::path(path).parent_path();
    std::string temp = ((dir.empty() ? fs::path(".") : dir) / ".zefpack-key.XXXXXX").string();
    // mkstemp makes the file for its owner alone, so the secret is never readable by others.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                         ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    // link() never replaces what is there, a link included.
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(temp.c_str());
    if (linked) return true;
    error = written
                ? (linkErrno == EEXIST ? path + " exists already; it is kept"
                                       : "cannot create " + path + ": " + std::strerror(linkErrno))
                : "cannot write " + path + ": " + std::strerror(saved);
    return false;
}

// The secret key's name beside the public key `path` names: NAME.key for NAME.pub.
std::string secretKeyBeside(const std::string &path) {
    const size_t n = path.size();
    return n > 4 && path.compare(n - 4, 4, ".pub") == 0 ? path.substr(0, n - 4) + ".key"
                                                        : "its secret key (NAME.key)";
}

} // namespace

bool readSecretKeyFile(const std::string &path, pkgsign::SecretKey &key, std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // A secret key that others can read may be another's by now, and one that another user owns
    // is that user's to read and to swap (root reads every user's files): neither is used. Its
    // text is read all the same, to tell a public key given in its place.
    const bool ours = regular && info.st_uid == ::geteuid();
    const bool private_ = ours && !(info.st_mode & 077);
    std::string text(4096, '\0');
    const ssize_t got = regular ? ::read(fd, text.data(), text.size()) : -1;
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    text.resize(got > 0 ? size_t(got) : 0);
    pkgsign::PublicKey publicKey{};
    std::string why;
    const bool isPublic = pkgsign::parsePublicKey(text, publicKey, why);
    const bool parsed =
        !isPublic && private_ && got >= 0 && pkgsign::parseSecretKey(text, key, why);
    pkgsign::wipe(text.data(), text.size());
    if (parsed) return true;
    if (isPublic) {
        error = path + " is a public key; sign with " + secretKeyBeside(path);
    } else if (regular && !ours) {
        error = "the key " + path + " belongs to user " + std::to_string(info.st_uid) +
                ", who can read and replace it; sign with a key of your own";
    } else if (regular && !private_) {
        error = "the key " + path + " can be read by others (mode " +
                std::to_string((info.st_mode >> 6) & 7) + std::to_string((info.st_mode >> 3) & 7) +
                std::to_string(info.st_mode & 7) + "); keep it to yourself (chmod 600)";
    } else if (got < 0) {
        error = "cannot read the key " + path + ": " +
                (regular || fd < 0 ? std::strerror(saved) : "not a regular file");
    } else {
        error = "the key " + path + " cannot be used: " + why;
    }
    return false;
}

int cmdKeygen(const KeygenOptions &o) {
    if (!pkgsign::ready()) {
        complain("no source of random numbers for a new key");
        return 1;
    }
    pkgsign::PublicKey publicKey{};
    pkgsign::SecretKey secretKey{};
    pkgsign::makeKeyPair(publicKey, secretKey);
    std::string error;
    const std::string secretPath = o.name + ".key", publicPath = o.name + ".pub";
    std::string secretText = pkgsign::secretKeyText(secretKey);
    const bool secretWritten = writeNewFile(secretPath, secretText, 0600, error);
    pkgsign::wipe(secretText.data(), secretText.size());
    pkgsign::wipe(secretKey.data(), secretKey.size());
    if (!secretWritten ||
        !writeNewFile(publicPath, pkgsign::publicKeyText(publicKey), 0644, error)) {
        // A secret key without its public key is of no use; one that was there stays.
        if (secretWritten) ::unlink(secretPath.c_str());
        complain(error);
        return 1;
    }
    say("Key " + pkgsign::fingerprint(publicKey.data()) + ": " + secretPath + " (secret), " +
        publicPath + " (public)");
    return 0;
}

} // namespace zefpack
