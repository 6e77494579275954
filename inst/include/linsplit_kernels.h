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

/* Records of variances only: the diagonals of C_CovInf (q doubles) and
 * of C_ExpCovLinstat's covariance (p q doubles, in the layout of T), bit
 * for bit, from swx and the p diagonal elements of swx2 (a factor's swx2
 * diagonal is swx).  Both write zeros in place of variances when the
 * weights sum to at most 1, and neither raises. */
void C_VarInf(const double *y, int q, const int *weights, int sumweights, int n,
              const double *expInf, double *ans);
void C_ExpVarLinstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                     const double *expInf, const double *varInf, double *ans_exp, double *ans_var);

/* Standardisation and maximum statistic. */
void C_standardize(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                   double *ans);
void C_absstandardize(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                      double *ans);
double C_maxabsTestStatistic(const double *t, const double *mu, const double *Sigma, int pq,
                             double tol);
void C_abs_double(double *x, int n);
double C_max_double(const double *x, int n);

/* The maximum statistic of a record of pq components: Sigma is its full
 * covariance (pq x pq) when full is non-zero, else its pq variances.  Over
 * the components whose variance v exceeds tol times the largest variance
 * (tol = 2^-26 is the library's rule), the largest |z|, z or -z for
 * alternative 0 (two-sided), 1 (greater) or 2 (less), z = (t - mu) /
 * sqrt(v); 0 when none takes part, NaN when a z is NaN or an argument is
 * invalid.  *df receives the number of components taking part. */
double C_maximum_statistic(const double *t, const double *mu, const double *Sigma, int pq, int full,
                           int alternative, double tol, int *df);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* LINSPLIT_KERNELS_H */
