/*
 * The fits' entry point
 *
 *   R_leaf_sums(value, weights, leaf, nodes)
 *
 * value: an n x q double matrix (or a double vector, q = 1); weights: NULL,
 * or n integer or double weights; leaf: n integers, each case's node row
 * (1-based, at most nodes); nodes: one integer.  Returns the nodes x q
 * matrix of the sums of value * weights over each node's cases, in case
 * order: rowsum()'s bits, without its grouping by a hash of the leaves.
 *
 * These are the linear statistic of the leaves as a factor's levels,
 *
 *   sums[l, j] = sum over the cases i in leaf l, in increasing i, of
 *                w[i] value[i, j],
 *
 * each started from 0, one rounding per product and per addition, so
 * linstat_factor_sums() forms them.  It skips the cases of weight 0, where
 * rowsum() adds value * 0: for a finite value that adds a zero to a sum
 * started from +0, which leaves its bits (a sum from +0 is never -0), and
 * a fit's values are finite.  Without weights every case weighs 1
 * (1 * value is value).
 */
#include "errors.h"

#include "../linstat/linear_statistic.h"

#include <Rinternals.h>

#include <algorithm>
#include <climits>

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
    if (n > INT_MAX) fail("%s: value has more than %d rows", fn, INT_MAX);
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
    const int m = static_cast<int>(n);
    int *ones = nullptr;
    if (weights == R_NilValue) {
        ones = reinterpret_cast<int *>(R_alloc(n > 0 ? n : 1, sizeof(int)));
        std::fill(ones, ones + n, 1);
    }
    SEXP ans = PROTECT(Rf_allocMatrix(REALSXP, nn, q));
    if (!ints && weights != R_NilValue)
        linstat_factor_sums(l, nn, REAL(value), q, REAL(weights), m, REAL(ans), nullptr);
    else
        linstat_factor_sums(l, nn, REAL(value), q, ones ? ones : INTEGER(weights), m, REAL(ans),
                            nullptr);
    UNPROTECT(1);
    return ans;
}
