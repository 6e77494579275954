/*
 * The data frame that linstat_test() returns, made in one call from the
 * raw matrix of R_LinstatTest and its siblings.
 *
 *   R_label_tests(raw, decision, names, statistic, alternative, distribution,
 *                 B, abseps, maxpts, adjust, blocks, alpha)
 *
 *   raw       the 5 x k matrix of an entry point (statistic, df, p-value,
 *             error, log p per variable), 8 x k with the bounds and what is
 *             known of each p-value in the decision mode
 *   decision  NULL, or the decision mode's vector of 9 (R_LinstatTest_decide)
 *   names     the k variables' names
 *   the rest  the test's settings as linstat_test() holds them: three
 *             strings, the integers B and maxpts, the number abseps, the
 *             adjustment "bonferroni" or "none", the number of blocks (NULL
 *             without) and alpha
 *
 * returns the data frame of class c("linstat_test", "data.frame") with
 * columns variable, statistic, df, p.value, p.adjusted (min(1, k p) under
 * Bonferroni), p.error (for the maximum and for permutations), log.p and,
 * in the decision mode, p.lower = exp(row 6), p.upper = exp(row 7) and
 * formed (row 8 == 0, or no p-value at all), with the attributes of the
 * test; or, when a statistic is not a number (its sums left the range of
 * doubles), the position of the first NaN among them as an integer (NA
 * when only NA) for the caller to refuse in its own words.
 *
 * Each value is formed as R forms it (k * p, exp() with a missing value
 * passed through, as.integer()'s truncation), so the frame is identical()
 * to one built by R's own operators; at a tree's node those cost about as
 * much as the tests.  Every argument is checked before anything is
 * allocated, each error naming R_label_tests.
 */
#include "test_labels.h"

#include "decision_entry.h"
#include "errors.h"
#include "r_lists.h"
#include "test_args.h"

#include <Rinternals.h>

#include <climits>
#include <cmath>

using namespace linsplit;

