/*
 * What the tree engine is given and what it hands back, as plain types
 * (no .cpp): the prepared data of n cases, the settings of a tree, and
 * the calls that the engine makes of its caller.
 *
 * The data are those of the R function once it has read the model frame:
 * every predictor either an ordered variable (doubles, where every NaN is
 * missing, as R's is.na() has it; or whole numbers) or an unordered factor (level codes 1..K,
 * NA_integer_ missing); the response as the n x q double matrix of scores that the tests use; the
 * case weights as whole numbers (ints) or as doubles.  Nothing here is an R object.
 *
 * The engine is a template over the type of the weights (int or double):
 * the kernels it calls have a form for each, and the int forms are the
 * double forms on each weight converted, so that a tree of whole-number
 * double weights is the tree of the same int weights.  Ints stay the
 * engine's own path (4 bytes a case to partition, the integer level
 * search, permutations); doubles are taken only where a weight is not a
 * whole number.
 */
#ifndef LINSPLIT_TREE_TREE_TYPES_H
#define LINSPLIT_TREE_TREE_TYPES_H

#include "../core/host.h"
#include "../core/missing.h"
#include "../teststat/maximum_pvalue.h"
#include "../teststat/teststat.h"

#include <cstdint>

namespace linsplit {
namespace tree {

// The total of a node's weights: 64 bits for ints (a sum of ints may
// leave 32 bits while the data's total fits), a double for doubles (summed
// in case order from 0.0).
template <class Wt> struct WeightTotal;
template <> struct WeightTotal<int> { using type = std::int64_t; };
template <> struct WeightTotal<double> { using type = double; };
template <class Wt> using Total = typename WeightTotal<Wt>::type;

// A total as the kernels of its weights take it: an int for int weights
// (the data's total fits one, so every node's does), else the double.
inline int kernel_total(std::int64_t total) {
    return static_cast<int>(total);
}
inline double kernel_total(double total) {
    return total;
}

struct TreeVariable {
    const double *values; // ordered: n doubles (any NaN missing), or null
    const int *codes;     // unordered factor: n codes in 1..levels, or null
    int levels;           // K of a factor, 0 for an ordered variable
    // An ordered variable of whole numbers (integers, logicals, the codes
    // of an ordered factor; NA_integer_ missing) in place of values: the
    // engine reads it as doubles.
    const int *ints = nullptr;
    bool ordered() const { return codes == nullptr; }
    // Case i's value of an ordered variable, NaN when missing.
    double value(int i) const {
        if (values) return values[i];
        return ints[i] == NA_INTEGER ? NA_REAL : static_cast<double>(ints[i]);
    }
};

struct TreeData {
    int n = 0;
    int nvar = 0;
    const TreeVariable *vars = nullptr;
    const double *y = nullptr; // n x q, column-major; finite where the weight is positive
    int q = 0;
    // The weights: n whole numbers in weights, or n doubles (finite, not
    // negative) in double_weights, or neither for a weight of 1 each.
    const int *weights = nullptr;
    const double *double_weights = nullptr;
};

struct TreeSettings {
    TestStatistic statistic = TestStatistic::maximum;
    bool permute = false; // permutation p-values with B draws, else asymptotic
    int B = 9999;
    double abseps = 0.001; // of the multivariate normal integration
    int maxpts = 25000;
    bool bonferroni = true; // adjust over the variables tested
    double alpha = 0.05;
    std::int64_t minsplit = 20; // the least weight of a node that may be split
    int minbucket = 7;          // the least weight of each side
    int maxdepth = 1 << 30;
    int mtry = 0; // variables tested at a node: 0 for all
    int maxsurrogate = 0;
    int maxcompete = 4;
};

// The multivariate normal integration of a maximum test's p-value, which
// only the caller can run (it needs R): teststat/maximum_pvalue.h's, which
// must not raise.  Null: the bound stands.
using Integrator = MaximumIntegrator;

// What the engine asks of its caller: memory, the interrupt and random
// numbers (host), and the integration.
struct TreeHost {
    Host host;
    Integrator integrate;
};

} // namespace tree
} // namespace linsplit

#endif
