/*
 * The box probability of the negative-product form, by a Fourier quadrature
 * whose error is bounded.
 *
 * The form.  X ~ N(0, I_K), s_k = sqrt(pi_k) (sum pi_k = 1), U = s'X and
 * Y = X - s U; Z_k = Y_k / r_k, r_k = sqrt(1 - pi_k), has correlations
 * -lambda_j lambda_k, lambda_k = s_k / r_k.  Y is independent of U, so
 *
 *   P(Z in box) = P(X in B | U = 0) = G(0) / phi(0),
 *
 * B = {x : x_k in I_k}, I_k = [-b_k, b_k] (two-sided) or (-Inf, b_k]
 * (one-sided), b_k = c r_k, and G(y) the sub-density of U on B (the
 * density of U at y times P(X in B | U = y) ... times phi: precisely
 * G(y) dy = P(X in B, U in dy)).  G is a convolution of K one-dimensional
 * terms; its transform is a product:
 *
 *   Ghat(t) = prod_k chi_k(s_k t),   chi_k(u) = int_{I_k} e^{iux} phi(x) dx,
 *   P = (1 / (2 pi phi(0))) int Ghat(t) dt = (1 / sqrt(2 pi)) int Ghat.
 *
 * The parts of one component.  For a vertex v, the far part and the near
 * part of the line at v are
 *
 *   F(u; v) = int_v^Inf e^{iux} phi(x) dx = (1/2) e^{-v^2/2} e^{iuv} w((u + iv) / sqrt 2)
 *             (v >= 0; w the Faddeeva function, |w| <= 1 there),
 *   F(u; v) = E(u) - conj F(u; -v)   (v < 0),   E(u) = e^{-u^2/2},
 *   N(u; v) = E(u) - F(u; v) = int_{-Inf}^v e^{iux} phi(x) dx.
 *
 * Integrating by parts once, |F(u; v)| <= a_F / u and |N(u; v)| <= a_N / u
 * with a_F = 2 phi(max(v, 0)) and a_N = 2 phi(min(v, 0)); also |F| <= Q(v)
 * and |N| <= Phi(v), their masses.
 *
 * Why not integrate Ghat itself.  Each chi_k has the jumps of the truncated
 * density at the ends of I_k, so Ghat decays only like t^-K: at K = 4 and
 * c near 1 the plain trapezoid rule needs thousands of nodes.  The jumps
 * are removed exactly, as follows.
 *
 * One orthant.  For the orthant O_v = {x <= v} with M_v = s'v > 0, its
 * transform is prod_k N_k and that of the opposite orthant {x >= v} is
 * prod_k F_k, whose sub-density of U is 0 below M_v; since prod_k F_k is
 * entire and decays like e^{-M_v Im t} in the upper half-plane, its
 * integral along the real line is 0 (Paley-Wiener; equally, the value at
 * y = 0 < M_v of a function supported on [M_v, Inf)).  So
 *
 *   G_v(0) / phi(0) = (1/sqrt(2 pi)) int R_v(t) dt,
 *   R_v = prod_k N_k - prod_k (-F_k) = sum_k E_k prod_{j<k} (-F_j) prod_{j>k} N_j,
 *
 * and every term of R_v holds a Gaussian factor E_k(s_k t) = e^{-s_k^2 t^2/2}:
 * the integrand decays like a Gaussian.  The components are taken in
 * decreasing order of s, so that the slowly decaying terms (small s_k) come
 * last, behind the most far parts.
 *
 * The box.  One-sided, B is the orthant at v = b, M_v > 0 for c > 0.
 * Two-sided, 1{|x| <= b} = 1{x <= b} - 1{x < -b} expands G into the 2^K
 * orthants {x >= v}, v_k = +-b_k, with sign (-1)^(number of v_k = +b_k);
 * those with s'v > 0 contribute 0 at y = 0, the others are mirrored
 * (x -> -x) into lower orthants at -v with M > 0:
 *
 *   P = sum_{v in {+-b}^K, s'v > 0} (-1)^(number of v_k < 0) G_v(0) / phi(0).
 *
 * That is 2^(K-1) terms, used for K <= orthant_sum_most_components.
 * Beyond it the box's transform prod_k chi_k, chi_k = E - 2 Re F(.; b_k)
 * (real), is integrated as it is: with 7 or more components its t^-K tail
 * is short.
 *
 * The trapezoid rule and its three errors.  Nodes t_n = n h, P ~
 * (h / sqrt(2 pi)) (R(0) + 2 sum_{n=1}^N Re R(t_n)) (R(-t) = conj R(t)).
 *
 * 1. Discretisation (Poisson summation).  (h / 2 pi) sum_{n in Z} R(nh) =
 *    sum_{m in Z} rho(m L), L = 2 pi / h, rho the function whose transform
 *    is R.  For an orthant rho = g_low - (-1)^K g_up, two sub-densities of
 *    U on disjoint sets, so |rho(y)| <= phi(y) and the error in P units is
 *    at most 2 sum_{m >= 1} e^{-m^2 L^2 / 2} <= 2.0001 e^{-L^2/2}; with
 *    L = 9, 5.3e-18 per orthant.  For the plain box rho = G is supported
 *    on [-M, M], M = sum_k s_k b_k, and G(+-M) = 0: with L = M (when
 *    M <= 9) the error is exactly 0, else L = 9 as above.
 *
 * 2. Truncation.  |sum_{n > N} h R(nh)| <= int_{Nh}^Inf B(t) dt for any
 *    non-increasing B >= |R|.  For an orthant, term k is bounded on
 *    [T, Inf) by prod_{j<k} min(Q(v_j), a_Fj / (s_j T)) prod_{j>k}
 *    min(Phi(v_j), a_Nj / (s_j T)) e^{-s_k^2 t^2 / 2}, each factor
 *    non-increasing, so its tail integral is at most that product at T
 *    times sqrt(2 pi) Q(s_k T) / s_k.  For the plain box, |chi(u)| <=
 *    min(P_k, 2 phi(0) / u, e^{-u^2/2} + 4 phi(b) / u), and u e^{-u^2/2}
 *    is decreasing for u >= 1, so on [T, Inf) |chi_k(s_k t)| <= Psi_k /
 *    (s_k t) with Psi_k = min(2 phi(0), 4 phi(b_k) + x e^{-x^2/2}),
 *    x = max(s_k T, 1); with D the components where this is below P_k,
 *    int_T^Inf |Ghat| <= prod_{not D} P_k prod_D (Psi_k / (s_k T)) T /
 *    (|D| - 1) when |D| >= 2.  The sum over both signs of t doubles it;
 *    in P units it is divided by sqrt(2 pi).  The nodes continue until this
 *    bound is below the target.
 *
 * 3. Terms left out, and rounding.  Term k of an orthant is the
 *    sub-density at 0 of s_k X_k (unrestricted) plus the near parts after
 *    it plus the far parts before it, whose sum is at least M_< = sum_{j<k}
 *    s_j v_j; the first two together have a sub-density at most that of
 *    N(0, sigma_k^2), sigma_k^2 = sum_{j>=k} s_j^2.  So the term contributes
 *    at most e^{-M_<^2 / (2 sigma_k^2)} / sigma_k prod_{j<k} Q(v_j) (P units,
 *    M_< >= 0); a term with a bound below target / (1000 K) is left out and
 *    its bound added (these are the terms of tiny shares, whose Gaussian
 *    factor decays slowly).  Rounding: every factor is formed with an
 *    absolute error at most 1.2e-13 (w's relative error 1e-13, |w| <= 1,
 *    the rest a few ulps) and has modulus at most 1 (a transform of a
 *    sub-probability); the products carry a bound of their error, and the
 *    sum of the bounds over the nodes is added.
 *
 * The result's error is the sum of the four bounds.
 */
