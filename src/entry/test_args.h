/*
 * The tests of a record as the entry layer runs them: the kernels of
 * src/teststat, R's distribution functions, mvtnorm's integration and R's
 * random numbers.
 */
#ifndef LINSPLIT_ENTRY_TEST_ARGS_H
#define LINSPLIT_ENTRY_TEST_ARGS_H

#include "node_subset.h"

#include "../teststat/teststat.h"

namespace linsplit {

// Beyond this many components the integration routine refuses (its NL).
constexpr int mvn_most_components = 1000;

struct MvnResult {
    double p = 1, error = 0;
    // The routine's: 0 within abseps, 1 not within abseps after maxpts, 3 a
    // correlation matrix that it finds not positive semi-definite.
    int inform = 0;
};

// p = P(max_k s(Z_k) >= c) by mvtnorm's routine, 2 <= k <= 1000; scratch
// from R_alloc; the caller holds R's random number state.
MvnResult mvn_maximum_pvalue(double c, int k, const double *corr, Alternative alt, double abseps,
                             int maxpts);

// The test that R_LinstatTest's arguments ask for.
struct TestRequest {
    TestStatistic statistic;
    Alternative alt;
    bool permute;
    int B;
    double abseps;
    int maxpts;
    double tol;
};

// statistic, alternative, distribution, B, abseps and maxpts, read as
// `fn`; the tolerance is the library's zero variance rule.
TestRequest read_request(const char *fn, SEXP statistic, SEXP alternative, SEXP distribution,
                         SEXP B, SEXP abseps, SEXP maxpts);

// Cases with a positive weight must have finite responses: the statistics
// of an infinite or missing one are not numbers.
void check_responses(SEXP y, SEXP weights, const char *fn);

// Permutations count units: no weight may be negative.  A numeric variable
// must be finite where it counts.  cases numbers the cases in messages
// (see case_number).
void check_test_variable(const Prepared &v, const int *masked, const Names &nm,
                         const int *cases = nullptr);

// check_responses for the node's rows of y (m x q) and weights.
void check_node_responses(const NodeData &node, const Cases &c, const char *fn);

} // namespace linsplit

#endif
