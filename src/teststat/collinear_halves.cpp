/*
 * Pairs of components that are one up to sign.
 *
 * If Z_j' = -Z_j for every j of a set J that, with the partners j', holds
 * every component, then max over all of s(Z) = max_{j in J} |Z_j| for each
 * alternative (|z| two-sided; z and -z both among the components one-sided,
 * whose larger is |z|): p is the two-sided p-value of (Z_j), j in J, whose
 * correlation is R restricted to J.  This is the Kronecker product of any
 * form with a two-class (or two-level) form [[1, -1], [-1, 1]]: a factor
 * against a binary class response, a two-level factor against a class
 * response.
 *
 * The given matrix R is a rounded version of such a matrix R*: R*_jj' =
 * -1, R*_j'm = -R_jm for the partner's correlations (m not j'), R*_jm =
 * R_jm among the kept.  Both are positive semi-definite, so by Plackett's
 * identity along the segment between them (as in negative_product_form.cpp)
 *
 *   |p(R) - p(R*)| <= (2 / pi) sum over the entries |asin R_e - asin R*_e|,
 *
 * summed over the entries where they differ (each pair's own correlation and
 * the partners' correlations with the others).  The matrix is halved when
 * this is at most collinear_halves_tolerance = 5e-7, and the bound is
 * returned to be added to the p-value's error; correlations formed from
 * sums of exactly opposite columns differ from -1 by a few ulps, which
 * costs about (2 / pi) sqrt(2 delta), 1e-8 per pair at delta = 1e-16 (the
 * arcsine's slope is unbounded at -1: this bound, not the rounding, is
 * what limits the tolerance; 5e-7 leaves the p-value within 1e-6).
 */
#include "collinear_halves.h"

#include "maximum_pvalue.h"

#include <cmath>

namespace linsplit {

namespace {

constexpr double two_over_pi = 0.63661977236758134308;

// |asin a - asin b|, clamping both to [-1, 1].
double arc_gap(double a, double b) {
    a = a < -1 ? -1 : (a > 1 ? 1 : a);
    b = b < -1 ? -1 : (b > 1 ? 1 : b);
    return std::fabs(std::asin(a) - std::asin(b));
}

} // namespace

CollinearHalves halve_collinear_pairs(const double *corr, int k, int *partner, int *kept_index,
                                      double *kept_corr) {
    CollinearHalves h;
    if (k < 2 || k % 2 != 0) return h;
    // Each component's partner: its most negative correlation, which must
    // be within 1e-6 of -1 (far looser than the bound below will allow).
    for (int i = 0; i < k; i++) {
        partner[i] = -1;
        double low = 0;
        for (int j = 0; j < k; j++) {
            if (j == i) continue;
            const double r = packed_at(corr, i, j);
            if (!(r == r)) return h; // NaN
            if (r < low) {
                low = r;
                partner[i] = j;
            }
        }
        if (partner[i] < 0 || !(low < -1 + 1e-6)) return h;
    }
    double E = 0;
    int kept = 0;
    for (int i = 0; i < k; i++) {
        const int p = partner[i];
        if (partner[p] != i) return h;
        if (p < i) continue;
        kept_index[kept++] = i;
        E += arc_gap(packed_at(corr, i, p), -1);
    }
    // The partners' correlations with the others, against the kept ones'.
    for (int a = 0; a < kept; a++)
        for (int b = a + 1; b < kept; b++) {
            const int i = kept_index[a], j = kept_index[b];
            const double r = packed_at(corr, i, j);
            E += arc_gap(packed_at(corr, partner[i], j), -r) +
                 arc_gap(packed_at(corr, i, partner[j]), -r) +
                 arc_gap(packed_at(corr, partner[i], partner[j]), r);
            kept_corr[static_cast<std::size_t>(b) * (b - 1) / 2 + a] = r;
        }
    h.pvalue_error = two_over_pi * E;
    h.kept = kept;
    h.halved = h.pvalue_error <= collinear_halves_tolerance;
    return h;
}

} // namespace linsplit
