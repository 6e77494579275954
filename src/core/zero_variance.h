/*
 * The library's one rule for a variance that counts as zero.
 *
 * A variance that is 0 in exact arithmetic (a constant column of y, a level
 * that holds all of the weight, a component that a factor's other levels
 * determine) comes out of floating point as rounding noise, possibly
 * negative.  Among the d variances v_1..v_d of one record, v_k counts as
 * positive iff
 *
 *   v_k > tol * max_j v_j,   tol = 2^-26 = sqrt(.Machine$double.eps),
 *
 * the rule that the R functions apply (R/checks.R), with the same tol.  The
 * maximum is R's max(): a NaN among the variances makes it NaN, and then no
 * variance counts.  A record whose largest variance is not positive has no
 * positive variance at all.  The same relative rule, with the same tol,
 * decides which eigenvalues of a covariance count as zero.
 *
 * Where the tests form the variances themselves (R_LinstatTest and its
 * subset sibling), a variance must also exceed tol times the first of the
 * two terms whose difference it is, W/(W-1) covInf_aa swx2_kk.  Relative
 * to the record alone, the rule cannot tell a record whose variances are
 * all rounding noise: a variable that is constant over a node, with y far
 * from 0, has one component, whose noise is then the record's largest
 * variance, and its noise over the square root of that noise can be a
 * standardised statistic in the hundreds.  The noise is a few multiples of
 * 2^-53 of that first term; a variance that passes keeps more than 2^-26 of
 * it, so that it is known to a relative 2^-27 or better.  The kernels that
 * take a finished record (C_maximum_test and the like) have only the rule
 * above.
 *
 * The split searches and the fixed statistics kernels (C_standardize,
 * C_maxabsTestStatistic with its tol argument) keep their own exact
 * comparisons; their results are part of the interface.
 */
#ifndef LINSPLIT_CORE_ZERO_VARIANCE_H
#define LINSPLIT_CORE_ZERO_VARIANCE_H

#include <cmath>
#include <cstddef>
#include <limits>

namespace linsplit {

constexpr double variance_tol = 0x1p-26;

// tol times the largest of d variances spaced `stride` apart: v counts as
// positive iff v > the value returned.  NaN when any variance is NaN (no
// comparison with it holds); +Inf when d == 0.
inline double positive_variance_floor(const double *v, int d, std::size_t stride, double tol) {
    double top = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < d; k++) {
        const double x = v[static_cast<std::size_t>(k) * stride];
        if (std::isnan(x)) return x;
        if (x > top) top = x;
    }
    if (d == 0) return std::numeric_limits<double>::infinity();
    // A largest variance at or below 0 leaves none positive: every v is at
    // most top, and top <= tol * top when top <= 0.
    return top > 0 ? tol * top : std::numeric_limits<double>::infinity();
}

} // namespace linsplit

#endif
