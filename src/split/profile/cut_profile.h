/*
 * The profile of the cut-point search (cut_profile.cpp): the score of
 * every cut point that it compares, for looking at.  The scores are the
 * very doubles of the searches, formed with the same sums in the same
 * orders (side_score.h), so that the first largest score of a profile is
 * the search's result, bit for bit.
 */
#ifndef LINSPLIT_SPLIT_PROFILE_CUT_PROFILE_H
#define LINSPLIT_SPLIT_PROFILE_CUT_PROFILE_H

#include "../../core/host.h"

#include <cstddef>

namespace linsplit {

// The cut points of x (n doubles, R's NA missing) that the cut-point search
// considers, in ascending order: every x of a case of non-zero weight that
// ends a run of equal values, below the largest value.  For each, into
// arrays of n elements: the cut point, the weight of the left side, and
// the score where the split is admissible (both sides keep minweight, and
// the search has not stopped) or NA.  *rows receives their number, *best
// the row of the search's cut point (or -1).  expInf and covInf are the
// moments of y over the cases of non-zero weight and present x, as the
// search forms them; the weights there sum to at least 2, or the profile
// has no scores.  work: profile_numeric_work(n, q) bytes of scratch.
struct NumericProfile {
    double *cutpoint, *left_weight, *score;
    int rows;
    int best;
};
std::size_t profile_numeric_work(int n, int q);
Status profile_numeric(const double *x, int n, const double *y, int q, const int *weights,
                       int minweight, const double *expInf, const double *covInf, void *work,
                       const Host &host, NumericProfile *out);

// The same for double case weights (finite, >= 0) and a double minweight:
// the cut-point search of double weights that are not all whole numbers.
Status profile_numeric(const double *x, int n, const double *y, int q, const double *weights,
                       double minweight, const double *expInf, const double *covInf, void *work,
                       const Host &host, NumericProfile *out);

} // namespace linsplit

#endif
