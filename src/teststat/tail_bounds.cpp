/*
 * Bounds of p = P(max_k s(Z_k) >= c) = P(union_k A_k), A_k = {s(Z_k) >= c},
 * for k standard normal components with correlation matrix R.  Every A_k
 * has the same probability a = 2 Q(c) (two-sided) or Q(c) (one-sided).
 *
 * The cheap bounds (c and k alone):
 *  - p >= a: the union holds each A_k.
 *  - One-sided, when no correlation is positive: P(max_k Z_k < c) <=
 *    Phi(c)^k (Slepian 1962: the orthant probability increases with every
 *    correlation, and equals Phi(c)^k at R = I), so p >= 1 - Phi(c)^k.
 *  - Two-sided: P(max_k |Z_k| < c) >= (1 - 2 Q(c))^k for every R (Sidak
 *    1967), so p <= 1 - (1 - 2 Q(c))^k.
 *  - One-sided: p <= min(1, k Q(c)) (Bonferroni).
 *
 * The second-order bounds (with the pairwise intersections P_ij =
 * P(A_i A_j), S1 = k a, S2 = sum_{i<j} P_ij):
 *  - above, Hunter (1976): p <= S1 - sum_{(i,j) in T} P_ij for every
 *    spanning tree T of the k components; T is a maximum spanning tree
 *    (Prim's algorithm, O(k^2)), which makes it the best such bound and at
 *    least as good as Kounias's (the star trees);
 *  - below, de Caen (1997): p >= sum_i a^2 / (a + sum_{j != i} P_ij), and
 *    Dawson and Sankoff (1967): p >= 2 S1 / (m + 1) - 2 S2 / (m (m + 1)),
 *    m = 1 + floor(2 S2 / S1); both decrease as any P_ij grows, so upper
 *    bounds of the P_ij give lower bounds of p.
 * Two-sided, P_ij = 2 (L(c; rho) + L(c; -rho)); one-sided P_ij = L(c; rho),
 * L the bivariate upper orthant at (c, c) (bivariate_normal.h, relative
 * error below 1e-10; the bounds use it widened by 1e-9 either way).  A pair
 * whose P_ij / a is certainly below 1e-5 / k is not integrated (all such
 * pairs together move either bound by at most 1e-5 relative): from
 * P(X > c, Y > c) <= P(X + Y > 2 c) = Q(c sqrt(2 / (1 + rho))), and
 * L(c; -|rho|) <= L(c; |rho|), P_ij / a <= 2 Q(c sqrt(2 / (1 + |rho|))) / Q(c)
 * two-sided (Q(c sqrt(2 / (1 + rho))) / Q(c) one-sided, and at most Q(c)
 * when rho <= 0 by Slepian's inequality), used as its upper bound, 0 as
 * its lower.
 *
 * All of it is formed as ratios to a, so that nothing underflows: log p's
 * bounds are log a + log(bound / a), with log a from R's pnorm on the log
 * scale.  As c grows, P_ij / a -> 0 for |rho| < 1 and the two bounds meet:
 * their ratio is 1 + O(sum_{i<j} P_ij / (k a)); they agree within 1e-3 once
 * 2 S2 / S1 is below about 5e-4.
 */
#include "tail_bounds.h"

#include "bivariate_normal.h"
#include "maximum_pvalue.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>

// Last: its macros must not reach the headers above.
#include <Rmath.h>

