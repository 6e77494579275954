/*
 * The arguments of the node tests (test_args.cpp): the test asked for, the
 * decision mode's rule, and the checks of the responses and of each
 * variable that the tests need beyond a record's.
 */
#ifndef LINSPLIT_ENTRY_TEST_ARGS_H
#define LINSPLIT_ENTRY_TEST_ARGS_H

#include "variable.h"

#include "../teststat/node_decision.h"
#include "../teststat/teststat.h"

namespace linsplit {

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

// alpha and adjust of the decision mode, read as `fn`.
DecisionRule read_rule(const char *fn, SEXP alpha, SEXP adjust);

// What the strings of a test name, as read_request and read_rule read them.
struct TestChoices {
    TestStatistic statistic;
    Alternative alt;
    bool permute;
    Adjustment adjust;
};

// statistic, alternative, distribution and adjust into out; false (out
// untouched, nothing raised) where one is not among its options.
bool read_choices(SEXP statistic, SEXP alternative, SEXP distribution, SEXP adjust,
                  TestChoices *out);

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
