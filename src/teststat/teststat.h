/*
 * Tests of a statistics record on raw arrays, and what their files share:
 * the maximum statistic (maximum.h) and its asymptotic p-value
 * (maximum_pvalue.h), the quadratic statistic (quadratic.h), their
 * permutation distribution (permutation.h), and the components that take
 * part (components.h).
 *
 * A record of d = p q components holds T, mu = E(T) and either the full
 * covariance Sigma (d x d, column-major) or its d variances.  Only the
 * components whose variance counts as positive (core/zero_variance.h) take
 * part in either statistic; the others do not count in its degrees of
 * freedom.
 *
 *   maximum:    c = max_k s(z_k),  z_k = (T_k - mu_k) / sqrt(Sigma_kk),
 *               s(z) = |z| (two-sided), z (greater), -z (less);
 *   quadratic:  c = (T - mu)' Sigma^+ (T - mu) over the components taking
 *               part, Sigma^+ the Moore-Penrose inverse from the eigen
 *               decomposition, eigenvalues at or below tol times the
 *               largest counted as zero; its degrees of freedom are the
 *               rank.
 *
 * With no component taking part (or rank 0) the statistic is 0 and its
 * p-value 1.  A NaN anywhere in what is read makes the statistic NaN.
 */
#ifndef LINSPLIT_TESTSTAT_TESTSTAT_H
#define LINSPLIT_TESTSTAT_TESTSTAT_H

#include "../core/exactness.h"

#include <cstddef>

namespace linsplit {

// The codes are those of the exported kernels' `alternative` argument.
enum class Alternative { two_sided = 0, greater = 1, less = 2 };
enum class TestStatistic { maximum = 0, quadratic = 1 };

// What a test gives: its statistic, degrees of freedom, p-value and the
// p-value's error.
struct TestResult {
    double statistic = 0, degrees = 0, p = 1, error = 0;
};

// The variances of a record: every stride-th element from v (stride d + 1
// for the diagonal of a full covariance, 1 for a record of variances).
struct Variances {
    const double *v;
    std::size_t stride;
    double at(int k) const { return v[static_cast<std::size_t>(k) * stride]; }
};

} // namespace linsplit

#endif