#include "projected_fourier.h"

#include "faddeeva.h"

#include <cmath>
#include <complex>
#include <memory>
#include <new>

namespace linsplit {

namespace {

using cplx = std::complex<double>;

constexpr double pi = 3.14159265358979323846;
constexpr double inv_sqrt_2pi = 0.39894228040143267794; // phi(0)
constexpr double sqrt_2pi = 2.50662827463100050242;
constexpr double inv_sqrt2 = 0.70710678118654752440;
// Per-factor absolute error budget (see 3. above).
constexpr double factor_error = 1.2e-13;
// L of the discretisation; and its bound per orthant, 2.0001 e^{-L^2/2}.
constexpr double L_orthant = 9.0;
const double alias_per_orthant = 2.0001 * std::exp(-0.5 * L_orthant * L_orthant);

double normal_density(double x) {
    return inv_sqrt_2pi * std::exp(-0.5 * x * x);
}

// Q(x) = P(N(0,1) > x) and a cheap upper bound of it for the tail checks.
double upper_tail(double x) {
    return 0.5 * std::erfc(x * inv_sqrt2);
}
double upper_tail_bound(double x) {
    return x > 0.8 ? std::min(0.5, normal_density(x) / x) : (x > 0 ? 0.5 : 1.0);
}

// F(u; v) for v >= 0 (see the head of the file).
cplx far_part_nonnegative(double u, double v) {
    double wr, wi;
    linsplit_faddeeva_w(u * inv_sqrt2, v * inv_sqrt2, &wr, &wi);
    const double scale = 0.5 * std::exp(-0.5 * v * v);
    return scale * cplx(std::cos(u * v), std::sin(u * v)) * cplx(wr, wi);
}

// A complex value with a bound of its absolute error.
struct Tracked {
    cplx z;
    double err;
};

double modulus_bound(cplx z) {
    return std::fabs(z.real()) + std::fabs(z.imag());
}

Tracked times(const Tracked &a, const Tracked &b) {
    const double ma = modulus_bound(a.z), mb = modulus_bound(b.z);
    return {a.z * b.z, ma * b.err + mb * a.err + a.err * b.err + 4e-16 * ma * mb};
}

// Scratch for K components: on the stack up to 64, else from the heap
// (nothrow; the caller sees no_memory).
template <class T> struct Scratch {
    T local[64];
    std::unique_ptr<T[]> heap;
    T *p = nullptr;
    explicit Scratch(int n) {
        if (n <= 64) {
            p = local;
        } else {
            heap.reset(new (std::nothrow) T[static_cast<std::size_t>(n)]);
            p = heap.get();
        }
    }
};

// One lower orthant at vertex v: its precomputed constants.
struct Orthant {
    double sign;       // +-1
    const double *v;   // K vertices (scratch)
    const bool *skip;  // terms left out
    double dropped;    // their bound, P units
};

// The constants of component k of an orthant for the tail bound.
double far_bound(double Qv, double v, double sT) {
    const double a = 2 * normal_density(v > 0 ? v : 0);
    return std::min(Qv, a / sT);
}
double near_bound(double Pv, double v, double sT) {
    const double a = 2 * normal_density(v < 0 ? v : 0);
    return std::min(Pv, a / sT);
}

class OrthantSum {
  public:
    OrthantSum(const double *s, const double *b, int K, bool two_sided, double target)
        : s_(s), b_(b), K_(K), verts_(two_sided ? (K << K) : K),
          skips_(two_sided ? (K << K) : K), far_(2 * K), near_(2 * K), suffix_(K + 1),
          mass_far_(two_sided ? (K << K) : K), gauss_(K), tail_suffix_(K + 1) {
        ok_ = verts_.p && skips_.p && far_.p && near_.p && suffix_.p && mass_far_.p && gauss_.p &&
              tail_suffix_.p;
        if (!ok_) return;
        const int patterns = two_sided ? (1 << K) : 1;
        for (int e = 0; e < patterns; e++) {
            double *v = verts_.p + count_ * K;
            double M = 0;
            int negatives = 0;
            for (int k = 0; k < K; k++) {
                // Two-sided: the mirrored vertex -v of pattern e; one-sided b.
                const bool neg = two_sided && ((e >> k) & 1);
                v[k] = neg ? -b[k] : b[k];
                negatives += neg;
                M += s[k] * v[k];
            }
            if (!(M > 0)) continue;
            Orthant o{negatives % 2 ? -1.0 : 1.0, v, skips_.p + count_ * K, 0.0};
            drop_terms(o, target / (1000.0 * K));
            for (int k = 0; k < K; k++)
                mass_far_.p[count_ * K + k] = upper_tail(v[k]);
            orthants_[count_] = o;
            count_++;
        }
    }
    bool ok() const { return ok_; }
    int count() const { return count_; }
    double dropped() const {
        double d = 0;
        for (int i = 0; i < count_; i++)
            d += orthants_[i].dropped;
        return d;
    }

