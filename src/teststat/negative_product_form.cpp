/*
 * Is a correlation matrix R (k >= 3) of the form rho_jk = -lambda_j
 * lambda_k with sum_k lambda_k^2 / (1 + lambda_k^2) = 1?
 *
 * The fit.  With (a, b) the pair of largest |rho| (the two largest lambda),
 * lambda_i^2 = -rho_ia rho_ib / rho_ab for every other i, and lambda_a^2 =
 * -rho_ab rho_ai / rho_bi with i the other component most correlated with b
 * (lambda_b^2 = rho_ab^2 / lambda_a^2).
 * The shares pi_i = lambda_i^2 / (1 + lambda_i^2) are normalised to sum 1
 * (a form that is not of rank k - 1 fails the test below), and lambda is
 * formed again from them, with 1 - pi_i as the sum of the other shares:
 * the fitted matrix R^ is exactly of the form, the one that
 * projected_normal_pvalue evaluates.  Every correlation must be negative.
 *
 * The tolerance, and why it is safe.  For two positive semi-definite
 * correlation matrices, the segment between them stays one, and along it
 * the probability of a box moves by Plackett's identity (1954):
 * dP/drho_ij = sum over the corners (z_i, z_j) of the box's faces of
 * +-phi_2(z_i, z_j; rho_ij) P(rest | z_i, z_j), at most 4 phi_2 <=
 * (2 / pi) / sqrt(1 - rho_ij^2).  Integrating along the segment, where
 * every |rho_ij| stays below m_ij = max(|rho_ij|, |rho^_ij|),
 *
 *   |p(R) - p(R^)| <= E = (2 / pi) sum_{i<j} |asin rho_ij - asin rho^_ij|
 *                      <= (2 / pi) sum_{i<j} |rho_ij - rho^_ij| / sqrt(1 - m_ij^2),
 *
 * for every c and both alternatives.  The matrix is accepted when E <=
 * negative_product_tolerance = 1e-7, and E is returned for the caller to
 * add to the p-value's error: whatever rounding the matrix carries (the
 * correlations formed from sums, divided by the square roots of the
 * variances; a few ulps when no level dominates, more when 1 - pi_k is
 * small and the variances cancel), a matrix accepted gives a p-value within
 * the quadrature's error plus E <= 1e-7 of the exact one for the matrix
 * given.  E is first bounded with the largest |rho| for every pair (sums
 * only); the arcsines are formed only when that bound fails.  The given
 * matrix is taken to be positive semi-definite, as a correlation of a
 * covariance is.
 */
#include "negative_product_form.h"

#include "maximum_pvalue.h"

#include <cmath>

namespace linsplit {

namespace {

constexpr double two_over_pi = 0.63661977236758134308;

} // namespace

NegativeProductFit fit_negative_product(const double *corr, int k, double *shares, double *lambda) {
    NegativeProductFit fit;
    if (k < 3) return fit;
    const std::size_t pairs = static_cast<std::size_t>(k) * (k - 1) / 2;
    std::size_t top = 0;
    for (std::size_t i = 0; i < pairs; i++) {
        if (!(corr[i] < 0)) return fit; // NaN or not negative
        if (corr[i] < corr[top]) top = i;
    }
    // The pair (a, b) of index top.
    int b = 1;
    while (static_cast<std::size_t>(b) * (b + 1) / 2 <= top)
        b++;
    const int a = static_cast<int>(top - static_cast<std::size_t>(b) * (b - 1) / 2);
    const double r_ab = corr[top];
    int other = -1;
    for (int i = 0; i < k; i++)
        if (i != a && i != b && (other < 0 || packed_at(corr, b, i) < packed_at(corr, b, other)))
            other = i;

    // lambda^2 into shares, then pi.
    double sum = 0;
    for (int i = 0; i < k; i++) {
        double l2;
        if (i == a) {
            l2 = -r_ab * packed_at(corr, a, other) / packed_at(corr, b, other);
        } else if (i == b) {
            const double la2 = -r_ab * packed_at(corr, a, other) / packed_at(corr, b, other);
            l2 = r_ab * r_ab / la2;
        } else {
            l2 = -packed_at(corr, i, a) * packed_at(corr, i, b) / r_ab;
        }
        if (!(l2 > 0) || std::isinf(l2)) return fit;
        shares[i] = l2 / (1 + l2);
        sum += shares[i];
    }
    // Far from rank k - 1: not the form (the test below would refuse it).
    if (!(std::fabs(sum - 1) < 1e-3)) return fit;
    for (int i = 0; i < k; i++)
        shares[i] /= sum;

    // lambda of the fitted form, 1 - pi_i as the sum of the other shares.
    double before = 0, total = 0;
    for (int i = 0; i < k; i++)
        total += shares[i];
    for (int i = 0; i < k; i++) {
        const double rest = before + (total - before - shares[i]);
        before += shares[i];
        lambda[i] = std::sqrt(shares[i] / rest);
    }
    // The deviations of R from it, and E bounded with the largest |rho| of
    // either matrix.
    double dev_sum = 0, dev_max = 0, m = 0;
    for (int j = 1; j < k; j++)
        for (int i = 0; i < j; i++) {
            const double fitted = -lambda[i] * lambda[j], r = packed_at(corr, i, j);
            const double d = std::fabs(r - fitted);
            dev_sum += d;
            if (d > dev_max) dev_max = d;
            if (-fitted > m) m = -fitted;
            if (-r > m) m = -r;
        }
    fit.deviation = dev_max;
    double E = m < 1 ? two_over_pi * dev_sum / std::sqrt((1 - m) * (1 + m)) : HUGE_VAL;
    if (!(E <= negative_product_tolerance)) {
        // The pairwise arcsine bound, sharper near |rho| = 1.
        E = 0;
        for (int j = 1; j < k; j++)
            for (int i = 0; i < j; i++) {
                const double fitted = -lambda[i] * lambda[j];
                E += std::fabs(std::asin(packed_at(corr, i, j)) -
                               std::asin(fitted > -1 ? fitted : -1));
            }
        E *= two_over_pi;
    }
    fit.pvalue_error = E;
    fit.accepted = E <= negative_product_tolerance;
    return fit;
}

} // namespace linsplit
