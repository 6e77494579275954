/*
 * The split entry point: checks its arguments, masks the case weights by
 * the missing values of x and dispatches on the kind of x, to the cut-point
 * search for double, integer and ordered variables (the latter two searched
 * on their values or level codes, as doubles) or to the level-division
 * search for an unordered factor.  Every error it raises is its own, named
 * R_split, but for the one the moments of y give when the weights that
 * count sum to 1 or less (C_ExpInf's).
 */
#include "entry.h"

#include "../split/factor/search.h"
#include "../split/numeric/search.h"

using namespace linsplit;

namespace {

// Checks everything but the values of the weights (see first_weights).
void check_arguments(const char *fn, SEXP x, Kind kind, int n, SEXP y, SEXP weights,
                     SEXP minweight) {
    if (kind == Kind::other)
        fail("%s: x is of type '%s'; it must be a double or integer vector or a factor", fn,
             type_name(x));
    if (NCOL(x) != 1)
        fail("%s: x must be a vector or a one-column matrix, but it has %d columns", fn, NCOL(x));
    if (kind == Kind::unordered && C_nlevels(x) > max_factor_levels)
        fail("%s: x is an unordered factor with %d levels; at most %d are supported", fn,
             C_nlevels(x), max_factor_levels);
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", fn, type_name(y));
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    if (NROW(y) != n) fail("%s: y has %d rows, but x has %d cases", fn, NROW(y), n);
    if (TYPEOF(weights) != INTSXP)
        fail("%s: weights must be an integer vector, not of type '%s'", fn, type_name(weights));
    if (XLENGTH(weights) < n)
        fail("%s: weights has %lld elements, but x has %d cases", fn,
             static_cast<long long>(XLENGTH(weights)), n);
    if (TYPEOF(minweight) != INTSXP || XLENGTH(minweight) < 1)
        fail("%s: minweight must be an integer vector with at least one element", fn);
    // One element, without expanding an ALTREP minweight.
    if (INTEGER_ELT(minweight, 0) == NA_INTEGER) fail("%s: minweight must not be missing", fn);
}

// The level codes or values of an integer or ordered x as doubles, NA as
// NA, as Rf_coerceVector gives them, looking at the interrupt as it goes.
SEXP as_doubles(SEXP x, int n) {
    SEXP v = PROTECT(Rf_allocVector(REALSXP, n));
    const int *codes = INTEGER(x);
    double *d = REAL(v);
    for (int i = 0; i < n; i++) {
        d[i] = codes[i] == NA_INTEGER ? NA_REAL : static_cast<double>(codes[i]);
        look_at_interrupt(i);
    }
    UNPROTECT(1);
    return v;
}

typedef Status (*FactorSearch)(const int *, int, int, const double *, int, const int *, int,
                               const Host &, double *, double *, int *);

SEXP split(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, FactorSearch factor,
           std::size_t group_bytes = 0) {
    const Kind kind = kind_of(x);
    if (kind != Kind::other && too_long(x))
        fail("%s: x has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    const int n = kind == Kind::other ? 0 : NROW(x);
    check_arguments(fn, x, kind, n, y, weights, minweight);
    const int q = NCOL(y);
    if (q > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, q, max_components);
    const int threads = kind == Kind::unordered ? 1 : threads_option(fn);

    const void *vmax = vmaxget();
    double *expInf = scratch<double>(q);
    // The cut-point search reads only covInf's diagonal, and sums no more
    // of it when it is given none: q = 46340 columns would take 17 GB.
    double *covInf =
        kind == Kind::unordered ? scratch<double>(static_cast<std::int64_t>(q) * q) : nullptr;
    const int *w = first_weights(weights, n);
    for (int i = 0; i < n; i++) {
        if (w[i] == NA_INTEGER) fail("%s: weights has a missing value at case %d", fn, i + 1);
        look_at_interrupt(i);
    }
    const int mw = INTEGER_ELT(minweight, 0);
    const double *yv = REAL(y);

    SEXP ans;
    RHost host;
    Status status;
    if (kind == Kind::unordered) {
        const int K = C_nlevels(x);
        ans = PROTECT(Rf_allocVector(INTSXP, K));
        int *masked = scratch_unset<int>(n); // the masking writes every entry
        const int *codes = INTEGER(x);
        // The masking pass also finds the first case of positive weight
        // whose code is not a level: missing codes are masked to weight 0.
        std::int64_t total = 0;
        int bad = -1;
        for (int i = 0; i < n; i++) {
            const int c = codes[i], wi = w[i];
            const bool missing = c == NA_INTEGER;
            masked[i] = missing ? 0 : wi;
            total += missing ? 0 : wi;
            if (bad < 0 && !missing && wi > 0 && (c < 1 || c > K)) bad = i;
        }
        if (bad >= 0) fail_bad_code(fn, "x", codes[bad], bad, K);
        const int sumweights = search_sumweights(total, fn);
        // The moments of y need a total weight of 2; two levels and a total
        // below minweight need no moments.
        if (K != 2 && sumweights >= mw && sumweights <= 1)
            C_ExpInf(yv, q, masked, sumweights, n, expInf);
        host.begin();
        status = factor(codes, n, K, yv, q, masked, mw, host.host(), expInf, covInf, INTEGER(ans));
    } else {
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        SEXP values = kind == Kind::numeric ? x : as_doubles(x, n);
        PROTECT(values);
        const double *xv = REAL(values);
        // Without a missing x the masked weights are the weights: a large
        // search is spared n ints of new pages.
        std::int64_t total = 0;
        bool any_missing = false;
        for (int i = 0; i < n; i++) {
            const bool missing = double_missing(xv[i]);
            any_missing = any_missing || missing;
            total += missing ? 0 : w[i];
            look_at_interrupt(i);
        }
        const int *masked = w;
        if (any_missing) {
            int *m = scratch_unset<int>(n); // the masking writes every entry
            for (int i = 0; i < n; i += entry_grain) {
                const int k = n - i < entry_grain ? n - i : entry_grain;
                mask_weights(w + i, xv + i, k, m + i, double_missing);
                R_CheckUserInterrupt();
            }
            masked = m;
        }
        const int sumweights = search_sumweights(total, fn);
        if (sumweights <= 1) C_ExpInf(yv, q, masked, sumweights, n, expInf);
        host.begin();
        status = split_numeric_search(xv, n, yv, q, masked, mw, threads, host.host(), expInf,
                                      covInf, REAL(ans), group_bytes);
    }
    host.end(status, fn, n);
    UNPROTECT(kind == Kind::unordered ? 1 : 2);
    vmaxset(vmax);
    return ans;
}

} // namespace

extern "C" {

SEXP R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    return split("R_split", x, y, weights, minweight, split_factor_search);
}

// Hidden entry for the agreement tests: the literal factor search behind
// the same argument checks and masking as R_split.
SEXP R_split_factor_literal(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    if (!Rf_isFactor(x) || Rf_isOrdered(x))
        fail("R_split_factor_literal: x must be an unordered factor");
    return split("R_split_factor_literal", x, y, weights, minweight, split_factor_literal);
}

// Hidden entry for the tests of the cut-point search's groups: R_split of
// a numeric x with its records taken in groups of at most group_bytes
// (a whole number, at least 1), so that a small input takes every path of
// a large one.
SEXP R_split_numeric_grouped(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP group_bytes) {
    const char *fn = "R_split_numeric_grouped";
    if (Rf_isFactor(x) && !Rf_isOrdered(x)) fail("%s: x must not be an unordered factor", fn);
    const double bytes = Rf_asReal(group_bytes);
    if (!(bytes >= 1 && bytes <= 1e15)) fail("%s: group_bytes must be a number of at least 1", fn);
    return split(fn, x, y, weights, minweight, split_factor_search,
                 static_cast<std::size_t>(bytes));
}

} // extern "C"
