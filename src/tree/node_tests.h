/*
 * The tests of a node's variables, and the node's decision
 * (node_tests.cpp).
 *
 * Each variable's test is the one that R_LinstatTest_subset makes on the
 * node's cases, bit for bit, from the same kernels in the same order: the
 * record of the variable on the node's cases (its variances, and the
 * covariance of the components taking part where the test needs it),
 * the maximum or quadratic statistic, and its p-value (the p-value step
 * of teststat/maximum_pvalue.h, with the caller's integration where the
 * step asks for it; the quadratic form's chi-square; or permutations
 * drawn through the host).
 *
 * The decision (decide) is the one place where a node's tests become a
 * choice: the smallest adjusted p-value, and whether it is below alpha.
 * A decision mode that settles this from bounds, integrating only where
 * they do not, replaces test-all-then-decide here.
 */
#ifndef LINSPLIT_TREE_NODE_TESTS_H
#define LINSPLIT_TREE_NODE_TESTS_H

#include "case_order.h"
#include "growing_array.h"
#include "tree_types.h"

#include "../core/pace.h"
#include "../linstat/record.h"

namespace linsplit {
namespace tree {

// A node's cases in increasing case order, with its rows of y (m x q,
// column-major) and its weights, compact.
// Wt: the type of the weights (int or double, tree_types.h).
template <class Wt> struct NodeView {
    const int *cases;
    int m;
    const double *y;
    const Wt *w;
    int b;           // the node's first position in the case order
    Total<Wt> total; // the weights' total
};

struct VariableTest {
    double statistic = 0, df = 0, p = 1, error = 0;
};

// A variable's values or codes at the node's cases, and its weights masked
// by its missing values, with their total.
template <class Wt> struct NodeVariable {
    const double *values = nullptr;
    const int *codes = nullptr;
    int levels = 0;
    const Wt *masked = nullptr;
    Total<Wt> total = 0;
};

// Instantiated for int and double weights (node_tests.cpp); permutation
// p-values are for int weights only (units to permute), and the entry
// refuses them for others.
template <class Wt> class NodeTests {
  public:
    // Variable v at the node's cases (its slice of the case order), with
    // its masked weights (in this object's scratch where the variable
    // misses values); false when the host refuses the memory.
    bool gather(const CaseOrder &order, int v, const NodeView<Wt> &node, const Host &host,
                NodeVariable<Wt> *out);
    // The test of the gathered variable x into out.
    Status test(const NodeVariable<Wt> &x, const NodeView<Wt> &node, int q, const TreeSettings &s,
                const TreeHost &h, Pace *pace, VariableTest *out);
    // A new node: the moments of y that its variables share are formed
    // again at the first that needs them.
    void begin_node() { shared_known_ = false; }

  private:
    Scratch<double> doubles_, block_, shared_;
    Scratch<Wt> masked_;
    Scratch<int> index_;
    bool shared_known_ = false;
    // The record of moments of a variable that misses no value in the
    // node, with the moments of y formed once for the node.
    Status record_with_node_moments(const NodeVariable<Wt> &x, const NodeView<Wt> &node, int q,
                                    int p, double *T, double *E, double *V, double *scale,
                                    double *work, RecordMoments *moments, const Host &host,
                                    Pace *pace);
};

// The decision of a node from the tests of its `tested` variables: the one
// with the smallest p-value (so the smallest adjusted one, and among those
// the adjustment caps at 1 still the smallest; among equal ones the
// largest statistic, then the first), its adjusted p-value
// and log, and whether it is below alpha (or alpha is 1, which splits
// every node it may).
struct NodeDecision {
    int best = -1; // position among the tested
    double p = 1, logp = 0;
    bool split = false;
};
NodeDecision decide(const VariableTest *tests, int tested, const TreeSettings &s);

// The adjusted p-value of a test among `tested`.
double adjusted_p(double p, int tested, const TreeSettings &s);

} // namespace tree
} // namespace linsplit

#endif
