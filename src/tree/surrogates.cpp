/*
 * Surrogate splits
 *
 * On the node's cases where the primary variable is present, with weights
 * w and primary sides, a candidate split of another variable places the
 * cases where that variable is present (and, for a factor, its level is
 * one of the node's).  Over those cases, of weight total,
 *
 *   agree     = the weight it places on the primary side (or, turned
 *               round, on the other: the larger of the two counts),
 *   majority  = the weight of the heavier primary side,
 *   gain      = (agree - majority) / (total - majority),
 *
 * the share of what the majority rule gets wrong that the surrogate gets
 * right.  A candidate is kept when its gain is positive; the kept ones
 * are ranked by gain (then by variable), and a case missing the primary
 * variable follows the first of them whose variable it has.  The
 * candidate split of each variable is the library's best split against
 * the primary sides as a one-column response (the maximum statistic of a
 * two-class response's indicator columns is that of either column), on
 * the ordered variables' orders in the node, with a least side weight of 1.
 */
#include "surrogates.h"

#include "tree_predict.h"

#include <algorithm>

namespace linsplit {
namespace tree {

template <class Wt>
Status Surrogates<Wt>::find(const TreeData &d, CaseOrder &order, const PrimarySplit<Wt> &ps,
                            const TreeSettings &s, const Host &host, Pace *pace,
                            NodeTests<Wt> &gatherer, NodeSplitter &splitter, NodeTable *table) {
    const NodeView<Wt> &node = *ps.node;
    const int m = node.m;
    const std::size_t ns = static_cast<std::size_t>(d.n), ms = static_cast<std::size_t>(m);
    double *z = z_.get(ns, host), *z_node = z_node_.get(ms, host);
    Wt *w = w_.get(ns, host), *w_node = w_node_.get(ms, host);
    SurrogateRow *found = found_.get(static_cast<std::size_t>(d.nvar), host);
    if (!z || !z_node || !w || !w_node || !found) return Status::no_memory;
    for (int k = 0; k < m; k++) {
        const int at = node.b + k;
        const int side = ps.side[k];
        z[at] = z_node[k] = side == side_left ? 1.0 : 0.0;
        w[at] = side == 0 ? 0 : node.w[k];
    }
    levels_.clear();
    int count = 0;
    for (int v = 0; v < d.nvar; v++) {
        if (v == ps.variable) continue;
        NodeVariable<Wt> x;
        if (!gatherer.gather(order, v, node, host, &x)) return Status::no_memory;
        // The candidate's weights: masked by its own missing values and
        // the primary's.
        Total<Wt> W = 0;
        for (int k = 0; k < m; k++) {
            w_node[k] = ps.side[k] == 0 ? 0 : x.masked[k];
            W += w_node[k];
        }
        const SearchResponse<Wt> r{z, d.n, 1, w, z_node, w_node, m, W, w_node};
        const TreeVariable tv = order.variable(v);
        bool ok = false;
        SurrogateRow cand{ps.row, v, 0, -1, 0, 0, 0};
        int *lev = nullptr, at = -1;
        Status st;
        if (tv.ordered()) {
            const int *ord = order.order(v, node.b, node.b + m, *pace, &st);
            if (ord == nullptr) return st;
            st = splitter.best_cut(tv.values, ord, r, 1, host, pace, &cand.cut, &ok);
        } else {
            at = static_cast<int>(levels_.size());
            lev = levels_.extend(static_cast<std::size_t>(tv.levels), host);
            if (lev == nullptr) return Status::no_memory;
            st = splitter.best_levels(x.codes, tv.levels, r, 1, host, lev, &ok);
        }
        if (st != Status::ok) return st;
        if (!ok) continue;
        double agree = 0, total = 0, lw = 0, rw = 0;
        for (int k = 0; k < m; k++) {
            const int primary = ps.side[k];
            if (primary == 0 || node.w[k] == 0) continue;
            const int got = split_side(tv, node.b + k, cand.cut, lev);
            if (got == 0) continue;
            const double wk = node.w[k];
            total += wk;
            (primary == side_left ? lw : rw) += wk;
            if (got == primary) agree += wk;
        }
        const double majority = lw > rw ? lw : rw;
        cand.flipped = agree < total - agree;
        const double a = cand.flipped ? total - agree : agree;
        if (!(a > majority)) continue;
        cand.agreement = a / total;
        cand.gain = (a - majority) / (total - majority);
        // A factor's sides stay here until the kept ones are copied to
        // the table's pool; `sides` holds their place here meanwhile.
        cand.sides = at;
        found[count++] = cand;
    }
    std::stable_sort(found, found + count,
                     [](const SurrogateRow &a, const SurrogateRow &b) { return a.gain > b.gain; });
    const int keep = count < s.maxsurrogate ? count : s.maxsurrogate;
    NodeRow &row = table->nodes[static_cast<std::size_t>(ps.row)];
    row.surrogates = static_cast<int>(table->surrogates.size());
    row.surrogate_count = keep;
    for (int i = 0; i < keep; i++) {
        SurrogateRow sr = found[i];
        if (sr.sides >= 0) {
            const int K = d.vars[sr.variable].levels;
            int *to = table->sides.extend(static_cast<std::size_t>(K), host);
            const int *from = levels_.data() + sr.sides;
            if (to == nullptr) return Status::no_memory;
            std::copy(from, from + K, to);
            sr.sides = static_cast<int>(table->sides.size()) - K;
        }
        if (!table->surrogates.push(sr, host)) return Status::no_memory;
    }
    return Status::ok;
}

template class Surrogates<int>;
template class Surrogates<double>;

} // namespace tree
} // namespace linsplit
