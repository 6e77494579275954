/*
 * A node's decision, settled by bounds where they settle it.
 *
 * For each variable j let p_j be its exact p-value, p^_j the p-value in
 * full (maximum_pvalue_full, or the caller's) with its stated error e_j,
 * |p^_j - p_j| <= e_j, and l^_j = log p^_j with |l^_j - log p_j| <= d_j
 * (its log_error).  Bounds L_j <= p_j <= U_j hold for every correlation
 * (cheap: the largest marginal tail below, Sidak or Bonferroni above) or
 * for the correlations given (second order); lo_j <= log p_j <= hi_j are
 * their logs.  What the decision knows of j is l'_j = h'_j = l^_j once p^_j
 * is formed, else lo_j and hi_j.
 *
 * Pending tests of two or three components are refined once before the
 * loop: their p-value (a formula, or Owen's T for the negative-product
 * form) costs about a microsecond, as much as the bounds.
 *
 * The loop.  With u = min_j h'_j, the contenders are C = {j : l'_j <= u}
 * (no other variable can have the smallest p-value).  While C holds a
 * variable whose p-value is not formed and more than one variable, the
 * one with the smallest l' is refined: a pending test's cheap bounds are
 * replaced by its p-value where the p-value step settles it without
 * integration (formulas, the negative-product form), else by the
 * second-order bounds, and those by the integrated p-value.  The choice
 * b is then C's only variable, or the rule's choice among C, all formed;
 * with form_chosen, b is then refined until formed (which may bring a
 * rival back into C, and the loop goes on).  The decision: at alpha = 1 a
 * split; with b formed, the rule on p^_b;
 * else a split when adj(U_b) < alpha, none when adj(L_b) >= alpha, and
 * otherwise b is refined.  With choose_always false, the loop first stops
 * with no split as soon as adj(L'_j) >= alpha for every j.  Each variable
 * is refined at most twice, so the loop ends.
 *
 * Lemma.  A p-value formed here is the full computation's, bit for bit:
 * the same function of the same inputs (the integration is seeded from its
 * inputs, so it does not depend on what was integrated before).
 *
 * Theorem (the choice).  Let b be the full computation's choice.  If
 * l^_j - l^_b > d_j + d_b for every j != b, the decision mode chooses b.
 * Proof: first, b is in C.  Else l'_b > u = h'_i for some i != b (i = b
 * would give l'_b <= h'_b = u).  Now l'_b <= l^_b + d_b (formed: equal;
 * else lo_b <= log p_b <= l^_b + d_b) and h'_i >= l^_i - d_i (likewise),
 * so l^_i - l^_b < d_i + d_b, against the premise.  Then either C = {b},
 * or every member of C is formed, each with its full l^ (the lemma), and
 * the rule's choice among them is b, the choice among all. []
 *
 * Theorem (the decision).  If moreover p^_b is further than e_b from
 * alpha / m (Bonferroni) or alpha (none), the decision mode decides as
 * the full computation does.  Proof, Bonferroni (none alike, with m = 1):
 * with b formed both apply the one rule to p^_b.  A split from
 * adj(U_b) < alpha means p^_b <= p_b + e_b <= U_b + e_b < alpha / m + e_b;
 * the full computation would not split only if p^_b >= alpha / m, so
 * within e_b of it.  No split from adj(L_b) >= alpha means p^_b >=
 * L_b - e_b >= alpha / m - e_b, and the full computation would split only
 * with p^_b < alpha / m, within e_b.  The early stop of choose_always
 * false has adj(L'_b) >= alpha for b too, the same argument.  With
 * form_chosen nothing but the first case arises. []
 *
 * (In floating point the comparisons are those of the rule, min(1, m p) <
 * alpha, on the values at hand; a bound's comparison can differ from the
 * exact one by a rounding of m U, some 1e-16 relative, far inside any
 * error that a pending p-value states.)  Where the error is the
 * integration's estimate rather than a bound, the theorems hold where the
 * estimate does.  Where two p-values differ by less than their errors,
 * both modes compare the log p-values as formed; the decision mode may
 * then choose the other variable only if it left one of them unformed,
 * which its bounds allow only within those errors.
 */
#include "node_decision.h"

#include "tail_bounds.h"

#include <cmath>
#include <limits>
#include <new>