namespace linsplit {

namespace {

constexpr double ln2 = 0.69314718055994530942;

double log_upper_tail(double c) {
    return Rf_pnorm5(c, 0.0, 1.0, 0, 1);
}

// log(1 - (1 - q)^k) for 0 <= q <= 1, without underflow.
double log_one_minus_power(double q, double log_q, int k) {
    if (q >= 1) return 0;
    if (q > 1e-300) return std::log(-std::expm1(k * std::log1p(-q)));
    return std::log(static_cast<double>(k)) + log_q;
}

} // namespace

PvalueBounds cheap_pvalue_bounds(int k, double c, bool two_sided, bool no_positive) {
    const double ninf = -std::numeric_limits<double>::infinity();
    if (std::isnan(c)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    if (k < 1 || !(c > 0)) return {1, 1, 0, 0};
    if (std::isinf(c)) return {0, 0, ninf, ninf};
    const double log_q = log_upper_tail(c);
    const double q = std::exp(log_q);
    PvalueBounds b;
    if (two_sided) {
        const double a = 2 * q, log_a = ln2 + log_q;
        b.lower = a > 1 ? 1 : a;
        b.log_lower = log_a > 0 ? 0 : log_a;
        b.log_upper = log_one_minus_power(a, log_a, k);
        b.upper = std::exp(b.log_upper);
    } else {
        b.lower = q;
        b.log_lower = log_q;
        if (no_positive) {
            b.log_lower = log_one_minus_power(q, log_q, k);
            b.lower = std::exp(b.log_lower);
        }
        const double log_u = std::log(static_cast<double>(k)) + log_q;
        b.log_upper = log_u > 0 ? 0 : log_u;
        b.upper = std::exp(b.log_upper);
    }
    return b;
}

bool second_order_pvalue_bounds(int k, double c, const double *corr, bool two_sided,
                                PvalueBounds *out) {
    const std::size_t pairs = k >= 2 ? static_cast<std::size_t>(k) * (k - 1) / 2 : 0;
    bool no_positive = true;
    for (std::size_t i = 0; i < pairs; i++)
        if (corr[i] > 0) no_positive = false;
    *out = cheap_pvalue_bounds(k, c, two_sided, no_positive);
    if (k < 2 || !(c > 0) || std::isinf(c)) return true;

    std::unique_ptr<double[]> work(new (std::nothrow) double[2 * pairs + 3 * std::size_t(k)]);
    if (!work) return false;
    double *hi = work.get(), *lo = hi + pairs, *row = lo + pairs;
    double *best = row + k, *in_tree = best + k;

    // The pairwise intersections as ratios to a, bounded above and below.
    const double log_q = log_upper_tail(c);
    // A pair whose ratio is certainly below this is bounded without an
    // integral: all of them together move either bound by at most 1e-5
    // relative (each row sum of the ratios by at most (k - 1) 1e-5 / k).
    const double negligible = 1e-5 / k;
    const double q = std::exp(log_q);
    for (std::size_t i = 0; i < pairs; i++) {
        const double rho = corr[i], arho = std::fabs(rho);
        double crude =
            (two_sided ? 2.0 : 1.0) *
            std::exp(log_upper_tail(c * std::sqrt(2 / (1 + (two_sided ? arho : rho)))) - log_q);
        // One-sided with rho <= 0, L(c; rho) <= L(c; 0) = Q(c)^2 (Slepian).
        if (!two_sided && rho <= 0 && q < crude) crude = q;
        if (crude < negligible) {
            hi[i] = crude;
            lo[i] = 0;
            continue;
        }
        double r = std::exp(log_bivariate_upper_equal(c, rho) - log_q);
        if (two_sided) r += std::exp(log_bivariate_upper_equal(c, -rho) - log_q);
        if (r > 1) r = 1;
        hi[i] = r * (1 + 1e-9);
        lo[i] = r * (1 - 1e-9);
    }

    // Hunter's bound over a maximum spanning tree of the lower bounds.
    for (int i = 0; i < k; i++) {
        best[i] = -1;
        in_tree[i] = 0;
    }
    double tree = 0;
    int next = 0;
    for (int added = 0; added < k; added++) {
        const int v = next;
        in_tree[v] = 1;
        if (added > 0) tree += best[v];
        double top = -2;
        for (int j = 0; j < k; j++) {
            if (in_tree[j] != 0) continue;
            const double w = packed_at(lo, v, j);
            if (w > best[j]) best[j] = w;
            if (best[j] > top) {
                top = best[j];
                next = j;
            }
        }
    }
    const double upper_ratio = k - tree;

    // de Caen's and Dawson and Sankoff's bounds from the upper bounds.
    double decaen = 0, s2 = 0;
    for (int i = 0; i < k; i++)
        row[i] = 0;
    for (int j = 1; j < k; j++)
        for (int i = 0; i < j; i++) {
            const double w = packed_at(hi, i, j);
            row[i] += w;
            row[j] += w;
            s2 += w;
        }
    for (int i = 0; i < k; i++)
        decaen += 1 / (1 + row[i]);
    const double m = 1 + std::floor(2 * s2 / k);
    const double ds = 2 * k / (m + 1) - 2 * s2 / (m * (m + 1));
    const double lower_ratio = decaen > ds ? decaen : ds;

    const double log_a = log_q + (two_sided ? ln2 : 0);
    if (upper_ratio > 0) {
        const double lu = log_a + std::log(upper_ratio);
        if (lu < out->log_upper) {
            out->log_upper = lu;
            out->upper = std::exp(lu);
        }
    }
    if (lower_ratio > 0) {
        double ll = log_a + std::log(lower_ratio);
        if (ll > 0) ll = 0;
        if (ll > out->log_lower) {
            out->log_lower = ll;
            out->lower = std::exp(ll);
        }
    }
    return true;
}

NarrowedPvalue narrow_by_bounds(double p, double error, const PvalueBounds &b) {
    const double lo_q = p - error, hi_q = p + error;
    double log_lo = b.log_lower, log_hi = b.log_upper;
    if (lo_q > 0 && std::log(lo_q) > log_lo) log_lo = std::log(lo_q);
    if (std::log(hi_q) < log_hi) log_hi = std::log(hi_q);
    if (log_hi < log_lo) log_hi = log_lo; // rounding of the two routes
    NarrowedPvalue r{p, error, 0.5 * (log_lo + log_hi), 0.5 * (log_hi - log_lo), false};
    const double width = std::exp(log_hi) - std::exp(log_lo);
    if (width < error) {
        r.p = std::exp(r.log_p);
        r.error = width;
        r.narrowed = true;
    }
    return r;
}

} // namespace linsplit
