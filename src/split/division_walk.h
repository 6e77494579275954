/*
 * The walk over the divisions of a factor's levels that the searches of
 * double weights and of blocks share: every division c = 1 .. 2^(K-1) - 1
 * (level l + 1 on side 2 when bit l - 1 of c is set, level 1 on side 1),
 * the first strictly largest positive score among the admissible ones.
 */
#ifndef LINSPLIT_SPLIT_DIVISION_WALK_H
#define LINSPLIT_SPLIT_DIVISION_WALK_H

#include "side_score.h"

#include "../core/host.h"

#include <R_ext/Arith.h>

#include <cstdint>

namespace linsplit {

// The best division of K >= 2 levels: side(c) forms division c's side and
// returns its weight, score() scores the side formed last.  Two levels are
// decided by the side weight alone, as the int search decides them.
// work is the units a candidate costs; the host is asked every 2^22 units.
// Returns the division, -1 when none is admissible with a positive score,
// or -2 when the host asked to stop.
template <class Side, class Score>
std::int64_t best_division(int K, const SideBounds &bounds, std::int64_t work, const Host &host,
                           Side side, Score score) {
    if (K == 2) return bounds.admit(side(1)) ? 1 : -1;
    constexpr std::int64_t look_every = std::int64_t(1) << 22;
    const std::int64_t candidates = std::int64_t(1) << (K - 1);
    std::int64_t since = 0, winner = -1;
    double best = 0.0;
    for (std::int64_t c = 1; c < candidates; c++) {
        since += work;
        if (since >= look_every) {
            since = 0;
            if (host.interrupted()) return -2;
        }
        if (!bounds.admit(side(c))) continue;
        const double s = score();
        if (s > best) {
            best = s;
            winner = c;
        }
    }
    return winner;
}

// The K side codes of division c (1 or 2, level 1 on side 1), or NA
// throughout for c < 0.
inline void write_division(std::int64_t c, int K, int *levelsplit) {
    for (int l = 0; l < K; l++)
        levelsplit[l] = c < 0 ? NA_INTEGER : l == 0 ? 1 : static_cast<int>((c >> (l - 1)) & 1) + 1;
}

} // namespace linsplit

#endif
