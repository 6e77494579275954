/*
 * Owen's T function and the bivariate normal upper orthant, each also on
 * the log scale (the formulas and their accuracy are at the head of
 * bivariate_normal.cpp).
 *
 *   T(h, a) = (1 / 2 pi) int_0^a e^{-h^2 (1 + x^2) / 2} / (1 + x^2) dx,
 *   L(c; rho) = P(X > c, Y > c),  (X, Y) standard normal with correlation rho.
 *
 * None of them throws; a NaN argument gives NaN.
 */
#ifndef LINSPLIT_TESTSTAT_BIVARIATE_NORMAL_H
#define LINSPLIT_TESTSTAT_BIVARIATE_NORMAL_H

namespace linsplit {

// T(h, a) for a >= 0 (Boost.Math, relative error a few ulps), and its log
// for h >= 0, a > 0 without underflow (relative error of T below 1e-10).
double owens_t(double h, double a);
double log_owens_t(double h, double a);
// sum_i T(h, a[i]) in order, a[i] >= 0, Q(h) formed once for the slopes
// past 1 (bit for bit the sum of owens_t's).
double owens_t_sum(double h, const double *a, int n);

// L(c; rho) for -1 <= rho <= 1 and c >= 0, and its log without underflow
// (relative error below 1e-10; -Inf at rho = -1).
double bivariate_upper_equal(double c, double rho);
double log_bivariate_upper_equal(double c, double rho);

} // namespace linsplit

#endif
