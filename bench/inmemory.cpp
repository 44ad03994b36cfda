// In-memory decoding against libdeflate: the extractor tests (decodes and checks the CRC of)
// every member of the benchmark corpus's archives, and libdeflate decompresses the gzip -9 file
// of the same corpus (its gzip reader checks the CRC too). Both sides read from buffers in memory:
// the extractor through its file layer over a buffer (`arj::unarj_run_memory`).
// Each side runs `rounds` times in one process, the sides taking turns; the fastest round in CPU
// time counts, because on a shared machine the other rounds only measure the neighbours' load.
//
// usage: bench_inmemory [--rounds N] NAME=ARCHIVE... GZIP
//        bench_inmemory --once ARCHIVE|GZIP     one decode, for instruction counts:
//        valgrind --tool=callgrind --toggle-collect='*testArchive*' --toggle-collect='*gunzip*' ...
#include "unarj.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The process's CPU time: on a machine shared with other work, time spent waiting for a core
// would count against whichever side happened to wait.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Bytes readAll(const std::string &path) {
    Bytes b;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            b.insert(b.end(), chunk, chunk + n);
        std::fclose(f);
        return b;
    }
    std::fprintf(stderr, "bench_inmemory: cannot read %s\n", path.c_str());
    std::exit(1);
}

bool isGzip(const Bytes &b) {
    return b.size() >= 18 && b[0] == 0x1F && b[1] == 0x8B;
}

struct Counts {
    uint64_t original = 0;
    int failed = 0;
};

void countMember(const arj::MemberInfo &m, arj::MemberOutcome outcome, void *context) {
    auto &c = *static_cast<Counts *>(context);
    c.original += uint32_t(m.origsize);
    if (outcome != arj::MEMBER_OK) ++c.failed;
}

// Tests the whole archive once; returns the bytes decoded.
[[gnu::noinline]] uint64_t testArchive(const Bytes &archive, const std::string &name) {
    Counts c;
    arj::unarj_run_memory(archive.data(), archive.size(), name.c_str(), arj::CMD_TEST, 0,
                          countMember, &c);
    if (c.failed) {
        std::fprintf(stderr, "bench_inmemory: %s: %d member(s) failed\n", name.c_str(), c.failed);
        std::exit(1);
    }
    return c.original;
}

[[gnu::noinline]] uint64_t gunzip(libdeflate_decompressor *d, const Bytes &gz, Bytes &out) {
    size_t n = 0;
    if (libdeflate_gzip_decompress(d, gz.data(), gz.size(), out.data(), out.size(), &n) !=
        LIBDEFLATE_SUCCESS) {
        std::fprintf(stderr, "bench_inmemory: libdeflate refused the gzip file\n");
        std::exit(1);
    }
    return n;
}

// The size the gzip trailer records (modulo 2^32; the corpus is far smaller).
size_t gzipSize(const Bytes &gz) {
    const uint8_t *t = gz.data() + gz.size() - 4;
    return size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
}

struct Side {
    std::string name;
    std::function<uint64_t()> run; // one decode; returns the bytes decoded
    uint64_t bytes = 0;
    double best = 0; // seconds of the fastest round
};

// Runs every side once per round, the sides taking turns, so that changes in the machine's load
// fall on all of them alike.
void timeRounds(std::vector<Side> &sides, int rounds) {
    for (int i = 0; i < rounds; ++i)
        for (Side &side : sides) {
            const double t0 = cpuSeconds();
            side.bytes = side.run();
            const double s = cpuSeconds() - t0;
            if (i == 0 || s < side.best) side.best = s;
        }
}

int usage() {
    std::fprintf(stderr, "usage: bench_inmemory [--rounds N] NAME=ARCHIVE... GZIP\n"
                         "       bench_inmemory --once ARCHIVE|GZIP\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    arj::setErrFunc(arj::throwError);
    if (argc == 3 && !std::strcmp(argv[1], "--once")) {
        const Bytes data = readAll(argv[2]);
        if (isGzip(data)) {
            libdeflate_decompressor *d = libdeflate_alloc_decompressor();
            Bytes out(gzipSize(data));
            gunzip(d, data, out);
            libdeflate_free_decompressor(d);
        } else {
            testArchive(data, argv[2]);
        }
        return 0;
    }

    int rounds = 10;
    int i = 1;
    if (i + 1 < argc && !std::strcmp(argv[i], "--rounds")) {
        rounds = std::max(1, std::atoi(argv[i + 1]));
        i += 2;
    }
    if (argc - i < 2) return usage();
    std::vector<Side> sides;
    std::vector<std::unique_ptr<Bytes>> archives;
    for (; i < argc - 1; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq) return usage();
        archives.push_back(std::make_unique<Bytes>(readAll(eq + 1)));
        const Bytes *archive = archives.back().get();
        const std::string name = eq + 1;
        sides.push_back(Side{std::string(argv[i], size_t(eq - argv[i])),
                             [archive, name] { return testArchive(*archive, name); }});
    }
    const Bytes gz = readAll(argv[argc - 1]);
    if (!isGzip(gz)) return usage();
    Bytes out(gzipSize(gz));
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    sides.push_back(Side{"libdeflate", [&] { return gunzip(d, gz, out); }});
    timeRounds(sides, rounds);
    libdeflate_free_decompressor(d);

    // One markdown row per side: name, seconds, MB/s, ratio to libdeflate.
    const Side &ref = sides.back();
    const double ref_rate = double(ref.bytes) / ref.best;
    for (const Side &side : sides) {
        const double rate = double(side.bytes) / side.best;
        std::printf("| %s | %.3f | %.0f | %.2f |\n", side.name.c_str(), side.best, rate / 1e6,
                    rate / ref_rate);
    }
    return 0;
}
