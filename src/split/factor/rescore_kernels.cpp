/*
 * Re-scoring kernels: a chunk of cases added to a batch of side statistics
 *
 * Every lane b of a batch is one candidate's running side statistic, a sum
 * that started at +0.0.  A case adds its product p to the lanes whose
 * candidate holds its level, in case order, as the literal search adds it
 * (p + sum and sum + p round alike).  The other lanes must come out as they
 * went in:
 *
 * - the plain and the AVX2 kernels add p & mask, which is +0.0 off side 2:
 *   s + (+0.0) = s for every s but -0.0, and no such sum is ever -0.0 (in
 *   rounding to nearest a sum is -0.0 only when both terms are, and a sum
 *   that starts at +0.0 gets +0.0 from adding -0.0);
 * - the AVX-512 kernel adds under a mask, which leaves the other lanes as
 *   they are.
 *
 * A case whose weight is not positive, never on a side, comes with level 0
 * (level 1 of the factor), which no candidate holds; its product, which
 * may then be anything, is never added.
 *
 * The three kinds read and write the same arrays and give the same bits;
 * the agreement tests run each.  Vector instructions are compiled for
 * their functions alone (target attributes) and run only where the
 * processor has them, so that the package builds and runs on any x86-64
 * or other processor.  The vector code adds only (no products), so that
 * contraction into fused multiply-adds cannot arise.
 */
#include "rescore_kernels.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define LINSPLIT_X86_KERNELS 1
#include <immintrin.h>
#endif

