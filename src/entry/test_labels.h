/*
 * linstat_test()'s data frame from the test entry points' matrix
 * (test_labels.cpp).
 */
#ifndef LINSPLIT_ENTRY_TEST_LABELS_H
#define LINSPLIT_ENTRY_TEST_LABELS_H

#include <Rinternals.h>

// The frame of class c("linstat_test", "data.frame"), or the position of
// the first NaN statistic as an integer; its arguments are described in
// test_labels.cpp.
extern "C" SEXP R_label_tests(SEXP raw, SEXP decision, SEXP names, SEXP statistic, SEXP alternative,
                              SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts, SEXP adjust,
                              SEXP blocks, SEXP alpha);

#endif
