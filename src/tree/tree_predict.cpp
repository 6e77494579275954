/*
 * Routing cases: at each inner node, the side of the node's split; where
 * its variable is missing (or a level absent from the node), the first
 * surrogate split, in rank order, whose variable is present, turned
 * round when flipped; where none is, the node's majority side.
 */
#include "tree_predict.h"

#include "node_table.h"

namespace linsplit {
namespace tree {

int leaf_of(const TreeView &t, const TreeData &d, int i) {
    int node = 0;
    while (t.left[node] >= 0) {
        const int at = t.sides_at[node];
        int side =
            split_side(d.vars[t.variable[node]], i, t.cut[node], at >= 0 ? t.sides + at : nullptr);
        for (int s = 0; side == 0 && s < t.surrogate_count[node]; s++) {
            const int k = t.surrogate_first[node] + s;
            const int sat = t.surrogate_sides[k];
            const int got = split_side(d.vars[t.surrogate_variable[k]], i, t.surrogate_cut[k],
                                       sat >= 0 ? t.sides + sat : nullptr);
            if (got != 0) side = t.surrogate_flipped[k] ? 3 - got : got;
        }
        if (side == 0) side = t.majority[node];
        node = side == side_left ? t.left[node] : t.right[node];
    }
    return node;
}

void route_cases(const TreeView &t, const TreeData &d, int first, int last, int *leaf) {
    for (int i = first; i < last; i++)
        leaf[i - first] = leaf_of(t, d, i);
}

} // namespace tree
} // namespace linsplit
