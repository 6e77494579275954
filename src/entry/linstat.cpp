/*
 * Statistics records
 *
 * For every selected variable x of a list, with masked case weights w~
 * (0 where x is missing) and W = sum_i w~_i, the record
 *
 *   list((p, q), T, E(T), Cov(T)),   T = vec(sum_i w~_i g(x_i) y_i^T),
 *
 * where g(x) is x itself (double), its double copy (integer, or ordered
 * factor through its `scores` when it has them) or the indicator vector of
 * the level (unordered factor, p = number of levels).  A variable with
 * W <= 1 gets a record of zeros: the permutation moments need W >= 2.
 *
 * Here every argument is checked, and every bad one refused with an R
 * error, before a record element is written; the record itself is formed
 * on raw arrays (linstat/record.h).  Scratch comes from R_alloc, so an
 * error (ours, or an allocation failure inside R) loses no memory.
 */
#include "entry.h"

#include "../linstat/record.h"

using namespace linsplit;

namespace {

// Messages name the variable by its position when R_LinstatExpCov drives
// the call, and simply "x" when native code calls the driver directly.
struct Names {
    const char *fn;
    char who[40];
};

Names names_for(int position) {
    Names nm;
    if (position > 0) {
        nm.fn = "R_LinstatExpCov";
        std::snprintf(nm.who, sizeof nm.who, "variable %d", position);
    } else {
        nm.fn = "C_LinstatExpCov";
        std::snprintf(nm.who, sizeof nm.who, "x");
    }
    return nm;
}

// An ordered factor's `scores`, as doubles; R_NilValue when it has none.
// Integer and logical scores are coerced; anything else is refused.
SEXP scores_of(SEXP x, const Names &nm) {
    SEXP scores = Rf_getAttrib(x, Rf_install("scores"));
    if (scores == R_NilValue || TYPEOF(scores) == REALSXP) return scores;
    if (TYPEOF(scores) == INTSXP || TYPEOF(scores) == LGLSXP)
        return Rf_coerceVector(scores, REALSXP);
    fail("%s: the scores attribute of %s is of type '%s', not numeric", nm.fn, nm.who,
         type_name(scores));
}

// Replaces each case's value of the double copy by the score of its level.
// A missing code stays missing (no score is defined for it) and so gets
// weight 0 in the masking that follows.
//
// An ALTREP `scores` (a compact sequence such as 1:(2^31 - 1)) is read one
// element at a time: REAL() would expand it in full, 16 GB for that one.
void map_scores(SEXP x, SEXP scores, double *copy, int n, const Names &nm) {
    const int *codes = INTEGER(x);
    const bool by_element = ALTREP(scores) != 0;
    const double *sc = by_element ? nullptr : REAL(scores);
    const R_xlen_t nscores = XLENGTH(scores);
    for (int i = 0; i < n; i++) {
        int k = codes[i];
        if (k == NA_INTEGER) continue;
        if (k > nscores) Rf_error("incorrect scores attribute");
        if (k < 1) fail("%s: %s has level code %d at case %d, below 1", nm.fn, nm.who, k, i + 1);
        copy[i] = by_element ? REAL_ELT(scores, k - 1) : sc[k - 1];
    }
}

SEXP new_element(SEXP ans, int index, SEXPTYPE type, int length) {
    SET_VECTOR_ELT(ans, index, Rf_allocVector(type, length));
    return VECTOR_ELT(ans, index);
}

void record(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans, int position) {
    const Names nm = names_for(position);
    if (TYPEOF(ans) != VECSXP || XLENGTH(ans) != 4)
        fail("%s: the statistics record must be a list of four elements", nm.fn);

    const Kind kind = kind_of(x);
    if (kind == Kind::other)
        fail("%s: %s is of type '%s'; a variable must be a double or integer vector or a "
             "factor",
             nm.fn, nm.who, type_name(x));
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", nm.fn, type_name(y));

    if (too_long(x))
        fail("%s: %s has %lld elements; at most %d are supported", nm.fn, nm.who,
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", nm.fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    const int nx = NROW(x);
    const int n = NROW(y);
    if (n != nx) Rf_error("R_ExpCovLinstat: y does not have %d rows", nx);
    if (TYPEOF(weights) != INTSXP)
        fail("%s: weights must be an integer vector, not of type '%s'", nm.fn, type_name(weights));
    if (XLENGTH(weights) != n)
        Rf_error("R_ExpCovLinstat: vector of case weights does not have %d elements", n);

    const int q = NCOL(y);
    const int p = kind == Kind::unordered ? levels_of(x, nm.fn, nm.who) : 1;
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    if (p > max_components || q > max_components || pq > max_components)
        fail("%s: the statistic of %s has p = %d and q = %d columns; p, q and p * q must not "
             "exceed %d",
             nm.fn, nm.who, p, q, max_components);

    const void *vmax = vmaxget();
    const int *w = INTEGER(weights);

    // Form the values of g(x) and mask the weights by x's missing values.
    const double *values = nullptr;
    const int *codes = nullptr;
    SEXP copy = R_NilValue;
    std::int64_t total;
    bool missing_weight;
    if (kind == Kind::unordered) {
        codes = INTEGER(x);
        total = mask_weights(w, codes, n, maskedweights, code_missing, &missing_weight);
        int bad = bad_code(codes, maskedweights, n, p, [](int wi) { return wi != 0; });
        if (bad >= 0) fail_bad_code(nm.fn, nm.who, codes[bad], bad, p);
    } else {
        if (kind == Kind::integer_or_ordered) {
            copy = PROTECT(Rf_coerceVector(x, REALSXP));
            if (Rf_isOrdered(x)) {
                SEXP scores = PROTECT(scores_of(x, nm));
                if (scores != R_NilValue) map_scores(x, scores, REAL(copy), n, nm);
                UNPROTECT(1);
            }
            values = REAL(copy);
        } else {
            values = REAL(x);
        }
        total = mask_weights(w, values, n, maskedweights, double_missing, &missing_weight);
    }
    if (missing_weight)
        fail("%s: the case weights of %s are missing at a case where it is present", nm.fn, nm.who);
    if (!fits_int(total))
        fail("%s: the case weights of %s sum to %lld, outside the range of a 32-bit integer", nm.fn,
             nm.who, static_cast<long long>(total));
    const int sumweights = static_cast<int>(total);

    // Elements are stored into the record as soon as they exist; the record
    // hangs in a protected list, which keeps them alive.
    SEXP linstat = new_element(ans, 1, REALSXP, static_cast<int>(pq));
    int *dims = INTEGER(new_element(ans, 0, INTSXP, 2));
    dims[0] = p;
    dims[1] = q;
    SEXP expect = new_element(ans, 2, REALSXP, static_cast<int>(pq));
    SEXP cov = new_element(ans, 3, REALSXP, static_cast<int>(pq * pq));

    double *work =
        sumweights > 1
            ? scratch_unset<double>(static_cast<std::int64_t>(record_work_doubles(p, q, n)))
            : nullptr;
    const Variable v{values, codes, p};
    linstat_record(v, REAL(y), q, maskedweights, sumweights, n, REAL(linstat), REAL(expect),
                   REAL(cov), work);
    if (copy != R_NilValue) UNPROTECT(1);
    vmaxset(vmax);
}

} // namespace

extern "C" {

void C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans) {
    record(x, y, weights, maskedweights, ans, 0);
}

SEXP R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights) {
    if (TYPEOF(x) != VECSXP)
        fail("R_LinstatExpCov: x must be a list of variables, not of type '%s'", type_name(x));
    if (TYPEOF(select) != LGLSXP)
        fail("R_LinstatExpCov: select must be a logical vector, not of type '%s'",
             type_name(select));
    const R_xlen_t nvar = XLENGTH(x);
    if (XLENGTH(select) < nvar)
        fail("R_LinstatExpCov: select has %lld entries for %lld variables",
             static_cast<long long>(XLENGTH(select)), static_cast<long long>(nvar));

    const void *vmax = vmaxget();
    // One masked-weights array serves every variable; the driver checks the
    // length of weights against y before anything is written into it.  Sized
    // by y, so that weights of the wrong length (a compact 1:(2^31 - 1) takes
    // no memory) cannot make it huge before that check refuses them.
    int *maskedweights = nullptr;
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        // Many or wide variables can take long; between two records nothing
        // is held that R's unwinding would not release.
        R_CheckUserInterrupt();
        if (maskedweights == nullptr) {
            const bool sized = TYPEOF(weights) == INTSXP && TYPEOF(y) == REALSXP && !too_long(y) &&
                               XLENGTH(weights) == NROW(y);
            maskedweights = scratch<int>(sized ? XLENGTH(weights) : 0);
        }
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        record(VECTOR_ELT(x, i), y, weights, maskedweights, VECTOR_ELT(ans, i),
               static_cast<int>(i + 1));
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
