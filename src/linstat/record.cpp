/*
 * Statistics record of one variable
 *
 *   T      = vec(sum_i w_i g(x_i) y_i^T),
 *   E(T)   = vec(swx expInf^T),
 *   Cov(T) = W/(W-1) covInf (x) swx2 - 1/(W-1) covInf (x) (swx swx^T),
 *
 * formed by the same kernels, in the same order, as a caller composing it
 * from C_swx_*, C_Linstat_*, C_ExpInf, C_CovInf and C_ExpCovLinstat would:
 * only the sums of the mean of y are taken in the pass that forms T, which
 * adds the same products in the same order.
 */
#include "record.h"

#include "moments.h"
#include "statistic.h"

#include <linsplit_kernels.h>

#include <cstdint>
#include <cstring>

namespace linsplit {

namespace {

void fill_zero(double *v, std::size_t n) {
    if (n > 0) std::memset(v, 0, sizeof(double) * n);
}

} // namespace

std::size_t record_work_doubles(int p, int q, int n) {
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    // swx, swx2, expInf, covInf, the mean sums, the covariance sums, Cov's
    // Kronecker products
    return ps + ps * ps + qs + qs * qs + qs + cov_workspace_doubles(q, n, false) +
           cov_linstat_doubles(p, q);
}

void linstat_record(const Variable &x, const double *y, int q, const int *weights, int sumweights,
                    int n, double *T, double *E, double *Cov, double *work) {
    const int p = x.p;
    const std::size_t pq = static_cast<std::size_t>(p) * q;
    if (sumweights <= 1) {
        fill_zero(T, pq);
        fill_zero(E, pq);
        fill_zero(Cov, pq * pq);
        return;
    }
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    double *swx = work;
    double *swx2 = swx + ps;
    double *expInf = swx2 + ps * ps;
    double *covInf = expInf + qs;
    double *mean_sum = covInf + qs * qs;
    double *cov_block = mean_sum + qs;
    double *kron = cov_block + cov_workspace_doubles(q, n, false);

    if (x.codes != nullptr) {
        linstat_factor_sums(x.codes, p, y, q, weights, n, T, mean_sum);
        C_swx_factor(x.codes, p, weights, n, swx, swx2);
    } else {
        linstat_numeric_sums(x.values, y, q, weights, n, T, mean_sum);
        C_swx_numeric(x.values, weights, n, swx, swx2);
    }
    // C_ExpInf's result: its sums, divided as it divides them.
    const double W = static_cast<double>(sumweights);
    for (int j = 0; j < q; j++)
        expInf[j] = mean_sum[j] / W;
    cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr,
                 cov_workspace(cov_block, q, n, false));
    exp_linstat(swx, p, q, expInf, E);
    cov_linstat(swx, swx2, p, q, sumweights, covInf, Cov, kron);
}

std::size_t record_variances_work_doubles(int p, int q) {
    // swx, swx2 (numeric: one double), expInf, varInf, the mean sums
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    return ps + 1 + 3 * qs;
}

void linstat_record_variances(const Variable &x, const double *y, int q, const int *weights,
                              int sumweights, int n, double *T, double *E, double *V,
                              double *work) {
    const int p = x.p;
    const std::size_t pq = static_cast<std::size_t>(p) * q;
    if (sumweights <= 1) {
        fill_zero(T, pq);
        fill_zero(E, pq);
        fill_zero(V, pq);
        return;
    }
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    double *swx = work;
    double *swx2 = swx + ps; // one double: a factor's swx2 diagonal is swx
    double *expInf = swx2 + 1;
    double *varInf = expInf + qs;
    double *mean_sum = varInf + qs;

    const double *swx2_diag = swx;
    if (x.codes != nullptr) {
        linstat_factor_sums(x.codes, p, y, q, weights, n, T, mean_sum);
        swx_levels(x.codes, p, weights, n, swx);
    } else {
        linstat_numeric_sums(x.values, y, q, weights, n, T, mean_sum);
        C_swx_numeric(x.values, weights, n, swx, swx2);
        swx2_diag = swx2;
    }
    const double W = static_cast<double>(sumweights);
    for (int j = 0; j < q; j++)
        expInf[j] = mean_sum[j] / W;
    var_inf_sums(y, q, weights, sumweights, n, expInf, varInf);
    exp_linstat(swx, p, q, expInf, E);
    var_linstat(swx, swx2_diag, p, q, sumweights, varInf, V);
}

} // namespace linsplit
