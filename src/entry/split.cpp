/*
 * The split entry point: checks its arguments, masks the case weights by
 * the missing values of x and dispatches on the kind of x, to the cut-point
 * search for double, integer and ordered variables (the latter two searched
 * on their values or level codes, as doubles) or to the level-division
 * search for an unordered factor.  Every error it raises is its own, named
 * R_split, but for the one the moments of y give when the weights that
 * count sum to 1 or less (C_ExpInf's).
 *
 * R_split_subset is the same search on the cases of a node, given by their
 * case numbers: its result is R_split's on the node's cases alone, in
 * increasing case order, and its cost is that of R_split on those cases.
 */
#include "entry.h"

#include "../split/factor/search.h"
#include "../split/numeric/search.h"

using namespace linsplit;

namespace {

typedef Status (*FactorSearch)(const int *, int, int, const double *, int, const int *, int,
                               const Host &, double *, double *, int *);

// The data of one search as raw arrays: n cases (a node's, for a subset
// entry point), x as doubles for a cut-point search or as level codes of K
// levels for a level division, weights not yet checked, and the numbers
// that messages give the cases by (see case_number).
struct SearchData {
    int n, q;
    const double *x;
    const int *codes;
    int K;
    const double *y;
    const int *w;
    const int *cases;
};

// Checks the weights' values, masks them by x's missing values and runs
// the search; kind is the kind of x.
SEXP search(const char *fn, Kind kind, const SearchData &d, int mw, int threads,
            FactorSearch factor) {
    const int n = d.n, q = d.q;
    check_weights_present(d.w, n, fn, d.cases);
    double *expInf = scratch<double>(q);
    double *covInf = scratch<double>(static_cast<std::int64_t>(q) * q);
    int *masked = scratch_unset<int>(n); // the masking writes every entry

    SEXP ans;
    RHost host;
    Status status;
    if (kind == Kind::unordered) {
        const int sumweights = mask_factor_weights(d.w, d.codes, n, d.K, masked, fn, d.cases);
        // The moments of y need a total weight of 2; two levels and a total
        // below minweight need no moments.
        if (d.K != 2 && sumweights >= mw && sumweights <= 1)
            C_ExpInf(d.y, q, masked, sumweights, n, expInf);
        ans = PROTECT(Rf_allocVector(INTSXP, d.K));
        host.begin();
        status =
            factor(d.codes, n, d.K, d.y, q, masked, mw, host.host(), expInf, covInf, INTEGER(ans));
    } else {
        const int sumweights = mask_numeric_weights(d.w, d.x, n, masked, fn);
        if (sumweights <= 1) C_ExpInf(d.y, q, masked, sumweights, n, expInf);
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        host.begin();
        status = split_numeric_search(d.x, n, d.y, q, masked, mw, threads, host.host(), expInf,
                                      covInf, REAL(ans));
    }
    host.end(status, fn, n);
    UNPROTECT(1);
    return ans;
}

// The checks of the arguments but for the weights' values and the subset;
// returns the number of cases of x.
int check_arguments(const char *fn, SEXP x, Kind kind, SEXP y, SEXP weights, SEXP minweight,
                    bool subset) {
    if (kind != Kind::other && too_long(x))
        fail("%s: x has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    const int n = kind == Kind::other ? 0 : NROW(x);
    check_split_arguments(fn, x, kind, n, y, weights, minweight, subset);
    if (NCOL(y) > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, NCOL(y), max_components);
    return n;
}

SEXP split(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, FactorSearch factor) {
    const Kind kind = kind_of(x);
    const int n = check_arguments(fn, x, kind, y, weights, minweight, false);
    const int threads = kind == Kind::unordered ? 1 : threads_option(fn);

    const void *vmax = vmaxget();
    SearchData d{n, NCOL(y), nullptr, nullptr, 0, REAL(y), first_weights(weights, n), nullptr};
    SEXP values = R_NilValue;
    if (kind == Kind::unordered) {
        d.codes = INTEGER(x);
        d.K = C_nlevels(x);
    } else {
        values = PROTECT(kind == Kind::numeric ? x : Rf_coerceVector(x, REALSXP));
        d.x = REAL(values);
    }
    SEXP ans = search(fn, kind, d, INTEGER_ELT(minweight, 0), threads, factor);
    if (values != R_NilValue) UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

// The same search on the cases of a node: their elements of x, y and the
// weights are gathered into compact arrays (or read in place when the node
// is one run of the data), in increasing case order, so that the search is
// R_split's on the node's data.
SEXP split_subset(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset) {
    const Kind kind = kind_of(x);
    const int n = check_arguments(fn, x, kind, y, weights, minweight, true);
    const int threads = kind == Kind::unordered ? 1 : threads_option(fn);

    const void *vmax = vmaxget();
    const Cases c = read_subset(subset, n, fn);
    const int q = NCOL(y);
    SearchData d{c.m, q, nullptr, nullptr, 0, subset_rows(y, q, c), subset_weights(weights, c),
                 c.at};
    if (kind == Kind::unordered) {
        d.codes = subset_ints(x, c);
        d.K = C_nlevels(x);
    } else {
        d.x = kind == Kind::numeric ? subset_doubles(x, c) : subset_ints_as_doubles(x, c);
    }
    SEXP ans = search(fn, kind, d, INTEGER_ELT(minweight, 0), threads, split_factor_search);
    vmaxset(vmax);
    return ans;
}

} // namespace

extern "C" {

SEXP R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    return split("R_split", x, y, weights, minweight, split_factor_search);
}

SEXP R_split_subset(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset) {
    return split_subset("R_split_subset", x, y, weights, minweight, subset);
}

// Hidden entry for the agreement tests: the literal factor search behind
// the same argument checks and masking as R_split.
SEXP R_split_factor_literal(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    if (!Rf_isFactor(x) || Rf_isOrdered(x))
        fail("R_split_factor_literal: x must be an unordered factor");
    return split("R_split_factor_literal", x, y, weights, minweight, split_factor_literal);
}

} // extern "C"
