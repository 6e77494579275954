/*
 * The case bookkeeping of a tree (case_order.cpp).
 *
 * Every node is a segment [b, e) of positions, the same in every array
 * here: `cases` holds the node's case numbers (0-based) in increasing
 * order, which is the order in which the records sum their terms, and
 * each ordered variable has an array holding the same cases in ascending
 * order of its values (the library's sort key: R's NA and other NaNs
 * last), equal values in case order.  Both are made once at the root;
 * a split partitions every segment stably, the left side's cases first,
 * so a child's segments are in these orders too without a sort: the cut
 * point search of a node reads its order rather than sorting, and a node
 * costs O(m) per array.
 */
#ifndef LINSPLIT_TREE_CASE_ORDER_H
#define LINSPLIT_TREE_CASE_ORDER_H

#include "tree_types.h"

#include "../core/pace.h"

namespace linsplit {
namespace tree {

class CaseOrder {
  public:
    CaseOrder() = default;
    CaseOrder(const CaseOrder &) = delete;
    CaseOrder &operator=(const CaseOrder &) = delete;
    ~CaseOrder() { release(); }

    // The root's orders; Status::no_memory or interrupted, with nothing
    // kept, when it cannot finish.
    Status build(const TreeData &d, const Host &host, Pace &pace);
    void release();

    const int *cases() const { return by_case_; }
    // The order of variable v (null for an unordered factor).
    const int *order(int v) const { return orders_[v]; }

    // Partitions the segment [b, e) of every array stably: the cases whose
    // side (by case number) is side_left first.  Returns the number of
    // them, or -1 when pace stopped it (the segment is then unchanged in
    // the arrays not yet done, and the tree is given up).
    int partition(int b, int e, const unsigned char *side, Pace &pace);

    // Bytes held, for the engine's accounting.
    std::size_t bytes() const { return bytes_; }

  private:
    int n_ = 0, nvar_ = 0;
    void *block_ = nullptr;
    std::size_t bytes_ = 0;
    int *by_case_ = nullptr;
    int **orders_ = nullptr;
    int *buffer_ = nullptr;
};

} // namespace tree
} // namespace linsplit

#endif
