/*
 * The inner loop of the re-scoring: a chunk of cases added to the side
 * statistics of a batch of candidates, one column at a time, with vector
 * instructions where the processor has them (chosen at run time, so that
 * the build stays portable).
 */
#ifndef LINSPLIT_SPLIT_FACTOR_RESCORE_KERNELS_H
#define LINSPLIT_SPLIT_FACTOR_RESCORE_KERNELS_H

#include <cstddef>
#include <cstdint>

namespace linsplit {
namespace factor {

// The instructions a kernel uses: plain C++ (any processor), AVX2 or
// AVX-512F.  Every kind gives the same bits.
enum class Isa { generic = 0, avx2 = 1, avx512 = 2 };

// The widest kind that this processor runs, or the one forced by
// force_isa (for the agreement tests), never wider than the processor.
Isa rescore_isa();
// Forces a kind (-1: the processor's best); returns the previous setting.
int force_isa(int isa);

// Candidates in a batch of each kind, the most of any kind, and a number
// of candidates that whole batches of every kind make up.
int batch_lanes(Isa isa);
constexpr int most_lanes = 128;
constexpr int every_batch = 384;
// Bytes of the masks of one batch for K levels, for any kind: a word per
// level and lane.
inline std::size_t mask_bytes(int K) {
    return static_cast<std::size_t>(K) * most_lanes * sizeof(std::uint64_t);
}

// Lanes that a batch of m candidates occupies (m rounded up to a width
// that a kernel of the kind has).
int kernel_lanes(Isa isa, int m);

// Writes the masks of a batch: candidate cand[b] (b < m; lanes up to
// `lanes` hold none) puts level l on side 2 when bit l - 1 of it is set.
void build_masks(Isa isa, const int *cand, int m, int lanes, int K, void *masks);

// For i < len in order and every lane b < lanes whose candidate holds
// level lev[i]: acc[b] = acc[b] + p[i].
void add_chunk(Isa isa, int lanes, const double *p, const std::uint8_t *lev, int len,
               const void *masks, double *acc);

} // namespace factor
} // namespace linsplit

#endif
