/*
 * The tests of a node's variables as the entry points run them
 * (test_entry.cpp): shared by R_LinstatTest, R_LinstatTest_subset, the
 * decision mode (decision_entry.cpp) and the tests under a design
 * (design_test_entry.cpp).
 */
#ifndef LINSPLIT_ENTRY_TEST_ENTRY_H
#define LINSPLIT_ENTRY_TEST_ENTRY_H

#include "record_tests.h"
#include "test_args.h"
#include "variable.h"

#include "../teststat/node_decision.h"
#include "../teststat/permutation.h"

namespace linsplit {

// How a test forms the record of its variable: its variances (and, unless
// variances_only, what the covariances of its components need), those
// covariances, and the permutation problem.  An implementation owns no
// memory (scratch is R_alloc's): an R error may end a test at any point.
class RecordFormer {
  public:
    virtual void form(bool variances_only, double *T, double *E, double *V, double *scale) = 0;
    virtual void covariance(const int *index, int k, double *S) = 0;
    virtual PermutationProblem problem(const double *T, const double *E, Variances var) = 0;

  protected:
    ~RecordFormer() = default;
};

// The test of one variable of p levels (or values) against q columns of
// y, its weights summing to sumweights, into col (test_rows doubles).
// With defer non-null, an asymptotic maximum test of 2 to 1000 components
// is left to the decision (col's p-value, error and log p NA).
void test_formed(RecordFormer &former, int p, int q, double sumweights, const Names &nm,
                 const TestRequest &asked, double *col, Deferral *defer);

// The tests of a node's variables, in order, for the decision.
struct NodeDeferrals {
    SEXP store; // a protected list of length(x)
    NodeTest *tests;
    mutable int count;
};

// The record of a prepared variable under int weights and its test, as
// test_formed.
void test_variable(const Prepared &v, const double *y, const int *masked, const Names &nm,
                   const TestRequest &asked, double *col, Deferral *defer);

// A rows x nvar double matrix of NA.
SEXP new_tests(R_xlen_t nvar, int rows);

// The tests of the selected variables on the cases `subset`, checked as
// `fn`, into out (column i at out + rows i, its first test_rows doubles);
// with defer, each selected variable's test also into defer->tests in
// order (pending or settled).
void test_node(const char *fn, SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset,
               const TestRequest &asked, double *out, int rows, const NodeDeferrals *defer);

} // namespace linsplit

#endif