namespace linsplit {

double adjusted_p(double p, int m, Adjustment adjust) {
    if (adjust == Adjustment::none) return p;
    const double a = m * p;
    return a > 1 ? 1 : a;
}

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// Pending tests of at most this many components are refined at once.
constexpr int cheap_components = 3;

// Whether p is known not to be NaN (a NaN p-value is never chosen).
bool valid(const NodeTestOutcome &o) {
    return !std::isnan(o.log_lower) && !std::isnan(o.log_upper);
}

double log_adjusted(double log_p, int m, Adjustment adjust) {
    if (adjust == Adjustment::none) return log_p;
    const double a = log_p + std::log(static_cast<double>(m));
    return a > 0 ? 0 : a;
}

void formed(NodeTestOutcome *o, double p, double error, double log_p, double log_error,
            PvalueMethod method) {
    o->known = PvalueKnown::formed;
    o->p = o->lower = o->upper = p;
    o->error = error;
    o->log_p = o->log_lower = o->log_upper = log_p;
    o->log_error = log_error;
    o->method = method;
}

void bounded(NodeTestOutcome *o, PvalueKnown known, const PvalueBounds &b) {
    o->known = known;
    o->p = o->error = o->log_p = o->log_error = nan_value;
    o->lower = b.lower;
    o->upper = b.upper;
    o->log_lower = b.log_lower;
    o->log_upper = b.log_upper;
}

// Bounds of a pending test from c and k alone.  One-sided, the components
// of the tests here are those of a record; no positive correlation allows
// Slepian's lower bound, and below c = 0 only the marginal tail is known.
PvalueBounds cheap_bounds(const NodeTest &t) {
    const bool two_sided = t.alt == Alternative::two_sided;
    if (!two_sided && t.statistic < 0) {
        const PvalueBounds one = cheap_pvalue_bounds(1, t.statistic, false, false);
        return PvalueBounds{one.lower, 1, one.log_lower, 0};
    }
    bool no_positive = true;
    if (!two_sided) {
        const std::size_t pairs = static_cast<std::size_t>(t.df) * (t.df - 1) / 2;
        for (std::size_t i = 0; i < pairs && no_positive; i++)
            if (!(t.corr[i] <= 0)) no_positive = false;
    }
    return cheap_pvalue_bounds(t.df, t.statistic, two_sided, no_positive);
}

void store(NodeTestOutcome *o, const MaximumPvalue &pv, NodeDecision *d) {
    formed(o, pv.p, pv.error, pv.log_p, pv.log_error, pv.method);
    d->formed++;
    if (pv.method == PvalueMethod::integration) d->integrated++;
}

// One step of refinement of variable j (see the head of the file).
Status refine(const NodeTest &t, const PvalueSettings &s, const Host *host, double *work,
              NodeTestOutcome *o, NodeDecision *d) {
    if (o->known == PvalueKnown::cheap) {
        const MaximumPvalue pv = maximum_pvalue(t.statistic, t.df, t.corr, t.alt, s.tol, work);
        if (pv.status == PvalueStatus::done) {
            store(o, pv, d);
            return Status::ok;
        }
        PvalueBounds b;
        if (!second_order_pvalue_bounds(t.df, t.statistic, t.corr, t.alt == Alternative::two_sided,
                                        &b) ||
            (t.alt != Alternative::two_sided && t.statistic < 0))
            b = cheap_bounds(t);
        bounded(o, PvalueKnown::second_order, b);
        return Status::ok;
    }
    if (host != nullptr && host->interrupted()) return Status::interrupted;
    store(o, maximum_pvalue_full(t.statistic, t.df, t.corr, t.alt, s, work), d);
    return Status::ok;
}

// The rule's order: the smaller log p, then the larger statistic, then the
// first.
bool before(const NodeTest *tests, const NodeTestOutcome *out, int a, int b) {
    if (out[a].log_p != out[b].log_p) return out[a].log_p < out[b].log_p;
    if (tests[a].statistic != tests[b].statistic) return tests[a].statistic > tests[b].statistic;
    return a < b;
}

// The contenders: their count, the choice when it is settled (else -1), and
// the one to refine (else -1).
struct Contest {
    int count = 0, chosen = -1, refine = -1;
};

Contest contest(const NodeTest *tests, const NodeTestOutcome *out, int m) {
    Contest c;
    double u = std::numeric_limits<double>::infinity();
    bool any = false;
    for (int j = 0; j < m; j++)
        if (valid(out[j])) {
            any = true;
            if (out[j].log_upper < u) u = out[j].log_upper;
        }
    if (!any) return c;
    int unformed = -1, first = -1;
    for (int j = 0; j < m; j++) {
        if (!valid(out[j]) || !(out[j].log_lower <= u)) continue;
        c.count++;
        if (out[j].known == PvalueKnown::formed) {
            if (first < 0 || before(tests, out, j, first)) first = j;
        } else if (unformed < 0 || out[j].log_lower < out[unformed].log_lower ||
                   (out[j].log_lower == out[unformed].log_lower &&
                    out[j].log_upper < out[unformed].log_upper)) {
            unformed = j;
        }
    }
    if (unformed < 0)
        c.chosen = first;
    else if (c.count == 1)
        c.chosen = unformed;
    else
        c.refine = unformed;
    return c;
}

// Whether every variable's adjusted lower bound is at least alpha.
bool none_below(const NodeTestOutcome *out, int m, const DecisionRule &rule) {
    for (int j = 0; j < m; j++)
        if (valid(out[j]) && !(adjusted_p(out[j].lower, m, rule.adjust) >= rule.alpha))
            return false;
    return true;
}

// The variable with the smallest lower bound (a leaf's unsettled choice).
int likeliest(const NodeTestOutcome *out, int m) {
    int best = -1;
    for (int j = 0; j < m; j++)
        if (valid(out[j]) && (best < 0 || out[j].log_lower < out[best].log_lower)) best = j;
    return best;
}

void report(const NodeTestOutcome *out, int m, const DecisionRule &rule, NodeDecision *d) {
    if (d->best < 0) {
        d->p = d->log_p = d->lower = d->upper = d->log_lower = d->log_upper = nan_value;
        return;
    }
    const NodeTestOutcome &o = out[d->best];
    const bool f = o.known == PvalueKnown::formed;
    d->p = f ? adjusted_p(o.p, m, rule.adjust) : nan_value;
    d->log_p = f ? log_adjusted(o.log_p, m, rule.adjust) : nan_value;
    d->lower = adjusted_p(o.lower, m, rule.adjust);
    d->upper = adjusted_p(o.upper, m, rule.adjust);
    d->log_lower = log_adjusted(o.log_lower, m, rule.adjust);
    d->log_upper = log_adjusted(o.log_upper, m, rule.adjust);
}

} // namespace

