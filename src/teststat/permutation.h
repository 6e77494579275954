/*
 * The permutation test of one variable (permutation.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_PERMUTATION_H
#define LINSPLIT_TESTSTAT_PERMUTATION_H

#include "quadratic.h"
#include "teststat.h"

#include "../core/host.h"
#include "../linstat/record.h"

namespace linsplit {

// The permutation test of one variable.  The record (t, mu and the
// variances, and for the quadratic statistic its factorised form) is that
// of x with y under the case weights, which are already masked by x's
// missing values, non-negative, and sum to W, which fits an int.  Case
// weights are replication counts: each permutation permutes the W units
// (case i counted w_i times), drawn as R's sample.int(W) draws it, through
// host.random_index.
struct PermutationProblem {
    Variable x;
    const double *y;
    int q;
    const int *weights;
    int n;
    int sumweights;
    const double *t, *mu;
    Variances var;
    const QuadraticForm *form; // the quadratic statistic's form; null for the maximum
    Alternative alt;
    double tol;
    int B;
    // Blocks (codes 1..nblocks at every case of non-zero weight), or null:
    // then the units are permuted within their blocks only, block after
    // block in code order, each as sample.int(W_b) draws it.
    const int *blocks = nullptr;
    int nblocks = 0;
};

// p = the share of the B permuted statistics at or above the observed c,
// counting s >= c - tie_tol max(1, |c|) (ties within the rounding of the
// sums); error = its Monte Carlo standard error sqrt(p (1 - p) / B).
Status permutation_test(const PermutationProblem &pb, const Host &host, TestResult *out);

// The tolerance for ties in the permutation tests.
constexpr double tie_tol = 0x1p-26;

} // namespace linsplit

#endif
