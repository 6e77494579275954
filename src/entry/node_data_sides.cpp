/*
 * split_left()'s answer on node data, in one call: for each case of a
 * node, whether best_split()'s split sends it left.
 *
 *   R_node_sides(split, data, subset)
 *
 *   split   a result of best_split() for one variable
 *   data    node data (the environment node_data() locks)
 *   subset  NULL for every case, or the node's case numbers: an integer
 *           vector without attributes, in any order, none repeated
 *
 * returns a logical vector along subset: TRUE for a case that goes left,
 * FALSE right, NA to neither side (a missing value, a level absent from the
 * node that was searched, or no split found); or NULL when anything is not
 * as this call takes it.
 *
 * This is a fast path of the R code (split_sides() in R/split_sides.R),
 * which stays the definition: wherever the split, the data or the case
 * numbers are not of the ordinary form, or the R code would raise an error,
 * the answer is NULL and split_left() runs the R code, which words the
 * error or answers the unusual case.  So every check here is at least as
 * strict as the R code's, and where it answers, the answer is the R code's
 * (the tests compare the two over every kind of split).  At a tree's node
 * the R code costs some twenty times the work of sending m cases.
 *
 * Level labels are compared by their CHARSXP, which is R's own equality
 * (match(), anyDuplicated()) for strings of ASCII bytes: they carry no
 * encoding mark, and R's cache holds one CHARSXP per byte string.  A split
 * whose variable name or labels are not ASCII goes to the R code.
 */
#include "node_data_parts.h"
#include "node_subset.h"
#include "split_labels.h"

#include <Rinternals.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace linsplit;

namespace {

// Only a split of exactly the fields that R_label_split makes, in its
// order, is read here (.subset2() by name is then its position).
bool has_split_fields(SEXP s) {
    if (TYPEOF(s) != VECSXP || XLENGTH(s) != split_field_count || !Rf_inherits(s, "linsplit_split"))
        return false;
    SEXP nm = Rf_getAttrib(s, R_NamesSymbol);
    if (TYPEOF(nm) != STRSXP || XLENGTH(nm) != split_field_count) return false;
    for (int i = 0; i < split_field_count; i++)
        if (std::strcmp(CHAR(STRING_ELT(nm, i)), split_field_names[i]) != 0) return false;
    return true;
}

// A label vector of the split: every element an ASCII string (so that its
// CHARSXP is its identity), none NA.
bool ascii_labels(SEXP v) {
    for (R_xlen_t i = 0; i < XLENGTH(v); i++) {
        SEXP s = STRING_ELT(v, i);
        if (s == NA_STRING || !is_ascii(s)) return false;
    }
    return true;
}

// well_formed_split() of R/split.R, read for what split_left() takes.
bool well_formed(SEXP s, SplitKind k) {
    SEXP var = split_field(s, SplitField::variable), fnd = split_field(s, SplitField::found),
         cut = split_field(s, SplitField::cutpoint);
    SEXP mw = split_field(s, SplitField::minweight);
    if (!is_single(var, STRSXP) || STRING_ELT(var, 0) == NA_STRING ||
        !is_ascii(STRING_ELT(var, 0)) || k == SplitKind::unknown || !is_single(fnd, LGLSXP) ||
        LOGICAL(fnd)[0] == NA_LOGICAL || !is_single(mw, INTSXP) || INTEGER(mw)[0] == NA_INTEGER)
        return false;
    const bool is_found = LOGICAL(fnd)[0] != 0;
    SEXP l = split_field(s, SplitField::left), r = split_field(s, SplitField::right),
         a = split_field(s, SplitField::absent);
    if (k == SplitKind::factor) {
        if (cut != R_NilValue) return false;
    } else {
        const bool typed =
            k == SplitKind::logical ? is_single(cut, LGLSXP) : is_single(cut, REALSXP);
        if (!typed) return false;
        const bool na =
            k == SplitKind::logical ? LOGICAL(cut)[0] == NA_LOGICAL : ISNAN(REAL(cut)[0]);
        if (is_found == na) return false;
    }
    if (!divides_levels(k)) return l == R_NilValue && r == R_NilValue;
    if (TYPEOF(l) != STRSXP || TYPEOF(r) != STRSXP || (a != R_NilValue && TYPEOF(a) != STRSXP))
        return false;
    if (!ascii_labels(l) || !ascii_labels(r) || (a != R_NilValue && !ascii_labels(a))) return false;
    return (XLENGTH(l) > 0 && XLENGTH(r) > 0) == is_found;
}

struct Label {
    SEXP s;
    int side; // 1 left, 0 right, NA_LOGICAL absent
    bool operator<(const Label &o) const { return std::less<SEXP>()(s, o.s); }
};

// The split's labels (left, right, absent) sorted by their CHARSXP, into
// scratch; null when one repeats (anyDuplicated() of the R code).
const Label *sorted_labels(SEXP s, R_xlen_t *count) {
    SEXP parts[] = {split_field(s, SplitField::left), split_field(s, SplitField::right),
                    split_field(s, SplitField::absent)};
    const int sides[] = {1, 0, NA_LOGICAL};
    R_xlen_t L = 0;
    for (SEXP p : parts)
        L += p == R_NilValue ? 0 : XLENGTH(p);
    Label *labels = reinterpret_cast<Label *>(R_alloc(L > 0 ? L : 1, sizeof(Label)));
    R_xlen_t at = 0;
    for (int k = 0; k < 3; k++)
        for (R_xlen_t i = 0; parts[k] != R_NilValue && i < XLENGTH(parts[k]); i++)
            labels[at++] = Label{STRING_ELT(parts[k], i), sides[k]};
    std::sort(labels, labels + L);
    for (R_xlen_t i = 1; i < L; i++)
        if (labels[i].s == labels[i - 1].s) return nullptr;
    *count = L;
    return labels;
}

// Each level's side (TRUE, FALSE, NA for an absent level) into side; false
// when a level is none of the split's labels (the R code refuses such a
// level where the node takes it, and answers NA elsewhere).
bool level_sides(const Label *labels, R_xlen_t L, SEXP levels, int *side) {
    for (R_xlen_t l = 0; l < XLENGTH(levels); l++) {
        const Label key{STRING_ELT(levels, l), 0};
        const Label *hit = std::lower_bound(labels, labels + L, key);
        if (hit == labels + L || hit->s != key.s) return false;
        side[l] = hit->side;
    }
    return true;
}

// The node's case numbers (from 1), in subset's order, or null for every
// case; false when subset is not an integer vector of distinct case numbers
// in 1..n without attributes (read_subset's rules, and no attributes).
bool node_cases(SEXP subset, int n, const int **cases, R_xlen_t *m) {
    if (subset == R_NilValue) {
        *cases = nullptr;
        *m = n;
        return true;
    }
    Cases c{nullptr, 0, n, false};
    SubsetPlace where{0, 0};
    if (ATTRIB(subset) != R_NilValue || classify_subset(subset, n, &c, &where) != SubsetFault::none)
        return false;
    *cases = INTEGER(subset);
    *m = c.m;
    return true;
}

} // namespace

