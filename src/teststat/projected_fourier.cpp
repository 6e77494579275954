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
 *   F(u; v) = int_v^Inf e^{iux} phi(x) dx = (1/2) e^{-u^2/2} erfc((v - iu) / sqrt 2)
 *             (v >= 0; far_part.cpp forms it),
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
 *    times sqrt(2 pi) Q(s_k T) / s_k.  Two-sided, the sum over the
 *    orthants is taken over their prefix tree: term k of the orthants
 *    under a prefix of length k shares the prefix's far parts, and their
 *    near parts are summed from the leaves up, so that a look costs
 *    O(2^K) rather than O(K 2^K).  For the plain box, |chi(u)| <=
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
 *    absolute error at most 1.2e-13 (far_part.cpp; the rest a few ulps) and has modulus at most 1
 * (a transform of a sub-probability); a partial sum of an orthant's terms is at most 1 in modulus
 * with every term in it (prod N - prod (-F), and prod Phi(v_j) + prod Q(v_j) <= 1), and each term
 * left out of it raises that bound by its far parts' mass; the products carry a bound of their
 * error, and the sum of the bounds over the nodes is added.
 *
 * The result's error is the sum of the four bounds.
 */
#include "projected_fourier.h"

#include "far_part.h"
#include "fourier_parts.h"
#include "projected_box.h"

#include <cmath>
#include <memory>
#include <new>

namespace linsplit {

using namespace fourier;

namespace {

// The parts of every component at one node t: E_k, F(s_k t; b_k) and, for
// the two-sided sums, F(s_k t; -b_k).
class Components {
  public:
    Components(const double *s, const double *b, int K, double h)
        : s_(s), b_(b), K_(K), far_(K), E(K), Fp(K) {
        ok = far_.p && E.p && Fp.p;
        if (!ok) return;
        for (int k = 0; k < K; k++)
            if (!same(k)) far_.p[k].form(b[k], s[k] * h);
    }
    bool ok = true;

    void at_node(int n) {
        for (int k = 0; k < K_; k++) {
            if (same(k)) {
                E.p[k] = E.p[k - 1];
                Fp.p[k] = Fp.p[k - 1];
                continue;
            }
            const double u = far_.p[k].u(n);
            E.p[k] = std::exp(-0.5 * u * u);
            Fp.p[k] = far_.p[k].at(n, E.p[k]);
        }
    }
    // F(u; -b) = E - conj F(u; b).
    Cx far_negative(int k) const { return {E.p[k] - Fp.p[k].re, Fp.p[k].im}; }

  private:
    // Equal weights give equal components, adjacent in the sorted order:
    // their parts are the same numbers, formed (and read) for the first.
    bool same(int k) const { return k > 0 && s_[k] == s_[k - 1] && b_[k] == b_[k - 1]; }

    const double *s_, *b_;
    int K_;
    Scratch<FarPart> far_;

  public:
    Scratch<double> E;
    Scratch<Cx> Fp;
};

// The far part of component k under orthant sign bit `neg` (v_k = -b_k).
inline Cx far_of(const Components &c, int k, bool neg) {
    return neg ? c.far_negative(k) : c.Fp.p[k];
}
inline Cx near_of(const Components &c, int k, bool neg) {
    const Cx f = far_of(c, k, neg);
    return {c.E.p[k] - f.re, -f.im};
}

// The orthants of the box and the terms of each that are left out.  An
// orthant is a prefix tree over the components: level k holds 2^k
// prefixes (bit j set when v_j = -b_j), one-sided only the prefix 0.
class Orthants {
  public:
    Orthants(const double *s, const double *b, int K, bool two_sided, double target)
        : s_(s), b_(b), K_(K), two_(two_sided), nodes_(two_sided ? (std::size_t{2} << K) : 1),
          skip_(two_sided ? (std::size_t{2} << K) * 1 : static_cast<std::size_t>(K)), live_(nodes_),
          A_(nodes_), S_(nodes_), eS_(nodes_),
          cap_(two_sided ? nodes_ : static_cast<std::size_t>(K)),
          tail_suf_(two_sided ? 2 * (std::size_t{2} << K) : K + 1),
          consts_(6 * static_cast<std::size_t>(K)), gauss_tail_(K), far_tail_(2 * K),
          near_tail_(2 * K) {
        ok = skip_.p && live_.p && A_.p && S_.p && eS_.p && cap_.p && tail_suf_.p && consts_.p &&
             gauss_tail_.p && far_tail_.p && near_tail_.p;
        if (!ok) return;
        form_constants();
        setup(target / (1000.0 * K));
    }
    bool ok = true;
    int count = 0;      // orthants with M > 0
    double dropped = 0; // the bounds of the terms left out, P units

