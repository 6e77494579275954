/*
 * The split entry point: checks its arguments, masks the case weights by
 * the missing values of x and dispatches on the kind of x, to the cut-point
 * search for double, integer and ordered variables (the latter two searched
 * on their values or level codes, as doubles) or to the level-division
 * search for an unordered factor.
 */
#include "../internal.h"

using namespace linsplit;

namespace {

// The first n case weights.  INTEGER() expands an ALTREP vector (a compact
// sequence) in full, however much longer than n it is: 1:(2^31 - 1) would
// take 8 GB.
const int *first_weights(SEXP weights, int n) {
    if (!ALTREP(weights) || XLENGTH(weights) == n) return INTEGER(weights);
    int *w = scratch_unset<int>(n);
    INTEGER_GET_REGION(weights, 0, n, w);
    return w;
}

// Checks everything but the values of the weights (see first_weights).
void check_arguments(SEXP x, Kind kind, int n, SEXP y, SEXP weights, SEXP minweight) {
    if (kind == Kind::other)
        fail("R_split: x is of type '%s'; it must be a double or integer vector or a factor",
             type_name(x));
    if (NCOL(x) != 1)
        fail("R_split: x must be a vector or a one-column matrix, but it has %d columns",
             NCOL(x));
    if (kind == Kind::factor && C_nlevels(x) > 31)
        fail("R_split: x is an unordered factor with %d levels; at most 31 are supported",
             C_nlevels(x));
    if (TYPEOF(y) != REALSXP)
        fail("R_split: y must be a double vector or matrix, not of type '%s'", type_name(y));
    if (too_long(y))
        fail("R_split: y has %lld elements; at most %d are supported",
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    if (NROW(y) != n) fail("R_split: y has %d rows, but x has %d cases", NROW(y), n);
    if (TYPEOF(weights) != INTSXP)
        fail("R_split: weights must be an integer vector, not of type '%s'", type_name(weights));
    if (XLENGTH(weights) < n)
        fail("R_split: weights has %lld elements, but x has %d cases",
             static_cast<long long>(XLENGTH(weights)), n);
    if (TYPEOF(minweight) != INTSXP || XLENGTH(minweight) < 1)
        fail("R_split: minweight must be an integer vector with at least one element");
    // One element, without expanding an ALTREP minweight.
    if (INTEGER_ELT(minweight, 0) == NA_INTEGER) fail("R_split: minweight must not be missing");
}

} // namespace

extern "C" {

SEXP R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    const Kind kind = kind_of(x);
    if (kind != Kind::other && too_long(x))
        fail("R_split: x has %lld elements; at most %d are supported",
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    const int n = kind == Kind::other ? 0 : NROW(x);
    check_arguments(x, kind, n, y, weights, minweight);
    const int q = NCOL(y);
    if (q > max_components)
        fail("R_split: y has %d columns; at most %d are supported", q, max_components);

    const void *vmax = vmaxget();
    double *expInf = scratch<double>(q);
    double *covInf = scratch<double>(static_cast<std::int64_t>(q) * q);
    int *masked = scratch_unset<int>(n); // the masking writes every entry
    const int *w = first_weights(weights, n);
    for (int i = 0; i < n; i++)
        if (w[i] == NA_INTEGER) fail("R_split: weights has a missing value at case %d", i + 1);
    const int mw = INTEGER_ELT(minweight, 0);
    int sum; // each search forms its own sum of weights

    SEXP ans;
    if (kind == Kind::factor) {
        ans = PROTECT(Rf_allocVector(INTSXP, C_nlevels(x)));
        NA_weights_factor(w, INTEGER(x), n, masked, &sum);
        C_split_factor(x, y, masked, mw, expInf, covInf, INTEGER(ans));
    } else {
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        SEXP values = kind == Kind::numeric ? x : Rf_coerceVector(x, REALSXP);
        PROTECT(values);
        NA_weights_double(w, REAL(values), n, masked, &sum);
        C_split_numeric(values, y, masked, mw, expInf, covInf, REAL(ans));
        UNPROTECT(1);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