namespace {

const char *const fn = "R_label_tests";

bool is_single(SEXP v, bool integer_only) {
    return (TYPEOF(v) == INTSXP || (!integer_only && TYPEOF(v) == REALSXP)) && XLENGTH(v) == 1 &&
           !OBJECT(v);
}

bool is_decide_vector(SEXP v) {
    return TYPEOF(v) == REALSXP && XLENGTH(v) == decision_length;
}

// The rows of raw: the decision mode's, or a test's.
int rows_of(bool decide) {
    return decide ? decision_rows : test_rows;
}

// The arguments checked, and the test that the strings name.
TestChoices check_arguments(SEXP raw, SEXP decision, SEXP names, SEXP statistic, SEXP alternative,
                            SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts, SEXP adjust,
                            SEXP blocks, SEXP alpha) {
    if (TYPEOF(names) != STRSXP) fail("%s: names must be a character vector", fn);
    if (decision != R_NilValue && !is_decide_vector(decision))
        fail("%s: decision must be NULL or a double vector of %d", fn, decision_length);
    const int rows = rows_of(decision != R_NilValue);
    SEXP dim = Rf_getAttrib(raw, R_DimSymbol);
    if (TYPEOF(raw) != REALSXP || TYPEOF(dim) != INTSXP || XLENGTH(dim) != 2 ||
        INTEGER(dim)[0] != rows || INTEGER(dim)[1] != XLENGTH(names))
        fail("%s: raw must be a %d x %lld double matrix, one column per name", fn, rows,
             static_cast<long long>(XLENGTH(names)));
    TestChoices choices;
    if (!read_choices(statistic, alternative, distribution, adjust, &choices))
        fail("%s: statistic, alternative, distribution and adjust must be one of their "
             "options each",
             fn);
    if (!is_single(B, true) || !is_single(maxpts, true) || !is_single(abseps, false) ||
        !is_single(alpha, false) || (blocks != R_NilValue && !is_single(blocks, true)))
        fail("%s: B, maxpts and blocks (or NULL) must be single integers, abseps and alpha "
             "single numbers",
             fn);
    if (decision != R_NilValue) {
        const double pos = REAL(decision)[at_variable];
        if (!ISNAN(pos) && !(pos >= 1 && pos < static_cast<double>(XLENGTH(names)) + 1))
            fail("%s: the decision's variable is not a position among the names", fn);
    }
    return choices;
}

// Row r (from 0) of the rows x k matrix m, as a vector.
SEXP row_of(const double *m, int rows, R_xlen_t k, int r) {
    SEXP v = Rf_allocVector(REALSXP, k);
    double *o = REAL(v);
    for (R_xlen_t j = 0; j < k; j++)
        o[j] = m[r + j * rows];
    return v;
}

// exp() as R's math functions apply it: a missing value passes as it is.
double r_exp(double x) {
    return ISNAN(x) ? x : std::exp(x);
}

// as.integer() of a double (without its warning for the out of range,
// which no count of an entry point reaches).
int r_integer(double x) {
    return ISNAN(x) || x >= static_cast<double>(INT_MAX) + 1. || x <= INT_MIN ? NA_INTEGER
                                                                              : static_cast<int>(x);
}

SEXP exp_row_of(const double *m, int rows, R_xlen_t k, int r) {
    SEXP v = row_of(m, rows, k, r);
    double *o = REAL(v);
    for (R_xlen_t j = 0; j < k; j++)
        o[j] = r_exp(o[j]);
    return v;
}

// The attribute "decision": the chosen variable, whether the node splits,
// and what is known of the chosen adjusted p-value.
SEXP decision_of(SEXP decision, SEXP names, SEXP alpha, SEXP adjust) {
    const char *const fields[] = {"variable",         "split",      "alpha",
                                  "adjust",           "p.adjusted", "p.adjusted.lower",
                                  "p.adjusted.upper", "formed",     "integrated"};
    const double *d = REAL(decision);
    SEXP out = PROTECT(named_list(fields, 9));
    const double chosen = d[at_variable], split = d[at_split];
    SET_VECTOR_ELT(out, 0,
                   Rf_ScalarString(ISNAN(chosen)
                                       ? NA_STRING
                                       : STRING_ELT(names, static_cast<R_xlen_t>(chosen) - 1)));
    SET_VECTOR_ELT(out, 1, Rf_ScalarLogical(ISNAN(split) ? NA_LOGICAL : split == 1));
    SET_VECTOR_ELT(out, 2, alpha);
    SET_VECTOR_ELT(out, 3, adjust);
    SET_VECTOR_ELT(out, 4, Rf_ScalarReal(d[at_p]));
    SET_VECTOR_ELT(out, 5, Rf_ScalarReal(r_exp(d[at_log_lower])));
    SET_VECTOR_ELT(out, 6, Rf_ScalarReal(r_exp(d[at_log_upper])));
    SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(r_integer(d[at_formed])));
    SET_VECTOR_ELT(out, 8, Rf_ScalarInteger(r_integer(d[at_integrated])));
    UNPROTECT(1);
    return out;
}

