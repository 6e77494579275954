/*
 * One variable of a statistics record or a test (see variable.h).
 *
 * Every argument is checked, and every bad one refused with an R error,
 * before anything is written; scratch comes from R_alloc, so an error
 * (ours, or an allocation failure inside R) loses no memory.
 */
#include "variable.h"

#include <cstring>

namespace linsplit {

// How a call names itself: its entry point, and the variable by its
// position when a list drives the call ("variable 2"), else simply "x".
// The fixed messages of the full record ("R_ExpCovLinstat: y does not have
// %d rows") are raised word for word by the entry points whose interface
// has them; every other caller names itself.
Names names_for(const char *fn, int position, bool fixed_messages) {
    Names nm;
    nm.fn = fn;
    nm.fixed_messages = fixed_messages;
    // Formed for every variable of every call, and read only by an error:
    // the digits by hand, which costs a twentieth of snprintf's parse of
    // its format.
    static const char prefix[] = "variable ";
    if (position <= 0) {
        std::memcpy(nm.who, "x", 2);
        return nm;
    }
    char digits[12];
    int k = 0;
    for (unsigned v = static_cast<unsigned>(position); v > 0; v /= 10)
        digits[k++] = static_cast<char>('0' + v % 10);
    std::memcpy(nm.who, prefix, sizeof prefix - 1);
    char *at = nm.who + sizeof prefix - 1;
    while (k > 0)
        *at++ = digits[--k];
    *at = '\0';
    return nm;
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
    if (XLENGTH(select) != XLENGTH(x))
        fail("%s: select has %lld entries for %lld variables", fn,
             static_cast<long long>(XLENGTH(select)), static_cast<long long>(XLENGTH(x)));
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

// Replaces each case's value of the double copy by the score of its level
// code.  A missing code stays missing (no score is defined for it) and so
// gets weight 0 in the masking that follows.
//
// An ALTREP `scores` (a compact sequence such as 1:(2^31 - 1)) is read one
// element at a time: REAL() would expand it in full, 16 GB for that one.
void map_scores(const int *codes, SEXP scores, double *copy, int n, const Names &nm,
                const int *cases) {
    const bool by_element = ALTREP(scores) != 0;
    const double *sc = by_element ? nullptr : REAL(scores);
    const R_xlen_t nscores = XLENGTH(scores);
    for (int i = 0; i < n; i++) {
        int k = codes[i];
        if (k == NA_INTEGER) continue;
        if (k > nscores) fail_scores();
        if (k < 1)
            fail("%s: %s has level code %d at case %d, below 1", nm.fn, nm.who, k,
                 case_number(cases, i));
        copy[i] = by_element ? REAL_ELT(scores, k - 1) : sc[k - 1];
    }
}

} // namespace

// The checks of one variable, against y of n rows and the weights: n of
// them, or for a node subset (`subset`) none or at least n.  p, q and p q
// must not exceed most_components: 46340 for a full covariance, whose
// length is (p q)^2.
Shape check_variable(SEXP x, SEXP y, SEXP weights, const Names &nm, bool subset,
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
        if (nm.fixed_messages) fail_record_rows(nx);
        fail("%s: y does not have %d rows", nm.fn, nx);
    }
    if (TYPEOF(weights) != INTSXP)
        fail("%s: weights must be an integer vector, not of type '%s'", nm.fn, type_name(weights));
    const bool fits =
        subset ? XLENGTH(weights) == 0 || XLENGTH(weights) >= n : XLENGTH(weights) == n;
    if (!fits) {
        if (nm.fixed_messages) fail_record_weights(n);
        fail("%s: the vector of case weights does not have %d elements", nm.fn, n);
    }

    const int q = NCOL(y);
    const int p = kind == Kind::unordered ? levels_of(x, nm.fn, nm.who) : 1;
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    if (p > most_components || q > most_components || pq > most_components)
        fail("%s: the statistic of %s has p = %d and q = %d columns; p, q and p * q must not "
             "exceed %lld",
             nm.fn, nm.who, p, q, static_cast<long long>(most_components));
    return Shape{kind, p, q};
}

