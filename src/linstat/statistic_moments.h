/*
 * The conditional expectation and covariance of a linear statistic T from
 * the moments of y and the sums of g(x) (statistic_moments.cpp), in full
 * or as the diagonal alone.  No function here raises or allocates; the
 * exported kernel C_ExpCovLinstat adds its checks and scratch on top.
 */
#ifndef LINSPLIT_LINSTAT_STATISTIC_MOMENTS_H
#define LINSPLIT_LINSTAT_STATISTIC_MOMENTS_H

#include "../core/exactness.h"
#include "../core/pace.h"

#include <cstddef>

namespace linsplit {

// E(T) = vec(swx expInf^T), p x q.
void exp_linstat(const double *swx, int p, int q, const double *expInf, double *ans_exp);

// Doubles of scratch that cov_linstat needs: d^2 + d q for d = p q > 1.
std::size_t cov_linstat_doubles(int p, int q);

// Cov(T) = W/(W-1) covInf (x) swx2 - 1/(W-1) covInf (x) (swx swx^T), for
// W = sumweights >= 2 and 1 <= p q <= 46340; work holds cov_linstat_doubles.
bool cov_linstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                 const double *covInf, double *ans_cov, double *work, Pace *pace = nullptr);

// The diagonal of cov_linstat, bit for bit, from the diagonals of swx2
// (p doubles) and covInf (varInf, q doubles): p q variances in the layout
// of T, for W = sumweights >= 2.
void var_linstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                 const double *varInf, double *ans_var);

// The first term of each of var_linstat's variances, W/(W-1) varInf_a
// swx2_kk, a scale for the rounding noise of their difference.
void var_linstat_scale(const double *swx2, int p, int q, int sumweights, const double *varInf,
                       double *scale);

// The three above for a double total weight W = sumweights (double case
// weights); the int forms are these on the int converted to a double.
bool cov_linstat(const double *swx, const double *swx2, int p, int q, double sumweights,
                 const double *covInf, double *ans_cov, double *work, Pace *pace = nullptr);
void var_linstat(const double *swx, const double *swx2, int p, int q, double sumweights,
                 const double *varInf, double *ans_var);
void var_linstat_scale(const double *swx2, int p, int q, double sumweights, const double *varInf,
                       double *scale);

} // namespace linsplit

#endif