namespace linsplit {
namespace factor {

namespace {

std::atomic<int> forced{-1};

Isa processor_isa() {
#ifdef LINSPLIT_X86_KERNELS
    if (__builtin_cpu_supports("avx512f")) return Isa::avx512;
    if (__builtin_cpu_supports("avx2")) return Isa::avx2;
#endif
    return Isa::generic;
}

inline std::uint64_t bits_of(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

template <int M>
void add_generic(const double *p, const std::uint8_t *lev, int len, const std::uint64_t *masks,
                 double *acc) {
    double a[M];
    for (int b = 0; b < M; b++)
        a[b] = acc[b];
    for (int i = 0; i < len; i++) {
        std::uint64_t pb;
        std::memcpy(&pb, p + i, sizeof pb);
        const std::uint64_t *mk = masks + static_cast<std::size_t>(lev[i]) * M;
#pragma GCC unroll 16
        for (int b = 0; b < M; b++) {
            const std::uint64_t v = pb & mk[b];
            double d;
            std::memcpy(&d, &v, sizeof d);
            a[b] = a[b] + d;
        }
    }
    for (int b = 0; b < M; b++)
        acc[b] = a[b];
}

#ifdef LINSPLIT_X86_KERNELS
// R vectors of 4 lanes; the masks are those of the plain kernel.
template <int R>
__attribute__((target("avx2"))) void add_avx2(const double *p, const std::uint8_t *lev, int len,
                                              const std::uint64_t *masks, double *acc) {
    __m256d a[R];
#pragma GCC unroll 12
    for (int r = 0; r < R; r++)
        a[r] = _mm256_loadu_pd(acc + 4 * r);
    for (int i = 0; i < len; i++) {
        const __m256d pv = _mm256_broadcast_sd(p + i);
        const double *mk =
            reinterpret_cast<const double *>(masks + static_cast<std::size_t>(lev[i]) * (4 * R));
#pragma GCC unroll 12
        for (int r = 0; r < R; r++)
            a[r] = _mm256_add_pd(a[r], _mm256_and_pd(pv, _mm256_loadu_pd(mk + 4 * r)));
    }
#pragma GCC unroll 12
    for (int r = 0; r < R; r++)
        _mm256_storeu_pd(acc + 4 * r, a[r]);
}

// R vectors of 8 lanes; the masks are those of the plain kernel.
template <int R>
__attribute__((target("avx512f"))) void add_avx512(const double *p, const std::uint8_t *lev,
                                                   int len, const std::uint64_t *masks,
                                                   double *acc) {
    __m512d a[R];
#pragma GCC unroll 16
    for (int r = 0; r < R; r++)
        a[r] = _mm512_loadu_pd(acc + 8 * r);
    for (int i = 0; i < len; i++) {
        const __m512i pv = _mm512_set1_epi64(static_cast<long long>(bits_of(p[i])));
        const long long *mk =
            reinterpret_cast<const long long *>(masks + static_cast<std::size_t>(lev[i]) * (8 * R));
#pragma GCC unroll 16
        for (int r = 0; r < R; r++)
            a[r] = _mm512_add_pd(
                a[r], _mm512_castsi512_pd(_mm512_and_epi64(pv, _mm512_loadu_si512(mk + 8 * r))));
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; r++)
        _mm512_storeu_pd(acc + 8 * r, a[r]);
}
#endif

typedef void (*AddFn)(const double *, const std::uint8_t *, int, const std::uint64_t *, double *);

// Each kind's kernels by width, in lanes, the widest last.
struct Width {
    int lanes;
    AddFn add;
};
const Width generic_kernels[] = {{1, add_generic<1>},
                                 {2, add_generic<2>},
                                 {4, add_generic<4>},
                                 {8, add_generic<8>},
                                 {16, add_generic<16>}};
#ifdef LINSPLIT_X86_KERNELS
const Width avx2_kernels[] = {{4, add_avx2<1>},  {8, add_avx2<2>},  {12, add_avx2<3>},
                              {16, add_avx2<4>}, {24, add_avx2<6>}, {32, add_avx2<8>},
                              {48, add_avx2<12>}};
const Width avx512_kernels[] = {{8, add_avx512<1>},   {16, add_avx512<2>},  {24, add_avx512<3>},
                                {32, add_avx512<4>},  {48, add_avx512<6>},  {64, add_avx512<8>},
                                {96, add_avx512<12>}, {128, add_avx512<16>}};
#endif

// The narrowest kernel of the kind that holds m lanes (the widest if none).
const Width &kernel_for(Isa isa, int m) {
    const Width *k = generic_kernels;
    std::size_t count = sizeof generic_kernels / sizeof *generic_kernels;
#ifdef LINSPLIT_X86_KERNELS
    if (isa == Isa::avx512) {
        k = avx512_kernels;
        count = sizeof avx512_kernels / sizeof *avx512_kernels;
    } else if (isa == Isa::avx2) {
        k = avx2_kernels;
        count = sizeof avx2_kernels / sizeof *avx2_kernels;
    }
#else
    (void)isa;
#endif
    for (std::size_t u = 0; u + 1 < count; u++)
        if (m <= k[u].lanes) return k[u];
    return k[count - 1];
}

} // namespace

Isa rescore_isa() {
    static const Isa best = processor_isa();
    const int f = forced.load(std::memory_order_relaxed);
    return f >= 0 && f < static_cast<int>(best) ? static_cast<Isa>(f) : best;
}

int force_isa(int isa) {
    return forced.exchange(isa, std::memory_order_relaxed);
}

int batch_lanes(Isa isa) {
    return kernel_for(isa, INT32_MAX).lanes;
}

int kernel_lanes(Isa isa, int m) {
    return kernel_for(isa, m).lanes;
}

void build_masks(Isa, const int *cand, int m, int lanes, int K, void *masks) {
    std::uint64_t *mk = static_cast<std::uint64_t *>(masks);
    std::memset(mk, 0, static_cast<std::size_t>(K) * lanes * sizeof(std::uint64_t));
    for (int b = 0; b < m; b++)
        for (int l = 1; l < K; l++)
            if ((cand[b] >> (l - 1)) & 1) mk[l * lanes + b] = ~std::uint64_t(0);
}

void add_chunk(Isa isa, int lanes, const double *p, const std::uint8_t *lev, int len,
               const void *masks, double *acc) {
    kernel_for(isa, lanes).add(p, lev, len, static_cast<const std::uint64_t *>(masks), acc);
}

} // namespace factor
} // namespace linsplit
