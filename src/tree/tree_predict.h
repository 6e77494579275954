/*
 * Routing cases down a grown tree (tree_predict.cpp): the side a case
 * takes at a split, and the leaf it reaches.  The trainer sends its cases
 * by the same rules, so that a tree's fitted leaves are its predictions
 * on its own data; a forest routes through many tables with the same
 * functions, reading the tables in place.
 */
#ifndef LINSPLIT_TREE_TREE_PREDICT_H
#define LINSPLIT_TREE_TREE_PREDICT_H

#include "tree_types.h"

#include <cmath>

namespace linsplit {
namespace tree {

// The side (side_left or side_right) that case i takes by a split of
// variable v: x <= cut goes left; a level by its side.  0 when x is
// missing at i (any NaN), or its level absent from the split's node.
inline int split_side(const TreeVariable &v, int i, double cut, const int *sides) {
    if (v.ordered()) {
        const double x = v.value(i);
        if (std::isnan(x)) return 0;
        return x <= cut ? 1 : 2;
    }
    const int c = v.codes[i];
    if (c == NA_INTEGER || c < 1 || c > v.levels) return 0;
    return sides[c - 1];
}

// A tree's node table as columns, read in place (rows 0 .. nodes - 1, the
// root first); surrogates and level sides in pools.
struct TreeView {
    int nodes = 0;
    const int *left = nullptr, *right = nullptr, *variable = nullptr;
    const double *cut = nullptr;
    const int *sides_at = nullptr, *majority = nullptr;
    const int *surrogate_first = nullptr, *surrogate_count = nullptr;
    const int *sides = nullptr; // the level pool
    const int *surrogate_variable = nullptr;
    const double *surrogate_cut = nullptr;
    const int *surrogate_sides = nullptr, *surrogate_flipped = nullptr;
};

// The row of the leaf that case i of d reaches.
int leaf_of(const TreeView &t, const TreeData &d, int i);

// The leaves of cases first .. last - 1 into leaf (one per case).
void route_cases(const TreeView &t, const TreeData &d, int first, int last, int *leaf);

} // namespace tree
} // namespace linsplit

#endif
