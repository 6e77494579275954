/*
 * Expectation and covariance of a linear statistic from the moments of y
 *
 *   E(T)   = vec(swx expInf^T),
 *   Cov(T) = W/(W-1) covInf (x) swx2 - 1/(W-1) covInf (x) (swx swx^T),
 *
 * where (x) is the Kronecker product with covInf as the outer factor, which
 * gives Cov(T) the index layout k + a*p of T; and the diagonal of Cov(T)
 * alone, bit for bit, from the diagonals of swx2 and covInf.  Each element
 * is the same few products and one difference whichever function forms it
 * (component_variance.h).
 */
#include "statistic_moments.h"

#include "component_variance.h"

#include <linsplit_kernels.h>

#include <cstdint>
#include <cstring>

using namespace linsplit;

namespace linsplit {

void exp_linstat(const double *swx, int p, int q, const double *expInf, double *ans_exp) {
    for (int k = 0; k < p; k++)
        for (int j = 0; j < q; j++)
            ans_exp[k + j * p] = swx[k] * expInf[j];
}

std::size_t cov_linstat_doubles(int p, int q) {
    const std::size_t d = p > 0 && q > 0 ? static_cast<std::size_t>(p) * q : 0;
    return d > 1 ? d * d + d * static_cast<std::size_t>(q) : 0;
}

bool cov_linstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                 const double *covInf, double *ans_cov, double *work, Pace *pace) {
    return cov_linstat(swx, swx2, p, q, static_cast<double>(sumweights), covInf, ans_cov, work,
                       pace);
}

bool cov_linstat(const double *swx, const double *swx2, int p, int q, double W,
                 const double *covInf, double *ans_cov, double *work, Pace *pace) {
    const double alpha = W / (W - 1), beta = 1 / (W - 1);
    const std::int64_t d = static_cast<std::int64_t>(p) * q;
    if (d == 1) {
        ans_cov[0] = component_variance_one(alpha * covInf[0], beta * covInf[0], swx[0], swx2[0]);
        return true;
    }
    if (d <= 0) return true;
    // H = covInf (x) (swx swx^T) (d x d) as (covInf (x) swx) (x) swx^T, by
    // way of G = covInf (x) swx (d x q).  The Kronecker products write every
    // element, so the scratch need not be cleared.  Column b p + l of
    // A (x) B (B with p columns) is column b of A (x) column l of B, so the
    // products are formed a run of columns at a time (each element is one
    // product, whichever run forms it), and the combination of each run
    // while it is still in cache.
    const std::size_t ds = static_cast<std::size_t>(d), ps = static_cast<std::size_t>(p);
    const std::size_t qs = static_cast<std::size_t>(q);
    double *H = work;
    double *G = work + ds * ds;
    if (!paced(q, d, pace, [&](int b0, int b1) {
            C_kronecker(covInf + b0 * qs, q, b1 - b0, swx, p, 1, G + b0 * ds);
        }))
        return false;
    // Columns c = b p + l, for l < s of B's s columns (p for swx2 and swx^T).
    auto run = [&](std::int64_t c0, std::int64_t c1) {
        for (std::int64_t c = c0; c < c1;) {
            const std::int64_t b = c / p, l = c % p;
            const std::int64_t l1 = c1 - c < p - l ? l + (c1 - c) : p;
            const int cols = static_cast<int>(l1 - l);
            C_kronecker(covInf + b * qs, q, 1, swx2 + l * ps, p, cols, ans_cov + c * ds);
            C_kronecker(G + b * ds, static_cast<int>(d), 1, swx + l, 1, cols, H + c * ds);
            c += cols;
        }
        for (std::size_t u = c0 * ds; u < c1 * ds; u++)
            ans_cov[u] = ans_cov[u] * alpha - H[u] * beta;
    };
    return paced(d, 3 * d, pace, run);
}

void var_linstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                 const double *varInf, double *ans_var) {
    var_linstat(swx, swx2, p, q, static_cast<double>(sumweights), varInf, ans_var);
}

void var_linstat(const double *swx, const double *swx2, int p, int q, double W,
                 const double *varInf, double *ans_var) {
    const double alpha = W / (W - 1), beta = 1 / (W - 1);
    if (p <= 0 || q <= 0) return;
    if (static_cast<std::int64_t>(p) * q == 1) {
        ans_var[0] = component_variance_one(alpha * varInf[0], beta * varInf[0], swx[0], swx2[0]);
        return;
    }
    for (int a = 0; a < q; a++)
        for (int k = 0; k < p; k++)
            ans_var[k + static_cast<std::size_t>(a) * p] =
                component_variance(varInf[a], swx[k], swx2[k], alpha, beta);
}

void var_linstat_scale(const double *swx2, int p, int q, int sumweights, const double *varInf,
                       double *scale) {
    var_linstat_scale(swx2, p, q, static_cast<double>(sumweights), varInf, scale);
}

void var_linstat_scale(const double *swx2, int p, int q, double W, const double *varInf,
                       double *scale) {
    const double alpha = W / (W - 1);
    for (int a = 0; a < q; a++)
        for (int k = 0; k < p; k++)
            scale[k + static_cast<std::size_t>(a) * p] = (varInf[a] * swx2[k]) * alpha;
}

} // namespace linsplit

extern "C" {

void C_kronecker(const double *A, int m, int n, const double *B, int r, int s, double *ans) {
    if (m <= 0 || n <= 0 || r <= 0 || s <= 0) return;
    // 64-bit indices: the product's side lengths may each fit an int while
    // an index into it does not.
    const std::int64_t rows = static_cast<std::int64_t>(m) * r;
    for (std::int64_t i = 0; i < m; i++)
        for (std::int64_t j = 0; j < n; j++) {
            const double a = A[i + j * m];
            for (std::int64_t k = 0; k < r; k++)
                for (std::int64_t l = 0; l < s; l++)
                    ans[(i * r + k) + (j * s + l) * rows] = a * B[k + l * r];
        }
}

// The diagonal of C_ExpCovLinstat's covariance, bit for bit.  Unlike
// C_ExpCovLinstat it never raises: weights summing to at most 1 give zeros.
void C_ExpVarLinstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                     const double *expInf, const double *varInf, double *ans_exp, double *ans_var) {
    if (p <= 0 || q <= 0) return;
    exp_linstat(swx, p, q, expInf, ans_exp);
    if (sumweights <= 1) {
        std::memset(ans_var, 0, sizeof(double) * static_cast<std::size_t>(p) * q);
        return;
    }
    var_linstat(swx, swx2, p, q, sumweights, varInf, ans_var);
}

} // extern "C"
