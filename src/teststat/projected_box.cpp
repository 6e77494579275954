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

#include "faddeeva.h"
#include "fourier_parts.h"
#include "gauss_legendre.h"

#include <cmath>

namespace linsplit {

using namespace fourier;

namespace {

// chi(u) = int_lo^hi e^{iux} phi(x) dx and a bound of its absolute error.
// A short interval at small u would lose its digits in F(u; lo) - F(u; hi)
// (both near the whole Gaussian's transform): there it is integrated
// directly, by the 32-point rule, exact to a few ulps for u (hi - lo) <= 9
// (an entire integrand with at most 1.5 periods over the interval).
Cx interval_transform(double u, double lo, double hi, double half_lo, double half_hi, double *err) {
    static const GaussLegendre<32> rule;
    const double width = hi - lo;
    if (width <= 1 && u * width <= 9) {
        const double mid = 0.5 * (lo + hi), half = 0.5 * width;
        double re = 0, im = 0, mass = 0;
        for (int i = 0; i < GaussLegendre<32>::n; i++) {
            const double x = mid + half * rule.x[i];
            const double f = rule.w[i] * normal_density(x);
            re += f * std::cos(u * x);
            im += f * std::sin(u * x);
            mass += f;
        }
        *err = 1e-15 * half * mass + 1e-300;
        return {half * re, half * im};
    }
    // F(u; v) for v >= 0 from w; F(u; v) = E - conj F(u; -v) for v < 0.
    auto far = [u](double v, double half_e) {
        const double a = v >= 0 ? v : -v;
        double wr, wi;
        linsplit_faddeeva_w(u * inv_sqrt2, a * inv_sqrt2, &wr, &wi);
        const Cx f = half_e * (Cx{std::cos(u * a), std::sin(u * a)} * Cx{wr, wi});
        return v >= 0 ? f : Cx{std::exp(-0.5 * u * u) - f.re, f.im};
    };
    const Cx a = far(lo, half_lo), b = far(hi, half_hi);
    *err = 2 * factor_error;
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
    Scratch<double> mass(K), env(K), gauss(K), half_lo(K), half_hi(K), mod(K), err(K);
    if (!mass.p || !env.p || !gauss.p || !half_lo.p || !half_hi.p || !mod.p || !err.p) {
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
        half_lo.p[k] = 0.5 * std::exp(-0.5 * lo[k] * lo[k]);
        half_hi.p[k] = 0.5 * std::exp(-0.5 * hi[k] * hi[k]);
    }
    const double span = B > -A ? B : -A;
    const double L_alias = discretisation_L(target, 1);
    const double L = span <= L_alias ? span : L_alias;
    const double alias = span <= L_alias ? 0.0 : discretisation_error(L, 1);
    const double h = 2 * pi / L * step_scale;
    auto at = [&](int n, double *rounding) {
        const double t = n * h;
        Cx prod{1, 0};
        for (int k = 0; k < K; k++) {
            const Cx chi =
                interval_transform(s[k] * t, lo[k], hi[k], half_lo.p[k], half_hi.p[k], &err.p[k]);
            mod.p[k] = modulus(chi);
            prod = prod * chi;
        }
        // The error of the product: sum_k err_k prod_{j != k} |chi_j|.
        double e = 0, before = 1;
        for (int k = 0; k < K; k++) {
            double after = 1;
            for (int j = k + 1; j < K && after > 0; j++)
                after *= mod.p[j];
            e += err.p[k] * before * after;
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
