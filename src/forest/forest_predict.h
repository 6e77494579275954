/*
 * Predicting with many trees at once (forest_predict.cpp): each case
 * routed down every tree's node table, read in place (tree_predict.h),
 * and the values of the leaves it reaches summed over the trees, or the
 * leaves themselves kept.
 */
#ifndef LINSPLIT_FOREST_FOREST_PREDICT_H
#define LINSPLIT_FOREST_FOREST_PREDICT_H

#include "../tree/tree_predict.h"

namespace linsplit {
namespace forest {

// One tree of a forest: its table and the values of its nodes, a
// view.nodes x q column-major matrix (the node's mean of each column of
// the response, its class shares, its survival curve on a grid).
struct ForestTree {
    tree::TreeView view;
    const double *values = nullptr;
};

// For cases first .. last - 1 of d, the sums over the trees, in tree
// order, of the values of the leaf each reaches:
//   sums[(i - first) + j * ld] = sum_{t = 0 .. ntree - 1} values_t[leaf_t(i), j]
// for j < q.  leaf is scratch of last - first ints.
void forest_sums(const ForestTree *trees, int ntree, int q, const tree::TreeData &d, int first,
                 int last, int *leaf, double *sums, int ld);

// The leaf of each case first .. last - 1 in each tree:
// leaves[(i - first) + t * ld], 0-based rows.
void forest_leaves(const ForestTree *trees, int ntree, const tree::TreeData &d, int first, int last,
                   int *leaves, int ld);

} // namespace forest
} // namespace linsplit

#endif
