/*
 * Re-scoring of the candidates that the certificates cannot settle: their
 * side statistics summed in case order, exactly as the literal search sums
 * them, many candidates per pass over the cases.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_RESCORE_H
#define LINSPLIT_SPLIT_FACTOR_RESCORE_H

#include "factor.h"

#include <cstdint>

namespace linsplit {
namespace factor {

// Candidates re-scored together in one pass over the cases.
constexpr int rescore_batch = 64;

// Scores the m <= rescore_batch candidates cand[] by their case-order side
// statistics and offers each admissible one to best.  Scratch: stat
// (m q doubles), sw (m doubles), member (K words).
void rescore(const Search &st, const SideScorer &sc, const int *cand, int m, double *stat,
             double *sw, std::uint64_t *member, Best *best);

} // namespace factor
} // namespace linsplit

#endif
