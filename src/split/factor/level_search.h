/*
 * The best division of the levels of an unordered factor, on raw arrays.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_LEVEL_SEARCH_H
#define LINSPLIT_SPLIT_FACTOR_LEVEL_SEARCH_H

#include "../../core/host.h"

namespace linsplit {

// The level split of the factor with level codes `codes` (n of them, K <= 31
// levels) against y (n x q): levelsplit (K ints) gets 1 or 2 per level, or
// NA throughout when no admissible division scores above 0; two levels are
// decided by the side weights alone.  expInf and covInf receive the mean and
// covariance of y over the cases with a code when those are needed (K != 2
// and the weights reach minweight).
//
// The caller ensures that every code at a case of positive weight lies in
// 1..K, that the weights of the cases with a code sum to a 32-bit int, and
// that this sum is at least 2 where the moments are needed.  Negative
// weights count in that sum and in the moments, never on a side.
//
// threads (1 or 2, read once by the entry point) is the most threads the
// search may use; the result is the same for either.
Status split_factor_search(const int *codes, int n, int K, const double *y, int q,
                           const int *weights, int minweight, int threads, const Host &host,
                           double *expInf, double *covInf, int *levelsplit);

// The same search by its definition: one pass over the cases per candidate.
// It gives the same result; kept to prove that.
Status split_factor_literal(const int *codes, int n, int K, const double *y, int q,
                            const int *weights, int minweight, int threads, const Host &host,
                            double *expInf, double *covInf, int *levelsplit);

} // namespace linsplit

#endif
