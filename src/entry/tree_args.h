/*
 * The arguments of the tree engine's entry points (tree_args.cpp): the
 * prepared variables, the response, the weights and the settings, each
 * checked before the engine is given them.
 */
#ifndef LINSPLIT_ENTRY_TREE_ARGS_H
#define LINSPLIT_ENTRY_TREE_ARGS_H

#include "../tree/tree_predict.h"
#include "../tree/tree_types.h"

#include <linsplit.h>

namespace linsplit {

// The settings from control (a double vector, in the order of
// tree_control_codes in R/tree.R), checked as fn.
tree::TreeSettings read_tree_settings(SEXP control, int nvar, const char *fn);

// The variables of x (levels[v] = K for a factor's codes, 0 for doubles)
// at n cases, into vars (nvar of them); the weights w (n, or null: ints
// or doubles) say where a value counts.
template <class Wt>
void read_tree_variables(SEXP x, SEXP levels, int n, const Wt *w, tree::TreeVariable *vars,
                         const char *fn);

// The data of R_grow_tree: the variables, y (n x q) and the weights (an
// integer vector, or a double one: finite, not negative); the variables'
// array from R_alloc.
tree::TreeData read_tree_data(SEXP x, SEXP levels, SEXP y, SEXP weights, const char *fn);

// The cases to be routed down grown trees: the variables of x (levels as
// above), with no response nor weights; the variables' array from R_alloc.
tree::TreeData read_new_data(SEXP x, SEXP levels, const char *fn);

// The node table of a grown tree (its node columns, its level sides and
// its surrogate columns, as R_grow_tree made them) read in place as a
// view for data d, checked so that every case's route stays inside it and
// ends; 0-based copies of the index columns from R_alloc.
tree::TreeView read_view(SEXP nodes, SEXP sides, SEXP surrogates, const tree::TreeData &d,
                         const char *fn);

} // namespace linsplit

#endif
