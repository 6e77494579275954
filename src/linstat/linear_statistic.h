/*
 * The linear statistic on raw arrays, optionally with the sums of the
 * weighted mean of y (sum_i y(i, j) w_i, as C_ExpInf forms them) in the
 * same pass over y.  Each sum adds its products in case order, so the
 * statistic is C_Linstat_numeric's or C_Linstat_factor's bit for bit and
 * the mean sums are C_ExpInf's before its division.
 */
#ifndef LINSPLIT_LINSTAT_LINEAR_STATISTIC_H
#define LINSPLIT_LINSTAT_LINEAR_STATISTIC_H

#include "../core/exactness.h"
#include "../core/pace.h"

namespace linsplit {

// Each of these asks `pace` (when not null) whether to stop every grain of
// work, and returns false, its output unfinished, when it has stopped; the
// sums run on from range to range of cases, so that the bits are those of
// one pass without a pace.

// T = sum_i w_i x_i y_i (q doubles); mean_sum (q doubles) when not null.
bool linstat_numeric_sums(const double *x, const double *y, int q, const int *weights, int n,
                          double *ans, double *mean_sum, Pace *pace = nullptr);

// T = the p x q sums of w_i y_i by level (codes 1..p at every case of
// non-zero weight); mean_sum (q doubles) when not null.
bool linstat_factor_sums(const int *x, int p, const double *y, int q, const int *weights, int n,
                         double *ans, double *mean_sum, Pace *pace = nullptr);

// swx of a factor: the p sums of the weights by level, C_swx_factor's
// (whose swx2 is the diagonal matrix of them).
bool swx_levels(const int *x, int p, const int *weights, int n, double *swx, Pace *pace = nullptr);

// C_swx_factor's swx and swx2 (p x p).
bool swx_factor(const int *x, int p, const int *weights, int n, double *swx, double *swx2,
                Pace *pace = nullptr);

// C_swx_numeric's swx and swx2.
bool swx_numeric(const double *x, const int *weights, int n, double *swx, double *swx2,
                 Pace *pace = nullptr);

// For one column of y, linstat_numeric_sums' T (and mean_sum when not
// null) and swx_numeric's swx and swx2 in one pass: each sum of the same
// products in the same order as there, so the bits are theirs, with the
// independent sums side by side rather than one pass after another.
bool numeric_sums_one(const double *x, const double *y, const int *weights, int n, double *T,
                      double *mean_sum, double *swx, double *swx2, Pace *pace = nullptr);
bool numeric_sums_one(const double *x, const double *y, const double *weights, int n, double *T,
                      double *mean_sum, double *swx, double *swx2, Pace *pace = nullptr);

// numeric_sums_one() of k = 2 or 4 variables x[0 .. k) at once, each in a
// lane of a pair of doubles (the same products and sums in the same order,
// so the bits of k calls): sums[3 j], sums[3 j + 1] and sums[3 j + 2] are
// x[j]'s T, swx and swx2; mean_sum (when not null) as there.
bool numeric_sums_several(const double *const *x, int k, const double *y, const int *weights, int n,
                          double *sums, double *mean_sum, Pace *pace = nullptr);
bool numeric_sums_several(const double *const *x, int k, const double *y, const double *weights,
                          int n, double *sums, double *mean_sum, Pace *pace = nullptr);

// The same for double case weights (finite, >= 0): the int forms convert
// each weight to this double, so whole-number doubles give their bits.
bool linstat_numeric_sums(const double *x, const double *y, int q, const double *weights, int n,
                          double *ans, double *mean_sum, Pace *pace = nullptr);
bool linstat_factor_sums(const int *x, int p, const double *y, int q, const double *weights, int n,
                         double *ans, double *mean_sum, Pace *pace = nullptr);
bool swx_levels(const int *x, int p, const double *weights, int n, double *swx,
                Pace *pace = nullptr);
bool swx_factor(const int *x, int p, const double *weights, int n, double *swx, double *swx2,
                Pace *pace = nullptr);
bool swx_numeric(const double *x, const double *weights, int n, double *swx, double *swx2,
                 Pace *pace = nullptr);

} // namespace linsplit

#endif
