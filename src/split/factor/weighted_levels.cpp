/*
 * Level divisions under fractional case weights
 *
 * For each level l, in one pass over the cases in case order from 0.0,
 *
 *   w_l = sum_{i: x_i = l} w_i,    s_l = sum_{i: x_i = l} y_i w_i   (q sums);
 *
 * then every division c = 1 .. 2^(K-1) - 1 (level l + 1 on side 2 when bit
 * l - 1 of c is set, level 1 on side 1) forms its side-2 weight and
 * statistic as the sums of its levels' w_l and s_l in increasing level
 * order from 0.0, and is scored by side_score.h where both sides keep
 * minweight; the first strictly largest positive score wins.  So each
 * division's score is a function of its own levels alone, in a fixed
 * order, whatever the order of the walk.  (The searches of int weights add
 * the cases of the side in case order instead; whole-number double weights
 * are searched by them, so that their results are the int ones, bit for
 * bit.)  Two levels are decided by the side weights alone, as the int
 * search decides them.  A division costs O(K q): the walk looks at the
 * interrupt as it goes.
 */
#include "weighted_levels.h"

#include "../division_walk.h"

#include <R_ext/Arith.h>

#include <cstdint>

namespace linsplit {

std::size_t weighted_level_doubles(int K, int q) {
    const std::size_t ks = static_cast<std::size_t>(K), qs = static_cast<std::size_t>(q);
    return ks + ks * qs + qs;
}

Status weighted_level_search(const int *codes, int n, int K, const double *y, int q,
                             const double *weights, double sumweights, double minweight,
                             const double *expInf, const double *covInf, double *work,
                             const Host &host, int *levelsplit) {
    write_division(-1, K, levelsplit);
    if (K < 2) return Status::ok;
    const std::size_t qs = static_cast<std::size_t>(q), ns = static_cast<std::size_t>(n);
    double *lw = work, *ls = work + K, *side = ls + static_cast<std::size_t>(K) * qs;
    for (std::size_t u = 0; u < static_cast<std::size_t>(K) * (1 + qs); u++)
        work[u] = 0.0;
    for (int i = 0; i < n; i++) {
        if (weights[i] == 0) continue;
        const double w = weights[i];
        const std::size_t l = static_cast<std::size_t>(codes[i] - 1);
        lw[l] += w;
        for (std::size_t j = 0; j < qs; j++)
            ls[l * qs + j] += y[j * ns + i] * w;
    }
    const SideBounds bounds(sumweights, minweight);
    const SideScorer scorer(expInf, covInf, q, sumweights);
    double s = 0.0;
    auto side_of = [&](std::int64_t c) {
        s = 0.0;
        for (std::size_t j = 0; j < qs; j++)
            side[j] = 0.0;
        for (int l = 1; l < K; l++) {
            if (((c >> (l - 1)) & 1) == 0) continue;
            s += lw[l];
            for (std::size_t j = 0; j < qs; j++)
                side[j] += ls[static_cast<std::size_t>(l) * qs + j];
        }
        return s;
    };
    const std::int64_t winner = best_division(K, bounds, static_cast<std::int64_t>(K) * (q + 1),
                                              host, side_of, [&] { return scorer.score(side, s); });
    if (winner == -2) return Status::interrupted;
    write_division(winner, K, levelsplit);
    return Status::ok;
}

} // namespace linsplit
