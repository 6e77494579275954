/*
 * The maximum statistic of a record
 *
 *   c = max_k s(z_k),   z_k = (t_k - mu_k) / sqrt(v_k),
 *
 * over the components k whose variance v_k exceeds the floor of the zero
 * variance rule, with s(z) = |z|, z or -z for the two-sided, "greater" and
 * "less" alternatives; c = 0 when no component takes part.  Two-sided, each
 * |z_k| is formed as C_maxabsTestStatistic forms it.  The same function
 * gives the observed statistic and every permuted one, so that the two
 * compare like with like.
 */
#include "maximum.h"

#include "../core/zero_variance.h"

#include <linsplit_kernels.h>

#include <cmath>
#include <limits>

namespace linsplit {

double maximum_statistic(const double *t, const double *mu, Variances var, int d, double floor,
                         Alternative alt, int *df) {
    int k = 0;
    double best = -std::numeric_limits<double>::infinity();
    bool nan = false;
    for (int j = 0; j < d; j++) {
        const double v = var.at(j);
        if (!(v > floor)) continue;
        k++;
        const double z = (t[j] - mu[j]) / std::sqrt(v);
        const double s = alt == Alternative::two_sided ? std::fabs(z)
                         : alt == Alternative::greater ? z
                                                       : -z;
        if (std::isnan(s)) nan = true;
        if (s > best) best = s;
    }
    *df = k;
    if (k == 0) return 0.0;
    return nan ? std::numeric_limits<double>::quiet_NaN() : best;
}

} // namespace linsplit

extern "C" {

double C_maximum_statistic(const double *t, const double *mu, const double *Sigma, int pq, int full,
                           int alternative, double tol, int *df) {
    *df = 0;
    if (alternative < 0 || alternative > 2 || !(tol >= 0) || pq < 0)
        return std::numeric_limits<double>::quiet_NaN();
    const std::size_t stride = full ? static_cast<std::size_t>(pq) + 1 : 1;
    const double floor = linsplit::positive_variance_floor(Sigma, pq, stride, tol);
    return linsplit::maximum_statistic(t, mu, linsplit::Variances{Sigma, stride}, pq, floor,
                                       static_cast<linsplit::Alternative>(alternative), df);
}

} // extern "C"
