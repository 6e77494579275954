/*
 * Certificates of the fast level-division search
 *
 * The fast search sums products and weights by level once and walks the
 * candidates in Gray-code order (gray_walk.h), so that a candidate costs
 * O(q).  Its side statistics are rounded differently from the case-order
 * ones that define the result; when two candidates tie mathematically (a
 * division and its complement whenever level 1 is empty) only that rounding
 * decides which one wins, so it is part of the result.  Two ways keep the
 * fast search's result the literal one.
 *
 * Side weights are sums of integer weights, exact below 2^53 in either
 * order, so admissibility and the variance of a candidate are the same in
 * both searches; only the side statistic differs.
 */
#include "certificates.h"

#include "gray_walk.h"

#include <cmath>
#include <cstdint>

namespace linsplit {
namespace factor {

namespace {

constexpr double unit_roundoff = 1.0 / 9007199254740992.0; // 2^-53

} // namespace

// Anything whose sums might overflow or not be finite (an infinite or NaN
// product makes its column's sum of |p| so), and side weights that a double
// would round, go the literal way.  So does a mean of y that is not finite
// (negative weights, which count there but on no side, can take it there).
bool certificates_apply(const Search &st, const LevelSums &ls, const double *expInf) {
    bool usable = ls.positive_weight < (std::int64_t(1) << 53);
    for (int k = 0; k < st.q && usable; k++)
        usable = ls.abs_sum[k] < 0x1p1000 && std::isfinite(expInf[k]);
    return usable;
}

// Exact data.  When every product y(j,k) w_j of a case of positive weight
// is a multiple of 2^e and their absolute values sum to less than
// 2^(53+e), every partial sum in any order is a multiple of 2^e below
// 2^(53+e), hence exact: the level sums give the case-order side
// statistics bit for bit, and so the literal scores.  Only the order of
// visiting differs, so ties go to the smaller candidate number.
//
// Otherwise the difference between the two sums is bounded (recursive
// summation of m terms errs by at most gamma_m sum |p|).  With A the sum of
// |p| (A <= abs_sum (1 + gamma_n)): case order errs by gamma_(n-1) A, the
// level sums by gamma_n A together, a walk of at most walk_block + K steps
// over them by gamma_(walk_block+K) A (1 + gamma_n).  The factor 1.1
// absorbs every gamma_m / (m u) and the rounding of this formula.
bool rounding_bounds(const Search &st, const LevelSums &ls, double *delta) {
    bool exact = true;
    for (int k = 0; k < st.q; k++) {
        const int e = ls.low_exp[k];
        if (e >= no_exponent || ls.abs_sum[k] < std::ldexp(1.0, 53 + e - 1075)) continue;
        exact = false;
        const double steps =
            2.0 * static_cast<double>(st.n) + static_cast<double>(walk_block + st.K);
        delta[k] = 1.1 * (unit_roundoff * steps) * ls.abs_sum[k];
    }
    return exact;
}

// Rounding to nearest is monotone, so the score of the end points of each
// component's interval bounds the score of any point inside; the end points
// themselves are rounded outwards.  The operations are those of
// SideScorer::score.
void score_bounds(const SideScorer &sc, const double *t, const double *delta, double s, double *lo,
                  double *hi) {
    double blo = 0.0, bhi = 0.0;
    for (int a = 0; a < sc.q; a++) {
        const double mu = s * sc.expInf[a];
        const double v = sc.variance(a, s);
        if (!(v > 0.0)) continue;
        const double root = std::sqrt(v);
        double tl = t[a], th = t[a];
        if (delta[a] > 0.0) {
            tl = std::nextafter(t[a] - delta[a], -HUGE_VAL);
            th = std::nextafter(t[a] + delta[a], HUGE_VAL);
        }
        const double zl = (tl - mu) / root, zh = (th - mu) / root;
        double al, ah;
        if (zl >= 0.0) {
            al = zl;
            ah = zh;
        } else if (zh <= 0.0) {
            al = -zh;
            ah = -zl;
        } else {
            al = 0.0;
            ah = zh > -zl ? zh : -zl;
        }
        if (al > blo) blo = al;
        if (ah > bhi) bhi = ah;
    }
    *lo = blo;
    *hi = bhi;
}

} // namespace factor
} // namespace linsplit
