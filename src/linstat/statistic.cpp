/*
 * Weighted sums of the transformed variable and the linear statistic
 *
 *   swx  = sum_i w_i g(x_i),   swx2 = sum_i w_i g(x_i) g(x_i)^T,
 *   T    = vec(sum_i w_i g(x_i) y_i^T)   (p x q, column-major),
 *
 * with g(x) = x for a numeric variable (p = 1) and the indicator vector of
 * the level for a factor (p = number of levels).  Every element is a raw sum
 * taken in increasing case order; cases of weight 0 are skipped before x or
 * y is read, which is what keeps missing codes (masked to weight 0) unread.
 */
#include "statistic.h"

#include "column_sums.h"

#include <linsplit_kernels.h>

#include <cstring>

using namespace linsplit;

extern "C" {

void C_swx_numeric(const double *x, const int *weights, int n, double *swx, double *swx2) {
    double s = 0.0, s2 = 0.0;
    for (int i = 0; i < n; i++) {
        if (weights[i] == 0) continue;
        // (w x) x, not w (x x): the product with the weight is formed first.
        double t = static_cast<double>(weights[i]) * x[i];
        s += t;
        s2 += t * x[i];
    }
    *swx = s;
    *swx2 = s2;
}

void C_swx_factor(const int *x, int p, const int *weights, int n, double *swx, double *swx2) {
    if (p > 0) std::memset(swx2, 0, sizeof(double) * static_cast<std::size_t>(p) * p);
    swx_levels(x, p, weights, n, swx);
    // Indicators are orthogonal: swx2 is diagonal, stored dense for the
    // Kronecker products of the covariance.
    for (int k = 0; k < p; k++)
        swx2[static_cast<std::size_t>(k) * (p + 1)] = swx[k];
}

void C_Linstat_numeric(const double *x, const double *y, int q, const int *weights, int n,
                       double *ans) {
    linstat_numeric_sums(x, y, q, weights, n, ans, nullptr);
}

void C_Linstat_factor(const int *x, int p, const double *y, int q, const int *weights, int n,
                      double *ans) {
    linstat_factor_sums(x, p, y, q, weights, n, ans, nullptr);
}

} // extern "C"

namespace linsplit {

void swx_levels(const int *x, int p, const int *weights, int n, double *swx) {
    if (p > 0) std::memset(swx, 0, sizeof(double) * static_cast<std::size_t>(p));
    for (int i = 0; i < n; i++) {
        if (weights[i] == 0) continue;
        swx[x[i] - 1] += static_cast<double>(weights[i]);
    }
}

void linstat_numeric_sums(const double *x, const double *y, int q, const int *weights, int n,
                          double *ans, double *mean_sum) {
    for (int j = 0; j < q; j++)
        ans[j] = 0.0;
    if (mean_sum == nullptr) {
        double *const sums[1] = {ans};
        column_sums<1>(y, q, weights, n, sums,
                       [=](int i, double *f) { f[0] = static_cast<double>(weights[i]) * x[i]; });
        return;
    }
    for (int j = 0; j < q; j++)
        mean_sum[j] = 0.0;
    double *const sums[2] = {ans, mean_sum};
    column_sums<2>(y, q, weights, n, sums, [=](int i, double *f) {
        const double w = static_cast<double>(weights[i]);
        f[0] = w * x[i];
        f[1] = w;
    });
}

namespace {

template <bool Mean>
void factor_sums(const int *x, int p, const double *y, int q, const int *weights, int n,
                 double *ans, double *mean_sum) {
    // No length to clear unless both extents are positive: a negative p
    // converted to size_t would ask memset for nearly 2^64 bytes.
    std::size_t pq = p > 0 && q > 0 ? static_cast<std::size_t>(p) * q : 0;
    if (pq > 0) std::memset(ans, 0, sizeof(double) * pq);
    for (int j = 0; j < q; j++) {
        const double *yj = y + static_cast<std::size_t>(j) * n;
        double *tj = ans + static_cast<std::size_t>(j) * p;
        double m = 0.0;
        for (int i = 0; i < n; i++) {
            if (weights[i] == 0) continue;
            const double w = static_cast<double>(weights[i]);
            tj[x[i] - 1] += w * yj[i];
            if (Mean) m += yj[i] * w;
        }
        if (Mean) mean_sum[j] = m;
    }
}

} // namespace

void linstat_factor_sums(const int *x, int p, const double *y, int q, const int *weights, int n,
                         double *ans, double *mean_sum) {
    if (mean_sum == nullptr)
        factor_sums<false>(x, p, y, q, weights, n, ans, nullptr);
    else
        factor_sums<true>(x, p, y, q, weights, n, ans, mean_sum);
}

} // namespace linsplit
