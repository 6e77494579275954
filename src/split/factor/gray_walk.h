/*
 * The walk over every candidate of the level-division search in Gray-code
 * order: one level enters or leaves side 2 per step, so that a candidate's
 * side statistic costs O(q) from the one before.  Such walked statistics
 * are rounded otherwise than the case-order ones; certificates.h bounds
 * the difference.  Side weights are sums of integers, exact in any order.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_GRAY_WALK_H
#define LINSPLIT_SPLIT_FACTOR_GRAY_WALK_H

#include "factor.h"
#include "level_sums.h"

#include <cstddef>
#include <cstdint>

namespace linsplit {
namespace factor {

// A Gray walk restarts from a direct sum of level sums after this many
// steps, which bounds the number of roundings in any walked side statistic.
constexpr std::int64_t walk_block = std::int64_t(1) << 10;

// Candidates between two looks at the user's interrupt; each costs O(q).
constexpr std::int64_t walk_interrupt_every = std::int64_t(1) << 16;

// Visits every candidate in Gray-code order with its walked side statistic
// and its exact side weight, visit(candidate, side_weight, side_stat), and
// returns true; false when the user asks it to stop or a visit returns
// false.
template <class Visit>
bool gray_walk(const Search &st, const LevelSums &ls, double *t, const Host &host, Visit visit) {
    const int K = st.K, q = st.q;
    const std::int64_t candidates = std::int64_t(1) << (K - 1);
    std::int64_t sw = 0;
    for (int k = 0; k < q; k++)
        t[k] = 0.0;
    for (std::int64_t i = 1; i < candidates; i++) {
        if (i % walk_interrupt_every == 0 && host.interrupted()) return false;
        const std::int64_t c = i ^ (i >> 1);
        if (i % walk_block == 0) {
            // Direct sum of the side's level sums in increasing level order.
            sw = 0;
            for (int k = 0; k < q; k++)
                t[k] = 0.0;
            for (int l = 1; l < K; l++) {
                if (!((c >> (l - 1)) & 1)) continue;
                sw += ls.weight[l];
                const double *L = ls.stat + static_cast<std::size_t>(l) * q;
                for (int k = 0; k < q; k++)
                    t[k] = t[k] + L[k];
            }
        } else {
            const int b = __builtin_ctzll(static_cast<unsigned long long>(i));
            const int l = b + 1;
            const double *L = ls.stat + static_cast<std::size_t>(l) * q;
            if ((c >> b) & 1) {
                sw += ls.weight[l];
                for (int k = 0; k < q; k++)
                    t[k] = t[k] + L[k];
            } else {
                sw -= ls.weight[l];
                for (int k = 0; k < q; k++)
                    t[k] = t[k] - L[k];
            }
        }
        const double s = static_cast<double>(sw);
        if (!st.bounds.admit(s)) continue;
        if (!visit(static_cast<int>(c), s, t)) return false;
    }
    return true;
}

} // namespace factor
} // namespace linsplit

#endif
