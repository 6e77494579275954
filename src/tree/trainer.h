/*
 * Growing one tree (trainer.cpp): the engine's one entry for its callers,
 * the R entry point and a forest alike.
 */
#ifndef LINSPLIT_TREE_TRAINER_H
#define LINSPLIT_TREE_TRAINER_H

#include "node_table.h"
#include "tree_types.h"

namespace linsplit {
namespace tree {

// Grows the tree of d under the settings s into *table (rows in the order
// of growth: depth first, left child first), and the row of each case's
// leaf into where (d.n ints).  On any status but ok the table is released
// and where holds nothing meaningful; the engine holds no memory after it
// returns either way, but the table's.
Status grow_tree(const TreeData &d, const TreeSettings &s, const TreeHost &h, NodeTable *table,
                 int *where);

} // namespace tree
} // namespace linsplit

#endif