// Masks the n weights by x's missing values and checks what the masking
// finds; returns the total weight.  cases numbers the cases in messages.
int mask_variable(const Variable &v, Kind kind, const int *w, int n, int *maskedweights,
                  const Names &nm, const int *cases) {
    std::int64_t total;
    bool missing_weight;
    if (kind == Kind::unordered) {
        total = mask_weights(w, v.codes, n, maskedweights, code_missing, &missing_weight);
        int bad = bad_code(v.codes, maskedweights, n, v.p, [](int wi) { return wi != 0; });
        if (bad >= 0) fail_bad_code(nm.fn, nm.who, v.codes[bad], case_number(cases, bad), v.p);
    } else {
        total = mask_weights(w, v.values, n, maskedweights, double_missing, &missing_weight);
    }
    if (missing_weight) {
        if (cases == nullptr)
            fail("%s: the case weights of %s are missing at a case where it is present", nm.fn,
                 nm.who);
        int i = 0;
        while (maskedweights[i] != NA_INTEGER)
            i++;
        fail("%s: the case weights of %s are missing at case %d, where it is present", nm.fn,
             nm.who, cases[i]);
    }
    if (!fits_int(total))
        fail("%s: the case weights of %s sum to %lld, outside the range of a 32-bit integer", nm.fn,
             nm.who, static_cast<long long>(total));
    return static_cast<int>(total);
}

// The values of g(x) on the whole data: the double copy of an integer or
// ordered variable (scored) stays protected, counted in *protected_count.
Variable values_of(SEXP x, const Shape &sh, int n, const Names &nm, int *protected_count) {
    Variable v{nullptr, nullptr, sh.p};
    if (sh.kind == Kind::unordered) {
        v.codes = INTEGER(x);
    } else if (sh.kind == Kind::integer_or_ordered) {
        SEXP copy = PROTECT(Rf_coerceVector(x, REALSXP));
        *protected_count = 1;
        if (Rf_isOrdered(x)) {
            SEXP scores = PROTECT(scores_of(x, nm));
            if (scores != R_NilValue) map_scores(INTEGER(x), scores, REAL(copy), n, nm, nullptr);
            UNPROTECT(1);
        }
        v.values = REAL(copy);
    } else {
        v.values = REAL(x);
    }
    return v;
}

// The values of g(x) at a node's cases, in scratch.  Only those cases are
// read, scores and codes included.
Variable node_values_of(SEXP x, const Shape &sh, const Cases &c, const Names &nm) {
    const int m = c.m;
    Variable v{nullptr, nullptr, sh.p};
    if (sh.kind == Kind::unordered) {
        v.codes = subset_ints(x, c);
    } else if (sh.kind == Kind::integer_or_ordered) {
        SEXP scores = PROTECT(Rf_isOrdered(x) ? scores_of(x, nm) : R_NilValue);
        if (scores != R_NilValue) {
            const int *codes = subset_ints(x, c);
            double *values = scratch_unset<double>(m);
            map_scores(codes, scores, values, m, nm, c.at);
            // A missing code has no score and stays missing.
            for (int k = 0; k < m; k++)
                if (codes[k] == NA_INTEGER) values[k] = NA_REAL;
            v.values = values;
        } else {
            v.values = subset_ints_as_doubles(x, c);
        }
        UNPROTECT(1);
    } else {
        v.values = subset_doubles(x, c);
    }
    return v;
}

Prepared prepare_variable(SEXP x, SEXP y, SEXP weights, int *maskedweights, const Names &nm,
                          std::int64_t most_components) {
    const Shape sh = check_variable(x, y, weights, nm, false, most_components);
    const int n = NROW(y);
    Prepared out;
    out.n = n;
    out.q = sh.q;
    out.x = values_of(x, sh, n, nm, &out.protected_count);
    out.sumweights = mask_variable(out.x, sh.kind, INTEGER(weights), n, maskedweights, nm, nullptr);
    return out;
}

Prepared prepare_node_variable(SEXP x, NodeData &node, const Names &nm, const Cases &c,
                               std::int64_t most_components) {
    const Shape sh = check_variable(x, node.y, node.weights, nm, true, most_components);
    node.gather(c, false);
    Prepared out;
    out.n = c.m;
    out.q = sh.q;
    out.x = node_values_of(x, sh, c, nm);
    out.sumweights = mask_variable(out.x, sh.kind, node.weights_node, c.m, node.masked, nm, c.at);
    return out;
}

} // namespace linsplit
