/*
 * Node tests
 *
 * For a variable x at the node's m cases, with weights w masked by x's
 * missing values (summing to W):
 *
 *   T = sum_i w_i g(x_i) y_i^T,  mu = E(T),  V = the variances of T
 *
 * (linstat/record.h), the components k whose variance passes the zero
 * variance rule (core/zero_variance.h, with the cancellation rule of the
 * tests that form the variances themselves), and
 *
 *   maximum:   c = max_k |T_k - mu_k| / sqrt(V_k),
 *              p = P(max_k |Z_k| >= c), Z ~ N(0, corr of those components);
 *   quadratic: c = (T - mu)' Sigma^+ (T - mu),  p = P(chi2_rank >= c);
 *
 * or p the share of B permuted statistics at least c.  This is what the
 * entry point R_LinstatTest_subset runs for one variable, kernel for
 * kernel, so that the engine's tests are its tests bit for bit.
 *
 * One shortcut, which changes no bit: a variable that misses no value in
 * the node has the node's weights as its masked weights, so its moments of
 * y (expInf from its mean sums, covInf) are those of every other such
 * variable.  They are formed once per node, by the functions and from the
 * sums that linstat_record_moments forms them by; the variable's own sums
 * (linstat_*_sums, swx_*) and E, V and their scale are formed as there.
 */
#include "node_tests.h"

