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
#include "split_entry.h"

#include "design.h"
#include "node_subset.h"
#include "r_host.h"

#include "../linstat/response_moments.h"
#include "../split/block_split.h"
#include "../split/factor/level_search.h"
#include "../split/factor/rescore_kernels.h"
#include "../split/factor/weighted_levels.h"
#include "../split/numeric/cut_search.h"
#include "../split/profile/cut_profile.h"

using namespace linsplit;

namespace {

typedef Status (*FactorSearch)(const int *, int, int, const double *, int, const int *, int, int,
                               const Host &, double *, double *, int *);

// The data of one search as raw arrays: n cases (a node's, for a subset
// entry point), x as doubles for a cut-point search or as level codes of K
// levels for a level division, and the weights masked by x's missing
// values, with their total.
struct SearchData {
    int n, q;
    const double *x;
    const int *codes;
    int K;
    const double *y;
    const int *masked;
    int sumweights;
};

// Checks the n weights' values and masks them by x's missing values into
// masked: cases numbers the cases in messages (see case_number).
void mask(const char *fn, Kind kind, const int *w, int *masked, SearchData &d, const int *cases) {
    check_weights_present(w, d.n, fn, cases);
    d.sumweights = kind == Kind::unordered
                       ? mask_factor_weights(w, d.codes, d.n, d.K, masked, fn, cases)
                       : mask_numeric_weights(w, d.x, d.n, masked, fn);
    d.masked = masked;
}

// For a cut-point search: the weights themselves when x has no missing
// value, which spares a large search n ints of new pages; else the
// weights masked into scratch.
void mask_numeric(const char *fn, const int *w, SearchData &d) {
    check_weights_present(w, d.n, fn, nullptr);
    std::int64_t total = 0;
    bool any_missing = false;
    for (int i = 0; i < d.n; i++) {
        const bool missing = double_missing(d.x[i]);
        any_missing = any_missing || missing;
        total += missing ? 0 : w[i];
        look_at_interrupt(i);
    }
    if (!any_missing) {
        d.masked = w;
        d.sumweights = search_sumweights(total, fn);
        return;
    }
    int *masked = scratch_unset<int>(d.n); // the masking writes every entry
    d.sumweights = mask_numeric_weights(w, d.x, d.n, masked, fn);
    d.masked = masked;
}

// group_bytes: the most bytes of records in one group of a cut-point
// search, or 0 for the search's own choice (see R_split_numeric_grouped).
SEXP run_search(const char *fn, Kind kind, const SearchData &d, int mw, int threads,
                FactorSearch factor, std::size_t group_bytes = 0, const int *cases = nullptr) {
    const int n = d.n, q = d.q;
    check_search_responses(d.y, n, q, d.masked, fn, cases);
    double *expInf = scratch<double>(q);
    // The cut-point search reads only covInf's diagonal, and sums no more
    // of it when it is given none: q = 46340 columns would take 17 GB.
    double *covInf =
        kind == Kind::unordered ? scratch<double>(static_cast<std::int64_t>(q) * q) : nullptr;
    SEXP ans;
    RHost host;
    Status status;
    if (kind == Kind::unordered) {
        // The moments of y need a total weight of 2; two levels and a total
        // below minweight need no moments.
        if (d.K != 2 && d.sumweights >= mw && d.sumweights <= 1) fail_light_weights(expInf, q);
        ans = PROTECT(Rf_allocVector(INTSXP, d.K));
        host.begin();
        status = factor(d.codes, n, d.K, d.y, q, d.masked, mw, threads, host.host(), expInf, covInf,
                        INTEGER(ans));
    } else {
        if (d.sumweights <= 1) fail_light_weights(expInf, q);
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        host.begin();
        status = split_numeric_search(d.x, n, d.y, q, d.masked, mw, threads, host.host(), expInf,
                                      covInf, REAL(ans), group_bytes);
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

SEXP split(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, FactorSearch factor,
           std::size_t group_bytes = 0) {
    const Kind kind = kind_of(x);
    const int n = check_arguments(fn, x, kind, y, weights, minweight, false);
    const int threads = threads_option(fn);

    const void *vmax = vmaxget();
    SearchData d{n, NCOL(y), nullptr, nullptr, 0, REAL(y), nullptr, 0};
    if (kind == Kind::unordered) {
        d.codes = INTEGER(x);
        d.K = levels_of(x, fn, "x");
        mask(fn, kind, first_weights(weights, n), scratch_unset<int>(n), d, nullptr);
    } else {
        d.x = kind == Kind::numeric ? REAL(x) : ints_as_doubles(INTEGER(x), n);
        mask_numeric(fn, first_weights(weights, n), d);
    }
    SEXP ans = run_search(fn, kind, d, INTEGER_ELT(minweight, 0), threads, factor, group_bytes);
    vmaxset(vmax);
    return ans;
}

// R_split's rules for the weights: a missing one is an error wherever it
// is, and a level code must be a level where the weight is positive.
struct SplitRules {
    static bool weight_matters(bool) { return true; }
    static bool code_counts(int w) { return w > 0; }
};

// The node's x and masked weights in one pass over its cases, for x and
// weights whose data are at hand; false when one of them is an ALTREP
// vector that would have to be expanded.
bool gather_fast(const char *fn, SEXP x, Kind kind, SEXP weights, const Cases &c, int *masked,
                 SearchData &d) {
    const int *w = XLENGTH(weights) > 0 ? INTEGER_OR_NULL(weights) : nullptr;
    if (XLENGTH(weights) > 0 && w == nullptr) return false;
    const void *xdata = kind == Kind::numeric ? static_cast<const void *>(REAL_OR_NULL(x))
                                              : static_cast<const void *>(INTEGER_OR_NULL(x));
    if (xdata == nullptr) return false;
    Masking r;
    const int *codes = nullptr;
    if (kind == Kind::numeric) {
        double *xs = scratch_unset<double>(c.m);
        NodeSource<double> src{static_cast<const double *>(xdata), w, false, c.at, c.m};
        r = gather_masked(src, -1, xs, masked, double_missing, SplitRules());
        d.x = xs;
    } else {
        int *xs = scratch_unset<int>(c.m);
        NodeSource<int> src{static_cast<const int *>(xdata), w, false, c.at, c.m};
        r = gather_masked(src, kind == Kind::unordered ? d.K : -1, xs, masked, code_missing,
                          SplitRules());
        codes = xs;
    }
    if (r.missing_weight >= 0)
        fail("%s: weights has a missing value at case %d", fn, c.at[r.missing_weight]);
    if (r.bad_code >= 0) fail_bad_code(fn, "x", codes[r.bad_code], c.at[r.bad_code], d.K);
    d.sumweights = search_sumweights(r.total, fn);
    d.masked = masked;
    if (kind == Kind::unordered) {
        d.codes = codes;
    } else if (kind == Kind::integer_or_ordered) {
        // Searched as doubles, as R_split coerces them.
        d.x = ints_as_doubles(codes, c.m);
    }
    return true;
}

// The same search on the cases of a node: their elements of x, y and the
// weights are gathered into compact arrays (or read in place when the node
// is one run of the data), in increasing case order, so that the search is
// R_split's on the node's data.
SEXP split_subset(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset) {
    const Kind kind = kind_of(x);
    const int n = check_arguments(fn, x, kind, y, weights, minweight, true);
    const int threads = threads_option(fn);

    const void *vmax = vmaxget();
    const Cases c = read_subset(subset, n, fn);
    const int q = NCOL(y);
    SearchData d{c.m, q, nullptr, nullptr, 0, nullptr, nullptr, 0};
    if (kind == Kind::unordered) d.K = levels_of(x, fn, "x");
    int *masked = scratch_unset<int>(c.m);
    if (!gather_fast(fn, x, kind, weights, c, masked, d)) {
        if (kind == Kind::unordered)
            d.codes = subset_ints(x, c);
        else
            d.x = kind == Kind::numeric ? subset_doubles(x, c) : subset_ints_as_doubles(x, c);
        mask(fn, kind, subset_weights(weights, c), masked, d, c.at);
    }
    d.y = subset_rows(y, q, c);
    SEXP ans =
        run_search(fn, kind, d, INTEGER_ELT(minweight, 0), threads, split_factor_search, 0, c.at);
    vmaxset(vmax);
    return ans;
}

// minweight of the design entry point: a single number, not missing.
double design_minweight(SEXP minweight, const char *fn) {
    if ((TYPEOF(minweight) != INTSXP && TYPEOF(minweight) != REALSXP) || XLENGTH(minweight) < 1)
        fail("%s: minweight must be a number", fn);
    const double mw = Rf_asReal(minweight);
    if (std::isnan(mw)) fail("%s: minweight must not be missing", fn);
    return mw;
}

// The search of fractional weights: the cut points by the profile of double
// weights (the scores that the search compares, formed in its order), the
// level divisions by their level sums (split/factor/weighted_levels.h).
SEXP fractional_search(const char *fn, Kind kind, const SearchData &d, const double *masked,
                       double total, double mw) {
    const int n = d.n, q = d.q;
    double *expInf = scratch<double>(q);
    double *covInf = scratch<double>(static_cast<std::int64_t>(q) * q);
    const bool moments = kind != Kind::unordered || (d.K > 2 && total >= mw);
    if (moments) {
        if (total <= 1) fail_light_weights(expInf, q);
        exp_inf_sums(d.y, q, masked, total, n, expInf);
        cov_inf_sums(d.y, q, masked, total, n, expInf, covInf, nullptr, nullptr,
                     cov_workspace(scratch<double>(static_cast<std::int64_t>(
                                       cov_workspace_doubles(q, n, false))),
                                   q, n, false));
    }
    RHost host;
    SEXP ans;
    Status status;
    if (kind == Kind::unordered) {
        ans = PROTECT(Rf_allocVector(INTSXP, d.K));
        double *work =
            scratch_unset<double>(static_cast<std::int64_t>(weighted_level_doubles(d.K, q)));
        host.begin();
        status = weighted_level_search(d.codes, n, d.K, d.y, q, masked, total, mw, expInf, covInf,
                                       work, host.host(), INTEGER(ans));
    } else {
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        double *cut = scratch_unset<double>(n), *left = scratch_unset<double>(n),
               *score = scratch_unset<double>(n);
        void *work = R_alloc(profile_numeric_work(n, q), 1);
        NumericProfile out{cut, left, score, 0, -1};
        host.begin();
        status =
            profile_numeric(d.x, n, d.y, q, masked, mw, expInf, covInf, work, host.host(), &out);
        REAL(ans)[0] = out.best >= 0 ? cut[out.best] : NA_REAL;
    }
    host.end(status, fn, n);
    UNPROTECT(1);
    return ans;
}

// The blocked searches (split/block_split.h) of x's masked weights.
SEXP blocked_search(const char *fn, Kind kind, const SearchData &d, const Design &ds,
                    const double *masked, double total, double mw) {
    if (total <= 1) fail_light_weights(scratch<double>(d.q), d.q);
    const BlockSearch bs{d.n, d.q, d.y, masked, ds.codes, ds.nblocks, mw};
    double *work = scratch_unset<double>(
        static_cast<std::int64_t>(block_search_doubles(bs, kind == Kind::unordered ? d.K : 0)));
    RHost host;
    SEXP ans;
    Status status;
    if (kind == Kind::unordered) {
        ans = PROTECT(Rf_allocVector(INTSXP, d.K));
        host.begin();
        status = blocked_level_search(bs, d.codes, d.K, work, host.host(), INTEGER(ans));
    } else {
        ans = PROTECT(Rf_allocVector(REALSXP, 1));
        int *order = scratch_unset<int>(d.n);
        host.begin();
        status = blocked_cut_search(bs, d.x, work, order, host.host(), REAL(ans));
    }
    host.end(status, fn, d.n);
    UNPROTECT(1);
    return ans;
}

// The split search under a design (design.h): weights of either type, a
// subset and blocks.  Whole-number weights (whose sum fits an int) without
// blocks are searched as R_split and R_split_subset search them, so the
// results are theirs bit for bit; other weights by fractional_search;
// blocks by the blocked searches.
SEXP split_design(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset, SEXP block) {
    const char *fn = "R_split_design";
    const Kind kind = kind_of(x);
    const double mw = design_minweight(minweight, fn);
    const int mw_int = mw >= INT32_MAX    ? INT32_MAX
                       : mw <= -INT32_MAX ? -INT32_MAX
                                          : static_cast<int>(std::ceil(mw));
    SEXP mw_sexp = PROTECT(Rf_ScalarInteger(mw_int));
    const int n = check_arguments(fn, x, kind, y, no_weights(), mw_sexp, true);
    const int threads = threads_option(fn);
    const void *vmax = vmaxget();
    const Design ds = read_design(fn, y, weights, subset, block);
    SearchData d{ds.n, ds.q, nullptr, nullptr, 0, ds.y, nullptr, 0};
    if (kind == Kind::unordered) {
        d.K = levels_of(x, fn, "x");
        d.codes = ds.subset ? subset_ints(x, ds.c) : INTEGER(x);
    } else if (kind == Kind::numeric) {
        d.x = ds.subset ? subset_doubles(x, ds.c) : REAL(x);
    } else {
        d.x = ds.subset ? subset_ints_as_doubles(x, ds.c) : ints_as_doubles(INTEGER(x), n);
    }
    // The weights masked by x's missing values, as doubles and their total.
    double *masked = scratch_unset<double>(ds.n);
    double total = 0.0;
    for (int k = 0; k < ds.n; k++) {
        const bool missing =
            kind == Kind::unordered ? code_missing(d.codes[k]) : double_missing(d.x[k]);
        masked[k] = missing ? 0.0 : ds.weight(k);
        if (kind == Kind::unordered && masked[k] > 0 && (d.codes[k] < 1 || d.codes[k] > d.K))
            fail_bad_code(fn, "x", d.codes[k], case_number(ds.cases, k), d.K);
        total += masked[k];
    }
    SEXP ans;
    if (ds.codes != nullptr) {
        ans = blocked_search(fn, kind, d, ds, masked, total, mw);
    } else if (ds.whole && total <= INT32_MAX && mw == std::ceil(mw)) {
        int *units = scratch_unset<int>(ds.n);
        for (int k = 0; k < ds.n; k++)
            units[k] = static_cast<int>(masked[k]);
        d.masked = units;
        d.sumweights = static_cast<int>(total);
        ans = run_search(fn, kind, d, mw_int, threads, split_factor_search);
    } else {
        ans = fractional_search(fn, kind, d, masked, total, mw);
    }
    vmaxset(vmax);
    UNPROTECT(1);
    return ans;
}

} // namespace

SEXP linsplit::split_search(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    return split(fn, x, y, weights, minweight, split_factor_search);
}

SEXP linsplit::split_subset_search(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight,
                                   SEXP subset) {
    return split_subset(fn, x, y, weights, minweight, subset);
}

extern "C" {

SEXP R_split_design(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset, SEXP block) {
    return split_design(x, y, weights, minweight, subset, block);
}

SEXP R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    return split_search("R_split", x, y, weights, minweight);
}

SEXP R_split_subset(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset) {
    return split_subset_search("R_split_subset", x, y, weights, minweight, subset);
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
