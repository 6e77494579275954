/*
 * Level sums of the level-division search
 *
 * One pass over the cases forms, for every level, its weight and its sums
 * of the products p = y(j, k) w_j in case order, and for every column the
 * facts that the certificates need (certificates.h): the sum of |p|, and
 * the lowest bit that any product has.  The same pass forms the sums of
 * the mean of y (every case of non-zero weight, negative ones included, in
 * case order, as C_ExpInf forms them) and the total weight.
 */
#include "level_sums.h"

#include <R_ext/Arith.h>

#include <cmath>
#include <cstring>

namespace linsplit {
namespace factor {

namespace {

// Key of product p: its lowest set bit is 2^(key - 1075) or higher (the
// biased exponent plus the trailing zeros of the mantissa; one less than
// the truth for a subnormal, which errs towards inexact), and no_exponent
// or more for a zero.  Free of branches: the data decide them, and a
// mispredicted branch per case would cost more than the arithmetic.
inline int lowest_bit_key(double p) {
    std::uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const std::uint64_t mag = bits & ~(std::uint64_t(1) << 63);
    const int zero = static_cast<int>((mag - 1) >> 63);
    return static_cast<int>(mag >> 52) + __builtin_ctzll(mag | (std::uint64_t(1) << 52)) +
           (zero << 12);
}

} // namespace

void carve_level_sums(Carver &c, int K, int q, LevelSums *levels) {
    const std::size_t Kq = static_cast<std::size_t>(K) * q;
    const std::size_t bounds = q == 1 ? 1 : Kq;
    levels->weight = c.take<std::int64_t>(K);
    levels->stat = c.take<double>(Kq);
    levels->level_abs = c.take<double>(bounds);
    levels->level_low = c.take<int>(bounds);
    levels->mean_sum = c.take<double>(q);
    levels->abs_sum = c.take<double>(q);
    levels->low_exp = c.take<int>(q);
}

namespace {

template <int Q>
std::int64_t level_pass(const int *codes, const int *weights, const double *yv, int n, int K,
                        int q_, LevelSums *levels) {
    const int q = Q > 0 ? Q : q_;
    const std::int64_t Kq = static_cast<std::int64_t>(K) * q;
    std::int64_t *lw = levels->weight;
    double *lt = levels->stat;
    // With several columns the bounds are kept per level: a running value
    // per column would chain every case to the one before it.  One column
    // keeps them in registers.  Any order serves an upper bound.
    double *labs = levels->level_abs;
    int *llow = levels->level_low;
    for (std::int64_t u = 0; u < (Q == 1 ? 1 : Kq); u++)
        llow[u] = no_exponent;
    double abs1 = 0.0, mean1 = 0.0;
    int low1 = no_exponent;
    double *msum = levels->mean_sum;
    std::int64_t total = 0, positive = 0;
    const int na = NA_INTEGER; // read once: the stores below might alias it
    for (int j = 0; j < n; j++) {
        const int c = codes[j];
        const int w = weights[j];
        if (c != na) total += w;
        if (w == 0) continue;
        const double wd = static_cast<double>(w);
        if (w < 0) {
            // Counted by the mean of y, never on a side.
            if (Q == 1)
                mean1 += yv[j] * wd;
            else
                for (int k = 0; k < q; k++)
                    msum[k] += yv[j + static_cast<std::size_t>(k) * n] * wd;
            continue;
        }
        positive += w;
        lw[c - 1] += w;
        if (Q == 1) {
            const double p = yv[j] * wd;
            mean1 += p;
            lt[c - 1] = p + lt[c - 1];
            abs1 += std::fabs(p);
            const int e = lowest_bit_key(p);
            low1 = e < low1 ? e : low1;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(c - 1) * q;
        for (int k = 0; k < q; k++) {
            const double p = yv[j + static_cast<std::size_t>(k) * n] * wd;
            msum[k] += p;
            lt[at + k] = p + lt[at + k];
            labs[at + k] += std::fabs(p);
            const int e = lowest_bit_key(p);
            llow[at + k] = e < llow[at + k] ? e : llow[at + k];
        }
    }
    double *abs_sum = levels->abs_sum;
    int *low = levels->low_exp;
    if (Q == 1) {
        msum[0] = mean1;
        abs_sum[0] = abs1;
        low[0] = low1;
    } else {
        for (int k = 0; k < q; k++) {
            low[k] = no_exponent;
            for (int l = 0; l < K; l++) {
                const std::size_t u = static_cast<std::size_t>(l) * q + k;
                abs_sum[k] += labs[u];
                if (llow[u] < low[k]) low[k] = llow[u];
            }
        }
    }
    levels->positive_weight = positive;
    return total;
}

} // namespace

std::int64_t level_pass(const int *codes, const int *weights, const double *y, int n, int K, int q,
                        LevelSums *levels) {
    return q == 1 ? level_pass<1>(codes, weights, y, n, K, q, levels)
                  : level_pass<0>(codes, weights, y, n, K, q, levels);
}

} // namespace factor
} // namespace linsplit
