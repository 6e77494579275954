/*
 * The tests of a node's variables as the entry points run them
 * (test_entry.cpp): shared by R_LinstatTest, R_LinstatTest_subset and the
 * decision mode (decision_entry.cpp).
 */
#ifndef LINSPLIT_ENTRY_TEST_ENTRY_H
#define LINSPLIT_ENTRY_TEST_ENTRY_H

#include "record_tests.h"
#include "test_args.h"

#include "../teststat/node_decision.h"

namespace linsplit {

// The tests of a node's variables, in order, for the decision.
struct NodeDeferrals {
    SEXP store; // a protected list of length(x)
    NodeTest *tests;
    mutable int count;
};

// The record of a prepared variable and its test, into col (test_rows
// doubles).  With defer non-null, an asymptotic maximum test of 2 to 1000
// components is left to the decision (col's p-value, error and log p NA).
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
