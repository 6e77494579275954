/*
 * Level sums of the level-division search
 *
 * One pass over the cases forms, for every level, its weight, its number of
 * cases and its sums of the products p = y(j, k) w_j in case order, and for
 * every column the facts that the certificates need (certificates.h): the
 * sums of |p| by level, the lowest bit that any product has, and the
 * pairwise terms
 *
 *   pair(k, l, m) >= sum over the cases j of level l of R_m(j),
 *   R_m(j) = sum over the cases i <= j of level m of |p(i, k)|.
 *
 * The pairwise terms are formed by blocks of cases: at the end of a block,
 * every level l adds (its cases in the block) times R_m at the end of the
 * block, which is at least R_m(j) for each of them.  That costs K^2 q per
 * block instead of K q per case; a block of 64 K cases overstates a
 * candidate's bound by about 2 block / n of it.  The same pass forms the
 * sums of the mean of y (every case of non-zero weight, negative ones
 * included, in case order, as C_ExpInf forms them) and the total weight.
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

// Products (cases times columns) between two looks at the user's interrupt:
// a few milliseconds of the pass.
constexpr std::int64_t interrupt_work = std::int64_t(1) << 21;

} // namespace

void carve_level_sums(Carver &c, int K, int q, LevelSums *levels) {
    const std::size_t Kq = static_cast<std::size_t>(K) * q;
    levels->weight = c.take<std::int64_t>(K);
    levels->count = c.take<std::int64_t>(K);
    levels->stat = c.take<double>(Kq);
    levels->level_abs = c.take<double>(Kq);
    levels->level_low = c.take<int>(q == 1 ? 1 : Kq);
    levels->pair = c.take<double>(Kq * K);
    levels->mean_sum = c.take<double>(q);
    levels->abs_sum = c.take<double>(q);
    levels->low_exp = c.take<int>(q);
}

namespace {

// Adds each level's cases of the block times the running sums of |p| to
// the pairwise terms, and clears the block's counts.
void fold_block(int K, int q, const double *labs, std::int64_t *in_block, double *pair) {
    for (int l = 0; l < K; l++) {
        if (in_block[l] == 0) continue;
        const double d = static_cast<double>(in_block[l]);
        in_block[l] = 0;
        for (int k = 0; k < q; k++) {
            double *row = pair + (static_cast<std::size_t>(k) * K + l) * K;
            for (int m = 0; m < K; m++)
                row[m] += d * labs[static_cast<std::size_t>(m) * q + k];
        }
    }
}

template <int Q>
bool level_pass(const int *codes, const int *weights, const double *yv, int n, int K, int q_,
                const Host &host, LevelSums *levels, std::int64_t *total_out) {
    const int q = Q > 0 ? Q : q_;
    const std::int64_t Kq = static_cast<std::int64_t>(K) * q;
    std::int64_t *lw = levels->weight;
    std::int64_t *lc = levels->count;
    double *lt = levels->stat;
    // The bounds are kept per level: a running value per column would
    // chain every case to the one before it.  One column keeps its lowest
    // bit in a register.  Any order serves an upper bound.
    double *labs = levels->level_abs;
    int *llow = levels->level_low;
    for (std::int64_t u = 0; u < (Q == 1 ? 1 : Kq); u++)
        llow[u] = no_exponent;
    std::int64_t in_block[32] = {0};
    double mean1 = 0.0;
    int low1 = no_exponent;
    double *msum = levels->mean_sum;
    std::int64_t total = 0, positive = 0;
    const int na = NA_INTEGER; // read once: the stores below might alias it
    const int block = 64 * K;
    const std::int64_t per_case = interrupt_work / (q > 0 ? q : 1);
    const std::int64_t check_cases = per_case > block ? per_case : block;
    std::int64_t since_check = 0;
    for (int j0 = 0; j0 < n; j0 += block) {
        const int j1 = n - j0 > block ? j0 + block : n;
        for (int j = j0; j < j1; j++) {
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
            lc[c - 1]++;
            in_block[c - 1]++;
            if (Q == 1) {
                const double p = yv[j] * wd;
                mean1 += p;
                lt[c - 1] = p + lt[c - 1];
                labs[c - 1] += std::fabs(p);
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
        fold_block(K, q, labs, in_block, levels->pair);
        since_check += j1 - j0;
        if (since_check >= check_cases && j1 < n) {
            since_check = 0;
            if (host.interrupted()) return false;
        }
    }
    double *abs_sum = levels->abs_sum;
    int *low = levels->low_exp;
    if (Q == 1) {
        msum[0] = mean1;
        low[0] = low1;
    }
    for (int k = 0; k < q; k++) {
        if (Q != 1) low[k] = no_exponent;
        for (int l = 0; l < K; l++) {
            const std::size_t u = static_cast<std::size_t>(l) * q + k;
            abs_sum[k] += labs[u];
            if (Q != 1 && llow[u] < low[k]) low[k] = llow[u];
        }
    }
    levels->positive_weight = positive;
    *total_out = total;
    return true;
}

} // namespace

bool level_pass(const int *codes, const int *weights, const double *y, int n, int K, int q,
                const Host &host, LevelSums *levels, std::int64_t *total) {
    return q == 1 ? level_pass<1>(codes, weights, y, n, K, q, host, levels, total)
                  : level_pass<0>(codes, weights, y, n, K, q, host, levels, total);
}

} // namespace factor
} // namespace linsplit
