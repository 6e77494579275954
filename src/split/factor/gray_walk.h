/*
 * The walk over every candidate of the level-division search in Gray-code
 * order: one level enters or leaves side 2 per step, so that a candidate's
 * side statistic costs O(q) from the one before.  Such walked statistics
 * are rounded otherwise than the case-order ones; certificates.h bounds
 * the difference.  Side weights and case counts are sums of integers,
 * exact in any order.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_GRAY_WALK_H
#define LINSPLIT_SPLIT_FACTOR_GRAY_WALK_H

#include "level_division.h"
#include "level_sums.h"

#include <cstddef>
#include <cstdint>

namespace linsplit {
namespace factor {

// A Gray walk restarts from a direct sum of level sums after this many
// steps, which bounds the number of roundings in any walked side statistic
// (and so the walk's share of the certificates' bound, which beside that
// of a candidate's own case-order sum stays small at 64).
constexpr std::int64_t walk_block = 64;

// What the walk carries from one candidate to the next.  With `abs` (q
// doubles) it also walks the side's sums of |p|, for the quick bound.
struct WalkState {
    double *t = nullptr;   // q: the side statistic
    double *abs = nullptr; // q, or null
    std::int64_t weight = 0, cases = 0;
};

// Visits every candidate in Gray-code order, visit(candidate, side_weight,
// state), and returns true; false when the user asks it to stop or a visit
// returns false.  The user is asked every 2^16 candidates, fewer with many
// columns: some milliseconds of work.
template <class Visit>
bool gray_walk(const Search &st, const LevelSums &ls, WalkState &ws, const Host &host,
               Visit visit) {
    const int K = st.K, q = st.q;
    const std::int64_t candidates = std::int64_t(1) << (K - 1);
    int shift = 16;
    for (int w = 1; w < q && shift > 6; w <<= 1)
        shift--;
    const std::int64_t look = (std::int64_t(1) << shift) - 1;
    double *t = ws.t, *abs = ws.abs;
    for (std::int64_t i = 1; i < candidates; i++) {
        if ((i & look) == 0 && host.interrupted()) return false;
        const std::int64_t c = i ^ (i >> 1);
        if (i % walk_block == 1) {
            // Direct sum of the side's level sums in increasing level order.
            ws.weight = ws.cases = 0;
            for (int k = 0; k < q; k++)
                t[k] = 0.0;
            if (abs)
                for (int k = 0; k < q; k++)
                    abs[k] = 0.0;
            for (int l = 1; l < K; l++) {
                if (!((c >> (l - 1)) & 1)) continue;
                ws.weight += ls.weight[l];
                ws.cases += ls.count[l];
                const double *L = ls.stat + static_cast<std::size_t>(l) * q;
                for (int k = 0; k < q; k++)
                    t[k] = t[k] + L[k];
                if (abs) {
                    const double *A = ls.level_abs + static_cast<std::size_t>(l) * q;
                    for (int k = 0; k < q; k++)
                        abs[k] = abs[k] + A[k];
                }
            }
        } else {
            const int b = __builtin_ctzll(static_cast<unsigned long long>(i));
            const int l = b + 1;
            const double *L = ls.stat + static_cast<std::size_t>(l) * q;
            const double *A = ls.level_abs + static_cast<std::size_t>(l) * q;
            if ((c >> b) & 1) {
                ws.weight += ls.weight[l];
                ws.cases += ls.count[l];
                for (int k = 0; k < q; k++)
                    t[k] = t[k] + L[k];
                if (abs)
                    for (int k = 0; k < q; k++)
                        abs[k] = abs[k] + A[k];
            } else {
                ws.weight -= ls.weight[l];
                ws.cases -= ls.count[l];
                for (int k = 0; k < q; k++)
                    t[k] = t[k] - L[k];
                if (abs)
                    for (int k = 0; k < q; k++)
                        abs[k] = abs[k] - A[k];
            }
        }
        const double s = static_cast<double>(ws.weight);
        if (!st.bounds.admit(s)) continue;
        if (!visit(static_cast<int>(c), s, static_cast<const WalkState &>(ws))) return false;
    }
    return true;
}

} // namespace factor
} // namespace linsplit

#endif
