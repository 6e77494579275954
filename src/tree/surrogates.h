/*
 * Surrogate splits of a node (surrogates.cpp): for each other variable,
 * the library's own split search with the node's primary sides as the
 * response (1 for the left side, 0 for the right, on the cases where the
 * primary variable is present), ranked by how far its agreement with the
 * primary split goes beyond the majority rule.
 */
#ifndef LINSPLIT_TREE_SURROGATES_H
#define LINSPLIT_TREE_SURROGATES_H

#include "case_order.h"
#include "node_table.h"
#include "node_tests.h"
#include "tree_split.h"

namespace linsplit {
namespace tree {

// The node the surrogates are for: its cases, each case's primary side
// (by position in the node: side_left, side_right, or 0 where the primary
// variable is missing), the primary variable and the row of the node.
template <class Wt> struct PrimarySplit {
    const NodeView<Wt> *node;
    const unsigned char *side;
    int variable;
    int row;
};

// Instantiated for int and double weights (surrogates.cpp).
template <class Wt> class Surrogates {
  public:
    // Appends up to s.maxsurrogate surrogates of the primary split to the
    // table (the best first) and sets the row's surrogates.
    Status find(const TreeData &d, CaseOrder &order, const PrimarySplit<Wt> &ps,
                const TreeSettings &s, const Host &host, Pace *pace, NodeTests<Wt> &gatherer,
                NodeSplitter &splitter, NodeTable *table);

  private:
    Scratch<double> z_, z_node_;
    Scratch<Wt> w_, w_node_;
    GrowingArray<int> levels_; // the level sides of the node's factor candidates
    Scratch<SurrogateRow> found_;
};

} // namespace tree
} // namespace linsplit

#endif
