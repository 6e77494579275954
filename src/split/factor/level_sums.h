/*
 * Products and weights of the level-division search summed by level.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_LEVEL_SUMS_H
#define LINSPLIT_SPLIT_FACTOR_LEVEL_SUMS_H

#include "../../core/carver.h"
#include "../../core/exactness.h"
#include "../../core/host.h"

#include <cstdint>

namespace linsplit {
namespace factor {

// Products and weights summed by level over the cases of positive weight,
// each in case order, and what the fast search needs to know of them.
struct LevelSums {
    std::int64_t *weight; // K: sum of the weights
    std::int64_t *count;  // K: number of cases (of positive weight)
    double *stat;         // K x q, level-major: level l, column k at l*q + k
    double *abs_sum;      // q: sum of |y(j,k) w_j|, an upper bound for the rounding
    int *low_exp;         // q: every product is a multiple of 2^(low_exp - 1075)
    std::int64_t positive_weight;
    // K x q, level-major: the sums of |p| by level.
    double *level_abs;
    // K x q (one for q = 1): every product of the level is a multiple of
    // 2^(level_low - 1075); folded into low_exp at the end of the pass.
    int *level_low;
    // q x K x K, column-major: pair[(k K + l) K + m] bounds from above the
    // sum over the cases j of level l of R_m(j), the sum of |p(i, k)| over
    // the cases i <= j of level m (certificates.cpp says what for).
    double *pair;
    // q: sum of y(j,k) w_j over the cases of non-zero weight in case order,
    // the sum of C_ExpInf formed here so that its chain of additions runs
    // alongside the rest of the pass instead of in a pass of its own.
    double *mean_sum;
};

// A zero product's key, above that of any non-zero one; a column whose
// products are all zero keeps at least this.
constexpr int no_exponent = 1 << 12;

// The arrays of the level sums for K levels and q columns, cut from c; the
// block they are cut from must be zero-filled.
void carve_level_sums(Carver &c, int K, int q, LevelSums *levels);

// Forms the level sums over the cases of positive weight (every code among
// them in 1..K), and the mean sums over every case of non-zero weight;
// *total gets the total weight of the cases with a code.  Returns false
// when the user asks it to stop.
bool level_pass(const int *codes, const int *weights, const double *y, int n, int K, int q,
                const Host &host, LevelSums *levels, std::int64_t *total);

} // namespace factor
} // namespace linsplit

#endif
