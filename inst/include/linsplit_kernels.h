/*
 * linsplit: the kernels on raw arrays.
 *
 * Declarations of the exported functions that take no R object: all sizes
 * are 32-bit signed ints; matrices are dense, column-major double arrays;
 * case weights are ints, and a case takes part in a weighted sum exactly
 * when its weight is non-zero.  Kernels write into arrays that the caller
 * owns and clear them before accumulating.
 *
 * C_ExpInf, C_CovInf and C_ExpCovLinstat raise an R error when the weights
 * sum to 1 or less, so they, like everything in <linsplit.h>, run on R's
 * thread.  The others call nothing of R but R_IsNA (the masking of
 * doubles), which reads the bits of its argument.  Included by
 * <linsplit.h>; this header needs no R header itself.
 */
#ifndef LINSPLIT_KERNELS_H
#define LINSPLIT_KERNELS_H

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Masking of case weights by missing values of x. */
void NA_weights_double(const int *weights, const double *x, int n, int *ans, int *sumweights);
void NA_weights_factor(const int *weights, const int *x, int n, int *ans, int *sumweights);

/* Weighted sums of g(x) and the linear statistic. */
void C_swx_numeric(const double *x, const int *weights, int n, double *swx, double *swx2);
void C_swx_factor(const int *x, int p, const int *weights, int n, double *swx, double *swx2);
void C_Linstat_numeric(const double *x, const double *y, int q, const int *weights, int n,
                       double *ans);
void C_Linstat_factor(const int *x, int p, const double *y, int q, const int *weights, int n,
                      double *ans);

/* Conditional expectation and covariance. */
void C_ExpInf(const double *y, int q, const int *weights, int sumweights, int n, double *ans);
void C_CovInf(const double *y, int q, const int *weights, int sumweights, int n,
              const double *expInf, double *ans);
void C_kronecker(const double *A, int m, int n, const double *B, int r, int s, double *ans);
void C_ExpCovLinstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                     const double *expInf, const double *covInf, double *ans_exp, double *ans_cov);

/* Standardisation and maximum statistic. */
void C_standardize(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                   double *ans);
void C_absstandardize(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                      double *ans);
double C_maxabsTestStatistic(const double *t, const double *mu, const double *Sigma, int pq,
                             double tol);
void C_abs_double(double *x, int n);
double C_max_double(const double *x, int n);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* LINSPLIT_KERNELS_H */
