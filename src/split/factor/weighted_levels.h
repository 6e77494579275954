/*
 * The level-division search under double case weights that are not all
 * whole numbers (weighted_levels.cpp).
 */
#ifndef LINSPLIT_SPLIT_FACTOR_WEIGHTED_LEVELS_H
#define LINSPLIT_SPLIT_FACTOR_WEIGHTED_LEVELS_H

#include "../../core/host.h"

#include <cstddef>

namespace linsplit {

// Doubles of scratch that weighted_level_search needs: the sums of K
// levels and one side's statistic.
std::size_t weighted_level_doubles(int K, int q);

// The best division of the K <= 31 levels of codes (1..K at every case of
// non-zero weight) into levelsplit (K ints, 1 or 2, level 1 on side 1; NA
// throughout when no admissible division scores above 0), each side
// keeping at least minweight of the weights, which sum to sumweights.
// expInf and covInf (q x q) are the moments of y over the cases of
// non-zero weight (unread for K = 2, which the side weights decide).
Status weighted_level_search(const int *codes, int n, int K, const double *y, int q,
                             const double *weights, double sumweights, double minweight,
                             const double *expInf, const double *covInf, double *work,
                             const Host &host, int *levelsplit);

} // namespace linsplit

#endif
