/*
 * Certificates of the fast level-division search: what lets it skip the
 * case-order sums of almost every candidate and still return the literal
 * search's result bit for bit.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_CERTIFICATES_H
#define LINSPLIT_SPLIT_FACTOR_CERTIFICATES_H

#include "factor.h"
#include "level_sums.h"

namespace linsplit {
namespace factor {

// Whether the certificates hold for these data at all: every sum finite
// and every side weight exact in a double.  Otherwise the literal search
// decides.
bool certificates_apply(const Search &st, const LevelSums &ls, const double *expInf);

// Per column, 0 where the walked side statistics are exact, else a bound
// on the difference between a walked and a case-order side statistic;
// returns true when every column is exact.
bool rounding_bounds(const Search &st, const LevelSums &ls, double *delta);

// An interval [*lo, *hi] certain to hold the score of every side statistic
// t_L with |t_L[k] - t[k]| <= delta[k], for a side of weight s.
void score_bounds(const SideScorer &sc, const double *t, const double *delta, double s, double *lo,
                  double *hi);

} // namespace factor
} // namespace linsplit

#endif