// The columns of the frame, as linstat_test() names them.
SEXP columns_of(SEXP raw, SEXP names, bool decide, bool with_error, bool bonferroni) {
    const R_xlen_t k = XLENGTH(names);
    const int rows = rows_of(decide);
    const double *m = REAL(raw);
    const char *fields[10] = {"variable", "statistic", "df", "p.value", "p.adjusted"};
    int n = 5;
    if (with_error) fields[n++] = "p.error";
    fields[n++] = "log.p";
    if (decide) {
        fields[n++] = "p.lower";
        fields[n++] = "p.upper";
        fields[n++] = "formed";
    }
    SEXP out = PROTECT(named_list(fields, n));
    SET_VECTOR_ELT(out, 0, names);
    SET_VECTOR_ELT(out, 1, row_of(m, rows, k, 0));
    SEXP df = Rf_allocVector(INTSXP, k);
    SET_VECTOR_ELT(out, 2, df);
    for (R_xlen_t j = 0; j < k; j++)
        INTEGER(df)[j] = r_integer(m[1 + j * rows]);
    SET_VECTOR_ELT(out, 3, row_of(m, rows, k, 2));
    SEXP adjusted = row_of(m, rows, k, 2);
    SET_VECTOR_ELT(out, 4, adjusted);
    if (bonferroni) {
        double *a = REAL(adjusted);
        for (R_xlen_t j = 0; j < k; j++)
            a[j] = adjusted_p(a[j], static_cast<int>(k), Adjustment::bonferroni);
    }
    int c = 5;
    if (with_error) SET_VECTOR_ELT(out, c++, row_of(m, rows, k, 3));
    SET_VECTOR_ELT(out, c++, row_of(m, rows, k, 4));
    if (decide) {
        SET_VECTOR_ELT(out, c++, exp_row_of(m, rows, k, row_log_lower));
        SET_VECTOR_ELT(out, c++, exp_row_of(m, rows, k, row_log_upper));
        SEXP formed = Rf_allocVector(LGLSXP, k);
        SET_VECTOR_ELT(out, c++, formed);
        for (R_xlen_t j = 0; j < k; j++) {
            const double known = m[row_known + j * rows];
            LOGICAL(formed)[j] = ISNAN(known) || known == 0;
        }
    }
    UNPROTECT(1);
    return out;
}

} // namespace

extern "C" SEXP R_label_tests(SEXP raw, SEXP decision, SEXP names, SEXP statistic, SEXP alternative,
                              SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts, SEXP adjust,
                              SEXP blocks, SEXP alpha) {
    const TestChoices choices =
        check_arguments(raw, decision, names, statistic, alternative, distribution, B, abseps,
                        maxpts, adjust, blocks, alpha);
    const R_xlen_t k = XLENGTH(names);
    const bool decide = decision != R_NilValue;
    const int rows = rows_of(decide);
    // A statistic that is not a number: the first NaN is named.
    bool missing = false;
    for (R_xlen_t j = 0; j < k; j++) {
        const double s = REAL(raw)[j * rows];
        if (R_IsNaN(s)) return Rf_ScalarInteger(static_cast<int>(j + 1));
        missing = missing || ISNAN(s);
    }
    if (missing) return Rf_ScalarInteger(NA_INTEGER);

    const bool permutation = choices.permute;
    const bool maximum = choices.statistic == TestStatistic::maximum;
    const bool bonferroni = choices.adjust == Adjustment::bonferroni;
    SEXP out = PROTECT(columns_of(raw, names, decide, permutation || maximum, bonferroni));
    // The attributes in linstat_test()'s order; the class and compact row
    // names make it a data frame.
    SEXP row_names = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(row_names)[0] = NA_INTEGER;
    INTEGER(row_names)[1] = -static_cast<int>(k);
    Rf_setAttrib(out, R_RowNamesSymbol, row_names);
    SEXP cls = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(cls, 0, Rf_mkChar("linstat_test"));
    SET_STRING_ELT(cls, 1, Rf_mkChar("data.frame"));
    Rf_setAttrib(out, R_ClassSymbol, cls);
    Rf_setAttrib(out, Rf_install("statistic"), statistic);
    Rf_setAttrib(out, Rf_install("alternative"), alternative);
    Rf_setAttrib(out, Rf_install("distribution"), distribution);
    if (permutation) Rf_setAttrib(out, Rf_install("B"), B);
    Rf_setAttrib(out, Rf_install("abseps"), abseps);
    Rf_setAttrib(out, Rf_install("maxpts"), maxpts);
    SEXP over = PROTECT(Rf_ScalarInteger(static_cast<int>(k)));
    Rf_setAttrib(out, Rf_install("adjusted_over"), over);
    Rf_setAttrib(out, Rf_install("adjust"), adjust);
    if (blocks != R_NilValue) Rf_setAttrib(out, Rf_install("blocks"), blocks);
    if (decide) {
        SEXP d = PROTECT(decision_of(decision, names, alpha, adjust));
        Rf_setAttrib(out, Rf_install("decision"), d);
        UNPROTECT(1);
    }
    UNPROTECT(4);
    return out;
}
