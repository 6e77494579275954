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

#include "component_variance.h"
#include "linear_statistic.h"
#include "response_moments.h"
#include "statistic_moments.h"

#include <linsplit_kernels.h>

#include <cstdint>
#include <cstring>

namespace linsplit {

namespace {

void fill_zero(double *v, std::size_t n) {
    if (n > 0) std::memset(v, 0, sizeof(double) * n);
}

// T, swx and the mean of y (C_ExpInf's result: its sums, divided as it
// divides them), which the records of variances and of moments start from;
// returns the diagonal of swx2 (a factor's is swx, a numeric variable's the
// one double written to swx2), or null when pace stopped the sums.
template <class Wt>
const double *statistic_and_means(const Variable &x, const double *y, int q, const Wt *weights,
                                  double sumweights, int n, double *T, double *swx, double *swx2,
                                  double *mean_sum, double *expInf, Pace *pace) {
    const double *swx2_diag = swx;
    if (x.codes != nullptr) {
        if (!linstat_factor_sums(x.codes, x.p, y, q, weights, n, T, mean_sum, pace) ||
            !swx_levels(x.codes, x.p, weights, n, swx, pace))
            return nullptr;
    } else {
        if (!linstat_numeric_sums(x.values, y, q, weights, n, T, mean_sum, pace) ||
            !swx_numeric(x.values, weights, n, swx, swx2, pace))
            return nullptr;
        swx2_diag = swx2;
    }
    for (int j = 0; j < q; j++)
        expInf[j] = mean_sum[j] / sumweights;
    return swx2_diag;
}

// The doubles of a cache line: line_up skips fewer than this many, so a
// work block that holds this many more has room for what it skips.
constexpr std::size_t line_doubles = 64 / sizeof(double);

double *line_up(double *p) {
    constexpr std::uintptr_t bytes = line_doubles * sizeof(double);
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<double *>((a + bytes - 1) & ~(bytes - 1));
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
    return ps + ps * ps + qs + qs * qs + qs + line_doubles + cov_workspace_doubles(q, n, false) +
           cov_linstat_doubles(p, q);
}

RecordSums record_sums_in(double *work, int p, int q) {
    const Layout l = layout(work, p, q, -1);
    return RecordSums{nullptr, l.mean_sum, l.swx, l.swx2};
}

namespace {

template <class Wt>
bool from_sums(const RecordSums &s, int p, const double *y, int q, const Wt *weights,
               double sumweights, int n, Moments m, double *E, double *Cov, double *work,
               Pace *pace) {
    const Layout l = layout(work, p, q, n);
    if (!m.known) {
        // C_ExpInf's result: its sums, divided as it divides them.
        for (int j = 0; j < q; j++)
            m.expInf[j] = s.mean_sum[j] / sumweights;
        if (!cov_inf_sums(y, q, weights, sumweights, n, m.expInf, m.covInf, nullptr, nullptr,
                          cov_workspace(l.cov_block, q, n, false), pace))
            return false;
    }
    exp_linstat(s.swx, p, q, m.expInf, E);
    return cov_linstat(s.swx, s.swx2, p, q, sumweights, m.covInf, Cov, l.kron, pace);
}

template <class Wt>
bool full_record(const Variable &x, const double *y, int q, const Wt *weights, double sumweights,
                 int n, double *T, double *E, double *Cov, double *work, Pace *pace) {
    const int p = x.p;
    const std::size_t pq = static_cast<std::size_t>(p) * q;
    if (sumweights <= 1) {
        fill_zero(T, pq);
        fill_zero(E, pq);
        fill_zero(Cov, pq * pq);
        return true;
    }
    const Layout l = layout(work, p, q, n);
    if (x.codes != nullptr) {
        if (!linstat_factor_sums(x.codes, p, y, q, weights, n, T, l.mean_sum, pace) ||
            !swx_factor(x.codes, p, weights, n, l.swx, l.swx2, pace))
            return false;
    } else {
        if (!linstat_numeric_sums(x.values, y, q, weights, n, T, l.mean_sum, pace) ||
            !swx_numeric(x.values, weights, n, l.swx, l.swx2, pace))
            return false;
    }
    return from_sums(RecordSums{T, l.mean_sum, l.swx, l.swx2}, p, y, q, weights, sumweights, n,
                     Moments{l.expInf, l.covInf, false}, E, Cov, work, pace);
}

} // namespace

std::size_t record_variances_work_doubles(int p, int q) {
    // swx, swx2 (numeric: one double), expInf, varInf, the mean sums
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    return ps + 1 + 3 * qs;
}

namespace {

template <class Wt>
bool variances_record(const Variable &x, const double *y, int q, const Wt *weights,
                      double sumweights, int n, double *T, double *E, double *V, double *work,
                      double *scale, Pace *pace) {
    const int p = x.p;
    const std::size_t pq = static_cast<std::size_t>(p) * q;
    if (sumweights <= 1) {
        fill_zero(T, pq);
        fill_zero(E, pq);
        fill_zero(V, pq);
        if (scale) fill_zero(scale, pq);
        return true;
    }
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    double *swx = work;
    double *swx2 = swx + ps; // one double: a factor's swx2 diagonal is swx
    double *expInf = swx2 + 1;
    double *varInf = expInf + qs;
    double *mean_sum = varInf + qs;

    const double *swx2_diag =
        statistic_and_means(x, y, q, weights, sumweights, n, T, swx, swx2, mean_sum, expInf, pace);
    if (swx2_diag == nullptr || !var_inf_sums(y, q, weights, sumweights, n, expInf, varInf, pace))
        return false;
    exp_linstat(swx, p, q, expInf, E);
    var_linstat(swx, swx2_diag, p, q, sumweights, varInf, V);
    if (scale) var_linstat_scale(swx2_diag, p, q, sumweights, varInf, scale);
    return true;
}

} // namespace

std::size_t record_moments_work_doubles(int p, int q, int n) {
    // swx, swx2 (numeric: one double), expInf, covInf, its diagonal, the
    // mean sums, the covariance sums
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    return ps + 1 + qs + qs * qs + 2 * qs + line_doubles + cov_workspace_doubles(q, n, false);
}

namespace {

template <class Wt>
bool moments_record(const Variable &x, const double *y, int q, const Wt *weights, double sumweights,
                    int n, double *T, double *E, double *V, double *work, RecordMoments *m,
                    double *scale, Pace *pace) {
    const int p = x.p;
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    double *swx = work;
    double *swx2 = swx + ps;
    double *expInf = swx2 + 1;
    double *covInf = expInf + qs;
    double *varInf = covInf + qs * qs;
    double *mean_sum = varInf + qs;
    // The covariance sums' rows on a cache line, as in the full record.
    double *cov_block = line_up(mean_sum + qs);
    *m = RecordMoments();
    m->p = p;
    m->q = q;
    m->sumweights = sumweights;
    if (sumweights <= 1) {
        fill_zero(T, ps * qs);
        fill_zero(E, ps * qs);
        fill_zero(V, ps * qs);
        if (scale) fill_zero(scale, ps * qs);
        return true;
    }
    // As linstat_record_variances, but with the whole covInf, whose
    // diagonal is var_inf_sums' bit for bit.
    const double *swx2_diag =
        statistic_and_means(x, y, q, weights, sumweights, n, T, swx, swx2, mean_sum, expInf, pace);
    if (swx2_diag == nullptr || !cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr,
                                              nullptr, cov_workspace(cov_block, q, n, false), pace))
        return false;
    for (std::size_t a = 0; a < qs; a++)
        varInf[a] = covInf[a * (qs + 1)];
    exp_linstat(swx, p, q, expInf, E);
    var_linstat(swx, swx2_diag, p, q, sumweights, varInf, V);
    if (scale) var_linstat_scale(swx2_diag, p, q, sumweights, varInf, scale);
    m->covInf = covInf;
    m->swx = swx;
    m->swx2 = swx2_diag;
    return true;
}

} // namespace

void covariance_block(const RecordMoments &m, const int *index, int k, double *block) {
    const std::size_t ks = static_cast<std::size_t>(k);
    if (m.sumweights <= 1 || m.covInf == nullptr) {
        fill_zero(block, ks * ks);
        return;
    }
    const double W = static_cast<double>(m.sumweights);
    const double alpha = W / (W - 1), beta = 1 / (W - 1);
    const int p = m.p;
    const std::size_t qs = static_cast<std::size_t>(m.q);
    const bool one = static_cast<std::int64_t>(p) * m.q == 1;
    for (std::size_t j = 0; j < ks; j++) {
        const int l = index[j] % p, b = index[j] / p;
        for (std::size_t i = 0; i < ks; i++) {
            const int kk = index[i] % p, a = index[i] / p;
            const double c = m.covInf[static_cast<std::size_t>(a) + b * qs];
            // A factor's swx2 is the diagonal matrix of swx, +0 off it, as
            // C_swx_factor stores it; a numeric variable's is one number.
            const double swx2 = kk == l ? m.swx2[kk] : 0.0;
            block[i + j * ks] =
                one ? component_variance_one(alpha * c, beta * c, m.swx[0], m.swx2[0])
                    : component_covariance(c, m.swx[kk], m.swx[l], swx2, alpha, beta);
        }
    }
}

// The int weights' forms: each weight, and the total, converted to the
// double that the double forms read.
bool record_from_sums(const RecordSums &s, int p, const double *y, int q, const int *weights,
                      int sumweights, int n, Moments m, double *E, double *Cov, double *work,
                      Pace *pace) {
    return from_sums(s, p, y, q, weights, static_cast<double>(sumweights), n, m, E, Cov, work,
                     pace);
}
bool record_from_sums(const RecordSums &s, int p, const double *y, int q, const double *weights,
                      double sumweights, int n, Moments m, double *E, double *Cov, double *work,
                      Pace *pace) {
    return from_sums(s, p, y, q, weights, sumweights, n, m, E, Cov, work, pace);
}

bool linstat_record(const Variable &x, const double *y, int q, const int *weights, int sumweights,
                    int n, double *T, double *E, double *Cov, double *work, Pace *pace) {
    return full_record(x, y, q, weights, static_cast<double>(sumweights), n, T, E, Cov, work, pace);
}
bool linstat_record(const Variable &x, const double *y, int q, const double *weights,
                    double sumweights, int n, double *T, double *E, double *Cov, double *work,
                    Pace *pace) {
    return full_record(x, y, q, weights, sumweights, n, T, E, Cov, work, pace);
}

bool linstat_record_variances(const Variable &x, const double *y, int q, const int *weights,
                              int sumweights, int n, double *T, double *E, double *V, double *work,
                              double *scale, Pace *pace) {
    return variances_record(x, y, q, weights, static_cast<double>(sumweights), n, T, E, V, work,
                            scale, pace);
}
bool linstat_record_variances(const Variable &x, const double *y, int q, const double *weights,
                              double sumweights, int n, double *T, double *E, double *V,
                              double *work, double *scale, Pace *pace) {
    return variances_record(x, y, q, weights, sumweights, n, T, E, V, work, scale, pace);
}

bool linstat_record_moments(const Variable &x, const double *y, int q, const int *weights,
                            int sumweights, int n, double *T, double *E, double *V, double *work,
                            RecordMoments *m, double *scale, Pace *pace) {
    return moments_record(x, y, q, weights, static_cast<double>(sumweights), n, T, E, V, work, m,
                          scale, pace);
}
bool linstat_record_moments(const Variable &x, const double *y, int q, const double *weights,
                            double sumweights, int n, double *T, double *E, double *V, double *work,
                            RecordMoments *m, double *scale, Pace *pace) {
    return moments_record(x, y, q, weights, sumweights, n, T, E, V, work, m, scale, pace);
}

} // namespace linsplit
