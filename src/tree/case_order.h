/*
 * The case bookkeeping of a tree (case_order.cpp).
 *
 * Every node is a segment [b, e) of positions, the same in every array
 * here.  `cases` holds the node's case numbers (0-based) in increasing
 * order, which is the order in which the records sum their terms, and
 * beside it the node's values of every variable, its rows of y and its
 * weights are held in the same order: a node's data are slices, read in
 * place, never gathered.  An ordered variable's order (the positions of
 * the node's cases in ascending order of its values by the library's sort
 * key, R's NA and other NaNs last, equal values in case order) is sorted
 * for a node's segment when the node needs it, into one array that holds
 * it until the next sort: a split partitions every array of the segment
 * stably, the left side's cases first, so a child's slices are in case
 * order too, and the child's order sorted afresh is the one its parent's
 * would give partitioned (both stable, equal values in case order).  So no
 * order is kept per variable or moved with the cases: one order of n
 * positions serves every node, and a node costs O(m) per array and the
 * sort of its split's variable (and of its surrogates' candidates).
 */
#ifndef LINSPLIT_TREE_CASE_ORDER_H
#define LINSPLIT_TREE_CASE_ORDER_H

#include "growing_array.h"
#include "tree_types.h"

#include "../core/pace.h"

#include <cstdint>

namespace linsplit {
namespace tree {

// A range of a sort's positions.
struct SortRange {
    int start, length;
};

class CaseOrder {
  public:
    CaseOrder() = default;
    CaseOrder(const CaseOrder &) = delete;
    CaseOrder &operator=(const CaseOrder &) = delete;
    ~CaseOrder() { release(); }

    // The root's arrays: the data copied in case order.  Status::no_memory
    // (nothing kept) when the host refuses them.
    Status build(const TreeData &d, const Host &host, Pace &pace);
    void release();

    const int *cases() const { return by_case_; }
    const double *values(int v) const { return values_[v]; }
    const int *codes(int v) const { return codes_[v]; }
    int levels(int v) const { return d_->vars[v].levels; }
    // Variable v in the order of positions, for split_side() by position.
    TreeVariable variable(int v) const {
        return TreeVariable{values_[v], codes_[v], d_->vars[v].levels};
    }
    // Column j of y, in the order of positions.
    const double *y(int j) const { return y_ + static_cast<std::size_t>(j) * n_; }
    // The weights in the order of positions, of the data's type (Wt int
    // for whole numbers or 1 each, double for double weights).
    template <class Wt> const Wt *weights() const;
    bool double_weights() const { return double_weights_ != nullptr; }
    // Whether every weight is 1 (none given): then they are never moved.
    bool unit_weights() const { return unit_; }
    // Whether variable v misses a value anywhere.
    bool has_missing(int v) const { return missing_[v] != 0; }

    // The order of ordered variable v over the segment [b, e) (positions
    // in b .. e - 1), sorted now into the one order array, where it stays
    // until the next call or partition; null when the host refuses the memory or pace
    // stops the sort.
    const int *order(int v, int b, int e, Pace &pace, Status *status);

    // Partitions the segment [b, e) of every array stably, by each
    // position's side (side[k - b] for position k: side_left first).
    // Returns the number of left cases, or -1 when pace stopped it (the
    // tree is then given up).
    // With `cases_only`, for children that will not be split, only the case
    // numbers are partitioned (their rows are the leaves', whose weights
    // are their totals, and nothing reads their other slices).
    int partition(int b, int e, const unsigned char *side, Pace &pace, bool cases_only = false);

    // Bytes held, for the engine's accounting.
    std::size_t bytes() const { return bytes_; }

  private:
    int n_ = 0, nvar_ = 0, q_ = 0;
    bool unit_ = false;
    const TreeData *d_ = nullptr;
    const Host *host_ = nullptr;
    void *block_ = nullptr;
    std::size_t bytes_ = 0;
    int *by_case_ = nullptr;
    double **values_ = nullptr;
    int **codes_ = nullptr;
    int *order_ = nullptr; // the last order sorted, by segment
    unsigned char *missing_ = nullptr;
    double *y_ = nullptr;
    int *weights_ = nullptr;           // int weights (or 1 each), else null
    double *double_weights_ = nullptr; // double weights, else null
    void *buffer_ = nullptr;           // a partition's arrays in their places, n doubles
    GrowingArray<std::uint64_t> keys_; // a sort's keys of the bucket in hand
    GrowingArray<int> moved_;          // and its positions
    GrowingArray<SortRange> stack_;    // a sort's ranges waiting
    Scratch<int> counts_;              // a sort's counts

    Status sort_keys(const double *x, int first, int m, std::uint64_t *key, int *out, Pace &pace);
};

template <> inline const int *CaseOrder::weights<int>() const {
    return weights_;
}
template <> inline const double *CaseOrder::weights<double>() const {
    return double_weights_;
}

} // namespace tree
} // namespace linsplit

#endif
