/*
 * The asymptotic p-value of the maximum statistic, as far as it is settled
 * without the multivariate normal integration (see maximum_pvalue.h).
 */
#include "maximum_pvalue.h"

#include "../core/missing.h"

#include <Rmath.h>

#include <cmath>
#include <limits>

namespace linsplit {

namespace {

double at_most_one(double p) {
    return p > 1 ? 1 : p;
}

// P(Z >= c) for a standard normal Z.
double upper_tail(double c) {
    return Rf_pnorm5(c, 0.0, 1.0, 0, 0);
}

MaximumPvalue settled(double p, double error) {
    return MaximumPvalue{p, error, PvalueStatus::done};
}

} // namespace

double maximum_pvalue_bound(double c, int k, Alternative alt) {
    const double tail = upper_tail(c);
    if (alt == Alternative::two_sided)
        return 2 * tail >= 1 ? 1 : -std::expm1(k * std::log1p(-2 * tail));
    return at_most_one(k * tail);
}

MaximumPvalue maximum_pvalue(double c, int k, const double *corr, Alternative alt, double tol) {
    if (k == 0) return settled(1, 0);
    if (std::isnan(c)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return settled(nan, nan);
    }
    const bool two_sided = alt == Alternative::two_sided;
    if (k == 1) return settled(two_sided ? at_most_one(2 * upper_tail(c)) : upper_tail(c), 0);
    const double bound = maximum_pvalue_bound(c, k, alt);
    if (k > integration_most_components) return settled(bound, NA_REAL);
    if (corr == nullptr) return MaximumPvalue{1, 0, PvalueStatus::needs_correlations};
    if (k == 2 && collinear_pair(corr[0], tol))
        return settled(two_sided || corr[0] < 0 ? at_most_one(2 * upper_tail(c)) : upper_tail(c),
                       0);
    if (std::isinf(c)) return settled(c > 0 ? 0 : 1, 0);
    return MaximumPvalue{bound, NA_REAL, PvalueStatus::needs_integration};
}

void correlation_packed(const double *block, int k, double *corr) {
    const std::size_t ks = static_cast<std::size_t>(k);
    for (std::size_t j = 1; j < ks; j++) {
        const double sj = std::sqrt(block[j * (ks + 1)]);
        double *col = corr + j * (j - 1) / 2;
        for (std::size_t i = 0; i < j; i++) {
            // The lower triangle, as the quadratic form reads it.
            const double r = block[j + i * ks] / (std::sqrt(block[i * (ks + 1)]) * sj);
            col[i] = r > 1 ? 1 : (r < -1 ? -1 : r);
        }
    }
}

bool collinear_pair(double r, double tol) {
    const double a = std::fabs(r);
    return 1 - a <= tol * (1 + a);
}

} // namespace linsplit
