/*
 * linstat_test()'s answer on node data for all its variables, in one
 * call: the tests of R_LinstatTest_subset (R_LinstatTest for every case,
 * R_LinstatTest_decide in the decision mode) and the frame of
 * R_label_tests.
 *
 *   R_node_tests(data, subset, statistic, alternative, distribution, B,
 *                abseps, maxpts, adjust, decide, alpha)
 *
 *   data      node data (the environment node_data() locks)
 *   subset    NULL for every case, or the node's case numbers, an integer
 *             vector without attributes (checked by the entry point)
 *   the rest  linstat_test()'s arguments, checked by it: decide TRUE or
 *             FALSE, the others as linstat_test() hands them to the entry
 *             points and to R_label_tests
 *
 * returns the frame; or, as R_label_tests does, the position of the first
 * statistic that is not a number, for linstat_test() to refuse in the
 * words of its R code without running the tests again (with permutations
 * that would draw a second time); or NULL when the call is not of the form
 * taken here: data that some node must check (not "ordinary"), blocks or
 * fractional weights, a quadratic test whose covariance the data do not
 * fit, a choice of test that is not one of its options (which
 * linstat_test() has refused before).  linstat_test() then runs its R code (tests_node() in R/tests.R),
 * which words each of these errors.  Where
 * this answers, it calls what the R code calls, with the same arguments,
 * so the frame is the R code's bit for bit (the tests compare the two, and
 * permutations draw the same numbers); the entry points' errors are their
 * own, for linstat_test() to word as it words them from its R code.  At a
 * tree's node the R code's steps cost about a third of the tests.
 */
#include "node_data_parts.h"
#include "test_args.h"
#include "test_labels.h"

#include <linsplit.h>

#include <Rinternals.h>

using namespace linsplit;

extern "C" SEXP R_node_tests(SEXP data, SEXP subset, SEXP statistic, SEXP alternative,
                             SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts, SEXP adjust,
                             SEXP decide, SEXP alpha) {
    OrdinaryNode node;
    TestChoices choices;
    const int decision_flag = flag_of(decide);
    if (!read_ordinary_node(data, subset, &node) || decision_flag < 0 ||
        !read_choices(statistic, alternative, distribution, adjust, &choices))
        return R_NilValue;
    if (choices.statistic == TestStatistic::quadratic &&
        !is_flag(node_part(data, "fits_covariance"), true))
        return R_NilValue;
    SEXP x = node_part(data, "x_search"), y = node_part(data, "y_search");
    SEXP weights = node.weights, names = node_part(data, "names");
    if (TYPEOF(x) != VECSXP || TYPEOF(names) != STRSXP || XLENGTH(names) != XLENGTH(x) ||
        TYPEOF(y) != REALSXP || !(TYPEOF(abseps) == REALSXP || TYPEOF(abseps) == INTSXP) ||
        XLENGTH(abseps) != 1 || !(TYPEOF(alpha) == REALSXP || TYPEOF(alpha) == INTSXP) ||
        XLENGTH(alpha) != 1)
        return R_NilValue;
    const R_xlen_t p = XLENGTH(x);
    const bool decision = decision_flag == 1;

    SEXP select = PROTECT(Rf_allocVector(LGLSXP, p));
    for (R_xlen_t j = 0; j < p; j++)
        LOGICAL(select)[j] = TRUE;
    SEXP eps = PROTECT(Rf_ScalarReal(Rf_asReal(abseps)));
    SEXP node_weights = PROTECT(entry_weights(node));
    SEXP raw;
    if (decision) {
        SEXP level = PROTECT(Rf_ScalarReal(Rf_asReal(alpha)));
        // The decision mode takes every case as the case numbers 1..n.
        SEXP cases = subset;
        if (cases == R_NilValue) {
            const int rows = Rf_nrows(y);
            cases = Rf_allocVector(INTSXP, rows);
            for (int i = 0; i < rows; i++)
                INTEGER(cases)[i] = i + 1;
        }
        PROTECT(cases);
        raw = R_LinstatTest_decide(x, select, y, subset == R_NilValue ? weights : node_weights,
                                   cases, statistic, alternative, distribution, B, eps, maxpts,
                                   level, adjust);
        UNPROTECT(2);
    } else if (subset == R_NilValue) {
        raw = R_LinstatTest(x, select, y, weights, statistic, alternative, distribution, B, eps,
                            maxpts);
    } else {
        raw = R_LinstatTest_subset(x, select, y, node_weights, subset, statistic, alternative,
                                   distribution, B, eps, maxpts);
    }
    PROTECT(raw);
    SEXP out = decision ? R_label_tests(VECTOR_ELT(raw, 0), VECTOR_ELT(raw, 1), names, statistic,
                                        alternative, distribution, B, abseps, maxpts, adjust,
                                        R_NilValue, alpha)
                        : R_label_tests(raw, R_NilValue, names, statistic, alternative,
                                        distribution, B, abseps, maxpts, adjust, R_NilValue, alpha);
    UNPROTECT(4);
    return out;
}
