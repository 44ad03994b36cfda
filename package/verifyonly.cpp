// The two libsodium functions that a program which only checks signatures defines itself, so
// that libsodium's start does not come along. The check's object files name sodium_memzero,
// sodium_memcmp and sodium_is_zero; their object file also holds the guarded allocations, which
// name sodium_misuse and randombytes_buf; and the objects defining those bring sodium_init,
// every implementation it picks from (BLAKE2b, Argon2, ChaCha20, Salsa20, Poly1305, X25519) and
// the random number generators: some 110 KB that no check calls. Linked into the installer
// only: zefpack makes keys and signs, and takes the library's own.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <sys/random.h>

extern "C" {

// What libsodium's own does when no handler is set, which a program that never calls
// sodium_set_misuse_handler cannot have done.
void sodium_misuse(void) {
    std::abort();
}

// Random bytes from the kernel, as libsodium's system generator takes them; it gives up the
// same way, since its callers cannot go on without them.
void randombytes_buf(void *buffer, size_t size) {
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        bytes += got;
        size -= size_t(got);
    }
}

} // extern "C"
