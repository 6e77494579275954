/*
 * The fits' entry point
 *
 *   R_leaf_sums(value, weights, leaf, nodes)
 *
 * value: an n x q double matrix (or a double vector, q = 1); weights: NULL,
 * or n integer or double weights; leaf: n integers, each case's node row
 * (1-based, at most nodes); nodes: one integer.  Returns the nodes x q
 * matrix of the sums of value * weights over each node's cases, in case
 * order (leaf_sums.h): rowsum()'s bits, without its grouping by a hash of
 * the leaves.
 */
#include "errors.h"

#include "../tree/leaf_sums.h"

#include <Rinternals.h>

using namespace linsplit;

extern "C" SEXP R_leaf_sums(SEXP value, SEXP weights, SEXP leaf, SEXP nodes) {
    const char *fn = "R_leaf_sums";
    if (TYPEOF(value) != REALSXP) fail("%s: value must be a double vector or matrix", fn);
    const R_xlen_t n = Rf_isMatrix(value) ? Rf_nrows(value) : XLENGTH(value);
    const int q = Rf_isMatrix(value) ? Rf_ncols(value) : 1;
    if (TYPEOF(leaf) != INTSXP || XLENGTH(leaf) != n)
        fail("%s: leaf must be an integer vector of one node per row of value", fn);
    if (TYPEOF(nodes) != INTSXP || XLENGTH(nodes) != 1 || INTEGER(nodes)[0] == NA_INTEGER ||
        INTEGER(nodes)[0] < 1)
        fail("%s: nodes must be one positive integer", fn);
    const int nn = INTEGER(nodes)[0];
    if (static_cast<double>(nn) * q > static_cast<double>(R_XLEN_T_MAX))
        fail("%s: the result would be too long", fn);
    const bool ints = TYPEOF(weights) == INTSXP;
    if (weights != R_NilValue && ((!ints && TYPEOF(weights) != REALSXP) || XLENGTH(weights) != n))
        fail("%s: weights must be NULL or one number per row of value", fn);
    // rowsum() would carry an NA weight as NA; the kernel would read it as
    // an integer, so it is refused.
    if (ints)
        for (R_xlen_t i = 0; i < n; i++)
            if (INTEGER(weights)[i] == NA_INTEGER) fail("%s: weights must not be NA", fn);
    const int *l = INTEGER(leaf);
    for (R_xlen_t i = 0; i < n; i++)
        if (l[i] == NA_INTEGER || l[i] < 1 || l[i] > nn)
            fail("%s: leaf %lld is not a node of 1 to %d", fn, static_cast<long long>(i + 1), nn);
    SEXP ans = PROTECT(Rf_allocMatrix(REALSXP, nn, q));
    const std::size_t m = static_cast<std::size_t>(n);
    if (weights == R_NilValue)
        tree::leaf_sums<int>(REAL(value), m, q, nullptr, l, nn, REAL(ans));
    else if (ints)
        tree::leaf_sums(REAL(value), m, q, INTEGER(weights), l, nn, REAL(ans));
    else
        tree::leaf_sums(REAL(value), m, q, REAL(weights), l, nn, REAL(ans));
    UNPROTECT(1);
    return ans;
}
