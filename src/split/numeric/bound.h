/*
 * Pruning of the cut-point scan: tests that prove, with a few products, that
 * a split cannot score above the best so far, so that its square roots and
 * divisions are never computed.  Each test implies, in exact arithmetic,
 * the condition under which the full score would not replace the best; the
 * proofs are next to the constants they rest on.  Any doubt (NaN, a
 * quantity out of range) fails a test, and the split is then scored in
 * full, so pruning never changes a result.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_BOUND_H
#define LINSPLIT_SPLIT_NUMERIC_BOUND_H

#include "../side_score.h"

#include <cstring>

namespace linsplit {
namespace numeric {

typedef double pair_of_doubles __attribute__((vector_size(16)));
typedef long long pair_mask __attribute__((vector_size(16)));

// A split's score is |T_j - mu_j| / sqrt(V_jj), maximised over j, and only a
// score strictly above the best so far matters.  With bound = fl(fl(best^2)
// (1 - 2^-40)), fl(d^2) <= fl(bound V) proves |d| / sqrt(V) <= best (1 -
// 2^-42) in exact arithmetic: six roundings of relative size 2^-53 cannot
// eat the margin, and when fl(d^2) is subnormal, d^2 is still far below
// fl(bound V) >= 2^-900.  Then the rounded score, fl(|d| / fl(sqrt V)), is at
// most best too, so the split is passed over without its square root and
// division, exactly as the full computation would pass over it.  The bound
// is used only where no product can overflow or lose precision to underflow.
constexpr double bound_margin = 1.0 - 0x1p-40;
constexpr double bound_low = 0x1p-900;
constexpr double bound_high = 0x1p900;

// The quick test, for q > 1, replaces every column's variance by one
// threshold per split.  With g = fl(fl(s (W - s)) / (W - 1)), by a product
// with fl(1 / (W - 1)), and T = fl(fl(bound g) (1 - 2^-30)), a split with
//
//   fl(fl(d_j^2) fl(1 / covInf_jj)) <= T   for every column j
//
// cannot beat best when 1 <= s, W - s >= W 2^-16, best lies in [2^-200,
// 2^200] and every covInf_jj is 0 or lies in [2^-200, 2^200].  For the
// variance V_j that SideScorer forms from c = fl(covInf_jj s),
// fl(fl(c alpha) - fl(fl(c s) beta)), differs from covInf_jj s (W - s) /
// (W - 1) by a relative error of at most 5.02 u W / (W - s) + 2.01 u <
// 2^-34 (u = 2^-53; the two products cancel as s nears W, which is why W -
// s is held away from 0), while the test side gathers at most 11 roundings:
// so d_j^2 <= best^2 (1 - 2^-30) (1 + 11u) g covInf_jj <= best^2 (1 -
// 2^-41) V_j, which is beaten()'s condition in exact arithmetic.  The
// ranges keep every quantity normal: d_j^2 below the smallest normal
// number is far below best^2 V_j >= 2^-600.  A column of covInf_jj = 0 has
// no positive variance, takes no part in the score, and its term here is 0
// (or NaN, when d_j is not finite, which fails the test: NaN compares
// false, so every doubt ends in the exact tests).
constexpr double quick_margin = 1.0 - 0x1p-30;
constexpr double quick_low = 0x1p-200;
constexpr double quick_high = 0x1p200;

struct Bound {
    double factor = 0.0;
    bool usable = false;
    bool quick = false;
    void set(double best) {
        usable = best >= 0x1p-400 && best <= 0x1p400;
        quick = best >= quick_low && best <= quick_high;
        factor = (best * best) * bound_margin;
    }
    // Whether the column with difference d and variance v cannot beat best.
    bool beaten(double d, double v) const {
        const double r = factor * v;
        return d * d <= r && r >= bound_low && r <= bound_high;
    }
    // Whether no column of the side statistic t (side weight w) can beat
    // best: beaten() for every column of positive variance, the variance
    // formed as SideScorer forms it.  Two columns per vector operation, each
    // rounded as the scalar expression would be; every column is tested,
    // without an early exit, so that the loop has no branch.
    bool beaten_all(const double *t, double w, const double *e, const double *diag, double alpha,
                    double beta, int q) const {
        const pair_of_doubles wv = {w, w}, bv = {beta, beta};
        const pair_of_doubles alv = {alpha, alpha}, fv = {factor, factor};
        const pair_of_doubles lowv = {bound_low, bound_low}, highv = {bound_high, bound_high};
        const pair_of_doubles zero = {0.0, 0.0};
        pair_mask fails = {0, 0};
        int j = 0;
        for (; j + 2 <= q; j += 2) {
            pair_of_doubles tj, ej, dj;
            std::memcpy(&tj, t + j, sizeof tj);
            std::memcpy(&ej, e + j, sizeof ej);
            std::memcpy(&dj, diag + j, sizeof dj);
            const pair_of_doubles var = side_variance(dj, wv, alv, bv);
            const pair_of_doubles d = tj - wv * ej;
            const pair_of_doubles r = fv * var;
            const pair_mask ok = (d * d <= r) & (r >= lowv) & (r <= highv);
            fails |= (var > zero) & ~ok;
        }
        bool beaten = (fails[0] | fails[1]) == 0;
        for (; j < q; j++) {
            const double var = side_variance(diag[j], w, alpha, beta);
            if (var > 0.0) beaten = beaten && this->beaten(t[j] - w * e[j], var);
        }
        return beaten;
    }
    // The quick test (see above) on arrays padded with zeros to an even
    // number of columns: t, e and inv = fl(1 / covInf_jj), or 0.
    bool quickly_beaten(const double *t, double w, double W, double beta, const double *e,
                        const double *inv, int padded) const {
        return quickly_beaten_pairs(
            [t](int k) {
                pair_of_doubles tk;
                std::memcpy(&tk, t + 2 * k, sizeof tk);
                return tk;
            },
            w, W, beta, e, inv, padded / 2);
    }
    // The same with pair k of t (columns 2 k and 2 k + 1) given by t_pair(k),
    // for t held in registers.
    template <class Pairs>
    bool quickly_beaten_pairs(Pairs t_pair, double w, double W, double beta, const double *e,
                              const double *inv, int pairs) const {
        const double rest = W - w;
        if (!(quick && w >= 1.0 && rest * 0x1p16 >= W)) return false;
        const double threshold = (factor * ((w * rest) * beta)) * quick_margin;
        const pair_of_doubles wv = {w, w};
        const pair_of_doubles tv = {threshold, threshold};
        pair_mask ok = {-1, -1};
#pragma GCC unroll 8
        for (int k = 0; k < pairs; k++) {
            pair_of_doubles ej, ij;
            std::memcpy(&ej, e + 2 * k, sizeof ej);
            std::memcpy(&ij, inv + 2 * k, sizeof ij);
            const pair_of_doubles d = t_pair(k) - wv * ej;
            ok &= (d * d) * ij <= tv;
        }
        return (ok[0] & ok[1]) == -1;
    }
};

} // namespace numeric
} // namespace linsplit

#endif