    // sum_orthants sign Re R_v(t) at the node the components hold, and a
    // bound of its rounding error.  The error bound of A grows by the same
    // amount at every prefix of a level, so it is one number per level.  The
    // leaves need only Re S, and no A: the last level, as many prefixes as
    // all the others together, forms just that, summed leaf by leaf in the
    // order of the leaves' indices (bit k of the leaf is the outer loop).
    double at(const Components &c, double *err) {
        if (!two_) return one_sided(c, err);
        A_.p[0] = {1, 0};
        S_.p[0] = {0, 0};
        eS_.p[0] = 0;
        double eA = 0;
        for (int k = 0; k + 1 < K_; k++) {
            const std::size_t lo = level(k), hi = level(k + 1);
            const std::size_t width = std::size_t{1} << k;
            const Cx f[2] = {far_of(c, k, false), far_of(c, k, true)};
            const Cx nr[2] = {near_of(c, k, false), near_of(c, k, true)};
            const double E = c.E.p[k];
            for (std::size_t p = 0; p < width; p++) {
                if (!live_.p[lo + p]) continue;
                const Cx A = A_.p[lo + p], S = S_.p[lo + p];
                const double eS = eS_.p[lo + p];
                const bool term = !skip_.p[lo + p];
                for (int bit = 0; bit < 2; bit++) {
                    const std::size_t q = hi + p + (bit ? width : 0);
                    if (!live_.p[q]) continue;
                    A_.p[q] = A * (-f[bit]);
                    S_.p[q] = S * nr[bit];
                    eS_.p[q] = eS + modulus(S, cap_.p[lo + p]) * factor_error + product_error;
                    if (term) {
                        S_.p[q] = S_.p[q] + E * A;
                        eS_.p[q] += eA + product_error;
                    }
                }
            }
            eA = eA + factor_error + product_error;
        }
        const int k = K_ - 1;
        const std::size_t lo = level(k), width = std::size_t{1} << k;
        const double E = c.E.p[k];
        double total = 0, e = 0;
        for (int bit = 0; bit < 2; bit++) {
            const Cx nr = near_of(c, k, bit);
            const std::size_t leaves = level(K_) + (bit ? width : 0);
            for (std::size_t p = 0; p < width; p++) {
                if (!live_.p[leaves + p]) continue;
                const Cx A = A_.p[lo + p], S = S_.p[lo + p];
                double re = S.re * nr.re - S.im * nr.im;
                double eS =
                    eS_.p[lo + p] + modulus(S, cap_.p[lo + p]) * factor_error + product_error;
                if (!skip_.p[lo + p]) {
                    re = re + E * A.re;
                    eS += eA + product_error;
                }
                total += (parity(p + (bit ? width : 0)) ? -1.0 : 1.0) * re;
                e += eS;
            }
        }
        *err = e;
        return total;
    }

    // A bound of int_T^Inf |sum_orthants R_v(t)| dt (2. at the head of the
    // file).  The bounds of each component's factors depend on its sign
    // only: they are formed once, then multiplied along each orthant.
    double tail(double T) {
        for (int k = 0; k < K_; k++) {
            const double sT = s_[k] * T;
            gauss_tail_.p[k] = sqrt_2pi * upper_tail_bound(sT) / s_[k];
            for (int neg = 0; neg < 2; neg++) {
                const double *c = consts_.p + 6 * k + 3 * neg; // Q(v), a_F, a_N
                far_tail_.p[2 * k + neg] = c[1] < c[0] * sT ? c[1] / sT : c[0];
                near_tail_.p[2 * k + neg] = c[2] < (1 - c[0]) * sT ? c[2] / sT : 1 - c[0];
            }
        }
        if (!two_) {
            double *suf = tail_suf_.p;
            suf[K_] = 1;
            for (int k = K_ - 1; k >= 0; k--)
                suf[k] = suf[k + 1] * near_tail_.p[2 * k];
            double bound = 0, pre = 1;
            for (int k = 0; k < K_ && pre > 0; k++) {
                if (!skip_.p[k]) bound += pre * suf[k + 1] * gauss_tail_.p[k];
                pre *= far_tail_.p[2 * k];
            }
            return bound;
        }
        // Two-sided, over the prefix tree: below each prefix, the sum over
        // the orthants that extend it of their near parts' bounds (from the
        // leaves up); above it, the product of its far parts' bounds (from
        // the root down).  Term k of every orthant under a prefix of length
        // k is the product of the two with its Gaussian factor's.
        double *below = tail_suf_.p, *above = below + nodes_;
        for (std::size_t p = 0; p < (std::size_t{1} << K_); p++)
            below[level(K_) + p] = live_.p[level(K_) + p] ? 1 : 0;
        for (int k = K_ - 1; k >= 0; k--)
            for (std::size_t p = 0; p < (std::size_t{1} << k); p++) {
                const std::size_t i = level(k) + p, c = level(k + 1) + p;
                below[i] = live_.p[i]
                               ? near_tail_.p[2 * k] * below[c] +
                                     near_tail_.p[2 * k + 1] * below[c + (std::size_t{1} << k)]
                               : 0;
            }
        double bound = 0;
        above[0] = 1;
        for (int k = 0; k < K_; k++)
            for (std::size_t p = 0; p < (std::size_t{1} << k); p++) {
                const std::size_t i = level(k) + p, c = level(k + 1) + p;
                if (!live_.p[i]) continue;
                const std::size_t c1 = c + (std::size_t{1} << k);
                if (!skip_.p[i]) bound += above[i] * (below[c] + below[c1]) * gauss_tail_.p[k];
                above[c] = above[i] * far_tail_.p[2 * k];
                above[c1] = above[i] * far_tail_.p[2 * k + 1];
            }
        return bound;
    }