    // sum_orthants sign * R_v(t), real part, with its rounding bound.
    double at(double t, double *err) {
        for (int k = 0; k < K_; k++) {
            const double u = s_[k] * t;
            const double E = std::exp(-0.5 * u * u);
            const cplx Fp = far_part_nonnegative(u, b_[k]); // F(u; +b_k)
            const cplx Fm = E - std::conj(Fp);              // F(u; -b_k)
            far_.p[2 * k] = {Fp, factor_error};
            far_.p[2 * k + 1] = {Fm, factor_error + 1e-16};
            near_.p[2 * k] = {E - Fp, factor_error + 1e-16};
            near_.p[2 * k + 1] = {E - Fm, factor_error + 2e-16};
            gauss_.p[k] = E;
        }
        double total = 0, total_err = 0;
        for (int i = 0; i < count_; i++) {
            const Orthant &o = orthants_[i];
            suffix_.p[K_] = {cplx(1, 0), 0};
            for (int k = K_ - 1; k >= 0; k--)
                suffix_.p[k] = times(suffix_.p[k + 1], near_.p[2 * k + (o.v[k] < 0)]);
            Tracked prefix{cplx(1, 0), 0};
            cplx sum(0, 0);
            double sum_err = 0;
            for (int k = 0; k < K_; k++) {
                if (!o.skip[k]) {
                    const Tracked term = times(prefix, suffix_.p[k + 1]);
                    sum += gauss_.p[k] * term.z;
                    sum_err += gauss_.p[k] * term.err + 2e-16 * modulus_bound(term.z);
                }
                const Tracked &f = far_.p[2 * k + (o.v[k] < 0)];
                prefix = times(prefix, Tracked{-f.z, f.err});
            }
            total += o.sign * sum.real();
            total_err += sum_err;
        }
        *err = total_err;
        return total;
    }

