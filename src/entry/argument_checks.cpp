/*
 * Argument checks shared by the entry points, each worded with the name of
 * the function that was called.
 */
#include "argument_checks.h"

#include <cmath>

namespace linsplit {

const int *first_weights(SEXP weights, int n) {
    // Only an ALTREP whose length differs from n has its first n elements copied to scratch;
    // anything else is returned in place and is read-only. An empty vector that stands for unit
    // weights has no elements to read here.
    if (!ALTREP(weights) || XLENGTH(weights) == n) return INTEGER(weights);
    int *w = scratch_unset<int>(n);
    INTEGER_GET_REGION(weights, 0, n, w);
    return w;
}

// NA_INTEGER is a large negative int: a missing weight that got as far as mask_factor_weights
// would enter the sum as -2147483648 instead of being noticed.
void check_weights_present(const int *w, int n, const char *fn, const int *cases) {
    for (int i = 0; i < n; i++)
        if (w[i] == NA_INTEGER)
            fail("%s: weights has a missing value at case %d", fn, case_number(cases, i));
}

int search_response(SEXP y, int n, const char *fn) {
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double matrix, not of type '%s'", fn, Rf_type2char(TYPEOF(y)));
    // NROW of a plain vector is its length, so a double vector of n elements passes as one column.
    if (NROW(y) != n) fail("%s: y does not have %d rows", fn, n);
    const int q = NCOL(y);
    if (q > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, q, max_components);
    return q;
}

int search_sumweights(std::int64_t total, const char *fn) {
    if (!fits_int(total))
        fail("%s: the case weights sum to %lld, outside the range of a 32-bit integer", fn,
             static_cast<long long>(total));
    return static_cast<int>(total);
}

void check_split_arguments(const char *fn, SEXP x, Kind kind, int n, SEXP y, SEXP weights,
                           SEXP minweight, bool unit_if_empty) {
    if (kind == Kind::other)
        fail("%s: x is of type '%s'; it must be a double or integer vector or a factor", fn,
             type_name(x));
    if (NCOL(x) != 1)
        fail("%s: x must be a vector or a one-column matrix, but it has %d columns", fn, NCOL(x));
    if (kind == Kind::unordered && levels_of(x, fn, "x") > max_factor_levels)
        fail("%s: x is an unordered factor with %d levels; at most %d are supported", fn,
             levels_of(x, fn, "x"), max_factor_levels);
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", fn, type_name(y));
    // The length is settled before NROW and NCOL are asked, since both give an int.
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    if (NROW(y) != n) fail("%s: y has %d rows, but x has %d cases", fn, NROW(y), n);
    if (NCOL(y) < 1) fail("%s: y has no columns", fn);
    if (TYPEOF(weights) != INTSXP)
        fail("%s: weights must be an integer vector, not of type '%s'", fn, type_name(weights));
    // Surplus weights are allowed, as first_weights hands on the first n; an empty vector passes
    // only on request or when n is 0.
    if (XLENGTH(weights) < n && !(unit_if_empty && XLENGTH(weights) == 0))
        fail("%s: weights has %lld elements, but x has %d cases", fn,
             static_cast<long long>(XLENGTH(weights)), n);
    if (TYPEOF(minweight) != INTSXP || XLENGTH(minweight) < 1)
        fail("%s: minweight must be an integer vector with at least one element", fn);
    // One element, without expanding an ALTREP minweight.
    if (INTEGER_ELT(minweight, 0) == NA_INTEGER) fail("%s: minweight must not be missing", fn);
}

// With K = 2, codes 1, NA, 3 and weights 2, 5, 1, masked becomes 2, 0, 1 and the total 3, but the
// call fails on the third case: its code 3 is no level and its weight is positive. With weight 0
// there, the code would be let through.
int mask_factor_weights(const int *w, const int *codes, int n, int K, int *masked, const char *fn,
                        const int *cases) {
    // The masking pass also finds the first case of positive weight whose
    // code is not a level: missing codes are masked to weight 0.
    std::int64_t total = 0;
    int bad = -1;
    for (int i = 0; i < n; i++) {
        const int c = codes[i], wi = w[i];
        const bool missing = c == NA_INTEGER;
        masked[i] = missing ? 0 : wi;
        total += missing ? 0 : wi;
        if (bad < 0 && !missing && wi > 0 && (c < 1 || c > K)) bad = i;
    }
    // Raised after the loop but before the total is judged, so a bad code is reported ahead of a
    // sum out of range.
    if (bad >= 0) fail_bad_code(fn, "x", codes[bad], case_number(cases, bad), K);
    return search_sumweights(total, fn);
}

int mask_numeric_weights(const int *w, const double *x, int n, int *masked, const char *fn) {
    return search_sumweights(mask_weights(w, x, n, masked, double_missing), fn);
}

void check_search_responses(const double *y, int n, int q, const int *masked, const char *fn,
                            const int *cases) {
    for (int j = 0; j < q; j++) {
        const double *col = y + static_cast<std::size_t>(j) * n;
        // The masked weight decides, so the masking must come first; a NaN or infinite y is
        // accepted where x is missing or the weight is 0. Columns are scanned in turn, so the case
        // named is the first one in the first bad column.
        for (int i = 0; i < n; i++)
            if (masked[i] > 0 && !std::isfinite(col[i]))
                fail("%s: y has a non-finite value at case %d in column %d, where x is present "
                     "and the weight is positive",
                     fn, case_number(cases, i), j + 1);
    }
}

// The searches use at most two threads: R's, and one beside it.
constexpr int most_threads = 2;

int threads_option(const char *fn) {
    SEXP opt = Rf_GetOption1(Rf_install("linsplit.threads"));
    if (opt == R_NilValue) return most_threads;
    // A factor is stored as integers too; Rf_isObject keeps it and other classed values out.
    if ((TYPEOF(opt) == INTSXP || TYPEOF(opt) == REALSXP) && XLENGTH(opt) == 1 &&
        !Rf_isObject(opt)) {
        const double v = Rf_asReal(opt);
        // An integer NA becomes a NaN in Rf_asReal and fails isfinite. 1 gives 1, while 2 and 64
        // both give 2.
        if (std::isfinite(v) && v >= 1 && v == std::floor(v))
            return v < most_threads ? static_cast<int>(v) : most_threads;
    }
    fail("%s: options(linsplit.threads) must be unset or a single whole number of at least 1, "
         "the most threads a search may use",
         fn);
}

} // namespace linsplit