#include "../core/limits.h"
#include "../core/missing.h"
#include "../core/zero_variance.h"
#include "../linstat/linear_statistic.h"
#include "../linstat/record.h"
#include "../linstat/response_moments.h"
#include "../linstat/statistic_moments.h"
#include "../teststat/components.h"
#include "../teststat/maximum.h"
#include "../teststat/maximum_pvalue.h"
#include "../teststat/permutation.h"
#include "../teststat/quadratic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace linsplit {
namespace tree {

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

bool finite_values(const double *v, std::int64_t n) {
    for (std::int64_t k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// The units that permutations shuffle: whole-number weights, which the
// tree has as ints; the entry refuses permutations of any others.
const int *permutation_units(const int *w) {
    return w;
}
const int *permutation_units(const double *) {
    return nullptr;
}

// Whether a test of total weight W forms the variances alone, and so
// never takes the node's moments (test() and sum_pairs() agree on it).
template <class Total> bool variances_only(const TreeSettings &s, Total W) {
    return (s.statistic == TestStatistic::maximum && s.permute) || W <= 1;
}

VariableTest not_a_number() {
    VariableTest t;
    t.statistic = t.df = t.p = t.error = t.log_p = t.log_error = nan_value;
    return t;
}

} // namespace

template <class Wt>
bool NodeTests<Wt>::gather(const CaseOrder &order, int v, const NodeView<Wt> &node,
                           const Host &host, NodeVariable<Wt> *out) {
    const int m = node.m;
    *out = NodeVariable<Wt>();
    out->variable = v;
    out->values = order.values(v) ? order.values(v) + node.b : nullptr;
    out->codes = order.codes(v) ? order.codes(v) + node.b : nullptr;
    out->levels = out->codes ? order.levels(v) : 0;
    if (!order.has_missing(v)) {
        out->masked = node.w;
        out->total = node.total;
        return true;
    }
    Wt *masked = masked_.get(static_cast<std::size_t>(m), host);
    if (masked == nullptr) return false;
    Total<Wt> total = 0;
    for (int k = 0; k < m; k++) {
        const bool missing =
            out->values ? double_missing(out->values[k]) : code_missing(out->codes[k]);
        masked[k] = missing ? 0 : node.w[k];
        total += masked[k];
    }
    out->masked = masked;
    out->total = total;
    return true;
}

template <class Wt>
Status NodeTests<Wt>::test(const NodeVariable<Wt> &x, const NodeView<Wt> &node, int q,
                           const TreeSettings &s, const TreeHost &h, Pace *pace,
                           VariableTest *out) {
    const Host &host = h.host;
    const double tol = variance_tol;
    const bool maximum = s.statistic == TestStatistic::maximum;
    const int p = x.codes ? x.levels : 1;
    const std::int64_t d = static_cast<std::int64_t>(p) * q;
    const int m = node.m;
    const auto W = kernel_total(x.total);
    const Variable var{x.values, x.codes, p};
    const bool only_variances = variances_only(s, W);
    const bool shared = !only_variances && x.masked == node.w;
    const std::size_t work_doubles =
        only_variances ? record_variances_work_doubles(p, q) : record_moments_work_doubles(p, q, m);
    double *T = doubles_.get(4 * static_cast<std::size_t>(d) + work_doubles, host);
    int *index = index_.get(static_cast<std::size_t>(d), host);
    if (T == nullptr || index == nullptr) return Status::no_memory;
    double *E = T + d, *V = E + d, *scale = V + d, *work = scale + d;
    RecordMoments moments;
    if (shared) {
        const Status st =
            record_with_node_moments(x, node, q, p, T, E, V, scale, work, &moments, host, pace);
        if (st != Status::ok) return st;
    } else {
        const bool done = only_variances
                              ? linstat_record_variances(var, node.y, q, x.masked, W, m, T, E, V,
                                                         work, scale, pace)
                              : linstat_record_moments(var, node.y, q, x.masked, W, m, T, E, V,
                                                       work, &moments, scale, pace);
        if (!done) return Status::interrupted;
    }
    if (!finite_values(T, d) || !finite_values(E, d) || !finite_values(V, d)) {
        *out = not_a_number();
        return Status::ok;
    }
    // A variance within the rounding noise of the two terms it is the
    // difference of counts as zero.
    for (std::int64_t k = 0; k < d; k++)
        if (V[k] <= tol * scale[k]) V[k] = 0.0;
    const int di = static_cast<int>(d);
    const Variances vars{V, 1};
    const double floor = positive_variance_floor(V, di, 1, tol);
    const int k = components_taking_part(vars, di, floor, index);
    const bool block = !maximum || (!s.permute && k >= 2 && k <= integration_most_components);
    double *S = nullptr;
    if (block) {
        if (k > max_components) return Status::bad_argument;
        const std::size_t kk = static_cast<std::size_t>(k) * k;
        S = block_.get(kk, host);
        if (S == nullptr) return Status::no_memory;
        covariance_block(moments, index, k, S);
        if (!finite_values(S, static_cast<std::int64_t>(kk))) {
            *out = not_a_number();
            return Status::ok;
        }
    }
    VariableTest r;
    if (s.permute) {
        const int *units = permutation_units(x.masked);
        if (units == nullptr) return Status::bad_argument;
        QuadraticForm form;
        Status st = Status::ok;
        if (!maximum) st = quadratic_form(S, index, k, tol, host, &form);
        if (st != Status::ok) return st;
        const PermutationProblem pb{var,
                                    node.y,
                                    q,
                                    units,
                                    m,
                                    static_cast<int>(W),
                                    T,
                                    E,
                                    vars,
                                    maximum ? nullptr : &form,
                                    Alternative::two_sided,
                                    tol,
                                    s.B};
        TestResult res;
        st = permutation_test(pb, host, &res);
        if (!maximum) release(&form);
        if (st != Status::ok) return st;
        r.statistic = res.statistic;
        r.df = res.degrees;
        r.p = res.p;
        r.error = res.error;
        r.log_p = std::log(res.p);
        r.log_error = res.error > 0 ? res.error / res.p : res.error;
    } else if (maximum) {
        int df = 0;
        const double c = maximum_statistic(T, E, vars, di, floor, Alternative::two_sided, &df);
        const MaximumPvalue pv =
            maximum_pvalue(c, df, nullptr, Alternative::two_sided, tol, nullptr);
        r.statistic = c;
        r.df = df;
        if (pv.status == PvalueStatus::needs_correlations) {
            // Pending: the decision forms the p-value where it needs it.
            const std::size_t pairs = static_cast<std::size_t>(k) * (k - 1) / 2;
            double *corr = corr_pool_.extend(pairs, host);
            if (corr == nullptr) return Status::no_memory;
            correlation_packed(S, k, corr);
            r.pending = true;
            r.corr_at = corr_pool_.size() - pairs;
        } else {
            r.p = pv.p;
            r.error = pv.error;
            r.log_p = pv.log_p;
            r.log_error = pv.log_error;
        }
    } else {
        QuadraticForm form;
        const Status st = quadratic_form(S, index, k, tol, host, &form);
        if (st != Status::ok) return st;
        const double c = quadratic_statistic(form, T, E);
        const int rank = form.rank;
        const bool finite = form.finite;
        release(&form);
        if (!finite) {
            *out = not_a_number();
            return Status::ok;
        }
        r.statistic = rank == 0 ? 0 : c;
        r.df = rank;
        r.p = quadratic_pvalue(c, rank);
        r.error = 0;
        r.log_p = quadratic_log_pvalue(c, rank);
    }
    *out = r;
    return Status::ok;
}

template <class Wt>
bool NodeTests<Wt>::node_moments(const double **expInf, const double **covInf, int q) const {
    if (!shared_known_) return false;
    // As record_with_node_moments() lays them out.
    const double *sh = shared_.data();
    *expInf = sh;
    *covInf = sh + 2 * static_cast<std::size_t>(q);
    return true;
}

template <class Wt>
Status NodeTests<Wt>::sum_pairs(const CaseOrder &order, int nvar, const int *tested, int count,
                                const NodeView<Wt> &node, int q, const TreeSettings &s,
                                const Host &host, Pace *pace) {
    pairs_ready_ = false;
    // As test() takes the node's moments: a variable without missing
    // values (its total is the node's) whose test forms more than the
    // variances.
    if (q != 1 || variances_only(s, kernel_total(node.total))) return Status::ok;
    const std::size_t nv = static_cast<std::size_t>(nvar);
    double *sums = pair_sums_.get(3 * nv, host);
    unsigned char *summed = summed_.get(nv, host);
    if (sums == nullptr || summed == nullptr) return Status::no_memory;
    std::fill(summed, summed + nv, static_cast<unsigned char>(0));
    int *ready = ready_.get(static_cast<std::size_t>(count), host);
    if (ready == nullptr) return Status::no_memory;
    int r = 0;
    for (int j = 0; j < count; j++)
        if (order.values(tested[j]) != nullptr && !order.has_missing(tested[j]))
            ready[r++] = tested[j];
    // Four at a time, then two; one left over is summed by its own test.
    bool mean = true;
    for (int i = 0; r - i >= 2;) {
        const int k = r - i >= 4 ? 4 : 2;
        const double *x[4];
        for (int a = 0; a < k; a++)
            x[a] = order.values(ready[i + a]) + node.b;
        double got[12];
        if (!numeric_sums_several(x, k, node.y, node.w, node.m, got, mean ? &node_mean_ : nullptr,
                                  pace))
            return Status::interrupted;
        mean = false;
        for (int a = 0; a < k; a++) {
            const int v = ready[i + a];
            std::copy(got + 3 * a, got + 3 * a + 3, sums + 3 * static_cast<std::size_t>(v));
            summed[v] = 1;
        }
        i += k;
    }
    pairs_ready_ = !mean;
    return Status::ok;
}

template <class Wt>
Status NodeTests<Wt>::record_with_node_moments(const NodeVariable<Wt> &x, const NodeView<Wt> &node,
                                               int q, int p, double *T, double *E, double *V,
                                               double *scale, double *work, RecordMoments *moments,
                                               const Host &host, Pace *pace) {
    const int m = node.m;
    const auto W = kernel_total(x.total);
    const std::size_t ps = static_cast<std::size_t>(p), qs = static_cast<std::size_t>(q);
    // The sums in work, laid out as linstat_record_moments lays them out:
    // swx (p), swx2 (one double: a factor's diagonal is swx), the mean sums.
    double *swx = work, *swx2 = swx + ps, *mean_sum = swx2 + 1;
    // The mean sums only for the node's first variable (they are y's).
    double *means = shared_known_ ? nullptr : mean_sum;
    bool done;
    if (x.codes)
        done = linstat_factor_sums(x.codes, p, node.y, q, node.w, m, T, means, pace) &&
               swx_levels(x.codes, p, node.w, m, swx, pace);
    else if (pairs_ready_ && summed_.data()[x.variable]) {
        const double *at = pair_sums_.data() + 3 * static_cast<std::size_t>(x.variable);
        T[0] = at[0];
        *swx = at[1];
        *swx2 = at[2];
        if (means != nullptr) means[0] = node_mean_;
        done = true;
    } else if (q == 1)
        done = numeric_sums_one(x.values, node.y, node.w, m, T, means, swx, swx2, pace);
    else
        done = linstat_numeric_sums(x.values, node.y, q, node.w, m, T, means, pace) &&
               swx_numeric(x.values, node.w, m, swx, swx2, pace);
    if (!done) return Status::interrupted;
    const double *swx2_diag = x.codes ? swx : swx2;
    // expInf, covInf and its diagonal, and the covariance sums' rows (on a
    // cache line, as the record has them): once per node.
    const std::size_t ws = cov_workspace_doubles(q, m, false);
    double *sh = shared_.get(2 * qs + qs * qs + ws + 8, host);
    if (sh == nullptr) return Status::no_memory;
    double *expInf = sh, *varInf = expInf + qs, *covInf = varInf + qs;
    if (!shared_known_) {
        const double Wd = static_cast<double>(W);
        for (int j = 0; j < q; j++)
            expInf[j] = mean_sum[j] / Wd;
        double *rows = reinterpret_cast<double *>(
            (reinterpret_cast<std::uintptr_t>(covInf + qs * qs) + 63) & ~std::uintptr_t(63));
        if (!cov_inf_sums(node.y, q, node.w, W, m, expInf, covInf, nullptr, nullptr,
                          cov_workspace(rows, q, m, false), pace))
            return Status::interrupted;
        for (std::size_t a = 0; a < qs; a++)
            varInf[a] = covInf[a * (qs + 1)];
        shared_known_ = true;
    }
    exp_linstat(swx, p, q, expInf, E);
    var_linstat(swx, swx2_diag, p, q, W, varInf, V);
    var_linstat_scale(swx2_diag, p, q, W, varInf, scale);
    *moments = RecordMoments();
    moments->covInf = covInf;
    moments->swx = swx;
    moments->swx2 = swx2_diag;
    moments->p = p;
    moments->q = q;
    moments->sumweights = W;
    return Status::ok;
}

template <class Wt>
Status NodeTests<Wt>::decide(const VariableTest *tests, int tested, const TreeSettings &s,
                             const TreeHost &h, NodeTestOutcome *out, NodeDecision *dec) {
    const Host &host = h.host;
    NodeTest *nt = node_tests_.get(static_cast<std::size_t>(tested), host);
    if (nt == nullptr) return Status::no_memory;
    for (int j = 0; j < tested; j++) {
        const VariableTest &t = tests[j];
        new (nt + j) NodeTest(t.pending ? pending_maximum(t.statistic, static_cast<int>(t.df),
                                                          corr_pool_.data() + t.corr_at,
                                                          Alternative::two_sided)
                                        : settled_test(t.statistic, static_cast<int>(t.df), t.p,
                                                       t.error, t.log_p, t.log_error));
    }
    double *work = decision_work_.get(node_decision_work_doubles(nt, tested), host);
    if (work == nullptr) return Status::no_memory;
    DecisionRule rule;
    rule.alpha = s.alpha;
    rule.adjust = s.bonferroni ? Adjustment::bonferroni : Adjustment::none;
    const PvalueSettings ps{variance_tol, s.abseps, s.maxpts, h.integrate};
    return decide_node(nt, tested, rule, ps, &host, work, out, dec);
}

template class NodeTests<int>;
template class NodeTests<double>;

} // namespace tree
} // namespace linsplit
