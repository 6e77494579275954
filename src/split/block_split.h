/*
 * The split searches with blocks (block_split.cpp): cut points and level
 * divisions standardised by the block-wise variance of the side statistic.
 */
#ifndef LINSPLIT_SPLIT_BLOCK_SPLIT_H
#define LINSPLIT_SPLIT_BLOCK_SPLIT_H

#include "../core/host.h"

#include <cstddef>

namespace linsplit {

// The data of a blocked search: n cases, y (n x q), the weights masked by
// x's missing values (doubles, whole numbers or not) and the block codes
// 1..nblocks at every case of non-zero weight; each side of a split keeps
// at least minweight.
struct BlockSearch {
    int n, q;
    const double *y;
    const double *weights;
    const int *blocks;
    int nblocks;
    double minweight;
};

// Doubles of scratch that the searches need beyond their sort: the moments
// of every block (weight, mean and variances of y) and a side's sums.
std::size_t block_search_doubles(const BlockSearch &s, int K);

// The best cut point of x (doubles; R's NA is missing, other NaNs sort
// after every number) into *cutpoint, NA when no admissible split scores
// above 0.  work: block_search_doubles(s, 0) doubles; order: n ints.
Status blocked_cut_search(const BlockSearch &s, const double *x, double *work, int *order,
                          const Host &host, double *cutpoint);

// The best division of the K <= 31 levels of codes into levelsplit (K ints,
// 1 or 2, level 1 on side 1; NA throughout when none scores above 0).
// work: block_search_doubles(s, K) doubles.
Status blocked_level_search(const BlockSearch &s, const int *codes, int K, double *work,
                            const Host &host, int *levelsplit);

} // namespace linsplit

#endif