extern "C" SEXP R_node_sides(SEXP split, SEXP data, SEXP subset) {
    if (TYPEOF(data) != ENVSXP || !has_split_fields(split)) return R_NilValue;
    const SplitKind k = split_kind_of(split_field(split, SplitField::kind));
    if (!well_formed(split, k)) return R_NilValue;
    SEXP x = node_part(data, "x"), kinds = node_part(data, "kinds"), nobs = node_part(data, "n");
    if (TYPEOF(x) != VECSXP || TYPEOF(kinds) != STRSXP || !is_single(nobs, INTSXP))
        return R_NilValue;
    const int n = INTEGER(nobs)[0];
    const R_xlen_t j = name_position(data, Rf_getAttrib(x, R_NamesSymbol),
                                     STRING_ELT(split_field(split, SplitField::variable), 0));
    if (j < 0 || j >= XLENGTH(kinds)) return R_NilValue;
    SEXP v = VECTOR_ELT(x, j);
    const SplitKind data_kind = split_kind_named(STRING_ELT(kinds, j));
    if (XLENGTH(v) != n || n == NA_INTEGER || data_kind == SplitKind::unknown ||
        divides_levels(data_kind) != divides_levels(k))
        return R_NilValue;
    const int *cases;
    R_xlen_t m;
    if (!node_cases(subset, n, &cases, &m)) return R_NilValue;
    const bool is_found = LOGICAL(split_field(split, SplitField::found))[0] != 0;

    if (divides_levels(k)) {
        SEXP levels = node_part(data, "levels");
        if (TYPEOF(levels) != VECSXP || j >= XLENGTH(levels) || TYPEOF(v) != INTSXP)
            return R_NilValue;
        SEXP lev = VECTOR_ELT(levels, j);
        if (TYPEOF(lev) != STRSXP) return R_NilValue;
        const R_xlen_t K = XLENGTH(lev);
        R_xlen_t L = 0;
        const Label *labels = sorted_labels(split, &L);
        int *side = reinterpret_cast<int *>(R_alloc(K > 0 ? K : 1, sizeof(int)));
        if (labels == nullptr || (is_found && !level_sides(labels, L, lev, side)))
            return R_NilValue;
        const int *codes = INTEGER(v);
        for (R_xlen_t i = 0; i < m; i++) {
            const int c = codes[cases ? cases[i] - 1 : i];
            if (c != NA_INTEGER && (c < 1 || c > K)) return R_NilValue;
        }
        SEXP out = Rf_allocVector(LGLSXP, m);
        int *o = LOGICAL(out);
        for (R_xlen_t i = 0; i < m; i++) {
            const int c = codes[cases ? cases[i] - 1 : i];
            o[i] = !is_found || c == NA_INTEGER ? NA_LOGICAL : side[c - 1];
        }
        return out;
    }

    // A cut point: the variable's values as numbers, of no class (a Date's,
    // a POSIXct's, a difftime's go to the R code).
    SEXP classes = node_part(data, "classes");
    SEXP cut = split_field(split, SplitField::cutpoint);
    if (TYPEOF(classes) != VECSXP || j >= XLENGTH(classes) ||
        VECTOR_ELT(classes, j) != R_NilValue || OBJECT(cut) ||
        (TYPEOF(v) != REALSXP && TYPEOF(v) != INTSXP))
        return R_NilValue;
    SEXP out = Rf_allocVector(LGLSXP, m);
    int *o = LOGICAL(out);
    if (!is_found) {
        for (R_xlen_t i = 0; i < m; i++)
            o[i] = NA_LOGICAL;
        return out;
    }
    const double at = TYPEOF(cut) == LGLSXP ? static_cast<double>(LOGICAL(cut)[0]) : REAL(cut)[0];
    if (TYPEOF(v) == REALSXP) {
        const double *values = REAL(v);
        for (R_xlen_t i = 0; i < m; i++) {
            const double value = values[cases ? cases[i] - 1 : i];
            o[i] = ISNAN(value) ? NA_LOGICAL : value <= at;
        }
    } else {
        const int *values = INTEGER(v);
        for (R_xlen_t i = 0; i < m; i++) {
            const int value = values[cases ? cases[i] - 1 : i];
            o[i] = value == NA_INTEGER ? NA_LOGICAL : static_cast<double>(value) <= at;
        }
    }
    return out;
}