    // A bound of int_T^Inf |sum_orthants R_v(t)| dt.
    double tail(double T) {
        double bound = 0;
        for (int i = 0; i < count_; i++) {
            const Orthant &o = orthants_[i];
            const double *Qv = mass_far_.p + i * K_;
            // Suffix products of the near bounds.
            double *sp = tail_suffix_.p;
            sp[K_] = 1;
            for (int k = K_ - 1; k >= 0; k--)
                sp[k] = sp[k + 1] * near_bound(1 - Qv[k], o.v[k], s_[k] * T);
            double pre = 1;
            for (int k = 0; k < K_; k++) {
                if (!o.skip[k])
                    bound += pre * sp[k + 1] * sqrt_2pi * upper_tail_bound(s_[k] * T) / s_[k];
                pre *= far_bound(Qv[k], o.v[k], s_[k] * T);
            }
        }
        return bound;
    }

  private:
    // Leaves out the terms whose whole contribution is below tol (3. above).
    void drop_terms(Orthant &o, double tol) {
        bool *skip = skips_.p + count_ * K_;
        double sigma2 = 0;
        for (int k = 0; k < K_; k++)
            sigma2 += s_[k] * s_[k];
        double M_before = 0, mass_before = 1;
        for (int k = 0; k < K_; k++) {
            const double sigma = std::sqrt(sigma2);
            double bound = HUGE_VAL;
            if (M_before >= 0 && sigma > 0) {
                const double z = M_before / sigma;
                bound = std::exp(-0.5 * z * z) / sigma * mass_before;
            }
            skip[k] = bound <= tol;
            if (skip[k]) o.dropped += bound;
            M_before += s_[k] * o.v[k];
            mass_before *= upper_tail(o.v[k]);
            sigma2 -= s_[k] * s_[k];
            if (sigma2 < 0) sigma2 = 0;
        }
    }

