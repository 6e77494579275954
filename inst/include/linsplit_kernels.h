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

/* The version of the C API (<linsplit_api.h>), which the library reports
 * through linsplit_api_version().  Raised whenever a kernel is added or a
 * signature changes.  2: the entry points and kernels on node subsets; 3:
 * the records of variances and the tests of a record; 4: the records under
 * double weights and blocks (C_LinstatExpCov_design, the _design entry
 * points); 5: the tests with log p (C_maximum_test_logp and its siblings)
 * and R_LinstatTest_decide. */
#define LINSPLIT_API_VERSION 5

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
/* Node subsets.
 *
 * Each function below works on the cases subset[0], ..., subset[m - 1] of
 * data with n cases: 1-based case numbers (as R holds them, so that
 * INTEGER() of an R vector of indices can be passed), strictly increasing,
 * within 1..n.  Its result is, bit for bit, that of the same computation on
 * those cases alone, in that order (the statistics record of
 * R_LinstatExpCov, the search of R_split): every sum still runs in
 * increasing case order.  It reads x, y and the weights at the subset's
 * cases only, so its cost is proportional to m, not to n.
 *
 * x is a variable of n cases: doubles (R's NA is missing, other NaNs are
 * present) or level codes 1..K (NA_integer_ is missing).  y is the n x q
 * column-major response matrix.  weights holds n ints, or is NULL for a
 * weight of 1 at every case; a case where x is missing counts with weight
 * 0.  Outputs are caller-owned arrays of the sizes given.
 *
 * Failure is reported by the int returned, one of the LINSPLIT_* codes
 * below, never by an R error: these functions touch no R object (they call
 * nothing of R but R_IsNA, which reads the bits of its argument), take
 * their working memory from malloc and give it back before they return, so
 * they may run on any thread, several at once.  With any code but
 * LINSPLIT_OK every byte has been given back, no thread is left running,
 * and the outputs hold nothing meaningful. */
#define LINSPLIT_OK 0
#define LINSPLIT_NO_MEMORY 1      /* malloc refused the working memory */
#define LINSPLIT_INTERRUPTED 2    /* (not returned here: no one to ask) */
#define LINSPLIT_TOO_MANY_CASES 3 /* the search's records cannot be counted in an int */
#define LINSPLIT_BAD_ARGUMENT                                                                      \
    4                           /* n, m, q, p or K out of range, or the subset not                 \
                                   strictly increasing within 1..n */
#define LINSPLIT_BAD_CODE 5     /* a code outside 1..K at a case of non-zero weight */
#define LINSPLIT_WEIGHT_RANGE 6 /* the weights that count sum outside the range of an int */
#define LINSPLIT_TOO_LIGHT                                                                         \
    7 /* a search needs the mean and covariance of y, and the                                      \
         weights that count sum to less than 2 (R_split's                                          \
         error "C_ExpInf: sum of weights is less than one") */

/* The statistics record of a double x (p = 1) or of a factor with p levels
 * (codes x): linstat and expect get p q doubles, cov (p q)^2; all zero when
 * the weights that count sum to at most 1.  p q must not exceed 46340. */
int C_LinstatExpCov_numeric_subset(const double *x, int n, const double *y, int q,
                                   const int *weights, const int *subset, int m, double *linstat,
                                   double *expect, double *cov);
int C_LinstatExpCov_factor_subset(const int *x, int p, int n, const double *y, int q,
                                  const int *weights, const int *subset, int m, double *linstat,
                                  double *expect, double *cov);

/* The best cut point of x (*cutpoint, NA when no admissible split scores
 * above 0), each side keeping at least minweight, and the mean (expInf, q
 * doubles) and covariance (covInf, q^2) of y over the cases that count.
 * threads is the most threads the search may use (1: the caller's alone;
 * at most 2 are used); the result does not depend on it. */
int C_split_numeric_subset(const double *x, int n, const double *y, int q, const int *weights,
                           int minweight, const int *subset, int m, int threads, double *expInf,
                           double *covInf, double *cutpoint);
/* The best division of the K <= 31 levels of the codes x: levelsplit gets
 * K ints, 1 (left, with level 1) or 2 per level, or NA_integer_
 * throughout when no admissible division scores above 0; two levels are
 * decided by the side weights alone.  expInf and covInf as above, when
 * the search forms them (K != 2, and the weights reach minweight); threads
 * as above. */
int C_split_factor_subset(const int *x, int K, int n, const double *y, int q, const int *weights,
                          int minweight, const int *subset, int m, int threads, double *expInf,
                          double *covInf, int *levelsplit);

/* The statistics record of all n cases under double case weights (n
 * finite, non-negative doubles, or NULL for a weight of 1 at every case)
 * and, when blocks is not NULL, blocks: codes 1..nblocks at every case of
 * non-zero weight.  x (doubles, p = 1) or codes (levels 1..p), not both.
 * With blocks the expectation and covariance are the sums over the blocks
 * of the within-block ones (a block weighing at most 1 adds its
 * expectation and no variance); whole-number weights without blocks give
 * C_LinstatExpCov's record bit for bit.  linstat and expect get p q
 * doubles, cov (p q)^2; p q at most 46340.  Returns LINSPLIT_OK,
 * LINSPLIT_BAD_ARGUMENT (sizes, or a negative, NaN or infinite weight),
 * LINSPLIT_BAD_CODE (a level or block code out of range where the weight
 * counts), LINSPLIT_WEIGHT_RANGE (the weights sum to infinity) or
 * LINSPLIT_NO_MEMORY. */
int C_LinstatExpCov_design(const double *x, const int *codes, int p, int n, const double *y, int q,
                           const double *weights, const int *blocks, int nblocks, double *linstat,
                           double *expect, double *cov);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* LINSPLIT_KERNELS_H */
