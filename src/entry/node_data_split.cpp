/*
 * best_split()'s answer on node data for one variable chosen by name, in
 * one call: the search of R_split_subset (R_split for every case) and the
 * split of R_label_split.
 *
 *   R_node_split(data, subset, select, minweight)
 *
 *   data       node data (the environment node_data() locks)
 *   subset     NULL for every case, or the node's case numbers, an integer
 *              vector without attributes (checked by the search)
 *   select     the variable's name, one string
 *   minweight  one whole number
 *
 * returns the split, or NULL when the call is not of the form taken here:
 * data that some node must check (not "ordinary"), blocks or fractional
 * weights, a choice or a minweight of another form, an unordered factor
 * of too many levels to search, or a node whose total weight is below 2.
 * best_split() then runs its R code (search_node() in R/split.R), which
 * words each of these errors or answers the unusual call.  Where this
 * answers, it calls what the R code calls, with the same arguments, so
 * the split is the R code's bit for bit (the tests compare the two);
 * the search's own errors are those of R_split_subset and R_split, for
 * best_split() to word as it words them from its R code.  At a tree's
 * node the R code's steps cost about as much as the search.
 */
#include "node_data_parts.h"
#include "split_entry.h"
#include "split_labels.h"

#include "../core/limits.h"

#include <Rinternals.h>

#include <climits>
#include <cmath>
#include <cstdint>

using namespace linsplit;

namespace {

// minweight as as_minweight() takes it, or -1.
int minweight_of(SEXP mw) {
    if (ATTRIB(mw) != R_NilValue) return -1;
    if (is_single(mw, INTSXP)) return INTEGER(mw)[0] == NA_INTEGER ? -1 : INTEGER(mw)[0];
    if (!is_single(mw, REALSXP)) return -1;
    const double v = REAL(mw)[0];
    if (!(v >= 0 && v <= INT_MAX && v == std::floor(v))) return -1;
    return static_cast<int>(v);
}

bool present(SEXP v, int at) {
    return TYPEOF(v) == REALSXP ? !ISNAN(REAL(v)[at]) : INTEGER(v)[at] != NA_INTEGER;
}

// Whether the node's total weight where v is present, as the R code sums
// it, is 2 or more; false also for a weight that is missing (which the R
// code cannot sum).  Case numbers outside 1..n are left to the search,
// which refuses them: one anywhere answers true, even after a missing
// weight, so that a missing weight only tells at the end.
bool heavy_enough(SEXP v, SEXP weights, bool unit, const int *cases, R_xlen_t m, int n) {
    const int *w = INTEGER(weights);
    std::int64_t total = 0;
    bool missing = false;
    for (R_xlen_t i = 0; i < m; i++) {
        if (cases && (cases[i] == NA_INTEGER || cases[i] < 1 || cases[i] > n)) return true;
        const int at = cases ? cases[i] - 1 : static_cast<int>(i);
        if (!present(v, at)) continue;
        if (unit) {
            total++;
        } else if (w[at] == NA_INTEGER) {
            missing = true;
        } else {
            total += w[at];
        }
    }
    return !missing && total >= 2;
}

// An unordered factor's codes and weights at the node, which the split's
// levels without weight there are read from.
SEXP node_codes(SEXP v, const int *cases, R_xlen_t m) {
    SEXP out = Rf_allocVector(INTSXP, m);
    for (R_xlen_t i = 0; i < m; i++)
        INTEGER(out)[i] = INTEGER(v)[cases[i] - 1];
    return out;
}

} // namespace

extern "C" SEXP R_node_split(SEXP data, SEXP subset, SEXP select, SEXP minweight) {
    OrdinaryNode node;
    if (!read_ordinary_node(data, subset, &node) || !is_single(select, STRSXP) ||
        ATTRIB(select) != R_NilValue || STRING_ELT(select, 0) == NA_STRING ||
        !is_ascii(STRING_ELT(select, 0)))
        return R_NilValue;
    const int mw = minweight_of(minweight);
    if (mw < 0) return R_NilValue;
    SEXP names = node_part(data, "names"), x = node_part(data, "x"),
         kinds = node_part(data, "kinds");
    SEXP levels = node_part(data, "levels"), classes = node_part(data, "classes");
    SEXP y = node_part(data, "y_search"), weights = node.weights, nobs = node_part(data, "n");
    const R_xlen_t j = name_position(data, names, STRING_ELT(select, 0));
    if (j < 0 || TYPEOF(x) != VECSXP || TYPEOF(kinds) != STRSXP || TYPEOF(levels) != VECSXP ||
        TYPEOF(classes) != VECSXP || j >= XLENGTH(x) || j >= XLENGTH(kinds) ||
        j >= XLENGTH(levels) || j >= XLENGTH(classes) || !is_single(nobs, INTSXP) ||
        TYPEOF(y) != REALSXP)
        return R_NilValue;
    const int n = INTEGER(nobs)[0];
    const bool unit = node.unit;
    SEXP v = VECTOR_ELT(x, j), kind = STRING_ELT(kinds, j), lev = VECTOR_ELT(levels, j);
    const bool factor = split_kind_named(kind) == SplitKind::factor;
    if (kind == NA_STRING || (TYPEOF(v) != REALSXP && TYPEOF(v) != INTSXP) || XLENGTH(v) != n ||
        XLENGTH(weights) != n || (factor && XLENGTH(lev) > max_factor_levels))
        return R_NilValue;
    const int *cases = subset == R_NilValue ? nullptr : INTEGER(subset);
    const R_xlen_t m = subset == R_NilValue ? n : XLENGTH(subset);
    if (!heavy_enough(v, weights, unit, cases, m, n)) return R_NilValue;

    SEXP mw_int = PROTECT(Rf_ScalarInteger(mw));
    SEXP node_weights = PROTECT(entry_weights(node));
    SEXP raw = PROTECT(cases == nullptr ? split_search("R_split", v, y, weights, mw_int)
                                        : split_subset_search("R_split_subset", v, y, node_weights,
                                                              mw_int, subset));
    // The search refused no case number: they all lie in 1..n.
    SEXP xs = R_NilValue, ws = R_NilValue;
    int protected_here = 3;
    if (factor) {
        xs = PROTECT(cases == nullptr ? v : node_codes(v, cases, m));
        ws = PROTECT(unit               ? R_NilValue
                     : cases == nullptr ? weights
                                        : node_codes(weights, cases, m));
        protected_here += 2;
    }
    SEXP name = PROTECT(Rf_ScalarString(STRING_ELT(names, j)));
    SEXP kind_name = PROTECT(Rf_ScalarString(kind));
    SEXP out = R_label_split(raw, name, kind_name, lev, VECTOR_ELT(classes, j), xs, ws, mw_int);
    UNPROTECT(protected_here + 2);
    return out;
}
