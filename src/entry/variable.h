/*
 * One variable of a statistics record or a test, as the entry points read
 * it: its checks against y and the weights, its values g(x) on the whole
 * data or at a node's cases, and the weights masked by its missing values.
 */
#ifndef LINSPLIT_ENTRY_VARIABLE_H
#define LINSPLIT_ENTRY_VARIABLE_H

#include "node_subset.h"

namespace linsplit {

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

} // namespace linsplit

#endif
