/*
 * Certificates of the fast level-division search: what lets it skip the
 * case-order sums of almost every candidate and still return the literal
 * search's result bit for bit.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_CERTIFICATES_H
#define LINSPLIT_SPLIT_FACTOR_CERTIFICATES_H

#include "level_division.h"
#include "level_sums.h"

#include <cstddef>
#include <cstdint>

namespace linsplit {
namespace factor {

// Whether the certificates hold for these data at all: every sum finite
// and every side weight exact in a double.  Otherwise the literal search
// decides.
bool certificates_apply(const Search &st, const LevelSums &ls, const double *expInf);

// What bounds the difference between a walked and a case-order side
// statistic, per column (certificates.cpp gives the proof).
struct Rounding {
    int K = 0, q = 0;
    // q x K x K: for l <= m, pair(l, m) + pair(m, l), and 2 pair(l, l) on
    // the diagonal; the tight bound of a candidate sums it over its pairs
    // of levels.
    double *pairs = nullptr;
    double *scale = nullptr;     // q: a little over 2^-53, 0 for an exact column
    double *walk = nullptr;      // q: the walk's own share
    double *abs_slack = nullptr; // q: what the walk may lose of a side's sum of |p|
};
std::size_t rounding_doubles(int K, int q);
// Cuts the arrays of r from block (rounding_doubles doubles) and fills
// them; returns true when every column is exact, where the walked side
// statistics are the case-order ones bit for bit.
bool rounding_bounds(const Search &st, const LevelSums &ls, double *block, Rounding *r);

// Per column, a bound on |walked - case-order side statistic| for a side
// of `cases` cases whose walked sums of |p| are abs (q of them).  Cheap,
// and about twice the tight one.
void quick_delta(const Rounding &r, std::int64_t cases, const double *abs, double *delta);
// The same from the candidate's own pairs of levels: O(levels^2 q).
void tight_delta(const Rounding &r, int candidate, double *delta);

// An interval [*lo, *hi] certain to hold the score of every side statistic
// t_L with |t_L[k] - t[k]| <= delta[k], for a side of weight s.
void score_bounds(const SideScorer &sc, const double *t, const double *delta, double s, double *lo,
                  double *hi);

} // namespace factor
} // namespace linsplit

#endif
