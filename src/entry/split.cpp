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

#include "../split/factor/rescore_kernels.h"
#include "../split/factor/search.h"
#include "../split/numeric/search.h"

using namespace linsplit;

namespace {

typedef Status (*FactorSearch)(const int *, int, int, const double *, int, const int *, int, int,
                               const Host &, double *, double *, int *);

SEXP split(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, FactorSearch factor) {
    const Kind kind = kind_of(x);
    if (kind != Kind::other && too_long(x))
        fail("%s: x has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    const int n = kind == Kind::other ? 0 : NROW(x);
    check_split_arguments(fn, x, kind, n, y, weights, minweight);
    const int q = NCOL(y);
    if (q > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, q, max_components);
    const int threads = threads_option(fn);

    const void *vmax = vmaxget();
    double *expInf = scratch<double>(q);
    double *covInf = scratch<double>(static_cast<std::int64_t>(q) * q);
    int *masked = scratch_unset<int>(n); // the masking writes every entry
    const int *w = first_weights(weights, n);
    for (int i = 0; i < n; i++)
        if (w[i] == NA_INTEGER) fail("%s: weights has a missing value at case %d", fn, i + 1);
    const int mw = INTEGER_ELT(minweight, 0);
    const double *yv = REAL(y);

    SEXP ans;
    RHost host;
    Status status;
    if (kind == Kind::unordered) {
        const int K = levels_of(x, fn, "x");
        ans = PROTECT(Rf_allocVector(INTSXP, K));
        const int *codes = INTEGER(x);
        const int sumweights = mask_factor_weights(w, codes, n, K, masked, fn);
        // The moments of y need a total weight of 2; two levels and a total
        // below minweight need no moments.
        if (K != 2 && sumweights >= mw && sumweights <= 1)
            C_ExpInf(yv, q, masked, sumweights, n, expInf);
        host.begin();
        status = factor(codes, n, K, yv, q, masked, mw, threads, host.host(), expInf, covInf,
                        INTEGER(ans));
    } else {
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        SEXP values = kind == Kind::numeric ? x : Rf_coerceVector(x, REALSXP);
        PROTECT(values);
        const double *xv = REAL(values);
        const int sumweights = mask_numeric_weights(w, xv, n, masked, fn);
        if (sumweights <= 1) C_ExpInf(yv, q, masked, sumweights, n, expInf);
        host.begin();
        status = split_numeric_search(xv, n, yv, q, masked, mw, threads, host.host(), expInf,
                                      covInf, REAL(ans));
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

// Hidden entry for the agreement tests: the instructions that the factor
// search's re-scoring uses, 0 plain, 1 AVX2, 2 AVX-512 (never wider than
// the processor's), or -1 for the processor's best; returns the previous
// setting and the kind in use now.
SEXP R_split_factor_isa(SEXP isa) {
    if (TYPEOF(isa) != INTSXP || XLENGTH(isa) != 1 || INTEGER_ELT(isa, 0) == NA_INTEGER ||
        INTEGER_ELT(isa, 0) < -1 || INTEGER_ELT(isa, 0) > 2)
        fail("R_split_factor_isa: isa must be one of -1, 0, 1 and 2");
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(ans)[0] = factor::force_isa(INTEGER_ELT(isa, 0));
    INTEGER(ans)[1] = static_cast<int>(factor::rescore_isa());
    UNPROTECT(1);
    return ans;
}

} // extern "C"
