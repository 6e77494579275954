/*
 * The sums of the response over the leaves of a grown tree (leaf_sums.cpp).
 *
 *   sums[l, j] = sum over the cases i in leaf l, in increasing i, of
 *                value[i, j] * w[i]   (value[i, j] alone without weights)
 *
 * each sum started from 0 and added in case order, one rounding per
 * product and per addition: the bits of R's rowsum() of value * w by the
 * leaves, which the tree's fits were formed with before.
 */
#ifndef LINSPLIT_TREE_LEAF_SUMS_H
#define LINSPLIT_TREE_LEAF_SUMS_H

#include <cstddef>

namespace linsplit {
namespace tree {

// value: n x q, by column; w: n weights or null; leaf: n 1-based rows of
// sums (R's), each in 1 .. nodes; sums: nodes x q, by column, written whole.
template <class Wt>
void leaf_sums(const double *value, std::size_t n, int q, const Wt *w, const int *leaf, int nodes,
               double *sums);

} // namespace tree
} // namespace linsplit

#endif
