/*
 * The split of a node's chosen variable (tree_split.cpp): the best cut
 * point of an ordered variable, read in the node's order of it
 * (case_order.h), or the best division of a factor's levels.  Both are
 * the library's searches on the node's cases, with their results bit for
 * bit: R_split_subset's on the same cases.
 */
#ifndef LINSPLIT_TREE_TREE_SPLIT_H
#define LINSPLIT_TREE_TREE_SPLIT_H

#include "growing_array.h"
#include "tree_types.h"

#include "../core/pace.h"
#include "../split/numeric/sorted_bucket.h"

namespace linsplit {
namespace tree {

// The response of a search: by case number, y (n x q, column-major) and
// the weights (null: 1 each); at the node's cases in case order, its
// rows (m x q) and its weights masked by the variable's missing values,
// which sum to W.  The moments of the response are summed from the
// latter, in case order, as the search on the node's data sums them.
// node_weights: the node's m weights before that masking (they choose
// the level search of double weights, as R_split_design's call on the
// node's cases chooses it).
template <class Wt> struct SearchResponse {
    const double *y;
    int n, q;
    const Wt *weights;
    const double *y_node;
    const Wt *masked;
    int m;
    Total<Wt> W;
    const Wt *node_weights;
    // Every weight of the data is 1 (no weights given): weights[c] == 1
    // for every c, none zero.
    bool unit = false;
    // For one column: expInf and covInf (its one element) of y at the
    // masked weights where the node's tests formed them already, else
    // null.  The tests form expInf from their fused sums' mean lane, the
    // search by exp_inf_sums(): both add y w case by case in case order
    // and divide by W, so the bits are the same (a change to either must
    // keep that).
    const double *expInf = nullptr, *diag = nullptr;
};

class NodeSplitter {
  public:
    // The cut point of x (by case number) over the node's m cases in x's
    // order: *found false when no admissible split scores above 0.
    // Instantiated for int and double weights.
    template <class Wt>
    Status best_cut(const double *x, const int *order, const SearchResponse<Wt> &r, int minweight,
                    const Host &host, Pace *pace, double *cut, bool *found);
    // The sides of the K levels of the node's codes (in case order):
    // side_left, side_right, or side_absent for a level that no case of
    // positive weight has; *found false when no division is admissible.
    // Int weights, and double weights that are whole numbers at the node,
    // take the integer search; others the search of fractional weights, as
    // R_split_design searches them.
    Status best_levels(const int *codes, int K, const SearchResponse<int> &r, int minweight,
                       const Host &host, int *sides, bool *found);
    Status best_levels(const int *codes, int K, const SearchResponse<double> &r, int minweight,
                       const Host &host, int *sides, bool *found);

  private:
    template <class Wt>
    Status scan_sorted(const numeric::SortedBucket &sb, int s, bool unit,
                       const SearchResponse<Wt> &r, int minweight, double *pads, Pace *pace,
                       double *cut, bool *found);
    Scratch<double> doubles_;
    Scratch<int> ints_, units_;
    Scratch<unsigned char> flags_;
};

} // namespace tree
} // namespace linsplit

#endif
