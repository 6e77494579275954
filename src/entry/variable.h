/*
 * One variable of a statistics record or a test, as the entry points read
 * it: its checks against y and the weights, its values g(x) on the whole
 * data or at a node's cases, and the weights masked by its missing values.
 */
#ifndef LINSPLIT_ENTRY_VARIABLE_H
#define LINSPLIT_ENTRY_VARIABLE_H

#include "node_subset.h"

#include "../linstat/record.h"

namespace linsplit {

// How a call that forms records names itself in its errors: its entry
// point, and the variable by its position when a list drives the call
// ("variable 2"), else simply "x".
struct Names {
    const char *fn;
    char who[40];
    bool fixed_messages; // R_LinstatExpCov's and C_LinstatExpCov's own wording
};
Names names_for(const char *fn, int position, bool fixed_messages);

// One masked-weights array serves every variable of a list; the checks of
// each variable compare the length of weights with y before anything is
// written into it.  Sized by y, so that weights of the wrong length (a
// compact 1:(2^31 - 1) takes no memory) cannot make it huge before that
// check refuses them.
int *masked_weights_scratch(SEXP y, SEXP weights);

// The checks of the list of variables and of select that every variable
// shares.
void check_list(const char *fn, SEXP x, SEXP select);

// What the checks find of a variable: its kind, its p (1, or its number
// of levels) and y's q.
struct Shape {
    Kind kind;
    int p, q;
};

// The checks of one variable, against y of n rows and the weights: n of
// them, or for a node subset (`subset`) none or at least n.  p, q and p q
// must not exceed most_components: 46340 for a full covariance, whose
// length is (p q)^2.
Shape check_variable(SEXP x, SEXP y, SEXP weights, const Names &nm, bool subset,
                     std::int64_t most_components);

// Masks the n weights by x's missing values and checks what the masking
// finds; returns the total weight.  cases numbers the cases in messages.
int mask_variable(const Variable &v, Kind kind, const int *w, int n, int *maskedweights,
                  const Names &nm, const int *cases);

// The values of g(x) on the whole data: the double copy of an integer or
// ordered variable (scored) stays protected, counted in *protected_count.
Variable values_of(SEXP x, const Shape &sh, int n, const Names &nm, int *protected_count);

// The values of g(x) at a node's cases, in scratch.  Only those cases are
// read, scores and codes included.
Variable node_values_of(SEXP x, const Shape &sh, const Cases &c, const Names &nm);

// One variable checked against y and the weights, on raw arrays: its values
// (a double copy for an integer or ordered variable, scored) or its codes,
// with the weights masked by its missing values into the caller's array
// and their sum.  p, q and p q must not exceed most_components.  A copy
// stays protected: the caller unprotects protected_count once done.
struct Prepared {
    Variable x{nullptr, nullptr, 1};
    int n = 0, q = 0;
    int sumweights = 0;
    int protected_count = 0;
};
Prepared prepare_variable(SEXP x, SEXP y, SEXP weights, int *maskedweights, const Names &nm,
                          std::int64_t most_components);

// One variable at the node's cases, checked as prepare_variable checks it
// (weights of none or at least n elements), its values gathered and the
// node's weights masked into node.masked; the Prepared holds the node's m
// cases (its rows of y are node.rows).
Prepared prepare_node_variable(SEXP x, NodeData &node, const Names &nm, const Cases &c,
                               std::int64_t most_components);

} // namespace linsplit

#endif