  private:
    static std::size_t level(int k) { return (std::size_t{1} << k) - 1; }
    static bool parity(std::size_t p) { return __builtin_parityll(p); }

    struct Prefix {
        double M, mass, bound;
    };

    double one_sided(const Components &c, double *err) {
        Cx A{1, 0}, S{0, 0};
        double eA = 0, eS = 0;
        for (int k = 0; k < K_; k++) {
            const Cx f = c.Fp.p[k];
            const Cx nr{c.E.p[k] - f.re, -f.im};
            eS += modulus(S, cap_.p[k]) * factor_error + product_error;
            S = S * nr;
            if (!skip_.p[k]) {
                S = S + c.E.p[k] * A;
                eS += eA + product_error;
            }
            A = A * (-f);
            eA += factor_error + product_error;
        }
        *err = eS;
        return S.re;
    }

    // Marks the prefixes that some orthant with M > 0 extends (two-sided),
    // counts the orthants and leaves out the terms whose contribution is
    // below tol (3. at the head of the file).  Term k of an orthant depends
    // on its prefix of length k alone (the partial sum M of s_j v_j and the
    // mass of the far parts), so the bounds are formed once per prefix, down
    // the tree; the bound of a term left out counts once per orthant that
    // extends its prefix, added orthant by orthant.
    void setup(double tol) {
        Scratch<double> sigma(K_);
        Scratch<Prefix> pre(two_ ? nodes_ : 1);
        if (!sigma.p || !pre.p) {
            ok = false;
            return;
        }
        double sigma2 = 0;
        for (int k = 0; k < K_; k++)
            sigma2 += s_[k] * s_[k];
        for (int k = 0; k < K_; k++) {
            sigma.p[k] = std::sqrt(sigma2 > 0 ? sigma2 : 0);
            sigma2 -= s_[k] * s_[k];
        }
        if (!two_) {
            double M = 0, mass = 1, cap = 1;
            for (int k = 0; k < K_; k++) {
                const double bound = term_bound(M, mass, sigma.p[k]);
                skip_.p[k] = bound <= tol;
                cap_.p[k] = cap;
                if (skip_.p[k]) {
                    dropped += bound;
                    cap += mass;
                }
                M += s_[k] * b_[k];
                mass *= consts_.p[6 * k];
            }
            count = 1;
            return;
        }
        pre.p[0] = {0, 1, 0};
        for (int k = 0; k < K_; k++)
            for (std::size_t p = 0; p < (std::size_t{1} << k); p++)
                for (int bit = 0; bit < 2; bit++) {
                    const Prefix &from = pre.p[level(k) + p];
                    Prefix &to = pre.p[level(k + 1) + p + (bit ? std::size_t{1} << k : 0)];
                    to.M = from.M + s_[k] * (bit ? -b_[k] : b_[k]);
                    to.mass = from.mass * consts_.p[6 * k + 3 * bit];
                }
        // A leaf is live when its M is positive, a prefix when one of its
        // two extensions is (so that every live leaf's prefixes are formed,
        // whatever the rounding of the partial sums of M).
        for (std::size_t p = 0; p < (std::size_t{1} << K_); p++) {
            live_.p[level(K_) + p] = pre.p[level(K_) + p].M > 0;
            count += live_.p[level(K_) + p];
        }
        for (int k = K_ - 1; k >= 0; k--)
            for (std::size_t p = 0; p < (std::size_t{1} << k); p++) {
                const std::size_t i = level(k) + p;
                live_.p[i] =
                    live_.p[level(k + 1) + p] || live_.p[level(k + 1) + p + (std::size_t{1} << k)];
                pre.p[i].bound = live_.p[i] ? term_bound(pre.p[i].M, pre.p[i].mass, sigma.p[k]) : 0;
                skip_.p[i] = live_.p[i] && pre.p[i].bound <= tol;
            }
        cap_.p[0] = 1;
        for (int k = 0; k + 1 < K_; k++)
            for (std::size_t p = 0; p < (std::size_t{1} << k); p++) {
                const std::size_t i = level(k) + p, c = level(k + 1) + p;
                const double cap = cap_.p[i] + (skip_.p[i] ? pre.p[i].mass : 0);
                cap_.p[c] = cap;
                cap_.p[c + (std::size_t{1} << k)] = cap;
            }
        for (std::size_t p = 0; p < (std::size_t{1} << K_); p++) {
            if (!live_.p[level(K_) + p]) continue;
            for (int k = 0; k < K_; k++) {
                const std::size_t i = level(k) + (p & ((std::size_t{1} << k) - 1));
                if (skip_.p[i]) dropped += pre.p[i].bound;
            }
        }
    }

