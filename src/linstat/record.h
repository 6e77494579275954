/*
 * The statistics record of one variable on raw arrays: with masked case
 * weights w (0 where x is missing) summing to W,
 *
 *   T = vec(sum_i w_i g(x_i) y_i^T),  E(T),  Cov(T)   (see moments.h),
 *
 * all zero when W <= 1, since the permutation moments need W >= 2.  g(x) is
 * the double value (p = 1) or the indicator vector of the level code 1..p.
 */
#ifndef LINSPLIT_LINSTAT_RECORD_H
#define LINSPLIT_LINSTAT_RECORD_H

#include "../core/exactness.h"

#include <cstddef>

namespace linsplit {

// One variable: its doubles (values, p = 1) or its level codes (codes, p
// levels; every code at a case of non-zero weight lies in 1..p).
struct Variable {
    const double *values;
    const int *codes;
    int p;
};

// Doubles of scratch that linstat_record needs.
std::size_t record_work_doubles(int p, int q, int n);

// Writes T and E (p q doubles each) and Cov ((p q)^2 doubles); the caller
// ensures p q <= 46340 and W = sumweights, the sum of the n weights.
void linstat_record(const Variable &x, const double *y, int q, const int *weights, int sumweights,
                    int n, double *T, double *E, double *Cov, double *work);

} // namespace linsplit

#endif
