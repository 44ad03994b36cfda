// Micro-benchmarks of the extractor's hot layers: CRC-32, bit input and symbol decoding. They
// guide work on the decoders; the whole-program comparison with gzip is in run.sh.
#include "bitin.h"
#include "crc.h"
#include "decode.h"
#include "huffman.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

void BM_Crc32(benchmark::State &state) {
    const std::vector<uint8_t> data = randomBytes(size_t(state.range(0)), 1);
    for (auto _ : state) {
        const uint32_t crc = arj::crc32_update(0xFFFFFFFFu, data.data(), data.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(1 << 20);

// Bit input from an archive file (read with pread): variable-width reads as the block head readers
// make them.
void BM_BitInput(benchmark::State &state) {
    const size_t size = 1 << 20;
    const std::vector<uint8_t> data = randomBytes(size, 2);
    FILE *f = std::tmpfile();
    std::fwrite(data.data(), 1, size, f);
    static arj::Decoder d;
    for (auto _ : state) {
        arj::MemberData file;
        file.fd = ::fileno(f);
        d.compsize = int32_t(size);
        d.in.start(file, nullptr, uint32_t(size));
        arj::init_getbits(d);
        uint32_t sum = 0;
        for (size_t bits = 0; bits + 16 < size * 8; bits += 9)
            sum += arj::getbits(d, 9);
        benchmark::DoNotOptimize(sum);
    }
    std::fclose(f);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_BitInput);

// Main-code symbols decoded from memory with a table of typical code lengths (literals 7 to 11
// bits, match lengths 6 to 15 bits).
void BM_DecodeMainSymbols(benchmark::State &state) {
    std::vector<uint8_t> lengths(510);
    // A complete code: 96 symbols of 8 bits, 256 of 9 bits ... built from a skewed split.
    std::mt19937 rng(3);
    std::vector<uint8_t> depths{0};
    while (depths.size() < 510) {
        const size_t i = rng() % depths.size();
        if (depths[i] < 15) {
            ++depths[i];
            depths.push_back(depths[i]);
        }
    }
    for (size_t s = 0; s < 510; ++s)
        lengths[s] = depths[s];
    static uint32_t table[arj::table_capacity(510, 12)];
    arj::build_decode_table(510, lengths.data(), 12, table, std::size(table));
    const std::vector<uint8_t> stream = randomBytes(1 << 20, 4);
    for (auto _ : state) {
        arj::BitReader r;
        r.next = stream.data();
        r.end = stream.data() + stream.size() - 64;
        unsigned sum = 0;
        while (r.end - r.next > 16) {
            r.refill();
            sum += arj::decode_symbol(r, table, 12);
            sum += arj::decode_symbol(r, table, 12);
            sum += arj::decode_symbol(r, table, 12);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_DecodeMainSymbols);

} // namespace

BENCHMARK_MAIN();
