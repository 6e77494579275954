/*
 * The grown tree as the engine keeps it (node_table.cpp): one row per
 * node in the order of growth (depth first, left child first, so that a
 * node's left child is the row after it), and pools that rows point into
 * for what only some nodes have: the level sides of factor splits, the
 * surrogate splits and the runner-up variables.  The entry layer turns
 * every column into an R vector; a forest keeps many such tables.
 */
#ifndef LINSPLIT_TREE_NODE_TABLE_H
#define LINSPLIT_TREE_NODE_TABLE_H

#include "growing_array.h"

#include <cmath>
#include <cstdint>

namespace linsplit {
namespace tree {

// Level sides, as the pool holds them for each of a factor's K levels.
constexpr int side_left = 1, side_right = 2, side_absent = 0;

struct NodeRow {
    int parent = -1, depth = 0;
    int left = -1, right = -1; // rows of the children, -1 for a leaf
    int cases = 0;             // cases in the node (of any weight)
    double weight = 0;         // their total weight
    // The test: the variable with the smallest adjusted p-value (-1 when
    // the node was not tested), its statistic, adjusted p-value and log.
    int variable = -1;
    int tested = 0; // variables tested
    double statistic = 0, p = 1, logp = 0;
    // The split of `variable` (when left >= 0): the cut point, or the
    // first of the K level sides in the pool (-1).
    double cut = 0;
    int sides = -1;
    int majority = side_left; // where a case goes that no surrogate places
    int surrogates = 0, surrogate_count = 0;
    int competitors = 0, competitor_count = 0;
};

// A surrogate split of a node: the variable and its split, sending a case
// to the primary split's side (its left side to the right when flipped).
struct SurrogateRow {
    int node;
    int variable;
    double cut;
    int sides; // in the level pool, -1 for a cut
    int flipped;
    double agreement; // weighted share of the cases that it places as the primary split does
    double gain;      // the same beyond the majority rule: (agree - majority) / (total - majority)
};

// A runner-up variable of a node's test: its log p-value is log(p), formed
// where the table becomes R vectors (a tree keeps maxcompete of these for
// every inner node, the bulk of its table after the rows).
struct CompetitorRow {
    int node;
    int variable;
    double statistic, p;
    double logp() const { return p == p ? std::log(p) : p; }
};

struct NodeTable {
    GrowingArray<NodeRow> nodes;
    GrowingArray<int> sides;
    GrowingArray<SurrogateRow> surrogates;
    GrowingArray<CompetitorRow> competitors;
    void release();
    // Bytes held by the table's arrays as they are filled (not their room).
    std::size_t bytes() const;
};

} // namespace tree
} // namespace linsplit

#endif
