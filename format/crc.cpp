// CRC-32. Two ways to the same check value:
// - table-driven, slicing by eight: eight tables let the loop fold eight bytes per step with
//   independent look-ups;
// - on x86 processors with carry-less multiplication, folding: 64 bytes at a time are folded
//   into four 128-bit registers by multiplying with x^n mod P, then into one register, whose
//   16 bytes stand for everything read so far. Their CRC, taken by table from a zero register,
//   is the CRC of the whole; the tail goes by table too. Where the multiplication works on
//   512-bit registers (four 128-bit lanes at once), long runs are first folded 256 bytes at a
//   time into four such registers, which then fold into one 128-bit register as above.
#include "crc.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC_FOLDING 1
#endif

namespace arj {

namespace {

// tables[0] is the classic byte-wise table; tables[k][i] is the CRC of byte i followed by k
// zero bytes, so eight bytes can be folded at once. Computed by the compiler.
struct Tables {
    uint32_t t[8][256];
    constexpr Tables() : t() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i;
            for (int k = 0; k < 8; ++k)
                r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
            t[0][i] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
constexpr Tables crc_tables;
constexpr auto &tables = crc_tables.t;

uint32_t crc_by_table(uint32_t c, const uint8_t *data, size_t count) {
    for (; count >= 8; data += 8, count -= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, data, 4);
        std::memcpy(&hi, data + 4, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        c = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
            tables[4][lo >> 24] ^ tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^
            tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
    }
    for (; count > 0; ++data, --count)
        c = tables[0][(c ^ *data) & 0xFF] ^ (c >> 8);
    return c;
}

#ifdef CRC_FOLDING
// Fold multipliers: x^n mod P, bit-reflected like the data, shifted left by one because the
// product of two reflected 64-bit values comes out one bit short of its reflected place.
constexpr uint64_t fold_constant(unsigned n) {
    uint64_t r = 1; // x^n mod P, P = 0x104C11DB7 in normal order
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & (uint64_t(1) << 32)) r ^= 0x104C11DB7u;
    }
    uint64_t reflected = 0;
    for (int i = 0; i < 32; ++i)
        if (r & (uint64_t(1) << i)) reflected |= uint64_t(1) << (31 - i);
    return reflected << 1;
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i x, __m128i k) {
    // The earlier half (low quadword) goes further: it multiplies with the larger power.
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

[[gnu::target("pclmul,sse4.1")]] uint32_t crc_by_folding(uint32_t c, const uint8_t *data,
                                                         size_t count) {
    auto load = [](const uint8_t *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    // The register joins the data: folded into the first four bytes, it is read from zero.
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(c)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    data += 64;
    count -= 64;
    constexpr uint64_t fold4_lo = fold_constant(4 * 128 + 32),
                       fold4_hi = fold_constant(4 * 128 - 32);
    constexpr uint64_t fold1_lo = fold_constant(128 + 32), fold1_hi = fold_constant(128 - 32);
    const __m128i k4 = _mm_set_epi64x(int64_t(fold4_hi), int64_t(fold4_lo));
    for (; count >= 64; data += 64, count -= 64) {
        x0 = _mm_xor_si128(fold(x0, k4), load(data));
        x1 = _mm_xor_si128(fold(x1, k4), load(data + 16));
        x2 = _mm_xor_si128(fold(x2, k4), load(data + 32));
        x3 = _mm_xor_si128(fold(x3, k4), load(data + 48));
    }
    const __m128i k1 = _mm_set_epi64x(int64_t(fold1_hi), int64_t(fold1_lo));
    __m128i x = _mm_xor_si128(fold(x0, k1), x1);
    x = _mm_xor_si128(fold(x, k1), x2);
    x = _mm_xor_si128(fold(x, k1), x3);
    for (; count >= 16; data += 16, count -= 16)
        x = _mm_xor_si128(fold(x, k1), load(data));
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), x);
    return crc_by_table(crc_by_table(0, last, 16), data, count);
}

// One fold in each 128-bit lane of a 512-bit register.
[[gnu::target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")]] inline __m512i
fold512(__m512i x, __m512i k) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                            _mm512_clmulepi64_epi128(x, k, 0x11));
}

[[gnu::target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")]] inline __m512i
lanes(uint64_t lo, uint64_t hi) {
    return _mm512_set_epi64(int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi),
                            int64_t(lo), int64_t(hi), int64_t(lo));
}

// Folds 256 bytes at a time: four 512-bit registers of four lanes each. The lanes of a register
// are 16 consecutive bytes each, the earliest in lane 0, so every lane folds over the same
// distance. Needs at least 256 bytes.
[[gnu::target("avx512f,avx512vl,avx512bw,vpclmulqdq,pclmul,sse4.1")]] uint32_t
crc_by_wide_folding(uint32_t c, const uint8_t *data, size_t count) {
    // The multipliers for each distance folded over, in bits.
    constexpr uint64_t fold2048_lo = fold_constant(2048 + 32),
                       fold2048_hi = fold_constant(2048 - 32);
    constexpr uint64_t fold512_lo = fold_constant(512 + 32), fold512_hi = fold_constant(512 - 32);
    constexpr uint64_t fold384_lo = fold_constant(384 + 32), fold384_hi = fold_constant(384 - 32);
    constexpr uint64_t fold256_lo = fold_constant(256 + 32), fold256_hi = fold_constant(256 - 32);
    constexpr uint64_t fold128_lo = fold_constant(128 + 32), fold128_hi = fold_constant(128 - 32);
    __m512i x0 =
        _mm512_xor_si512(_mm512_loadu_si512(data),
                         _mm512_set_epi32(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, int(c)));
    __m512i x1 = _mm512_loadu_si512(data + 64), x2 = _mm512_loadu_si512(data + 128),
            x3 = _mm512_loadu_si512(data + 192);
    data += 256;
    count -= 256;
    const __m512i k4 = lanes(fold2048_lo, fold2048_hi);
    for (; count >= 256; data += 256, count -= 256) {
        x0 = _mm512_xor_si512(fold512(x0, k4), _mm512_loadu_si512(data));
        x1 = _mm512_xor_si512(fold512(x1, k4), _mm512_loadu_si512(data + 64));
        x2 = _mm512_xor_si512(fold512(x2, k4), _mm512_loadu_si512(data + 128));
        x3 = _mm512_xor_si512(fold512(x3, k4), _mm512_loadu_si512(data + 192));
    }
    const __m512i k1 = lanes(fold512_lo, fold512_hi);
    __m512i x = _mm512_xor_si512(fold512(x0, k1), x1);
    x = _mm512_xor_si512(fold512(x, k1), x2);
    x = _mm512_xor_si512(fold512(x, k1), x3);
    // The four lanes into the last one: lane i lies (3 - i) * 128 bits before it.
    const __m128i k384 = _mm_set_epi64x(int64_t(fold384_hi), int64_t(fold384_lo));
    const __m128i k256 = _mm_set_epi64x(int64_t(fold256_hi), int64_t(fold256_lo));
    const __m128i k128 = _mm_set_epi64x(int64_t(fold128_hi), int64_t(fold128_lo));
    alignas(64) uint8_t lane[64];
    _mm512_store_si512(lane, x);
    auto lane_at = [&](int i) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(lane + 16 * i));
    };
    __m128i r = lane_at(3);
    r = _mm_xor_si128(r, fold(lane_at(0), k384));
    r = _mm_xor_si128(r, fold(lane_at(1), k256));
    r = _mm_xor_si128(r, fold(lane_at(2), k128));
    for (; count >= 16; data += 16, count -= 16)
        r = _mm_xor_si128(fold(r, k128), _mm_loadu_si128(reinterpret_cast<const __m128i *>(data)));
    uint8_t last[16];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(last), r);
    return crc_by_table(crc_by_table(0, last, 16), data, count);
}
#endif

bool wide_folding_available() {
#ifdef CRC_FOLDING
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq") &&
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
#else
    return false;
#endif
}

bool folding_available() {
#ifdef CRC_FOLDING
    static const bool available =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return available;
#else
    return false;
#endif
}

} // namespace

uint32_t crc_table_entry(unsigned i) {
    return tables[0][i & 0xFF];
}

uint32_t crc32_update(uint32_t reg, const uint8_t *data, size_t count) {
#ifdef CRC_FOLDING
    if (count >= 256 && wide_folding_available()) return crc_by_wide_folding(reg, data, count);
    if (count >= 64 && folding_available()) return crc_by_folding(reg, data, count);
#endif
    return crc_by_table(reg, data, count);
}

} // namespace arj
