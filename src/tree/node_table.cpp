/*
 * The node table of a grown tree (see node_table.h).
 */
#include "node_table.h"

namespace linsplit {
namespace tree {

void NodeTable::release() {
    nodes.release();
    sides.release();
    surrogates.release();
    competitors.release();
}

std::size_t NodeTable::bytes() const {
    return nodes.size() * sizeof(NodeRow) + sides.size() * sizeof(int) +
           surrogates.size() * sizeof(SurrogateRow) + competitors.size() * sizeof(CompetitorRow);
}

} // namespace tree
} // namespace linsplit