NodeTest pending_maximum(double c, int k, const double *corr, Alternative alt) {
    NodeTest t;
    t.statistic = c;
    t.df = k;
    t.pending = true;
    t.corr = corr;
    t.alt = alt;
    return t;
}

NodeTest settled_test(double statistic, int df, double p, double error, double log_p,
                      double log_error) {
    NodeTest t;
    t.statistic = statistic;
    t.df = df;
    t.p = p;
    t.error = error;
    t.log_p = log_p;
    t.log_error = log_error;
    return t;
}

std::size_t node_decision_work_doubles(const NodeTest *tests, int m) {
    std::size_t most = 1;
    for (int j = 0; j < m; j++)
        if (tests[j].pending) {
            const std::size_t w = maximum_pvalue_work_doubles(tests[j].df);
            if (w > most) most = w;
        }
    return most;
}

Status decide_node(const NodeTest *tests, int m, const DecisionRule &rule,
                   const PvalueSettings &settings, const Host *host, double *work,
                   NodeTestOutcome *out, NodeDecision *decision) {
    if (!(rule.alpha > 0 && rule.alpha <= 1)) return Status::bad_argument;
    NodeDecision d;
    for (int j = 0; j < m; j++) {
        const NodeTest &t = tests[j];
        NodeTestOutcome &o = *new (&out[j]) NodeTestOutcome();
        if (!t.pending) {
            formed(&o, t.p, t.error, t.log_p, t.log_error, PvalueMethod::formula);
            continue;
        }
        if (!rule.bounds) {
            if (host != nullptr && host->interrupted()) return Status::interrupted;
            store(&o, maximum_pvalue_full(t.statistic, t.df, t.corr, t.alt, settings, work), &d);
            continue;
        }
        if (std::isnan(t.statistic)) {
            formed(&o, nan_value, nan_value, nan_value, nan_value, PvalueMethod::formula);
            continue;
        }
        bounded(&o, PvalueKnown::cheap, cheap_bounds(t));
        // Two or three components: a formula or Owen's T (a microsecond)
        // where the step settles them; bounds pay off beyond.
        if (t.df <= cheap_components) {
            const Status st = refine(t, settings, host, work, &o, &d);
            if (st != Status::ok) return st;
        }
    }
    for (;;) {
        if (!rule.choose_always && rule.alpha < 1 && none_below(out, m, rule)) {
            d.best = likeliest(out, m);
            d.split = false;
            d.choice_settled = d.best < 0;
            break;
        }
        const Contest c = contest(tests, out, m);
        if (c.refine >= 0) {
            const Status st = refine(tests[c.refine], settings, host, work, &out[c.refine], &d);
            if (st != Status::ok) return st;
            continue;
        }
        d.best = c.chosen;
        if (d.best < 0) break;
        const NodeTestOutcome &b = out[d.best];
        if (rule.form_chosen && b.known != PvalueKnown::formed) {
            const Status st = refine(tests[d.best], settings, host, work, &out[d.best], &d);
            if (st != Status::ok) return st;
            continue;
        }
        if (rule.alpha >= 1) {
            d.split = true;
        } else if (b.known == PvalueKnown::formed) {
            d.split = adjusted_p(b.p, m, rule.adjust) < rule.alpha;
        } else if (adjusted_p(b.upper, m, rule.adjust) < rule.alpha) {
            d.split = true;
        } else if (adjusted_p(b.lower, m, rule.adjust) >= rule.alpha) {
            d.split = false;
        } else {
            const Status st = refine(tests[d.best], settings, host, work, &out[d.best], &d);
            if (st != Status::ok) return st;
            continue;
        }
        break;
    }
    report(out, m, rule, &d);
    *decision = d;
    return Status::ok;
}

} // namespace linsplit
