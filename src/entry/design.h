/*
 * The design of a call of the _design entry points (design.cpp): its case
 * weights (ints or doubles), its blocks and its subset, checked and read
 * at the call's cases, and each variable's weights masked by its missing
 * values.
 */
#ifndef LINSPLIT_ENTRY_DESIGN_H
#define LINSPLIT_ENTRY_DESIGN_H

#include "node_subset.h"
#include "variable.h"

#include "../linstat/block_record.h"

namespace linsplit {

// The cases of the call (all n, or the subset's m in increasing order),
// their rows of y, weights (ints as given, or doubles) and block codes
// (null without blocks).  cases numbers them in messages (null for all
// cases).
struct Design {
    int n = 0; // the call's cases
    int q = 0; // y's columns
    const double *y = nullptr;
    const int *int_weights = nullptr; // integer weights (or ones), else null
    const double *weights = nullptr;  // double weights, else null
    int *masked_ints = nullptr;       // n ints for the variables' masking
    bool whole = true;                // every weight a whole number (units to permute)
    double weight(int k) const { return int_weights ? int_weights[k] : weights[k]; }
    const int *codes = nullptr; // block codes 1..nblocks, or null
    int nblocks = 0;
    const int *cases = nullptr;
    bool subset = false;
    Cases c{nullptr, 0, 0, false};
};

// An empty integer vector, kept for the life of the session: the checks of
// x against y alone are asked with it for the weights, which the design
// reads itself.
SEXP no_weights();

// Reads and checks y (a double matrix), weights (an integer or double
// vector of n elements, or of none for a weight of 1 everywhere; finite,
// not negative, not missing), subset (NULL for every case, else as for the
// _subset entry points) and block (NULL, or a factor or integer vector of n
// codes without NA, with at least 2 and at most n levels: a factor's
// levels, else 1 .. the largest code), refusing each as fn.
Design read_design(const char *fn, SEXP y, SEXP weights, SEXP subset, SEXP block);

// A variable of the call at its cases (x checked against y as fn), with
// the call's weights masked by its missing values and their total: into
// ints (the design's buffer) for int weights whose total fits an int, else
// into doubles.  The double copy of an integer or ordered x stays
// protected (v.protected_count).
struct DesignVariable {
    Prepared v;
    const int *masked_ints = nullptr;
    const double *masked = nullptr;
    double total = 0;
    double weight(int k) const { return masked_ints ? masked_ints[k] : masked[k]; }
    // f(weights, total) with the masked weights of their type, and the
    // total as that type's kernels take it (an int, or a double).
    template <class F> auto with_weights(F f) const {
        return masked_ints ? f(masked_ints, static_cast<int>(total)) : f(masked, total);
    }
};
DesignVariable design_variable(SEXP x, SEXP y, const Design &d, const Names &nm,
                               std::int64_t most_components);

// The masked weights as ints, for the permutations: refused as fn unless
// they are whole numbers whose sum is at most 2^31 - 1.
const int *permutation_units(const DesignVariable &dv, const Design &d, const char *fn);

// For the tests: y finite at every case of positive weight, and x at every
// case of positive masked weight.
void check_design_responses(const Design &d, const char *fn);
void check_design_variable(const DesignVariable &dv, const Design &d, const Names &nm);

} // namespace linsplit

#endif
