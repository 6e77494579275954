/*
 * The asymptotic p-value of the maximum statistic (maximum_pvalue.cpp)
 *
 *   p = P(max_k s(Z_k) >= c),   Z ~ N(0, R),
 *
 * R the k x k correlation matrix of the components taking part, s(z) = |z|,
 * z or -z as the alternative.  One step settles what c, k and (when the
 * caller has them) the correlations settle on their own, and says what
 * else it needs: the correlations, or the multivariate normal integration
 * (which draws random numbers, and is the caller's to run).
 *
 * The rules, in the order they are tried:
 *
 *   k = 0                       p = 1, error 0 (no component takes part);
 *   c NaN                       p and error NaN;
 *   k = 1                       2 pnorm(-c) two-sided (at most 1), pnorm(-c)
 *                               one-sided; error 0;
 *   k > integration_most_components
 *                               a bound that holds for every R: Sidak's
 *                               1 - (1 - 2 pnorm(-c))^k two-sided,
 *                               Bonferroni's min(1, k pnorm(-c)) one-sided;
 *                               error NA;
 *   no correlations given       status needs_correlations;
 *   two components one up to    2 pnorm(-c) (the larger of z and -z is |z|)
 *   sign (collinear_pair)       but for a one-sided test of two equal ones,
 *                               pnorm(-c); error 0;
 *   c infinite                  p = 0 (c = +Inf) or 1; error 0;
 *   otherwise                   status needs_integration, with p the bound
 *                               and error NA, which stand when the
 *                               integration fails.
 *
 * A rule that settles p from the correlations alone, for correlations of a
 * known structure (the level components of a factor against one column of
 * y, rho_jk = -lambda_j lambda_k, and a numeric variable against class
 * indicators likewise), goes in before the last rule: it is one more
 * function of (c, k, corr, alt) that either settles the step or leaves it
 * to the integration.  Bounds to settle a decision without the p-value
 * itself start from maximum_pvalue_bound.
 */
#ifndef LINSPLIT_TESTSTAT_MAXIMUM_PVALUE_H
#define LINSPLIT_TESTSTAT_MAXIMUM_PVALUE_H

#include "teststat.h"

namespace linsplit {

// Beyond this many components the integration routine refuses (its NL).
constexpr int integration_most_components = 1000;

// What the p-value step leaves to its caller.
enum class PvalueStatus {
    done,               // p and error are the result
    needs_correlations, // call again with the packed correlations
    needs_integration,  // integrate; p and error are the bound and NA meanwhile
};

struct MaximumPvalue {
    double p = 1, error = 0;
    PvalueStatus status = PvalueStatus::done;
};

// The p-value step of the maximum statistic c of k components; corr holds
// their k (k - 1) / 2 packed correlations (see correlation_packed), or is
// null when the caller has not formed them.  tol: the rank rule of
// collinear_pair.
MaximumPvalue maximum_pvalue(double c, int k, const double *corr, Alternative alt, double tol);

// The bound on p that holds for every correlation matrix of k components:
// Sidak's two-sided, Bonferroni's one-sided.
double maximum_pvalue_bound(double c, int k, Alternative alt);

// The correlations of the k components of a k x k covariance (its lower
// triangle), packed as the multivariate normal routine wants them: element
// (i, j), i < j, at j (j - 1) / 2 + i; each clamped to [-1, 1].
void correlation_packed(const double *block, int k, double *corr);

// Whether two components of correlation r are one up to sign: the smaller
// eigenvalue 1 - |r| of their correlation matrix is at most tol times the
// larger 1 + |r| (the rule by which the quadratic form counts ranks).
bool collinear_pair(double r, double tol);

} // namespace linsplit

#endif
