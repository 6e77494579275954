/*
 * The forest's entry point
 *
 *   R_predict_forest(trees, x, levels, aggregate)
 *
 * trees is a list of the forest's trees, each a list holding its node
 * table (nodes: the columns of R_grow_tree's, variables by number), its
 * level sides, its surrogate table and values, the nodes x q double
 * matrix of each node's prediction; x and levels are the cases'
 * variables as R_predict_tree reads them.  With aggregate TRUE it returns
 * the n x q matrix of the means over the trees of the values of each
 * case's leaves, summed in tree order (forest_predict.h); else the n x T
 * integer matrix of each case's leaf (1-based row) in each tree.  Every
 * table is read in place and checked first (read_view), the data are read
 * once for all trees: nothing is copied per tree.
 */
#include "errors.h"
#include "scratch.h"
#include "tree_args.h"

#include "../forest/forest_predict.h"

#include <Rinternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace linsplit;
using namespace linsplit::tree;
using linsplit::forest::ForestTree;

namespace {

// Element `name` of list l, or R_NilValue.
SEXP element(SEXP l, const char *name) {
    SEXP names = Rf_getAttrib(l, R_NamesSymbol);
    if (TYPEOF(l) != VECSXP || TYPEOF(names) != STRSXP) return R_NilValue;
    for (R_xlen_t i = 0; i < XLENGTH(l); i++)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(l, i);
    return R_NilValue;
}

// Tree t of the list, checked against the data d: its view and values
// (q columns, the same q for every tree).
ForestTree read_forest_tree(SEXP tr, const TreeData &d, int *q, const char *fn) {
    if (TYPEOF(tr) != VECSXP) fail("%s: a tree of the forest is not a list", fn);
    ForestTree ft;
    ft.view =
        read_view(element(tr, "nodes"), element(tr, "sides"), element(tr, "surrogates"), d, fn);
    SEXP v = element(tr, "values");
    if (TYPEOF(v) != REALSXP || !Rf_isMatrix(v) || Rf_nrows(v) != ft.view.nodes ||
        Rf_ncols(v) < 1 || (*q > 0 && Rf_ncols(v) != *q))
        fail("%s: the values of a tree do not fit its nodes", fn);
    *q = Rf_ncols(v);
    ft.values = REAL(v);
    return ft;
}

} // namespace

extern "C" {

SEXP R_predict_forest(SEXP trees, SEXP x, SEXP levels, SEXP aggregate) {
    const char *fn = "R_predict_forest";
    const void *vmax = vmaxget();
    if (TYPEOF(trees) != VECSXP || XLENGTH(trees) < 1 || XLENGTH(trees) > INT32_MAX)
        fail("%s: trees must be a list of trees", fn);
    if (TYPEOF(aggregate) != LGLSXP || XLENGTH(aggregate) != 1 ||
        LOGICAL(aggregate)[0] == NA_LOGICAL)
        fail("%s: aggregate must be TRUE or FALSE", fn);
    const TreeData d = read_new_data(x, levels, fn);
    const R_xlen_t n = d.n;
    const int ntree = static_cast<int>(XLENGTH(trees));
    ForestTree *ft = scratch_unset<ForestTree>(ntree);
    int q = 0;
    for (int t = 0; t < ntree; t++)
        ft[t] = read_forest_tree(VECTOR_ELT(trees, t), d, &q, fn);
    const bool mean = LOGICAL(aggregate)[0] == TRUE;
    if (static_cast<double>(n) * (mean ? q : ntree) > static_cast<double>(R_XLEN_T_MAX))
        fail("%s: the result would be too long", fn);
    SEXP ans = PROTECT(mean ? Rf_allocMatrix(REALSXP, d.n, q) : Rf_allocMatrix(INTSXP, d.n, ntree));
    // Blocks of cases small enough that each block's routes down every tree
    // take some milliseconds, between two looks at the interrupt.
    const int block = static_cast<int>(std::max<std::int64_t>(64, (std::int64_t{1} << 18) / ntree));
    int *leaf = scratch_unset<int>(std::min(block, d.n));
    for (int first = 0; first < d.n; first += block) {
        const int last = d.n - first > block ? first + block : d.n;
        if (mean) {
            double *s = REAL(ans) + first;
            forest::forest_sums(ft, ntree, q, d, first, last, leaf, s, d.n);
            for (int j = 0; j < q; j++)
                for (int k = 0; k < last - first; k++)
                    s[static_cast<std::size_t>(j) * d.n + k] /= ntree;
        } else {
            int *l = INTEGER(ans) + first;
            forest::forest_leaves(ft, ntree, d, first, last, l, d.n);
            for (int t = 0; t < ntree; t++)
                for (int k = 0; k < last - first; k++)
                    l[static_cast<std::size_t>(t) * d.n + k] += 1;
        }
        R_CheckUserInterrupt();
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
