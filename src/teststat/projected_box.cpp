/*
 * The box route of the projected-normal quadrature: the transform of the
 * box prod_k [lo_k, hi_k] itself, prod_k chi_k(s_k t), integrated by the
 * trapezoid rule with a step that follows the box (L = the half-width of
 * the support of U = s'X on the box, where that is below the
 * discretisation's L, so that the discretisation error is exactly 0).  The
 * derivation, the envelope of the tail and the error budget are at the
 * head of projected_fourier.cpp (its part 2, "for the plain box").
 *
 *   chi(u) = int_lo^hi e^{iux} phi(x) dx = F(u; lo) - F(u; hi),
 *   |chi(u)| u <= phi(lo) + phi(hi) + (variation of phi on [lo, hi]),
 *   |chi(u)| <= e^{-u^2/2} + 2 (phi(lo) + phi(hi)) / u   (0 inside),
 *
 * and a short interval at small u is integrated directly (its F's cancel).
 */
#include "projected_box.h"

#include "far_part.h"
#include "fourier_parts.h"
#include "gauss_legendre.h"

#include <cmath>

namespace linsplit {

using namespace fourier;

namespace {

// The 32-point rule on a short interval (width at most 1): its points'
// weighted densities depend on the interval alone, so they are formed once
// per component, not at every node, and so are the steps of the rotations
// e^{i u x_i}, which go from node to node (u = n delta) by one complex
// product each, formed afresh every fresh_rotation nodes: their drift, a
// few ulps a step, is at most 2.2e-14 relative, and the error bound counts
// it.  On a symmetric interval the points come in exact pairs +-x (the
// rule's nodes are negated exactly, mid is 0), so the rotations are formed
// at half of them, the others their conjugates.
struct ShortInterval {
    static constexpr int n = 32;
    double f[n];
    double x[n];
    Cx rot[n], step[n];
    double mass = 0, half = 0;
    bool symmetric = false;
    int last = -2;
    void form(double lo, double hi, double delta) {
        static const GaussLegendre<n> rule;
        const double mid = 0.5 * (lo + hi);
        half = 0.5 * (hi - lo);
        symmetric = mid == 0;
        mass = 0;
        for (int i = 0; i < n; i++) {
            x[i] = mid + half * rule.x[i];
            f[i] = rule.w[i] * normal_density(x[i]);
            mass += f[i];
        }
        const int formed = symmetric ? n / 2 : n;
        for (int i = 0; i < formed; i++)
            step[i] = unit(delta * x[i]);
        last = -2;
    }
    Cx at(int node, double u, double *err) {
        const int formed = symmetric ? n / 2 : n;
        rotate_to(node, u, &last, formed, x, step, rot);
        for (int i = formed; i < n; i++)
            rot[i] = {rot[n - 1 - i].re, -rot[n - 1 - i].im};
        double re = 0, im = 0;
        for (int i = 0; i < n; i++) {
            re += f[i] * rot[i].re;
            im += f[i] * rot[i].im;
        }
        *err = 3e-14 * half * mass + 1e-300;
        return {half * re, half * im};
    }
};

// chi(u) = int_lo^hi e^{iux} phi(x) dx and a bound of its absolute error.
// A short interval at small u would lose its digits in F(u; lo) - F(u; hi)
// (both near the whole Gaussian's transform): there it is integrated
// directly, by the 32-point rule, exact to a few ulps for u (hi - lo) <= 9
// (an entire integrand with at most 1.5 periods over the interval); `rule`
// is the component's, formed when hi - lo <= 1.
Cx interval_transform(int n, double u, double lo, double hi, FarPart *far_lo, FarPart *far_hi,
                      ShortInterval *rule, double *err) {
    if (rule && u * (hi - lo) <= 9) return rule->at(n, u, err);
    const double E = std::exp(-0.5 * u * u);
    // F(u; v) for v >= 0 as it is; F(u; v) = E - conj F(u; -v) for v < 0.
    auto far = [n, E](double v, FarPart *part) {
        const Cx f = part->at(n, E);
        return v >= 0 ? f : Cx{E - f.re, f.im};
    };
    *err = 2 * factor_error;
    if (lo == -hi) {
        // The symmetric interval: F(u; -b) = E - conj F(u; b), one F for both.
        const Cx b = far(hi, far_hi);
        return {E - b.re - b.re, b.im - b.im};
    }
    const Cx a = far(lo, far_lo), b = far(hi, far_hi);
    return {a.re - b.re, a.im - b.im};
}

// The transform of the box prod_k [lo_k, hi_k] itself: the integrand
// prod_k chi_k(s_k t), whose step follows the box (G is supported on
// [sum s_k lo_k, sum s_k hi_k]).  Two-sided the box is [-b, b]; one-sided
// it is [l_k, b_k] with l_k = -(sum_{j != k} s_j b_j) / s_k, below which
// no x_k can lie when s'x = 0 and every other x_j <= b_j: the half-lines
// may be cut there without changing G(0), and the box is compact.
} // namespace

ProjectedQuadrature projected_box(const double *s, const double *lo, const double *hi, int K,
                                  double target, int max_nodes, double step_scale) {
    ProjectedQuadrature q;
    Scratch<double> mass(K), env(K), gauss(K), mod(K), err(K), after(K + 1);
    Scratch<ShortInterval, 8> rules(K);
    Scratch<FarPart> far_lo(K), far_hi(K);
    if (!mass.p || !env.p || !gauss.p || !mod.p || !err.p || !after.p || !rules.p || !far_lo.p ||
        !far_hi.p) {
        q.no_memory = true;
        return q;
    }
    double A = 0, B = 0;
    for (int k = 0; k < K; k++) {
        A += s[k] * lo[k];
        B += s[k] * hi[k];
        mass.p[k] = upper_tail(lo[k]) - upper_tail(hi[k]);
        const double pl = normal_density(lo[k]), ph = normal_density(hi[k]);
        const bool straddles = lo[k] < 0 && hi[k] > 0;
        const double variation = straddles ? 2 * inv_sqrt_2pi - pl - ph : std::fabs(ph - pl);
        // |chi(u)| u <= phi(lo) + phi(hi) + (the variation of phi on the
        // interval), by parts; and, when 0 is inside, <= u e^{-u^2/2} +
        // 2 phi(lo) + 2 phi(hi) (the Gaussian's transform less two tails).
        env.p[k] = pl + ph + variation;
        gauss.p[k] = straddles ? 2 * (pl + ph) : HUGE_VAL;
    }
    const double span = B > -A ? B : -A;
    const double L_alias = discretisation_L(target, 1);
    const double L = span <= L_alias ? span : L_alias;
    const double alias = span <= L_alias ? 0.0 : discretisation_error(L, 1);
    const double h = 2 * pi / L * step_scale;
    // Equal weights give equal components (adjacent, in the sorted order):
    // the same transform, formed once, from the first of them.
    auto same = [&](int k) {
        return k > 0 && s[k] == s[k - 1] && lo[k] == lo[k - 1] && hi[k] == hi[k - 1];
    };
    for (int k = 0; k < K; k++) {
        if (same(k)) continue;
        if (lo[k] != -hi[k]) far_lo.p[k].form(std::fabs(lo[k]), s[k] * h);
        far_hi.p[k].form(std::fabs(hi[k]), s[k] * h);
        if (hi[k] - lo[k] <= 1) rules.p[k].form(lo[k], hi[k], s[k] * h);
    }
    auto at = [&](int n, double *rounding) {
        Cx prod{1, 0};
        Cx chi{1, 0};
        for (int k = 0; k < K; k++) {
            if (same(k)) {
                err.p[k] = err.p[k - 1];
            } else {
                ShortInterval *rule = hi[k] - lo[k] <= 1 ? rules.p + k : nullptr;
                chi = interval_transform(n, far_hi.p[k].u(n), lo[k], hi[k], far_lo.p + k,
                                         far_hi.p + k, rule, &err.p[k]);
            }
            mod.p[k] = modulus(chi);
            prod = prod * chi;
        }
        // The error of the product: sum_k err_k prod_{j != k} |chi_j|.
        after.p[K] = 1;
        for (int k = K - 1; k >= 0; k--)
            after.p[k] = after.p[k + 1] * mod.p[k];
        double e = 0, before = 1;
        for (int k = 0; k < K; k++) {
            e += err.p[k] * before * after.p[k + 1];
            before *= mod.p[k];
        }
        *rounding = e + product_error * K * modulus(prod);
        return prod.re;
    };
    auto tail = [&](double T) {
        double decaying = 1, flat = 1;
        int D = 0;
        for (int k = 0; k < K; k++) {
            const double sT = s[k] * T;
            const double x = sT > 1 ? sT : 1;
            double psi = gauss.p[k] + x * std::exp(-0.5 * x * x);
            if (psi > env.p[k]) psi = env.p[k];
            const double bound = psi / sT;
            if (bound < mass.p[k]) {
                decaying *= bound;
                D++;
            } else {
                flat *= mass.p[k];
            }
        }
        return D >= 2 ? decaying * flat * T / (D - 1) : HUGE_VAL;
    };
    return trapezoid(h, alias, target, max_nodes, at, tail);
}

} // namespace linsplit
