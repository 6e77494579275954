/*
 * The maximum statistic's p-value for the negative-product correlation
 * form (see projected_normal.h): the degenerate cases, the shares of the
 * weights, and the choice among the formula (K = 2), the polygon (K = 3)
 * and the quadrature (K >= 4), with log p.
 *
 * The shares are formed so that nothing cancels: pi_k = w_k / W and
 * 1 - pi_k = (sum of the other weights) / W from prefix and suffix sums
 * (W - w_k would lose every digit of a tiny rest next to a dominant
 * weight), and for a pair 1 - lambda_j lambda_k = r_jk / (sqrt(q_j q_k)
 * (sqrt(q_j q_k) + sqrt(pi_j pi_k))), q = 1 - pi, r_jk = 1 - pi_j - pi_k the
 * share of the third weight (q_j q_k - pi_j pi_k = r_jk).
 */
#include "projected_normal.h"

#include "fourier_parts.h"
#include "projected_fourier.h"
#include "projected_polygon.h"
#include "tail_bounds.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

// Last: its macros must not reach the headers above.
#include <Rmath.h>

namespace linsplit {

namespace {

constexpr double ln2 = 0.69314718055994530942;
constexpr double bounds_only_below = 1e-7;
// log p is taken from one route alone (the second-order bounds, or the
// quadrature) when its error bound is at most this; else the quadrature's
// interval is narrowed by the bounds.  Both must give p within 1e-3
// relative, which log_error = 5e-4 would meet with nothing to spare: 4e-4
// leaves a fifth of it for the rounding of the logs.  The quadrature's
// bound is 2 error / p (|log(1 +- x)| <= 2 x for x <= 1/2), so it is met
// where error <= (log_p_accepted / 2) p.
constexpr double log_p_accepted = 4e-4;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

ProjectedPvalue not_a_number(ProjectedPvalue r) {
    r.p = r.error = r.log_p = r.log_error = nan_value;
    return r;
}

// The second-order bounds of p for the shares pi and q = 1 - pi
// (correlations -sqrt(pi_i pi_j / (q_i q_j))), the cheap ones where their
// scratch cannot be had.
PvalueBounds second_order_bounds(const double *pi, const double *q, int n, double c,
                                 bool two_sided) {
    const std::size_t pairs = static_cast<std::size_t>(n) * (n - 1) / 2;
    std::unique_ptr<double[]> corr(new (std::nothrow) double[pairs]);
    PvalueBounds b{};
    bool have = false;
    if (corr) {
        for (int j = 1; j < n; j++)
            for (int i = 0; i < j; i++)
                corr[static_cast<std::size_t>(j) * (j - 1) / 2 + i] =
                    -std::sqrt(pi[i] * pi[j] / (q[i] * q[j]));
        have = second_order_pvalue_bounds(n, c, corr.get(), two_sided, &b);
    }
    if (!have) b = cheap_pvalue_bounds(n, c, two_sided, true);
    return b;
}

// Narrows the quadrature's interval [p - error, p + error] by the bounds b
// when p is too small for the quadrature alone to give log p within
// log_p_accepted.
void log_from_bounds(const PvalueBounds &b, ProjectedPvalue *r) {
    const NarrowedPvalue nb = narrow_by_bounds(r->p, r->error, b);
    r->log_p = nb.log_p;
    r->log_error = nb.log_error;
    if (nb.narrowed) {
        r->p = nb.p;
        r->error = nb.error;
        r->method = ProjectedMethod::bounds;
    }
}

// The orthant route is the fast one, but its step is that of the unit
// normal; the box route's step follows the box, which is what a share within
// a hair of 1 needs (the other components then all live on the scale of
// sqrt(1 - pi_1)), and what a small c needs at six components or more (the
// step grows as the box shrinks, while the orthants' stays).  The first
// route tried is given a budget of nodes; if it
// does not converge, the other is tried, and the better kept.
ProjectedQuadrature quadrature(const double *s, const double *root_q, const double *pi, int n,
                               double c, bool two_sided) {
    const bool dominant = pi[0] > 1 - 1e-3;
    double span = 0;
    for (int k = 0; k < n; k++)
        span += s[k] * root_q[k];
    span *= c;
    // Six components or more in a box whose U-support is short (small c):
    // the box route's step, 2 pi / span, is the longer by far.
    const bool small_box = two_sided && n >= 6 && span <= 0.6;
    const bool orthants_first =
        !dominant && !small_box && (!two_sided || n <= orthant_sum_most_components);
    const FourierRoute first = orthants_first ? FourierRoute::orthants : FourierRoute::box;
    const FourierRoute second = orthants_first ? FourierRoute::box : FourierRoute::orthants;
    const int budget = 512;
    const ProjectedQuadrature q =
        projected_fourier(s, root_q, n, c, two_sided, first, projected_target,
                          orthants_first ? budget : projected_max_nodes);
    if (q.converged || q.no_memory) return q;
    // Two-sided, the orthants are out of reach beyond orthant_most_components.
    if (second == FourierRoute::orthants && two_sided && n > orthant_most_components) return q;
    ProjectedQuadrature other =
        projected_fourier(s, root_q, n, c, two_sided, second, projected_target,
                          orthants_first ? projected_max_nodes : budget);
    ProjectedQuadrature best = other.error < q.error ? other : q;
    best.nodes = q.nodes + other.nodes;
    return best;
}

} // namespace

ProjectedPvalue projected_normal_pvalue(const double *weights, int K, double c, bool two_sided) {
    ProjectedPvalue r;
    int n = 0;
    for (int k = 0; k < K; k++) {
        const double w = weights[k];
        if (!(w >= 0) || std::isinf(w)) {
            r.status = ProjectedStatus::invalid;
            return not_a_number(r);
        }
        n += w > 0;
    }
    r.components = n;
    if (std::isnan(c)) return not_a_number(r);
    r.method = ProjectedMethod::formula;
    if (n < 2 || !(c > 0)) return r;
    if (std::isinf(c)) {
        r.p = 0;
        r.log_p = -std::numeric_limits<double>::infinity();
        return r;
    }
    if (n == 2) {
        // Z_1 = -Z_2: the larger of Z and -Z is |Z|, whatever the alternative.
        r.log_p = ln2 + Rf_pnorm5(c, 0.0, 1.0, 0, 1);
        r.p = std::exp(r.log_p);
        r.error = 4e-16 * r.p;
        r.log_error = 4e-16;
        return r;
    }

    // The positive weights in decreasing order, their shares and the
    // shares of the rest.
    // A tree's nodes have a few components: their scratch on the stack up to
    // 32, where the allocation had cost as much as a tenth of the
    // three-component p-value.
    fourier::Scratch<double, 5 * 32> work(5 * static_cast<std::size_t>(n));
    if (!work.p) {
        r.status = ProjectedStatus::no_memory;
        return not_a_number(r);
    }
    double *w = work.p, *pi = w + n, *q = pi + n, *s = q + n, *root_q = s + n;
    int m = 0;
    for (int k = 0; k < K; k++)
        if (weights[k] > 0) w[m++] = weights[k];
    std::sort(w, w + n, [](double a, double b) { return a > b; });
    double W = 0;
    for (int k = 0; k < n; k++)
        W += w[k];
    // q_k from the sum of the others: prefix sums into q, suffix added.
    double before = 0;
    for (int k = 0; k < n; k++) {
        q[k] = before;
        before += w[k];
    }
    double after = 0;
    for (int k = n - 1; k >= 0; k--) {
        q[k] = (q[k] + after) / W;
        after += w[k];
        pi[k] = w[k] / W;
        s[k] = std::sqrt(pi[k]);
        root_q[k] = std::sqrt(q[k]);
    }

    if (n == 3) {
        double x[3], one_minus[3];
        const int pair[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
        for (int i = 0; i < 3; i++) {
            const int a = pair[i][0], b = pair[i][1], third = pair[i][2];
            const double qq = root_q[a] * root_q[b], pp = s[a] * s[b];
            x[i] = pp / qq;
            one_minus[i] = pi[third] / (qq * (qq + pp));
        }
        const PolygonPvalue pg = projected_polygon(x, one_minus, c, two_sided);
        r.method = ProjectedMethod::polygon;
        r.p = pg.p;
        r.log_p = pg.log_p;
        r.error = 1e-14 * pg.p;
        r.log_error = 1e-14;
        return r;
    }

    // Where p is certainly below bounds_only_below (Sidak's or Bonferroni's
    // bound above it), the quadrature's interval, 1e-11 to 1e-9 wide, is
    // wider than p's own share of 1e-3: log p would come from the
    // second-order bounds all the same, which meet there.  They are formed
    // alone, and the quadrature only if they do not meet within
    // log_p_accepted.  They are formed once: the quadrature's log p may
    // need them too.
    PvalueBounds bounds{};
    const bool bounds_first = cheap_pvalue_bounds(n, c, two_sided, true).upper <= bounds_only_below;
    if (bounds_first) {
        bounds = second_order_bounds(pi, q, n, c, two_sided);
        ProjectedPvalue b = r;
        b.p = b.error = 0.5; // nothing known beyond [0, 1]
        log_from_bounds(bounds, &b);
        if (b.method == ProjectedMethod::bounds && b.log_error <= log_p_accepted) return b;
    }
    const ProjectedQuadrature quad = quadrature(s, root_q, pi, n, c, two_sided);
    if (quad.no_memory) {
        r.status = ProjectedStatus::no_memory;
        return not_a_number(r);
    }
    r.method = ProjectedMethod::quadrature;
    r.nodes = quad.nodes;
    r.status = quad.converged ? ProjectedStatus::ok : ProjectedStatus::not_converged;
    r.p = 1 - quad.inside;
    r.error = quad.error + 1.2e-16;
    if (r.p > 0 && r.error <= 0.5 * log_p_accepted * r.p) {
        r.log_p = std::log(r.p);
        r.log_error = 2 * r.error / r.p;
        return r;
    }
    if (!bounds_first) bounds = second_order_bounds(pi, q, n, c, two_sided);
    log_from_bounds(bounds, &r);
    return r;
}

} // namespace linsplit