    const double *s_, *b_;
    int K_;
    Scratch<double> verts_;
    Scratch<bool> skips_;
    Scratch<Tracked> far_, near_, suffix_;
    Scratch<double> mass_far_, gauss_, tail_suffix_;
    Orthant orthants_[1 << orthant_sum_most_components];
    int count_ = 0;
    bool ok_ = true;
};

// The trapezoid rule over nodes n h, n = 0, 1, ..., until tail(n h) is
// below target; `at(t, &err)` gives the real part of the integrand.
template <class At, class Tail>
ProjectedQuadrature trapezoid(double h, double alias, double target, int max_nodes, At at,
                              Tail tail) {
    ProjectedQuadrature q;
    double err0;
    double sum = at(0.0, &err0);
    double rounding = err0;
    double trunc = HUGE_VAL;
    int n = 1;
    for (; n <= max_nodes; n++) {
        double err;
        sum += 2 * at(n * h, &err);
        rounding += 2 * err;
        trunc = 2 * tail(n * h) / sqrt_2pi;
        if (trunc <= target) break;
    }
    const double scale = h / sqrt_2pi;
    q.nodes = n > max_nodes ? max_nodes : n;
    q.converged = trunc <= target;
    const double inside = scale * sum;
    q.error = alias + trunc + scale * rounding + 4e-16 * q.nodes;
    q.inside = inside < 0 ? 0 : (inside > 1 ? 1 : inside);
    return q;
}

// The box's own transform, two-sided (K > orthant_sum_most_components).
ProjectedQuadrature plain_box(const double *s, const double *r, int K, double c, double target,
                              int max_nodes) {
    Scratch<double> b(K), mass(K), a(K);
    if (!b.p || !mass.p || !a.p) {
        ProjectedQuadrature q;
        q.no_memory = true;
        return q;
    }
    double M = 0;
    for (int k = 0; k < K; k++) {
        b.p[k] = c * r[k];
        mass.p[k] = std::erf(b.p[k] * inv_sqrt2);
        a.p[k] = 4 * normal_density(b.p[k]);
        M += s[k] * b.p[k];
    }
    const double L = M <= L_orthant ? M : L_orthant;
    const double alias = M <= L_orthant ? 0.0 : alias_per_orthant;
    auto at = [&](double t, double *err) {
        double prod = 1, perr = 0;
        for (int k = 0; k < K; k++) {
            const double u = s[k] * t;
            const double chi =
                std::exp(-0.5 * u * u) - 2 * far_part_nonnegative(u, b.p[k]).real();
            const double ce = 2 * factor_error + 1e-16;
            perr = std::fabs(prod) * ce + std::fabs(chi) * perr + perr * ce;
            prod *= chi;
        }
        *err = perr + 4e-16 * std::fabs(prod);
        return prod;
    };
    auto tail = [&](double T) {
        double decaying = 1, flat = 1;
        int D = 0;
        for (int k = 0; k < K; k++) {
            const double sT = s[k] * T;
            const double x = sT > 1 ? sT : 1;
            double psi = a.p[k] + x * std::exp(-0.5 * x * x);
            if (psi > 2 * inv_sqrt_2pi) psi = 2 * inv_sqrt_2pi;
            const double env = psi / sT;
            if (env < mass.p[k]) {
                decaying *= env;
                D++;
            } else {
                flat *= mass.p[k];
            }
        }
        return D >= 2 ? decaying * flat * T / (D - 1) : HUGE_VAL;
    };
    return trapezoid(2 * pi / L, alias, target, max_nodes, at, tail);
}

} // namespace

ProjectedQuadrature projected_fourier(const double *s, const double *r, int K, double c,
                                      bool two_sided, double target, int max_nodes) {
    if (two_sided && K > orthant_sum_most_components)
        return plain_box(s, r, K, c, target, max_nodes);
    Scratch<double> b(K);
    ProjectedQuadrature q;
    if (!b.p) {
        q.no_memory = true;
        return q;
    }
    for (int k = 0; k < K; k++)
        b.p[k] = c * r[k];
    OrthantSum sum(s, b.p, K, two_sided, target);
    if (!sum.ok()) {
        q.no_memory = true;
        return q;
    }
    const double alias = alias_per_orthant * sum.count();
    auto at = [&](double t, double *err) { return sum.at(t, err); };
    auto tail = [&](double T) { return sum.tail(T); };
    q = trapezoid(2 * pi / L_orthant, alias, target, max_nodes, at, tail);
    q.error += sum.dropped();
    return q;
}

} // namespace linsplit
