/*
 * Statistics records, in full or with variances only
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

using namespace linsplit;

namespace linsplit {

// How a call names itself: its entry point, and the variable by its
// position when a list drives the call ("variable 2"), else simply "x".
// The fixed messages of the full record ("R_ExpCovLinstat: y does not have
// %d rows") are raised word for word by the two entry points whose
// interface has them; every other caller names itself.
Names names_for(const char *fn, int position, bool fixed_messages) {
    Names nm;
    nm.fn = fn;
    nm.fixed_messages = fixed_messages;
    if (position > 0)
        std::snprintf(nm.who, sizeof nm.who, "variable %d", position);
    else
        std::snprintf(nm.who, sizeof nm.who, "x");
    return nm;
}

namespace {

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

} // namespace

Prepared prepare_variable(SEXP x, SEXP y, SEXP weights, int *maskedweights, const Names &nm,
                          std::int64_t most_components) {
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
    if (n != nx) {
        if (nm.fixed_messages) Rf_error("R_ExpCovLinstat: y does not have %d rows", nx);
        fail("%s: y does not have %d rows", nm.fn, nx);
    }
    if (TYPEOF(weights) != INTSXP)
        fail("%s: weights must be an integer vector, not of type '%s'", nm.fn, type_name(weights));
    if (XLENGTH(weights) != n) {
        if (nm.fixed_messages)
            Rf_error("R_ExpCovLinstat: vector of case weights does not have %d elements", n);
        fail("%s: the vector of case weights does not have %d elements", nm.fn, n);
    }

    const int q = NCOL(y);
    const int p = kind == Kind::unordered ? levels_of(x, nm.fn, nm.who) : 1;
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    if (p > most_components || q > most_components || pq > most_components)
        fail("%s: the statistic of %s has p = %d and q = %d columns; p, q and p * q must not "
             "exceed %lld",
             nm.fn, nm.who, p, q, static_cast<long long>(most_components));

    const int *w = INTEGER(weights);

    // Form the values of g(x) and mask the weights by x's missing values.
    Prepared out;
    out.n = n;
    out.q = q;
    std::int64_t total;
    bool missing_weight;
    if (kind == Kind::unordered) {
        const int *codes = INTEGER(x);
        out.x = Variable{nullptr, codes, p};
        total = mask_weights(w, codes, n, maskedweights, code_missing, &missing_weight);
        int bad = bad_code(codes, maskedweights, n, p, [](int wi) { return wi != 0; });
        if (bad >= 0) fail_bad_code(nm.fn, nm.who, codes[bad], bad, p);
    } else {
        const double *values;
        if (kind == Kind::integer_or_ordered) {
            SEXP copy = PROTECT(Rf_coerceVector(x, REALSXP));
            out.protected_count = 1;
            if (Rf_isOrdered(x)) {
                SEXP scores = PROTECT(scores_of(x, nm));
                if (scores != R_NilValue) map_scores(x, scores, REAL(copy), n, nm);
                UNPROTECT(1);
            }
            values = REAL(copy);
        } else {
            values = REAL(x);
        }
        out.x = Variable{values, nullptr, 1};
        total = mask_weights(w, values, n, maskedweights, double_missing, &missing_weight);
    }
    if (missing_weight)
        fail("%s: the case weights of %s are missing at a case where it is present", nm.fn, nm.who);
    if (!fits_int(total))
        fail("%s: the case weights of %s sum to %lld, outside the range of a 32-bit integer", nm.fn,
             nm.who, static_cast<long long>(total));
    out.sumweights = static_cast<int>(total);
    return out;
}

void form_record(const Prepared &v, const double *y, const int *maskedweights, bool full, double *T,
                 double *E, double *C) {
    const int p = v.x.p, q = v.q, n = v.n;
    if (full) {
        double *work =
            v.sumweights > 1
                ? scratch_unset<double>(static_cast<std::int64_t>(record_work_doubles(p, q, n)))
                : nullptr;
        linstat_record(v.x, y, q, maskedweights, v.sumweights, n, T, E, C, work);
    } else {
        double *work =
            scratch_unset<double>(static_cast<std::int64_t>(record_variances_work_doubles(p, q)));
        linstat_record_variances(v.x, y, q, maskedweights, v.sumweights, n, T, E, C, work);
    }
}

int *masked_weights_scratch(SEXP y, SEXP weights) {
    const bool sized = TYPEOF(weights) == INTSXP && TYPEOF(y) == REALSXP && !too_long(y) &&
                       XLENGTH(weights) == NROW(y);
    return scratch<int>(sized ? XLENGTH(weights) : 0);
}

void check_list(const char *fn, SEXP x, SEXP select) {
    if (TYPEOF(x) != VECSXP)
        fail("%s: x must be a list of variables, not of type '%s'", fn, type_name(x));
    if (TYPEOF(select) != LGLSXP)
        fail("%s: select must be a logical vector, not of type '%s'", fn, type_name(select));
    if (XLENGTH(select) < XLENGTH(x))
        fail("%s: select has %lld entries for %lld variables", fn,
             static_cast<long long>(XLENGTH(select)), static_cast<long long>(XLENGTH(x)));
}

} // namespace linsplit

namespace {

SEXP new_element(SEXP ans, int index, SEXPTYPE type, std::int64_t length) {
    SET_VECTOR_ELT(ans, index, Rf_allocVector(type, static_cast<R_xlen_t>(length)));
    return VECTOR_ELT(ans, index);
}

void record(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans, const Names &nm,
            bool full) {
    if (TYPEOF(ans) != VECSXP || XLENGTH(ans) != 4)
        fail("%s: the statistics record must be a list of four elements", nm.fn);
    const void *vmax = vmaxget();
    const Prepared v =
        prepare_variable(x, y, weights, maskedweights, nm, full ? max_components : INT32_MAX);
    const int p = v.x.p, q = v.q;
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    // Elements are stored into the record as soon as they exist; the record
    // hangs in a protected list, which keeps them alive.
    SEXP linstat = new_element(ans, 1, REALSXP, pq);
    int *dims = INTEGER(new_element(ans, 0, INTSXP, 2));
    dims[0] = p;
    dims[1] = q;
    SEXP expect = new_element(ans, 2, REALSXP, pq);
    SEXP cov = new_element(ans, 3, REALSXP, full ? pq * pq : pq);
    form_record(v, REAL(y), maskedweights, full, REAL(linstat), REAL(expect), REAL(cov));
    UNPROTECT(v.protected_count);
    vmaxset(vmax);
}

// The records of the selected variables of the list x, in full or with
// variances only.
SEXP records(SEXP x, SEXP select, SEXP y, SEXP weights, bool full) {
    const char *fn = full ? "R_LinstatExpCov" : "R_LinstatExpVar";
    check_list(fn, x, select);
    const R_xlen_t nvar = XLENGTH(x);

    const void *vmax = vmaxget();
    // Taken at the first selected variable (see masked_weights_scratch).
    int *maskedweights = nullptr;
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        // Many or wide variables can take long; between two records nothing
        // is held that R's unwinding would not release.
        R_CheckUserInterrupt();
        if (maskedweights == nullptr) maskedweights = masked_weights_scratch(y, weights);
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        record(VECTOR_ELT(x, i), y, weights, maskedweights, VECTOR_ELT(ans, i),
               names_for(fn, static_cast<int>(i + 1), full), full);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // namespace

extern "C" {

void C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans) {
    record(x, y, weights, maskedweights, ans, names_for("C_LinstatExpCov", 0, true), true);
}

void C_LinstatExpVar(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans) {
    record(x, y, weights, maskedweights, ans, names_for("C_LinstatExpVar", 0, false), false);
}

SEXP R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights) {
    return records(x, select, y, weights, true);
}

SEXP R_LinstatExpVar(SEXP x, SEXP select, SEXP y, SEXP weights) {
    return records(x, select, y, weights, false);
}

} // extern "C"
