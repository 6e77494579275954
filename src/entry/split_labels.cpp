/*
 * The split that best_split() returns, made in one call from the bare
 * result of a split search (R_split, R_split_subset, R_split_design).
 *
 *   R_label_split(raw, name, kind, levels, classes, xs, ws, minweight)
 *
 *   raw        an unordered factor's side code per level (1 left, 2 right;
 *              empty or NA where no split was found), else the cut point,
 *              one double (NA where none was found)
 *   name       the variable's name; kind one of "numeric", "integer",
 *              "logical", "ordered", "factor"
 *   levels     the levels of a factor (NULL for the other kinds)
 *   classes    NULL, or the attributes of the variable's values (a Date's,
 *              a POSIXct's, a difftime's), given to the cut point
 *   xs, ws     the factor's codes at the node's cases and their weights
 *              (NULL for weights of 1); read for an unordered factor only
 *   minweight  the search's, one integer
 *
 * returns list(variable, kind, found, cutpoint, left, right, absent,
 * minweight) of class "linsplit_split": for an unordered factor the levels
 * on each side among those with weight at the node, and the levels without
 * (absent, which the search sent left, where nothing of the node tells it
 * to); for an ordered factor the levels at or below the cut and above it;
 * else the cut point, of the variable's class (TRUE or FALSE for a logical
 * variable).  Each value as R's operators formed it before (as.logical(),
 * the levels subset by logical vectors), so that the split is identical()
 * to theirs; at a tree's node those cost more than the search.  Every
 * argument is checked before anything is allocated, each error naming
 * R_label_split.
 */
#include "split_labels.h"

#include "errors.h"
#include "r_lists.h"

#include <Rinternals.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace linsplit {

const char *const split_field_names[split_field_count] = {
    "variable", "kind", "found", "cutpoint", "left", "right", "absent", "minweight"};

SplitKind split_kind_named(SEXP s) {
    if (s == NA_STRING) return SplitKind::unknown;
    const char *const names[] = {"numeric", "integer", "logical", "ordered", "factor"};
    for (int k = 0; k < 5; k++)
        if (std::strcmp(CHAR(s), names[k]) == 0) return static_cast<SplitKind>(k);
    return SplitKind::unknown;
}

SplitKind split_kind_of(SEXP kind) {
    return TYPEOF(kind) == STRSXP && XLENGTH(kind) == 1 ? split_kind_named(STRING_ELT(kind, 0))
                                                        : SplitKind::unknown;
}

} // namespace linsplit

using namespace linsplit;

namespace {

const char *const fn = "R_label_split";

void set_field(SEXP split, SplitField f, SEXP v) {
    SET_VECTOR_ELT(split, static_cast<int>(f), v);
}

bool is_number_vector(SEXP v) {
    return TYPEOF(v) == INTSXP || TYPEOF(v) == REALSXP;
}

void check_factor(SEXP raw, SEXP levels, SEXP xs, SEXP ws) {
    const R_xlen_t K = XLENGTH(levels);
    if (TYPEOF(raw) != INTSXP || (XLENGTH(raw) != 0 && XLENGTH(raw) != K))
        fail("%s: raw must be an integer vector of one side per level, or empty", fn);
    if (TYPEOF(xs) != INTSXP)
        fail("%s: xs must be the factor's codes at the node, an integer vector", fn);
    for (R_xlen_t i = 0, n = XLENGTH(xs); i < n; i++) {
        const int c = INTEGER(xs)[i];
        if (c != NA_INTEGER && (c < 1 || c > K))
            fail("%s: xs holds the code %d, not one of the %lld levels", fn, c,
                 static_cast<long long>(K));
    }
    if (ws != R_NilValue && (!is_number_vector(ws) || XLENGTH(ws) != XLENGTH(xs)))
        fail("%s: ws must be NULL or a number per code of xs", fn);
}

void check_arguments(SEXP raw, SEXP name, SplitKind kind, SEXP levels, SEXP classes, SEXP xs,
                     SEXP ws, SEXP minweight) {
    if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1) fail("%s: name must be a single string", fn);
    if (kind == SplitKind::unknown)
        fail("%s: kind must be \"numeric\", \"integer\", \"logical\", \"ordered\" or "
             "\"factor\"",
             fn);
    if (TYPEOF(minweight) != INTSXP || XLENGTH(minweight) != 1)
        fail("%s: minweight must be a single integer", fn);
    if (divides_levels(kind) && TYPEOF(levels) != STRSXP)
        fail("%s: levels must be a character vector for a factor", fn);
    if (kind == SplitKind::factor) return check_factor(raw, levels, xs, ws);
    if (TYPEOF(raw) != REALSXP || XLENGTH(raw) != 1 || ATTRIB(raw) != R_NilValue)
        fail("%s: raw must be a single double, the cut point", fn);
    const double cut = REAL(raw)[0];
    if (kind == SplitKind::ordered && !ISNAN(cut) &&
        !(cut >= 0 && cut <= static_cast<double>(XLENGTH(levels)) && cut == std::floor(cut)))
        fail("%s: the cut point of an ordered factor must be a number of its levels", fn);
    if (classes != R_NilValue) {
        SEXP nm = Rf_getAttrib(classes, R_NamesSymbol);
        if (TYPEOF(classes) != VECSXP || TYPEOF(nm) != STRSXP)
            fail("%s: classes must be NULL or a named list of attributes", fn);
        for (R_xlen_t i = 0; i < XLENGTH(nm); i++)
            if (STRING_ELT(nm, i) == NA_STRING || !CHAR(STRING_ELT(nm, i))[0])
                fail("%s: classes must be NULL or a named list of attributes", fn);
    }
}

