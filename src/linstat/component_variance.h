/*
 * The variance of one component of T, as C_ExpCovLinstat rounds it
 *
 * For component k + a p (level or value k, column a of y), with
 * alpha = W / (W - 1), beta = 1 / (W - 1), c = covInf_aa,
 *
 *   V = W/(W-1) c swx2_kk - 1/(W-1) c swx_k^2.
 *
 * C_ExpCovLinstat forms it in two ways that round differently, and both
 * are part of the records:
 *
 *   p q = 1:  (alpha c) swx2 - swx ((beta c) swx)          (its formula for
 *             a single component)
 *   p q > 1:  (c swx2_kk) alpha - ((c swx_k) swx_k) beta   (the diagonal of
 *             its Kronecker products covInf (x) swx2 and
 *             (covInf (x) swx) (x) swx^T, each product in the operand
 *             order of C_kronecker)
 *
 * Every site that forms such a variance goes through these functions: the
 * full covariance, the records of variances only, the covariances of the
 * components that a test needs, and the side scores of the split searches
 * (swx = swx2 = the side weight s).  T is double or a
 * vector of doubles (one operation per lane).
 */
#ifndef LINSPLIT_LINSTAT_COMPONENT_VARIANCE_H
#define LINSPLIT_LINSTAT_COMPONENT_VARIANCE_H

#include "../core/exactness.h"

namespace linsplit {

// p q = 1, given alpha_c = alpha * c and beta_c = beta * c.
template <class T> inline T component_variance_one(T alpha_c, T beta_c, T swx, T swx2) {
    return alpha_c * swx2 - swx * (beta_c * swx);
}

// p q > 1.
template <class T> inline T component_variance(T c, T swx, T swx2, T alpha, T beta) {
    return (c * swx2) * alpha - ((c * swx) * swx) * beta;
}

// p q > 1: the covariance of components k + a p and l + b p, element
// (k + a p, l + b p) of the Kronecker products, c = covInf_ab:
// (c swx2_kl) alpha - ((c swx_k) swx_l) beta.  With k + a p = l + b p it is
// component_variance.
inline double component_covariance(double c, double swx_k, double swx_l, double swx2_kl,
                                   double alpha, double beta) {
    return (c * swx2_kl) * alpha - ((c * swx_k) * swx_l) * beta;
}

} // namespace linsplit

#endif
