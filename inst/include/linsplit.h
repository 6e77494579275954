/*
 * linsplit: linear statistics of permutation tests and binary split search.
 *
 * Declarations of every function the shared library exports, with C linkage
 * under its plain name.  All sizes are 32-bit signed ints; matrices are dense,
 * column-major double arrays; case weights are ints, and a case takes part in
 * a weighted sum exactly when its weight is non-zero.  Kernels write into
 * arrays that the caller owns and clear them before accumulating.
 *
 * Functions that take a SEXP run on R's thread and may raise R errors;
 * the kernels on raw arrays (masking aside, which calls R_IsNA) touch no R
 * object.  Other packages should call these through <linsplit_api.h>, which
 * fetches them with R_GetCCallable.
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

/* Entry points, called from R through .Call. */
SEXP R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights);
SEXP R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight);

/* The same on the cases of a node: subset is an integer vector of 1-based
 * case numbers (any order, no repeats), weights has at least n elements or
 * none (a weight of 1 at every case).  The result is that of the entry
 * point above on the node's cases alone, in increasing case order. */
SEXP R_LinstatExpCov_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset);
SEXP R_split_subset(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset);

/* Statistics driver: fills one four-element statistics record. */
void C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans);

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

#ifdef __cplusplus
}
#endif

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif /* LINSPLIT_H */
