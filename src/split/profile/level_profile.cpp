/*
 * Profile of the level-division search
 *
 * Every candidate division is scored as the search defines its score: the
 * side-2 weight and statistic summed case by case in case order over the
 * cases of positive weight whose level is on side 2, and SideScorer's score
 * of them (the same doubles as C_ExpCovLinstat and C_maxabsTestStatistic
 * give).  Sixty-four candidates share a pass over the cases, each adding
 * its own terms in case order.  The first strictly largest positive score
 * is the search's result; two levels are decided, as the search decides
 * them, by their weights alone.
 */
#include "level_profile.h"

#include "../side_score.h"

#include <R_ext/Arith.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace linsplit {

namespace {

constexpr int group = 64;

} // namespace

Status profile_factor(const int *codes, int n, int K, const double *y, int q, const int *weights,
                      int minweight, const double *expInf, const double *covInf, const Host &host,
                      FactorProfile *out) {
    out->best = -1;
    if (K < 2) return Status::ok;
    const int candidates = (1 << (K - 1)) - 1;
    std::int64_t total = 0, level1 = 0;
    for (int j = 0; j < n; j++) {
        if (codes[j] == NA_INTEGER) continue;
        total += weights[j];
        if (codes[j] == 1) level1 += weights[j];
    }
    const int sumweights = static_cast<int>(total);
    const SideBounds bounds(sumweights, minweight);
    const bool scored = sumweights > 1 && (K == 2 || sumweights >= minweight);
    const SideScorer scorer(expInf, covInf, q, scored ? sumweights : 2);

    const std::size_t qs = static_cast<std::size_t>(q);
    double *stat = static_cast<double *>(host.take(group * (qs > 0 ? qs : 1) * sizeof(double)));
    if (!stat) return Status::no_memory;
    std::uint64_t member[32];
    double best = 0.0;
    for (int c0 = 1; c0 <= candidates; c0 += group) {
        if (c0 > 1 && host.interrupted()) {
            std::free(stat);
            return Status::interrupted;
        }
        const int m = candidates - c0 + 1 < group ? candidates - c0 + 1 : group;
        std::memset(member, 0, sizeof member);
        for (int b = 0; b < m; b++)
            for (int l = 1; l < K; l++)
                if (((c0 + b) >> (l - 1)) & 1) member[l] |= std::uint64_t(1) << b;
        double *sw = out->side_weight + (c0 - 1);
        for (int b = 0; b < m; b++)
            sw[b] = 0.0;
        std::memset(stat, 0, static_cast<std::size_t>(m) * qs * sizeof(double));
        for (int j = 0; j < n; j++) {
            if (!(weights[j] > 0)) continue;
            std::uint64_t bits = member[codes[j] - 1];
            const double w = static_cast<double>(weights[j]);
            while (bits != 0) {
                const int b = __builtin_ctzll(bits);
                bits &= bits - 1;
                sw[b] += w;
                double *side = stat + static_cast<std::size_t>(b) * qs;
                for (int k = 0; k < q; k++)
                    side[k] = y[j + static_cast<std::size_t>(k) * n] * w + side[k];
            }
        }
        for (int b = 0; b < m; b++) {
            double s = R_NaReal;
            if (scored && bounds.admit(sw[b])) {
                s = scorer.score(stat + static_cast<std::size_t>(b) * qs, sw[b]);
                if (K > 2 && s > best) {
                    best = s;
                    out->best = c0 + b - 1;
                }
            }
            out->score[c0 + b - 1] = s;
        }
    }
    std::free(stat);
    if (K == 2 && bounds.admit(static_cast<double>(level1))) out->best = 0;
    return Status::ok;
}

} // namespace linsplit