    // The bound of term k (P units) of a prefix whose vertices sum to M with
    // far parts of mass `mass`, sigma^2 = sum_{j >= k} s_j^2.
    static double term_bound(double M, double mass, double sigma) {
        if (!(M >= 0 && sigma > 0)) return HUGE_VAL;
        const double z = M / sigma;
        return std::exp(-0.5 * z * z) / sigma * mass;
    }

    // Per component and sign of its vertex: the mass Q(v) of the far part
    // and the constants of the bounds of the two parts, a_F = 2 phi(max(v, 0))
    // and a_N = 2 phi(min(v, 0)).
    void form_constants() {
        for (int k = 0; k < K_; k++)
            for (int neg = 0; neg < 2; neg++) {
                const double v = neg ? -b_[k] : b_[k];
                double *c = consts_.p + 6 * k + 3 * neg;
                c[0] = upper_tail(v);
                c[1] = 2 * normal_density(v > 0 ? v : 0);
                c[2] = 2 * normal_density(v < 0 ? v : 0);
            }
    }

    const double *s_, *b_;
    int K_;
    bool two_;
    std::size_t nodes_;
    Scratch<bool> skip_, live_;
    Scratch<Cx> A_, S_;
    // cap_[i]: a bound of |S| at prefix i (one-sided: before component i).
    // The partial sum of all terms is prod N - prod (-F), at most 1 in
    // modulus (prod Phi(v_j) + prod Q(v_j) <= 1); a term left out is not in
    // S, and its modulus is at most its far parts' mass, so each one left
    // out above the prefix raises the bound by that mass.
    Scratch<double> eS_, cap_, tail_suf_, consts_, gauss_tail_, far_tail_, near_tail_;
};

} // namespace

ProjectedQuadrature projected_fourier(const double *s, const double *r, int K, double c,
                                      bool two_sided, FourierRoute route, double target,
                                      int max_nodes, int halvings) {
    ProjectedQuadrature q;
    Scratch<double> b(K);
    if (!b.p) {
        q.no_memory = true;
        return q;
    }
    // 2^K orthants are out of reach beyond this.
    if (two_sided && K > orthant_most_components) route = FourierRoute::box;
    for (int k = 0; k < K; k++)
        b.p[k] = c * r[k];
    const double step_scale = std::ldexp(1.0, -halvings);
    if (route == FourierRoute::box) {
        Scratch<double> lo(K);
        if (!lo.p) {
            q.no_memory = true;
            return q;
        }
        double M = 0;
        for (int k = 0; k < K; k++)
            M += s[k] * b.p[k];
        for (int k = 0; k < K; k++)
            // (Widened a little, so that rounding cannot cut inside the
            // bound; cutting further out changes nothing.)
            lo.p[k] = two_sided ? -b.p[k] : -(M - s[k] * b.p[k]) / s[k] * (1 + 1e-12);
        return projected_box(s, lo.p, b.p, K, target, max_nodes * (1 << halvings), step_scale);
    }
    Orthants sum(s, b.p, K, two_sided, target);
    const double L = discretisation_L(target, sum.count > 0 ? sum.count : 1);
    const double h = 2 * pi / L * step_scale;
    Components comp(s, b.p, K, h);
    if (!comp.ok || !sum.ok) {
        q.no_memory = true;
        return q;
    }
    const double alias = discretisation_error(L, sum.count);
    auto at = [&](int n, double *err) {
        comp.at_node(n);
        return sum.at(comp, err);
    };
    auto tail = [&](double T) { return sum.tail(T); };
    q = trapezoid(h, alias, target, max_nodes * (1 << halvings), at, tail);
    q.error += sum.dropped;
    return q;
}

} // namespace linsplit
