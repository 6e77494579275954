/*
 * The level-division search's own words, shared by its files.
 *
 * Candidate i (1 <= i < 2^(K-1)) puts level l on side 2 exactly when bit
 * l - 1 of i is set (level 0, the first, is always on side 1).  A side's
 * statistic is the sum of w_j y_j over its cases; the literal one sums
 * them case by case in case order, which defines the result.  Level sums
 * are the same products summed by level, each in case order.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_LEVEL_DIVISION_H
#define LINSPLIT_SPLIT_FACTOR_LEVEL_DIVISION_H

#include "../side_score.h"

#include <cstdint>

namespace linsplit {
namespace factor {

// The data of a search, once checked, with its moments taken.
struct Search {
    int n, K, q;
    const int *codes;
    const double *y;
    const int *weights;
    int sumweights;
    SideBounds bounds; // admissible side-2 weights
};

// The literal score wins ties by the smaller candidate number.
struct Best {
    double score = 0.0;
    int candidate = 0;
    void offer(double s, int c) {
        if (s > score || (s == score && score > 0.0 && c < candidate)) {
            score = s;
            candidate = c;
        }
    }
};

} // namespace factor
} // namespace linsplit

#endif
