/*
 * linsplit: linear statistics of permutation tests and binary split search.
 *
 * Declarations of every function the shared library exports, with C linkage
 * under its plain name.  All sizes are 32-bit signed ints; matrices are dense,
 * column-major double arrays; case weights are ints, and a case takes part in
 * a weighted sum exactly when its weight is non-zero.  Kernels write into
 * arrays that the caller owns and clear them before accumulating.
 *
 * Functions that take a SEXP, and the tests of a record, run on R's thread
 * and may raise R errors; the kernels on raw arrays (masking aside, which
 * calls R_IsNA) touch no R object.  Other packages should call these through <linsplit_api.h>,
 * which fetches them with R_GetCCallable.
 */
#ifndef LINSPLIT_H
#define LINSPLIT_H

#include <Rinternals.h>

#include "linsplit_kernels.h"

/* The library is built with hidden visibility; everything declared here is
 * its exported interface and keeps default visibility. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Entry points, called from R through .Call.  R_LinstatExpVar gives the
 * records of R_LinstatExpCov with the p q variances as fourth element in
 * place of the covariance; R_LinstatTest the tests of the records (see
 * ?R_LinstatTest). */
SEXP R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights);
SEXP R_LinstatExpVar(SEXP x, SEXP select, SEXP y, SEXP weights);
SEXP R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight);
SEXP R_LinstatTest(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP statistic, SEXP alternative,
                   SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts);

/* The same on the cases of a node: subset is an integer vector of 1-based
 * case numbers (any order, no repeats), weights has at least n elements or
 * none (a weight of 1 at every case).  The result is that of the entry
 * point above on the node's cases alone, in increasing case order. */
SEXP R_LinstatExpCov_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset);
SEXP R_split_subset(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset);
SEXP R_LinstatExpVar_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset);
SEXP R_LinstatTest_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP statistic,
                          SEXP alternative, SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts);

/* The same under a design: weights an integer or double vector of n
 * finite, non-negative weights (or none: a weight of 1 at every case),
 * subset NULL (every case) or as above, block NULL or a factor or integer
 * vector of n block codes.  With blocks the expectation and covariance are
 * the sums over the blocks of the within-block ones, and permutations run
 * within blocks; whole-number weights give, bit for bit, the results of
 * the entry points above (?R_LinstatExpCov_design). */
SEXP R_LinstatExpCov_design(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block);
SEXP R_LinstatExpVar_design(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block);
SEXP R_LinstatTest_design(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block,
                          SEXP statistic, SEXP alternative, SEXP distribution, SEXP B,
                          SEXP abseps, SEXP maxpts);
/* The split search under a design: weights, subset and block as above,
 * minweight a number; with blocks each split is standardised by the
 * block-wise variance of its side. */
SEXP R_split_design(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset, SEXP block);
/* The decision mode of the tests on a node (see ?R_LinstatTest_decide):
 * which variable has the smallest p-value and whether its adjusted p-value
 * is below alpha, each maximum-type p-value formed only where bounds do not
 * settle it. */
SEXP R_LinstatTest_decide(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset,
                          SEXP statistic, SEXP alternative, SEXP distribution, SEXP B, SEXP abseps,
                          SEXP maxpts, SEXP alpha, SEXP adjust);

/* Statistics drivers: fill one four-element statistics record, in full or
 * with variances only. */
void C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans);
void C_LinstatExpVar(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans);

/* Shape queries. */
int NROW(SEXP x);
int NCOL(SEXP x);
int C_nlevels(SEXP x);

/* Split searches.  weights are the masked case weights (NA_weights_double
 * or NA_weights_factor on x): the moments of y are taken over every case of
 * non-zero weight, so a case whose x is missing must weigh 0. */
void C_split_numeric(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                     double *covInf, double *cutpoint);
void C_split_factor(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                    double *covInf, int *levelsplit);

/* Tests of one record (t, mu, Sigma of pq components), each writing
 * ans[0..3] = statistic, degrees of freedom, p-value, its error; their
 * _logp siblings write ans[0..4], log p fifth (formed without underflow).
 * They run on R's thread and raise R errors for invalid arguments.  The
 * permutation tests draw from R's random numbers, so set.seed() makes them
 * reproducible; the asymptotic p-values are functions of their inputs.
 *
 * C_maximum_test: the maximum statistic (see C_maximum_statistic) and its
 * asymptotic p-value: by a formula for one or two components (error 0, or
 * the bivariate normal's 1e-10 relative); for the negative-product
 * correlation form (a factor's levels against one column, a numeric
 * variable against class indicators, recognised from the correlations) by
 * a deterministic evaluation with a proven error bound; else by mvtnorm's
 * integration with absolute error abseps and at most maxpts points (error:
 * its estimate), on a random-number stream seeded from its inputs, leaving
 * .Random.seed as it was (a caller between GetRNGstate() and PutRNGstate()
 * calls PutRNGstate() first); beyond 1000 components by Sidak's bound
 * (two-sided) or Bonferroni's (one-sided) (error NA).  Sigma is the full
 * covariance when full is non-zero, else the variances, which suffice for
 * at most one or more than 1000 components.
 *
 * C_quadratic_test: c = (t - mu)' Sigma^+ (t - mu) over the components of
 * positive variance, eigenvalues at or below tol times the largest counted
 * as zero, df = the rank, p = pchisq(c, df, lower.tail = FALSE), error 0.
 *
 * C_permutation_test: the maximum (statistic 0, with alternative) or the
 * quadratic (statistic 1, full covariance) statistic of a variable's
 * record, and the share of B permutations of the units (case weights are
 * replication counts, all non-negative) whose statistic is at or above it,
 * ties within 2^-26 max(1, |c|); error = the Monte Carlo standard error.
 * The variable is given by its values x (p = 1) or its level codes 1..p
 * (the other pointer null), y is n x q, weights are those of the record
 * (masked by x's missing values).  Answers an interrupt. */
void C_maximum_test(const double *t, const double *mu, const double *Sigma, int pq, int full,
                    int alternative, double tol, double abseps, int maxpts, double *ans);
void C_quadratic_test(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                      double *ans);
void C_permutation_test(const double *x, const int *codes, int p, const double *y, int q,
                        const int *weights, int n, const double *t, const double *mu,
                        const double *Sigma, int full, int statistic, int alternative, double tol,
                        int B, double *ans);
void C_maximum_test_logp(const double *t, const double *mu, const double *Sigma, int pq, int full,
                         int alternative, double tol, double abseps, int maxpts, double *ans);
void C_quadratic_test_logp(const double *t, const double *mu, const double *Sigma, int pq,
                           double tol, double *ans);
void C_permutation_test_logp(const double *x, const int *codes, int p, const double *y, int q,
                             const int *weights, int n, const double *t, const double *mu,
                             const double *Sigma, int full, int statistic, int alternative,
                             double tol, int B, double *ans);

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* LINSPLIT_H */