// The levels whose flag is set, in their order.
SEXP levels_where(SEXP levels, const int *flag) {
    const R_xlen_t K = XLENGTH(levels);
    R_xlen_t m = 0;
    for (R_xlen_t l = 0; l < K; l++)
        m += flag[l] != 0;
    SEXP out = Rf_allocVector(STRSXP, m);
    for (R_xlen_t l = 0, at = 0; l < K; l++)
        if (flag[l]) SET_STRING_ELT(out, at++, STRING_ELT(levels, l));
    return out;
}

// left, right and absent of an unordered factor's split, into out.
void factor_sides(SEXP out, SEXP raw, SEXP levels, SEXP xs, SEXP ws, bool found) {
    const R_xlen_t K = XLENGTH(levels);
    SEXP none = Rf_allocVector(STRSXP, 0);
    for (SplitField f : {SplitField::left, SplitField::right, SplitField::absent})
        set_field(out, f, none);
    if (!found) return;
    // seen, then the flags of each side, in R's transient memory (freed when
    // the .Call ends, an error or not).
    int *seen = reinterpret_cast<int *>(R_alloc(3 * K, sizeof(int)));
    int *left = seen + K, *right = left + K;
    std::memset(seen, 0, sizeof(int) * K);
    const int *codes = INTEGER(xs);
    for (R_xlen_t i = 0, n = XLENGTH(xs); i < n; i++) {
        if (codes[i] == NA_INTEGER) continue;
        // A weight of zero (or a missing one) leaves its level unseen.
        const bool weighed =
            ws == R_NilValue ||
            (TYPEOF(ws) == INTSXP ? INTEGER(ws)[i] != NA_INTEGER && INTEGER(ws)[i] > 0
                                  : REAL(ws)[i] > 0);
        if (weighed) seen[codes[i] - 1] = 1;
    }
    bool all_seen = true;
    for (R_xlen_t l = 0; l < K; l++) {
        const bool on_right = INTEGER(raw)[l] == 2;
        left[l] = !on_right && seen[l];
        right[l] = on_right && seen[l];
        all_seen = all_seen && seen[l];
    }
    set_field(out, SplitField::left, levels_where(levels, left));
    set_field(out, SplitField::right, levels_where(levels, right));
    if (!all_seen) {
        for (R_xlen_t l = 0; l < K; l++)
            left[l] = !seen[l];
        set_field(out, SplitField::absent, levels_where(levels, left));
    }
}

// The cut point as best_split() gives it, into out: TRUE or FALSE for a
// logical variable, the levels on each side for an ordered factor, the
// variable's attributes for a numeric one.
void cut_point(SEXP out, SEXP raw, SplitKind kind, SEXP levels, SEXP classes) {
    const double cut = REAL(raw)[0];
    if (kind == SplitKind::logical) {
        set_field(out, SplitField::cutpoint, Rf_ScalarLogical(ISNAN(cut) ? NA_LOGICAL : cut != 0));
        return;
    }
    SEXP c = PROTECT(Rf_ScalarReal(cut));
    set_field(out, SplitField::cutpoint, c);
    UNPROTECT(1);
    if (kind == SplitKind::ordered) {
        const R_xlen_t K = XLENGTH(levels), at = ISNAN(cut) ? 0 : static_cast<R_xlen_t>(cut);
        SEXP left = Rf_allocVector(STRSXP, at);
        set_field(out, SplitField::left, left);
        // lev[-seq_len(0)] is lev[integer(0)]: no level at all.
        SEXP right = Rf_allocVector(STRSXP, ISNAN(cut) || at == 0 ? 0 : K - at);
        set_field(out, SplitField::right, right);
        for (R_xlen_t l = 0; l < at; l++)
            SET_STRING_ELT(left, l, STRING_ELT(levels, l));
        for (R_xlen_t l = 0; l < XLENGTH(right); l++)
            SET_STRING_ELT(right, l, STRING_ELT(levels, at + l));
    } else if (classes != R_NilValue) {
        SEXP nm = Rf_getAttrib(classes, R_NamesSymbol);
        for (R_xlen_t i = 0; i < XLENGTH(classes); i++)
            Rf_setAttrib(c, Rf_installChar(STRING_ELT(nm, i)), VECTOR_ELT(classes, i));
    }
}

} // namespace

extern "C" SEXP R_label_split(SEXP raw, SEXP name, SEXP kind, SEXP levels, SEXP classes, SEXP xs,
                              SEXP ws, SEXP minweight) {
    const SplitKind k = split_kind_of(kind);
    check_arguments(raw, name, k, levels, classes, xs, ws, minweight);
    bool found;
    if (k == SplitKind::factor) {
        found = XLENGTH(raw) > 0;
        for (R_xlen_t l = 0; found && l < XLENGTH(raw); l++)
            found = INTEGER(raw)[l] != NA_INTEGER;
    } else {
        found = !ISNAN(REAL(raw)[0]);
    }
    SEXP out = PROTECT(named_list(split_field_names, split_field_count));
    set_field(out, SplitField::variable, name);
    set_field(out, SplitField::kind, kind);
    set_field(out, SplitField::found, Rf_ScalarLogical(found));
    if (k == SplitKind::factor)
        factor_sides(out, raw, levels, xs, ws, found);
    else
        cut_point(out, raw, k, levels, classes);
    set_field(out, SplitField::minweight, minweight);
    SEXP cls = PROTECT(Rf_mkString("linsplit_split"));
    Rf_setAttrib(out, R_ClassSymbol, cls);
    UNPROTECT(2);
    return out;
}
