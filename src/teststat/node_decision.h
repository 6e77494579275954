/*
 * A node's decision from the tests of its variables (node_decision.cpp,
 * where the proof is): which variable has the smallest p-value, and
 * whether its adjusted p-value is below alpha, settled where it can be by
 * bounds of the maximum statistic's p-values rather than the p-values
 * themselves.
 *
 * The caller tests each of the node's m variables (its record, its
 * statistic, the correlations of the maximum's components) and hands the
 * tests over: an asymptotic maximum test with two or more components as
 * pending (its p-value is formed here, and only where the decision needs
 * it), any other test with its p-value in full (the quadratic's chi-square,
 * a permutation share, one component's normal tail).  decide_node()
 * returns the choice, the decision, and for every variable either its
 * p-value in full or bounds of it, flagged.
 *
 * The full computation (rule.bounds false) forms every p-value, exactly as
 * maximum_pvalue_full() forms it for R_LinstatTest, and chooses by the same
 * rule; the decision mode (rule.bounds true) forms only what the decision
 * and the choice need, and gives the same decision and choice whenever the
 * chosen p-value is further than its stated error from alpha and from its
 * rivals' (the theorem at the head of node_decision.cpp).
 *
 * With rule.form_chosen (the default) the chosen variable's p-value is
 * formed whatever its bounds say, and the node is decided on it: the
 * decision is then the full computation's whenever the choice is.
 *
 * The rules (both modes):
 *   choice      the variable with the smallest log p-value (unadjusted: the
 *               adjustment keeps the order but caps at 1); equal ones, the
 *               larger statistic, then the first.  A NaN p-value is never
 *               chosen; with none but NaN (or m = 0), best = -1, no split.
 *   decision    split when alpha = 1 (wherever a split is admissible), or
 *               when the chosen adjusted p-value is below alpha:
 *               bonferroni: min(1, m p) < alpha; none: p < alpha.
 */
#ifndef LINSPLIT_TESTSTAT_NODE_DECISION_H
#define LINSPLIT_TESTSTAT_NODE_DECISION_H

#include "maximum_pvalue.h"
#include "teststat.h"

#include "../core/host.h"

#include <cstddef>

namespace linsplit {

enum class Adjustment { none = 0, bonferroni = 1 };

struct DecisionRule {
    double alpha = 0.05;                        // 0 < alpha <= 1
    Adjustment adjust = Adjustment::bonferroni; // over the m variables given
    bool bounds = true;                         // false: every p-value in full
    // false: where the bounds show that the node does not split, the
    // choice (which a leaf does not need) is left unsettled.
    bool choose_always = true;
    // true: the chosen variable's p-value is always formed (its rivals'
    // only where the choice needs them), and the decision is made on it,
    // as the full computation makes it.
    bool form_chosen = true;
};

// One variable's test as the decision takes it.
struct NodeTest {
    double statistic = 0;
    int df = 0; // components taking part (maximum), rank (quadratic)
    // The asymptotic maximum test whose p-value is formed here where the
    // decision needs it: the packed correlations of its df >= 2 components
    // (correlation_packed; they must outlive the call) and its alternative.
    bool pending = false;
    const double *corr = nullptr;
    Alternative alt = Alternative::two_sided;
    // Otherwise its p-value in full.
    double p = 1, error = 0, log_p = 0, log_error = 0;
};

// A pending asymptotic maximum test (k >= 2 components, statistic c), and a
// test whose p-value is known.
NodeTest pending_maximum(double c, int k, const double *corr, Alternative alt);
NodeTest settled_test(double statistic, int df, double p, double error, double log_p,
                      double log_error);

// What is known of a variable's p-value.
enum class PvalueKnown {
    formed = 0,      // p in full (error, log p and log_error with it)
    cheap = 1,       // bounds from c and k alone (tail_bounds.h)
    second_order = 2 // bounds from the pairwise correlations as well
};

struct NodeTestOutcome {
    PvalueKnown known = PvalueKnown::formed;
    // The p-value in full; NaN unless formed.
    double p = 0, error = 0, log_p = 0, log_error = 0;
    PvalueMethod method = PvalueMethod::formula;
    // Bounds of p (formed: p itself, both), and their logs.
    double lower = 0, upper = 0, log_lower = 0, log_upper = 0;
};

struct NodeDecision {
    int best = -1;              // the chosen variable (position), -1 for none
    bool split = false;         // whether the node splits
    bool choice_settled = true; // false only as rule.choose_always allows
    // The chosen variable's adjusted p-value and its log where it is
    // formed (NaN where not), and bounds of them either way.
    double p = 0, log_p = 0;
    double lower = 0, upper = 0, log_lower = 0, log_upper = 0;
    int formed = 0;     // pending p-values formed in full
    int integrated = 0; // of them, by the integration
};

// p adjusted over m tests: min(1, m p) for Bonferroni (a NaN stays NaN),
// p itself for none.
double adjusted_p(double p, int m, Adjustment adjust);

// The doubles of work that decide_node needs for these tests.
std::size_t node_decision_work_doubles(const NodeTest *tests, int m);

// The decision of a node from the tests of its m variables, into out (m
// outcomes) and *decision.  settings: those of maximum_pvalue_full.  host:
// null, or the host whose interrupt is looked at before each integration.
// Returns ok; interrupted (out and *decision then hold nothing
// meaningful); or bad_argument for an alpha outside (0, 1].  Never reads R
// itself (the integrator may, on R's thread).
Status decide_node(const NodeTest *tests, int m, const DecisionRule &rule,
                   const PvalueSettings &settings, const Host *host, double *work,
                   NodeTestOutcome *out, NodeDecision *decision);

} // namespace linsplit

#endif
