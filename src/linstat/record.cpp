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

double *line_up(double *p) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<double *>((a + 63) & ~std::uintptr_t(63));
}

// The work layout: swx, swx2, expInf, covInf, the mean sums, the covariance
// sums, Cov's Kronecker products.
struct Layout {
    double *swx, *swx2, *expInf, *covInf, *mean_sum, *cov_block, *kron;
};

Layout layout(double *work, int p, int q, int n) {
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    Layout l;
    l.swx = work;
    l.swx2 = l.swx + ps;
    l.expInf = l.swx2 + ps * ps;
    l.covInf = l.expInf + qs;
    l.mean_sum = l.covInf + qs * qs;
    // The covariance sums' rows on a cache line of their own: their tiles
    // read them row by row, q doubles at a time.
    l.cov_block = line_up(l.mean_sum + qs);
    l.kron = n >= 0 ? l.cov_block + cov_workspace_doubles(q, n, false) : nullptr;
    return l;
}

} // namespace

std::size_t record_work_doubles(int p, int q, int n) {
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    return ps + ps * ps + qs + qs * qs + qs + 8 + cov_workspace_doubles(q, n, false) +
           cov_linstat_doubles(p, q);
}

RecordSums record_sums_in(double *work, int p, int q) {
    const Layout l = layout(work, p, q, -1);
    return RecordSums{nullptr, l.mean_sum, l.swx, l.swx2};
}

void record_from_sums(const RecordSums &s, int p, const double *y, int q, const int *weights,
                      int sumweights, int n, Moments m, double *E, double *Cov, double *work) {
    const Layout l = layout(work, p, q, n);
    if (!m.known) {
        // C_ExpInf's result: its sums, divided as it divides them.
        const double W = static_cast<double>(sumweights);
        for (int j = 0; j < q; j++)
            m.expInf[j] = s.mean_sum[j] / W;
        cov_inf_sums(y, q, weights, sumweights, n, m.expInf, m.covInf, nullptr, nullptr,
                     cov_workspace(l.cov_block, q, n, false));
    }
    exp_linstat(s.swx, p, q, m.expInf, E);
    cov_linstat(s.swx, s.swx2, p, q, sumweights, m.covInf, Cov, l.kron);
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
    const Layout l = layout(work, p, q, n);
    if (x.codes != nullptr) {
        linstat_factor_sums(x.codes, p, y, q, weights, n, T, l.mean_sum);
        C_swx_factor(x.codes, p, weights, n, l.swx, l.swx2);
    } else {
        linstat_numeric_sums(x.values, y, q, weights, n, T, l.mean_sum);
        C_swx_numeric(x.values, weights, n, l.swx, l.swx2);
    }
    record_from_sums(RecordSums{T, l.mean_sum, l.swx, l.swx2}, p, y, q, weights, sumweights, n,
                     Moments{l.expInf, l.covInf, false}, E, Cov, work);
}

} // namespace linsplit
