/*
 * The tests of one record as the entry points run them (record_tests.cpp;
 * the exported kernels on one record are there too, declared in
 * <linsplit.h>).  Each writes test_rows doubles: statistic, degrees of
 * freedom, p-value, its error, log p.  They run on R's thread and raise R
 * errors named fn; their scratch is R_alloc's.
 */
#ifndef LINSPLIT_ENTRY_RECORD_TESTS_H
#define LINSPLIT_ENTRY_RECORD_TESTS_H

#include "scratch.h"

#include "../teststat/node_decision.h"
#include "../teststat/permutation.h"
#include "../teststat/teststat.h"

#include <linsplit.h>

namespace linsplit {

// The rows of a test's result: statistic, df, p-value, error, log p.
constexpr int test_rows = 5;

// A record as the tests read it: T, mu and the variances of its d
// components; the k that take part (variance above floor), their
// positions, and their k x k covariance when it has been formed.
struct TestRecord {
    const double *t, *mu;
    Variances var;
    int d;
    double floor;
    int k;
    const int *index;
    const double *block; // null when not formed
};

// The components taking part, from a record's variances.
TestRecord taking_part(const double *t, const double *mu, Variances var, int d, double tol);

// That and the k x k covariance of those components, from a full
// covariance.
TestRecord full_record(const double *t, const double *mu, const double *Sigma, int pq, double tol);

// test_rows NaNs: the test of a record whose sums left the range of doubles.
void not_a_number(double *ans);

// Where a variable's asymptotic maximum test is left to the decision: its
// test, and the correlations it points to, held in slot `slot` of the
// protected list store.
struct Deferral {
    SEXP store;
    R_xlen_t slot;
    NodeTest *test;
    bool deferred;
};

// The maximum test of one record into ans: the p-value step
// (teststat/maximum_pvalue.h), given the correlations when it asks for
// them, and the seeded integration when it asks for that.  With a
// deferral, a p-value that needs the correlations is left to the decision:
// the test is handed over with them (p, error and log p NA).
void maximum_test(const TestRecord &r, Alternative alt, double tol, double abseps, int maxpts,
                  const char *fn, double *ans, Deferral *defer);

// The asymptotic quadratic test of a record whose block is formed.
void quadratic_test(const TestRecord &r, double tol, const char *fn, double *ans);

// The permutation test of one variable: the record's quadratic form, when
// the statistic is quadratic, is factorised under the same host and given
// back before the host passes a failure on.
void permutation(PermutationProblem pb, const TestRecord &r, TestStatistic statistic,
                 const char *fn, double *ans);

} // namespace linsplit

#endif
