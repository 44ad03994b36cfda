// Writes N pseudo-random bytes from a fixed seed to standard output: the incompressible part of
// the benchmark corpus, the same on every machine.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char **argv) {
    const size_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
    std::mt19937_64 rng(20261216);
    std::vector<unsigned char> buf(1 << 16);
    for (size_t done = 0; done < n;) {
        const size_t k = n - done < buf.size() ? n - done : buf.size();
        for (size_t i = 0; i < k; i += 8) {
            const unsigned long long v = rng();
            for (size_t j = 0; j < 8 && i + j < k; ++j)
                buf[i + j] = static_cast<unsigned char>(v >> (8 * j));
        }
        std::fwrite(buf.data(), 1, k, stdout);
        done += k;
    }
    return 0;
}
