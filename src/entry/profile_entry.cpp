/*
 * The split profile entry point: the score of every split that R_split's
 * search compares, for the same arguments and with the same checks.
 *
 *   x numeric, integer or ordered:
 *     list(cutpoint, left_weight, score, best)
 *   x an unordered factor with K levels:
 *     list(side_weight, score, best), one element per division 1 .. 2^(K-1) - 1
 *
 * score is NA where a split is not admissible; best is the 1-based row of
 * the search's result, NA when it finds none.
 */
#include "argument_checks.h"
#include "r_host.h"

#include "../linstat/response_moments.h"
#include "../split/profile/cut_profile.h"
#include "../split/profile/level_profile.h"

#include <initializer_list>

using namespace linsplit;

namespace {

// A profile lists every division of a factor: 2^15 - 1 of them at most.
constexpr int profile_levels = 16;

// The profile's list, its elements protected by the caller; the last is
// the 1-based row of the best split.
SEXP profile_list(std::initializer_list<SEXP> elements, int best) {
    const R_xlen_t k = static_cast<R_xlen_t>(elements.size());
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, k + 1));
    R_xlen_t i = 0;
    for (SEXP e : elements)
        SET_VECTOR_ELT(ans, i++, e);
    SET_VECTOR_ELT(ans, k, Rf_ScalarInteger(best >= 0 ? best + 1 : NA_INTEGER));
    UNPROTECT(1);
    return ans;
}

} // namespace

extern "C" SEXP R_split_profile(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    const char *fn = "R_split_profile";
    const Kind kind = kind_of(x);
    if (kind != Kind::other && too_long(x))
        fail("%s: x has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    const int n = kind == Kind::other ? 0 : NROW(x);
    check_split_arguments(fn, x, kind, n, y, weights, minweight);
    const int q = NCOL(y);
    if (q > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, q, max_components);
    if (kind == Kind::unordered && levels_of(x, fn, "x") > profile_levels)
        fail("%s: x has %d levels; a profile lists every division of at most %d levels", fn,
             levels_of(x, fn, "x"), profile_levels);

    const void *vmax = vmaxget();
    double *expInf = scratch<double>(q);
    double *covInf = scratch<double>(static_cast<std::int64_t>(q) * q);
    int *masked = scratch_unset<int>(n);
    const int *w = first_weights(weights, n);
    check_weights_present(w, n, fn);
    const int mw = INTEGER_ELT(minweight, 0);
    // The profile lists the splits that split_profile() asks for, whose
    // minimum weight is a weight.
    if (mw < 0) fail("%s: minweight must not be negative", fn);
    const double *yv = REAL(y);

    SEXP ans;
    RHost host;
    if (kind == Kind::unordered) {
        const int K = levels_of(x, fn, "x");
        const int *codes = INTEGER(x);
        const int sumweights = mask_factor_weights(w, codes, n, K, masked, fn);
        check_search_responses(yv, n, q, masked, fn);
        if (K >= 2 && sumweights > 1) {
            C_ExpInf(yv, q, masked, sumweights, n, expInf);
            C_CovInf(yv, q, masked, sumweights, n, expInf, covInf);
        }
        const int candidates = K >= 2 ? (1 << (K - 1)) - 1 : 0;
        SEXP side = PROTECT(Rf_allocVector(REALSXP, candidates));
        SEXP score = PROTECT(Rf_allocVector(REALSXP, candidates));
        FactorProfile out{REAL(side), REAL(score), -1};
        host.begin();
        const Status status =
            profile_factor(codes, n, K, yv, q, masked, mw, expInf, covInf, host.host(), &out);
        host.end(status, fn, n);
        ans = profile_list({side, score}, out.best);
        UNPROTECT(2);
    } else {
        SEXP values = PROTECT(kind == Kind::numeric ? x : Rf_coerceVector(x, REALSXP));
        const double *xv = REAL(values);
        const int sumweights = mask_numeric_weights(w, xv, n, masked, fn);
        check_search_responses(yv, n, q, masked, fn);
        // The search forms the moments of y over the cases that count, and
        // refuses weights that sum to 1 or less as C_ExpInf does.
        if (sumweights <= 1) fail_light_weights(expInf, q);
        C_ExpInf(yv, q, masked, sumweights, n, expInf);
        C_CovInf(yv, q, masked, sumweights, n, expInf, covInf);
        double *cut = scratch_unset<double>(n), *left = scratch_unset<double>(n),
               *score = scratch_unset<double>(n);
        void *work = R_alloc(profile_numeric_work(n, q), 1);
        NumericProfile out{cut, left, score, 0, -1};
        host.begin();
        const Status status =
            profile_numeric(xv, n, yv, q, masked, mw, expInf, covInf, work, host.host(), &out);
        host.end(status, fn, n);
        SEXP rcut = PROTECT(Rf_allocVector(REALSXP, out.rows));
        SEXP rleft = PROTECT(Rf_allocVector(REALSXP, out.rows));
        SEXP rscore = PROTECT(Rf_allocVector(REALSXP, out.rows));
        const std::size_t bytes = static_cast<std::size_t>(out.rows) * sizeof(double);
        if (bytes > 0) {
            std::memcpy(REAL(rcut), cut, bytes);
            std::memcpy(REAL(rleft), left, bytes);
            std::memcpy(REAL(rscore), score, bytes);
        }
        ans = profile_list({rcut, rleft, rscore}, out.best);
        UNPROTECT(4);
    }
    vmaxset(vmax);
    return ans;
}
