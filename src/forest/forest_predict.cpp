/*
 * A forest's prediction of case i is the mean over its T trees of the
 * values of the leaf that i reaches in each:
 *
 *   f(i, j) = (1 / T) sum_t v_t[leaf_t(i), j]
 *
 * Each sum runs over the trees in their order, one tree after the other,
 * so that its bits do not depend on how the cases are cut into blocks nor
 * on which call routes them.  A block of cases is routed down one tree at
 * a time: the tree's table stays in cache for the whole block, and the
 * block's sums are added to in place.
 */
#include "forest_predict.h"

#include <algorithm>

namespace linsplit {
namespace forest {

void forest_sums(const ForestTree *trees, int ntree, int q, const tree::TreeData &d, int first,
                 int last, int *leaf, double *sums, int ld) {
    const int m = last - first;
    for (int j = 0; j < q; j++)
        std::fill(sums + static_cast<std::size_t>(j) * ld,
                  sums + static_cast<std::size_t>(j) * ld + m, 0.0);
    for (int t = 0; t < ntree; t++) {
        const ForestTree &ft = trees[t];
        tree::route_cases(ft.view, d, first, last, leaf);
        const std::size_t rows = static_cast<std::size_t>(ft.view.nodes);
        for (int j = 0; j < q; j++) {
            const double *v = ft.values + rows * static_cast<std::size_t>(j);
            double *s = sums + static_cast<std::size_t>(j) * ld;
            for (int k = 0; k < m; k++)
                s[k] += v[leaf[k]];
        }
    }
}

void forest_leaves(const ForestTree *trees, int ntree, const tree::TreeData &d, int first, int last,
                   int *leaves, int ld) {
    for (int t = 0; t < ntree; t++)
        tree::route_cases(trees[t].view, d, first, last, leaves + static_cast<std::size_t>(t) * ld);
}

} // namespace forest
} // namespace linsplit
