/*
 * Standardisation and the maximum statistic
 *
 *   z_k = (t_k - mu_k) / sqrt(Sigma_kk)   where Sigma_kk > tol, else 0,
 *   maxabs = max(0, max_k |z_k|)          over the components that count.
 *
 * Only the diagonal of Sigma is read.  Comparisons are the plain ones, so a
 * NaN variance never counts and a NaN |z_k| never becomes the maximum.
 */
#include "../core/exactness.h"

#include <linsplit_kernels.h>

#include <cmath>

extern "C" {

void C_standardize(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                   double *ans) {
    for (int k = 0; k < pq; k++) {
        double v = Sigma[static_cast<std::size_t>(k) * (pq + 1)];
        ans[k] = v > tol ? (t[k] - mu[k]) / std::sqrt(v) : 0.0;
    }
}

void C_abs_double(double *x, int n) {
    for (int k = 0; k < n; k++)
        x[k] = std::fabs(x[k]);
}

void C_absstandardize(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                      double *ans) {
    C_standardize(t, mu, Sigma, pq, tol, ans);
    C_abs_double(ans, pq);
}

// One pass without an output array: this runs once for every candidate split.
double C_maxabsTestStatistic(const double *t, const double *mu, const double *Sigma, int pq,
                             double tol) {
    double best = 0.0;
    for (int k = 0; k < pq; k++) {
        double v = Sigma[static_cast<std::size_t>(k) * (pq + 1)];
        if (v > tol) {
            double s = std::fabs((t[k] - mu[k]) / std::sqrt(v));
            if (s > best) best = s;
        }
    }
    return best;
}

// Floored at 0: the start value is 0.0, never the first element.
double C_max_double(const double *x, int n) {
    double m = 0.0;
    for (int k = 0; k < n; k++)
        if (x[k] > m) m = x[k];
    return m;
}

} // extern "C"
