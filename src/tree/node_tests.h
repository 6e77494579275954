/*
 * The tests of a node's variables, and the node's decision
 * (node_tests.cpp).
 *
 * Each variable's test is the one that R_LinstatTest_subset makes on the
 * node's cases, bit for bit, from the same kernels in the same order: the
 * record of the variable on the node's cases (its variances, and the
 * covariance of the components taking part where the test needs it),
 * the maximum or quadratic statistic, and its p-value (the quadratic
 * form's chi-square, permutations drawn through the host, or the maximum's
 * p-value step of teststat/maximum_pvalue.h where it settles the p-value
 * without the correlations).  An asymptotic maximum test of 2 to 1000
 * components is left pending, its correlations kept for the node's
 * decision.
 *
 * The decision (decide) is the one place where a node's tests become a
 * choice: teststat/node_decision.h's decision mode, as R_LinstatTest_decide
 * makes it, which forms a pending p-value (by the same step, and the
 * caller's integration) only where bounds do not settle the choice and
 * the decision, and always the chosen variable's.
 */
#ifndef LINSPLIT_TREE_NODE_TESTS_H
#define LINSPLIT_TREE_NODE_TESTS_H

#include "case_order.h"
#include "growing_array.h"
#include "tree_types.h"

#include "../core/pace.h"
#include "../linstat/record.h"
#include "../teststat/node_decision.h"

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

// A variable's test: its statistic and degrees of freedom, and its
// p-value, or (pending) the offset of its packed correlations in the
// node's pool.
struct VariableTest {
    double statistic = 0, df = 0, p = 1, error = 0, log_p = 0, log_error = 0;
    bool pending = false;
    std::size_t corr_at = 0;
};

// A variable's values or codes at the node's cases, and its weights masked
// by its missing values, with their total.
template <class Wt> struct NodeVariable {
    int variable = -1;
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
    // For one column of y: the sums of the node's numeric variables among
    // the `count` in tested that miss no value in it and whose tests will
    // take the node's moments, formed four or two at a time
    // (numeric_sums_several)
    // ahead of their tests, which then read them.  Status::interrupted
    // when pace stops it.
    Status sum_pairs(const CaseOrder &order, int nvar, const int *tested, int count,
                     const NodeView<Wt> &node, int q, const TreeSettings &s, const Host &host,
                     Pace *pace);
    // The node's expInf and covInf of y at its weights, where a test of
    // this node formed them (a variable without missing values whose test
    // took more than the variances): true, else false.
    bool node_moments(const double **expInf, const double **covInf, int q) const;
    // The test of the gathered variable x into out.
    Status test(const NodeVariable<Wt> &x, const NodeView<Wt> &node, int q, const TreeSettings &s,
                const TreeHost &h, Pace *pace, VariableTest *out);
    // A new node: the moments of y that its variables share are formed
    // again at the first that needs them, and its correlations' pool is
    // emptied.
    void begin_node() {
        shared_known_ = false;
        pairs_ready_ = false;
        corr_pool_.clear();
    }
    // The node's decision from the tests of its `tested` variables
    // (teststat/node_decision.h), their outcomes into out.
    Status decide(const VariableTest *tests, int tested, const TreeSettings &s, const TreeHost &h,
                  NodeTestOutcome *out, NodeDecision *dec);

  private:
    Scratch<double> doubles_, block_, shared_, decision_work_;
    Scratch<Wt> masked_;
    Scratch<int> index_;
    Scratch<NodeTest> node_tests_;
    GrowingArray<double> corr_pool_;
    bool shared_known_ = false;
    // sum_pairs()'s sums (T, swx, swx2 for each variable summed, as
    // summed_ says) and the node's mean sum of y, formed beside the first.
    Scratch<double> pair_sums_;
    Scratch<unsigned char> summed_;
    Scratch<int> ready_;
    double node_mean_ = 0;
    bool pairs_ready_ = false;
    // The record of moments of a variable that misses no value in the
    // node, with the moments of y formed once for the node.
    Status record_with_node_moments(const NodeVariable<Wt> &x, const NodeView<Wt> &node, int q,
                                    int p, double *T, double *E, double *V, double *scale,
                                    double *work, RecordMoments *moments, const Host &host,
                                    Pace *pace);
};

} // namespace tree
} // namespace linsplit

#endif
