/*
 * The p-value of the maximum of three components of the negative-product
 * form, by Owen's T function.
 *
 * Three components Z = A xi, xi ~ N(0, I_2), with unit rows a_k (their law
 * has rank 2) and a_j' a_k = rho_jk = -lambda_j lambda_k.  Every constraint
 * s(a_k' xi) < c is a half-plane whose edge is at distance c from the
 * origin, so the region max_k s(Z_k) < c is a polygon circumscribed about
 * the circle of radius c: one edge per normal (+-a_k two-sided, a_k
 * one-sided), every one of them present (the tangent point c n of each
 * lies in every other half-plane, which holds the disc).  Outside it, the
 * part of the plane between the normals n_i and n_{i+1}, consecutive in
 * angle with gap delta_i, splits at the bisector into two halves, each the
 * wedge {x_1 > c, 0 < x_2 < tan(delta_i / 2) x_1} in the frame of its edge,
 * whose probability is T(c, tan(delta_i / 2)) (Owen 1956).  So
 *
 *   p = 2 sum_gaps T(c, tan(delta_i / 2)).
 *
 * One-sided, the three normals a_k span the plane positively (sum_k
 * s_k r_k Z_k = 0 with positive coefficients), and the gaps are the
 * angles acos(rho_jk) of the three pairs: tan(delta / 2) =
 * sqrt((1 - rho) / (1 + rho)) = sqrt((1 + x) / (1 - x)), x = lambda_j lambda_k.
 * Two-sided, the six normals +-a_k alternate, and the gaps are
 * pi - acos(rho_jk), each twice: tan = sqrt((1 - x) / (1 + x)), and
 *
 *   p = 4 sum_pairs T(c, sqrt((1 - x) / (1 + x)))   (two-sided),
 *   p = 2 sum_pairs T(c, sqrt((1 + x) / (1 - x)))   (one-sided).
 *
 * (At c = 0 the gaps add up to 2 pi and p = 1.)  Each T carries Boost's
 * relative error of a few ulps, and the sum has no cancellation, so p is
 * exact to about 1e-15 relative; log p sums the logs of the T's (log-sum-
 * exp), each formed without underflow (bivariate_normal.h).
 */
#include "projected_polygon.h"

#include "bivariate_normal.h"

#include <cmath>

namespace linsplit {

PolygonPvalue projected_polygon(const double *x, const double *one_minus, double c,
                                bool two_sided) {
    double slope[3], logs[3], top = -HUGE_VAL;
    for (int i = 0; i < 3; i++) {
        const double ratio = two_sided ? one_minus[i] / (1 + x[i]) : (1 + x[i]) / one_minus[i];
        slope[i] = std::sqrt(ratio);
    }
    double p = owens_t_sum(c, slope, 3) * (two_sided ? 4 : 2);
    if (p > 1e-300) return {p > 1 ? 1 : p, std::log(p > 1 ? 1 : p)};
    for (int i = 0; i < 3; i++) {
        logs[i] = log_owens_t(c, slope[i]);
        if (logs[i] > top) top = logs[i];
    }
    double sum = 0;
    for (int i = 0; i < 3; i++)
        sum += std::exp(logs[i] - top);
    return {p, top + std::log(sum) + std::log(two_sided ? 4.0 : 2.0)};
}

} // namespace linsplit
