/*
 * F(u; v) = (1/2) e^{-u^2/2} erfc(z), z = (v - iu) / sqrt 2, Re z >= 0, by
 * the trapezoid rule on erfc's integral over the line (Chiarella and
 * Reichel, 1968), rather than through the Faddeeva function: w costs
 * libcerf about 110 ns a call, the sum below about a third of that, and
 * the quadratures of projected_fourier.cpp form K of them at every node.
 *
 * The formula.  For Re z > 0,
 *
 *   erfc(z) = (z / pi) e^{-z^2} int_R e^{-t^2} / (t^2 + z^2) dt,
 *
 * and the trapezoid rule with step H on the right, corrected by the
 * residues of the poles at t = +-iz,
 *
 *   erfc(z) ~ (2 z H / pi) e^{-z^2} (1 / (2 z^2) + sum_{n >= 1} e^{-n^2 H^2} / (n^2 H^2 + z^2))
 *             + 2 / (1 - e^{2 pi z / H}),
 *
 * has an error of order e^{-pi^2 / H^2} (the Gaussian's transform at the
 * rule's first alias, 2 pi / H): H = 1/2 gives 7e-18, and the terms stop
 * at n = 12 (the next, e^{-169/4} = 4.5e-19, moves F by less than 1e-18).  In F's units, with
 * e^{-u^2/2} e^{-z^2} = e^{-v^2/2} e^{iuv},
 *
 *   F = (1/2) e^{-v^2/2} e^{iuv} (2 z H / pi) S  -  E Y / (1 - Y),
 *   S = 1 / (2 z^2) + sum_n c_n / (n^2 H^2 + z^2),  Y = e^{-2 pi z / H},
 *
 * E = e^{-u^2/2}, |Y| = e^{-sqrt(2) pi v / H} < 1: the pole term is the one
 * that the rule misses, taken in the form that cannot overflow.  Each term
 * of S costs one real division: with z^2 = A + iB, 1 / (a + iB) =
 * (a - iB) / (a^2 + B^2), a = n^2 H^2 + A.
 *
 * Its error.  Near v = 0 the poles approach the real line, the terms of S
 * near t = u / sqrt 2 grow like 1 / (u v) and cancel against the pole
 * term: the rounding grows like 1 / v.  Checked against libcerf over a
 * dense grid (u in [0, 60], v in [0.001, 40], the native tests), the
 * difference is below 2.5e-15 for v >= 0.1 and below 2e-14 for v >= 0.05
 * (1e-13 at v = 0.02); below far_smallest_v = 0.05 F is formed from
 * libcerf's w as before.  Both ways the error stays within the 1.2e-13
 * per factor that the quadratures budget (libcerf's own 1e-13 relative,
 * |w| <= 1, the rotations' drift below).  Beyond v = 38, |F| <= Q(v) <
 * 1e-315: F is 0.
 *
 * The rotations.  e^{iuv} and e^{i theta}, theta = sqrt(2) pi u / H, are
 * stepped from node to node and formed afresh every fresh_rotation nodes,
 * so that their drift (a few ulps a step) stays within the budget.
 */
#include "far_part.h"

#include "faddeeva.h"

#include <cmath>

namespace linsplit {
namespace fourier {

namespace {

constexpr double far_h = 0.5;
constexpr double sqrt2 = 1.41421356237309504880;
// sqrt(2) pi / H: the pole term's decay in v and its phase's rate in u.
constexpr double pole_rate = sqrt2 * pi / far_h;
// e^{-n^2 H^2} and n^2 H^2, n = 1..12 (the exponentials correctly rounded),
// in pairs: the divisions go two at a time (GCC's and Clang's vectors).
typedef double Pair __attribute__((vector_size(16)));
constexpr int far_pairs = 6;
constexpr Pair far_c[far_pairs] = {{0.7788007830714049, 0.36787944117144233},
                                   {0.10539922456186433, 0.01831563888873418},
                                   {0.0019304541362277093, 0.00012340980408667956},
                                   {4.785117392129009e-06, 1.1253517471925912e-07},
                                   {1.6052280551856116e-09, 1.3887943864964021e-11},
                                   {7.287724095819692e-14, 2.3195228302435696e-16}};
constexpr Pair far_a[far_pairs] = {{0.25, 1},   {2.25, 4},   {6.25, 9},
                                   {12.25, 16}, {20.25, 25}, {30.25, 36}};

} // namespace

void FarPart::form(double v, double delta) {
    v_ = v;
    delta_ = delta;
    half_ = 0.5 * std::exp(-0.5 * v * v);
    direct_ = v < far_smallest_v;
    zero_ = v > far_largest_v;
    pole_mass_ = std::exp(-pole_rate * v);
    rate_[0] = v;
    rate_[1] = pole_rate;
    for (int j = 0; j < 2; j++)
        step_[j] = unit(delta * rate_[j]);
    last_ = -2;
}

Cx FarPart::at(int n, double E) {
    if (zero_) return {0, 0};
    const double u = n * delta_;
    rotate_to(n, u, &last_, 2, rate_, step_, rot_);
    if (direct_) {
        double wr, wi;
        linsplit_faddeeva_w(u * inv_sqrt2, v_ * inv_sqrt2, &wr, &wi);
        return half_ * (rot_[0] * Cx{wr, wi});
    }
    const double zr = v_ * inv_sqrt2, zi = -u * inv_sqrt2;
    const double A = zr * zr - zi * zi, B = 2 * zr * zi;
    const Pair A2 = {A, A}, BB = {B * B, B * B};
    Pair sr2 = {0, 0}, si2 = {0, 0};
    for (int k = 0; k < far_pairs; k++) {
        const Pair a = far_a[k] + A2;
        const Pair r = far_c[k] / (a * a + BB);
        sr2 += a * r;
        si2 += r;
    }
    double sr = sr2[0] + sr2[1], si = -B * (si2[0] + si2[1]);
    const double d = 2 * (A * A + B * B);
    sr += A / d;
    si -= B / d;
    const double f = 2 * far_h / pi;
    const Cx T{f * (zr * sr - zi * si), f * (zr * si + zi * sr)};
    const Cx main = half_ * (rot_[0] * T);
    // -E Y / (1 - Y) = -E Y conj(1 - Y) / |1 - Y|^2.
    const Cx Y = pole_mass_ * rot_[1];
    const double dr = 1 - Y.re, di = -Y.im, dd = dr * dr + di * di;
    const double g = -E / dd;
    return {main.re + g * (Y.re * dr + Y.im * di), main.im + g * (Y.im * dr - Y.re * di)};
}

} // namespace fourier
} // namespace linsplit
