/*
 * The trainer
 *
 * Nodes wait on a stack of segments of the case order (case_order.h), so
 * that no recursion grows with the depth of the tree; a split pushes its
 * right child and then its left, so the left subtree is grown first, and
 * rows are appended as nodes are taken, in preorder.  At each node:
 *
 *   1. it stays a leaf when it weighs less than minsplit or lies at
 *      maxdepth;
 *   2. its variables (all, or mtry of them drawn as sample.int draws) are
 *      tested on its cases (node_tests.h), and decide() chooses the one
 *      with the smallest adjusted p-value: the node stays a leaf unless
 *      that is below alpha;
 *   3. the chosen variable's split is searched (tree_split.h) with at
 *      least minbucket of weight on each side: without one, a leaf;
 *   4. each case takes its side; a case missing the variable follows its
 *      surrogates (surrogates.h), else the heavier side (the left on a
 *      tie), as prediction routes it (tree_predict.h);
 *   5. the case order is partitioned between the two children.
 *
 * Work is counted on a pace (core/pace.h), with a fixed share per node on
 * top of its cases, so that the interrupt is looked at every few
 * milliseconds however small the nodes; the kernels look within a node's
 * work on the same pace.
 */
#include "trainer.h"

#include "case_order.h"
#include "node_tests.h"
#include "surrogates.h"
#include "tree_predict.h"
#include "tree_split.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace linsplit {
namespace tree {

namespace {

// The pace's units for a node's fixed costs (its calls, its scratch).
constexpr std::int64_t node_units = 4096;

template <class Wt> struct Pending {
    int b, e, depth, parent;
    bool left;
    Total<Wt> total; // the weight of the node's cases
};

// Wt: the type of the weights (tree_types.h).
template <class Wt> class Trainer {
  public:
    Trainer(const TreeData &d, const TreeSettings &s, const TreeHost &h, NodeTable *t, int *where)
        : d_(d), s_(s), h_(h), host_(h.host), t_(t), where_(where), pace_(&host_, nullptr) {}

    Status run();

  private:
    const TreeData &d_;
    const TreeSettings &s_;
    const TreeHost &h_;
    const Host &host_;
    NodeTable *t_;
    int *where_;
    Pace pace_;
    CaseOrder order_;
    NodeTests<Wt> tests_;
    NodeSplitter splitter_;
    Surrogates<Wt> surrogates_;
    GrowingArray<Pending<Wt>> stack_;
    Scratch<double> y_node_;
    Scratch<unsigned char> side_;
    Scratch<int> tested_, pool_, level_sides_;
    Scratch<VariableTest> results_;
    Scratch<NodeTestOutcome> outcomes_;

    Status node(const Pending<Wt> &p, int row, bool *split);
    int choose_variables(int *tested);
    Status record_test(int row, const int *tested, int count, const VariableTest *results,
                       const NodeTestOutcome *out, const NodeDecision &dec);
    Status split_chosen(const Pending<Wt> &p, int row, const NodeView<Wt> &nv, int v, bool *split);
    Status send_cases(int row, const NodeView<Wt> &nv, int v, Total<Wt> *lw, Total<Wt> *rw);
};

template <class Wt> Status Trainer<Wt>::run() {
    Status st = order_.build(d_, host_, pace_);
    if (st != Status::ok) return st;
    // Every total is summed in case order from 0 (doubles: in the order
    // of the node's cases, which is case order).
    const Wt *w = order_.template weights<Wt>();
    Total<Wt> all = 0;
    for (int i = 0; i < d_.n; i++)
        all += w[i];
    if (!stack_.push(Pending<Wt>{0, d_.n, 0, -1, false, all}, host_)) return Status::no_memory;
    while (stack_.size() > 0) {
        const Pending<Wt> p = stack_[stack_.size() - 1];
        stack_.pop();
        const int row = static_cast<int>(t_->nodes.size());
        NodeRow r;
        r.parent = p.parent;
        r.depth = p.depth;
        r.cases = p.e - p.b;
        const Total<Wt> total = p.total;
        r.weight = static_cast<double>(total);
        if (!t_->nodes.push(r, host_)) return Status::no_memory;
        if (p.parent >= 0) {
            NodeRow &up = t_->nodes[static_cast<std::size_t>(p.parent)];
            (p.left ? up.left : up.right) = row;
        }
        bool split = false;
        if (total >= s_.minsplit && p.depth < s_.maxdepth) {
            st = node(p, row, &split);
            if (st != Status::ok) return st;
        }
        if (!split) {
            const int *cases = order_.cases() + p.b;
            for (int k = 0; k < r.cases; k++)
                where_[cases[k]] = row;
        }
        if (pace_.step(node_units + static_cast<std::int64_t>(r.cases) * (d_.nvar + d_.q)))
            return Status::interrupted;
    }
    return Status::ok;
}

// The variables tested at a node, in increasing order: all, or mtry of
// them drawn as sample.int(nvar, mtry) draws them.
template <class Wt> int Trainer<Wt>::choose_variables(int *tested) {
    const int nvar = d_.nvar;
    if (s_.mtry <= 0 || s_.mtry >= nvar) {
        for (int v = 0; v < nvar; v++)
            tested[v] = v;
        return nvar;
    }
    int *pool = pool_.get(static_cast<std::size_t>(nvar), host_);
    for (int v = 0; v < nvar; v++)
        pool[v] = v;
    int left = nvar;
    for (int i = 0; i < s_.mtry; i++) {
        const int j = static_cast<int>(host_.draw_index(left));
        tested[i] = pool[j];
        pool[j] = pool[--left];
    }
    std::sort(tested, tested + s_.mtry);
    return s_.mtry;
}

template <class Wt> Status Trainer<Wt>::node(const Pending<Wt> &p, int row, bool *split) {
    const int m = p.e - p.b;
    const std::size_t ms = static_cast<std::size_t>(m);
    int *tested = tested_.get(static_cast<std::size_t>(d_.nvar), host_);
    VariableTest *results = results_.get(static_cast<std::size_t>(d_.nvar), host_);
    NodeTestOutcome *outcomes = outcomes_.get(static_cast<std::size_t>(d_.nvar), host_);
    if (!tested || !results || !outcomes || !pool_.get(static_cast<std::size_t>(d_.nvar), host_))
        return Status::no_memory;
    // The node's rows of y: in place for one column, else its columns'
    // slices side by side.
    const double *y = order_.y(0) + p.b;
    if (d_.q > 1) {
        double *rows = y_node_.get(ms * static_cast<std::size_t>(d_.q), host_);
        if (rows == nullptr) return Status::no_memory;
        for (int j = 0; j < d_.q; j++)
            std::copy(order_.y(j) + p.b, order_.y(j) + p.e,
                      rows + ms * static_cast<std::size_t>(j));
        y = rows;
    }
    const NodeView<Wt> nv{
        order_.cases() + p.b, m, y, order_.template weights<Wt>() + p.b, p.b, p.total};
    const int count = choose_variables(tested);
    tests_.begin_node();
    Status st = tests_.sum_pairs(order_, d_.nvar, tested, count, nv, d_.q, s_, host_, &pace_);
    if (st != Status::ok) return st;
    for (int j = 0; j < count; j++) {
        NodeVariable<Wt> x;
        if (!tests_.gather(order_, tested[j], nv, host_, &x)) return Status::no_memory;
        st = tests_.test(x, nv, d_.q, s_, h_, &pace_, &results[j]);
        if (st != Status::ok) return st;
    }
    NodeDecision dec;
    st = tests_.decide(results, count, s_, h_, outcomes, &dec);
    if (st != Status::ok) return st;
    st = record_test(row, tested, count, results, outcomes, dec);
    if (st != Status::ok || !dec.split) return st;
    return split_chosen(p, row, nv, tested[dec.best], split);
}

// The node's test: its chosen variable and, as runner-ups, the next
// maxcompete variables in the decision's order (by log p, or the lower
// bound's log where the decision did not form a runner-up's p-value, whose
// p-value is then NA).
template <class Wt>
Status Trainer<Wt>::record_test(int row, const int *tested, int count, const VariableTest *results,
                                const NodeTestOutcome *out, const NodeDecision &dec) {
    NodeRow &r = t_->nodes[static_cast<std::size_t>(row)];
    if (dec.best < 0) return Status::ok;
    r.variable = tested[dec.best];
    r.tested = count;
    r.statistic = results[dec.best].statistic;
    r.p = dec.p;
    r.logp = dec.log_p;
    r.competitors = static_cast<int>(t_->competitors.size());
    int *rank = pool_.get(static_cast<std::size_t>(count), host_);
    int others = 0;
    for (int j = 0; j < count; j++)
        if (j != dec.best) rank[others++] = j;
    const int keep = std::min(others, s_.maxcompete);
    auto before = [&](int a, int b) {
        const double la = out[a].log_lower, lb = out[b].log_lower;
        if (la != lb) return la < lb || (lb != lb && la == la);
        return results[a].statistic > results[b].statistic;
    };
    std::partial_sort(rank, rank + keep, rank + others, before);
    const double na = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < keep; i++) {
        const int j = rank[i];
        const bool formed = out[j].known == PvalueKnown::formed;
        const double pj =
            formed ? adjusted_p(out[j].p, count,
                                s_.bonferroni ? Adjustment::bonferroni : Adjustment::none)
                   : na;
        const CompetitorRow c{row, tested[j], results[j].statistic, pj};
        if (!t_->competitors.push(c, host_)) return Status::no_memory;
    }
    t_->nodes[static_cast<std::size_t>(row)].competitor_count = keep;
    return Status::ok;
}

template <class Wt>
Status Trainer<Wt>::split_chosen(const Pending<Wt> &p, int row, const NodeView<Wt> &nv, int v,
                                 bool *split) {
    NodeVariable<Wt> x;
    if (!tests_.gather(order_, v, nv, host_, &x)) return Status::no_memory;
    SearchResponse<Wt> r{order_.y(0), d_.n,    d_.q, order_.template weights<Wt>(), nv.y, x.masked,
                         nv.m,        x.total, nv.w, order_.unit_weights()};
    // One column and the node's weights: the tests' moments of y are the
    // search's.
    if (d_.q == 1 && x.masked == nv.w) tests_.node_moments(&r.expInf, &r.diag, d_.q);
    const TreeVariable tv = order_.variable(v);
    bool found = false;
    Status st;
    if (tv.ordered()) {
        const int *ord = order_.order(v, p.b, p.e, pace_, &st);
        if (ord == nullptr) return st;
        double cut = 0;
        st = splitter_.best_cut(tv.values, ord, r, s_.minbucket, host_, &pace_, &cut, &found);
        t_->nodes[static_cast<std::size_t>(row)].cut = cut;
    } else {
        int *sides = level_sides_.get(static_cast<std::size_t>(tv.levels), host_);
        if (sides == nullptr) return Status::no_memory;
        st = splitter_.best_levels(x.codes, tv.levels, r, s_.minbucket, host_, sides, &found);
        if (st == Status::ok && found) {
            int *to = t_->sides.extend(static_cast<std::size_t>(tv.levels), host_);
            if (to == nullptr) return Status::no_memory;
            std::copy(sides, sides + tv.levels, to);
            t_->nodes[static_cast<std::size_t>(row)].sides =
                static_cast<int>(t_->sides.size()) - tv.levels;
        }
    }
    if (st != Status::ok || !found) return st;
    // Each child's weight, summed over its cases in case order from 0 (the
    // right one not as a difference, which double weights would round).
    Total<Wt> lw = 0, rw = 0;
    st = send_cases(row, nv, v, &lw, &rw);
    if (st != Status::ok) return st;
    // Children that will be leaves whatever their data (at maxdepth, or
    // too light to split) need only their cases.
    const unsigned char *side = side_.get(0, host_);
    const int depth = p.depth + 1;
    const bool leaves = depth >= s_.maxdepth || (lw < s_.minsplit && rw < s_.minsplit);
    const int nl = order_.partition(p.b, p.e, side, pace_, leaves);
    if (nl < 0) return Status::interrupted;
    if (!stack_.push(Pending<Wt>{p.b + nl, p.e, depth, row, false, rw}, host_) ||
        !stack_.push(Pending<Wt>{p.b, p.b + nl, depth, row, true, lw}, host_))
        return Status::no_memory;
    *split = true;
    return Status::ok;
}

// Each of the node's m cases to the side got(k) (0 for none) in side, and
// the weights of the two sides summed in case order from 0, without a
// branch on the side, which is as likely one as the other (adding w * 0
// leaves a sum's bits as they were); with Unit, every weight being 1, the
// cases counted.  Whether some case has no side.
template <bool Unit, class Got, class Wt>
bool place_cases(Got got, int m, const Wt *w, unsigned char *side, Total<Wt> *lw, Total<Wt> *rw) {
    Total<Wt> l = 0, r = 0;
    int none = 0;
    for (int k = 0; k < m; k++) {
        const int g = got(k);
        side[k] = static_cast<unsigned char>(g);
        if (Unit) {
            l += g == side_left;
            r += g == side_right;
        } else {
            l += w[k] * (g == side_left);
            r += w[k] * (g == side_right);
        }
        none |= g == 0;
    }
    *lw = l;
    *rw = r;
    return none != 0;
}

// Each case's side (by its position in the node, in side_): by the split
// where the variable is present, else by the surrogates, else the heavier
// side; and the weights of the two sides, *lw and *rw.
template <class Wt>
Status Trainer<Wt>::send_cases(int row, const NodeView<Wt> &nv, int v, Total<Wt> *lw_out,
                               Total<Wt> *rw_out) {
    unsigned char *side = side_.get(static_cast<std::size_t>(d_.n), host_);
    if (side == nullptr) return Status::no_memory;
    NodeRow *r = &t_->nodes[static_cast<std::size_t>(row)];
    const TreeVariable tv = order_.variable(v);
    const int *sides = r->sides >= 0 ? t_->sides.data() + r->sides : nullptr;
    Total<Wt> lw = 0, rw = 0;
    bool missing;
    const double cut = r->cut;
    const bool unit = order_.unit_weights();
    if (tv.ordered()) {
        // split_side()'s rule for a cut point spelled out on the values.
        const double *x = tv.values + nv.b;
        auto got = [x, cut](int k) {
            const double xk = x[k];
            return (xk == xk) * (side_right - (xk <= cut)); // NaN: 0
        };
        missing = unit ? place_cases<true>(got, nv.m, nv.w, side, &lw, &rw)
                       : place_cases<false>(got, nv.m, nv.w, side, &lw, &rw);
    } else {
        auto got = [&tv, &nv, cut, sides](int k) { return split_side(tv, nv.b + k, cut, sides); };
        missing = place_cases<false>(got, nv.m, nv.w, side, &lw, &rw);
    }
    r->majority = lw >= rw ? side_left : side_right;
    if (s_.maxsurrogate > 0) {
        const PrimarySplit<Wt> ps{&nv, side, v, row};
        const Status st =
            surrogates_.find(d_, order_, ps, s_, host_, &pace_, tests_, splitter_, t_);
        if (st != Status::ok) return st;
        r = &t_->nodes[static_cast<std::size_t>(row)];
    }
    // Without a missing value these are the sides' sums over their cases
    // in case order, as the children's totals are summed.
    if (!missing) {
        *lw_out = lw;
        *rw_out = rw;
        return Status::ok;
    }
    const SurrogateRow *sr = t_->surrogates.data() + r->surrogates;
    for (int k = 0; k < nv.m; k++) {
        if (side[k] != 0) continue;
        int got = 0;
        for (int j = 0; got == 0 && j < r->surrogate_count; j++) {
            const int *ls = sr[j].sides >= 0 ? t_->sides.data() + sr[j].sides : nullptr;
            got = split_side(order_.variable(sr[j].variable), nv.b + k, sr[j].cut, ls);
            if (got != 0 && sr[j].flipped) got = 3 - got;
        }
        side[k] = static_cast<unsigned char>(got != 0 ? got : r->majority);
    }
    // The cases placed afterwards joined the sides: summed again in case
    // order from 0, every case now on one side or the other.
    place_cases<false>([side](int k) { return side[k]; }, nv.m, nv.w, side, lw_out, rw_out);
    return Status::ok;
}

} // namespace

Status grow_tree(const TreeData &d, const TreeSettings &s, const TreeHost &h, NodeTable *table,
                 int *where) {
    Status st;
    if (d.double_weights) {
        Trainer<double> t(d, s, h, table, where);
        st = t.run();
    } else {
        Trainer<int> t(d, s, h, table, where);
        st = t.run();
    }
    if (st != Status::ok) table->release();
    return st;
}

} // namespace tree
} // namespace linsplit
