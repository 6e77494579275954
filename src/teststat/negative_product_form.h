/*
 * Recognising the negative-product correlation form from a correlation
 * matrix, so that any caller of the maximum test gets the deterministic
 * p-value of projected_normal.h (the fit, the tolerance and why it is safe
 * are at the head of negative_product_form.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_NEGATIVE_PRODUCT_FORM_H
#define LINSPLIT_TESTSTAT_NEGATIVE_PRODUCT_FORM_H

namespace linsplit {

struct NegativeProductFit {
    bool accepted = false;
    double deviation = 0;    // max_jk |rho_jk + lambda_j lambda_k| of the fitted form
    double pvalue_error = 0; // a bound on |p(matrix given) - p(fitted form)|, any c
};

// corr: the k (k - 1) / 2 correlations of k >= 3 components, packed as
// correlation_packed() packs them (element (i, j), i < j, at
// j (j - 1) / 2 + i).  On acceptance, shares[0..k-1] holds the pi_k of the
// fitted form (positive, sum 1): the weights to give projected_normal_pvalue
// (whose error the caller adds pvalue_error to); lambda[0..k-1] is written
// too (its lambda_k).  O(k^2), no allocation.
NegativeProductFit fit_negative_product(const double *corr, int k, double *shares, double *lambda);

// Accepted when pvalue_error is at most this.
constexpr double negative_product_tolerance = 1e-7;

} // namespace linsplit

#endif
