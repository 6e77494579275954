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

std::size_t rounding_doubles(int K, int q) {
    return static_cast<std::size_t>(q) * K * K + 3 * static_cast<std::size_t>(q);
}

// Exact data.  When every product y(j,k) w_j of a case of positive weight
// is a multiple of 2^e and their absolute values sum to less than
// 2^(53+e), every partial sum in any order is a multiple of 2^e below
// 2^(53+e), hence exact: the level sums give the case-order side
// statistics bit for bit, and so the literal scores.  Only the order of
// visiting differs, so ties go to the smaller candidate number.  (The sum
// of |p| is itself such a sum: if it is computed below 2^(53+e), so is
// the truth, rounding being monotone.)
//
// Otherwise the difference between the two sums is bounded per candidate.
// Let C be a candidate, p_1 .. p_m the products of its cases of positive
// weight in case order (the same doubles in every search), S their exact
// sum and A_i = |p_1| + .. + |p_i|.
//
// The literal sum rounds S_i = fl(S_(i-1) + p_i) from S_0 = 0.  Rounded to
// nearest, a sum errs by at most u |fl(sum)|, u = 2^-53 (a sum that lands
// among the subnormals is exact), and |S_i| <= (1+u)^i A_i by induction, so
//
//   |literal - S| <= u (1+u)^m sum_i A_i,   (1+u)^m < 1 + 2^-21 for m < 2^31.
//
// A_i, the sum of |p| over C's cases up to the i-th, is the sum over the
// levels m of C of R_m at that case (level_sums.h), so that
//
//   sum_i A_i = sum over l in C, m in C of sum_(j in level l) R_m(j)
//            <= sum over l, m in C of pair(l, m).
//
// This follows the partial sums of the candidate itself: with the cases of
// C spread evenly it is about A_C m / 2, where a bound from the whole column
// (n times its sum of |p|) is some 4 (n/m)^2 times larger.
//
// The walked statistic adds up level sums L_l, each a case-order sum of its
// level, which errs by the same argument by u (1+2^-21) sum_(j in l) R_l(j)
// <= u (1+2^-21) pair(l, l); then at most walk_block + K additions or
// subtractions of the rounded L_l, each of whose results is at most
// (1 + 2^-20) A in magnitude (A the sum of |p| over every level), err by
// u (1 + 2^-20) A each.  Hence
//
//   |walked - literal| <= u' [ sum_(l,m in C) pair(l, m) + sum_(l in C) pair(l, l) ]
//                        + u' (walk_block + K) A,
//
// with u' = u (1 + 2^-19).  The pairs array holds the bracket's terms with
// each unordered pair of levels once.  The computed pair, abs_sum and the
// bound's own sums are sums of non-negative terms with fewer than 2^32
// roundings each, low by at most a factor (1 - 2^-20) apiece: taking
// u' = 1.01 u covers them all with room to spare.
//
// The quick bound: sum_i A_i <= m A_C and sum_(l in C) sum_(j in l) R_l(j)
// <= m A_C too, with m the candidate's cases and A_C its sum of |p|.  The
// walk forms A_C as it forms the statistic, from the rounded level sums of
// |p|, erring by at most (walk_block + K) u (1 + 2^-20) A < 2^-42 A below
// A_C; the slack 2^-40 A covers that and the rounding of the level sums.
bool rounding_bounds(const Search &st, const LevelSums &ls, double *block, Rounding *r) {
    const int K = st.K, q = st.q;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    r->K = K;
    r->q = q;
    r->pairs = block;
    r->scale = block + KK * q;
    r->walk = r->scale + q;
    r->abs_slack = r->walk + q;
    bool exact = true;
    for (int k = 0; k < q; k++) {
        const int e = ls.low_exp[k];
        double *sym = r->pairs + KK * k;
        const double *pair = ls.pair + KK * k;
        const bool col_exact = e >= no_exponent || ls.abs_sum[k] < std::ldexp(1.0, 53 + e - 1075);
        r->scale[k] = col_exact ? 0.0 : 1.01 * unit_roundoff;
        r->walk[k] =
            col_exact ? 0.0
                      : 1.01 * unit_roundoff * static_cast<double>(walk_block + K) * ls.abs_sum[k];
        r->abs_slack[k] = 0x1p-40 * ls.abs_sum[k];
        exact = exact && col_exact;
        for (int l = 0; l < K; l++)
            for (int m = 0; m < K; m++)
                sym[l * K + m] = m < l    ? 0.0
                                 : m == l ? 2.0 * pair[l * K + l]
                                          : pair[l * K + m] + pair[m * K + l];
    }
    return exact;
}

void quick_delta(const Rounding &r, std::int64_t cases, const double *abs, double *delta) {
    const double m = static_cast<double>(cases);
    for (int k = 0; k < r.q; k++)
        delta[k] = r.scale[k] * (2.0 * m * (abs[k] + r.abs_slack[k])) + r.walk[k];
}

void tight_delta(const Rounding &r, int candidate, double *delta) {
    const int K = r.K;
    const std::size_t KK = static_cast<std::size_t>(K) * K;
    const std::uint32_t levels = static_cast<std::uint32_t>(candidate) << 1;
    for (int k = 0; k < r.q; k++) {
        if (r.scale[k] == 0.0) {
            delta[k] = 0.0;
            continue;
        }
        const double *sym = r.pairs + KK * k;
        double sum = 0.0;
        for (std::uint32_t a = levels; a != 0; a &= a - 1) {
            const int l = __builtin_ctz(a);
            const double *row = sym + static_cast<std::size_t>(l) * K;
            for (std::uint32_t b = a; b != 0; b &= b - 1)
                sum += row[__builtin_ctz(b)];
        }
        delta[k] = r.scale[k] * sum + r.walk[k];
    }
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
