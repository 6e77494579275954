/*
 * The asymptotic p-value of the maximum statistic (maximum_pvalue.cpp)
 *
 *   p = P(max_k s(Z_k) >= c),   Z ~ N(0, R),
 *
 * R the k x k correlation matrix of the components taking part, s(z) = |z|,
 * z or -z as the alternative, with log p formed without underflow.  One
 * step settles what c, k and (when the caller has them) the correlations
 * settle without integration, and says what else it needs: the
 * correlations, or the multivariate normal integration (which only the
 * caller can run: it is mvtnorm's, on R's thread).
 *
 * The rules, in the order they are tried:
 *
 *   k = 0                       p = 1, error 0 (no component takes part);
 *   c NaN                       p, error and log p NaN;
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
 *   k = 2                       the bivariate normal orthants at (c, c)
 *                               (bivariate_normal.h), error 1e-10 p;
 *   the negative-product form   rho_jk = -lambda_j lambda_k, recognised within
 *                               negative_product_tolerance (a factor's levels
 *                               against one column of y, a numeric variable
 *                               against class indicators): the deterministic
 *                               evaluation of projected_normal.h, its error
 *                               plus the recogniser's bound;
 *   components in pairs at -1   (a Kronecker product with a two-class or
 *                               two-level form) halved into the two-sided
 *                               test of one of each pair, and that test
 *                               settled by the rules from k = 1 on, or
 *                               integrated;
 *   otherwise                   status needs_integration of the (possibly
 *                               halved) problem, with p the bound and error
 *                               NA, which stand when the integration fails.
 *
 * The recognisers' bounds (Plackett's identity, at the heads of
 * negative_product_form.cpp and collinear_halves.cpp) are sums of arcsine
 * gaps E, valid for every c; along the segment between the two matrices
 * the derivative of p in rho_ij is at most (2 / pi) exp(-c^2 / (1 + m_ij))
 * / sqrt(1 - rho_ij^2), m_ij the larger |rho_ij| of the two, so the
 * p-value moves by at most E exp(-c^2 / (1 + m)), m the largest |rho|:
 * that is the error added, and relative to p (at least the largest
 * marginal tail) it stays small where p is tiny, which log p needs.
 *
 * log p: exact where a formula gives p; the structured evaluation's; after
 * an integration, log p itself while the error is below 2e-4 p or the
 * estimate's own interval p +- error is narrower on the log scale than the
 * second-order bounds (tail_bounds.h), else the midpoint of the logs of
 * that interval narrowed by the bounds, with log_error its half-width:
 * where p is far below the integration's absolute error, Bonferroni's sum
 * above and a second-order bound below meet on the log scale.  A bound's
 * log is that of the bound, with log_error NA.
 */
#ifndef LINSPLIT_TESTSTAT_MAXIMUM_PVALUE_H
#define LINSPLIT_TESTSTAT_MAXIMUM_PVALUE_H

#include "teststat.h"

#include <cstddef>

namespace linsplit {

// Beyond this many components the integration routine refuses (its NL).
constexpr int integration_most_components = 1000;

// What the p-value step leaves to its caller.
enum class PvalueStatus {
    done,               // p, error and their logs are the result
    needs_correlations, // call again with the packed correlations
    needs_integration,  // integrate; p and error are the bound and NA meanwhile
};

// How p was formed.
enum class PvalueMethod {
    formula = 0,     // exactly, up to rounding (k <= 2, c infinite, no component)
    structured = 1,  // the negative-product form's deterministic evaluation
    integration = 2, // mvtnorm's randomised integration (seeded by the caller)
    bound = 3        // a bound: more than 1000 components, or the integration failed
};

struct MaximumPvalue {
    double p = 1, error = 0;
    double log_p = 0, log_error = 0;
    PvalueStatus status = PvalueStatus::done;
    PvalueMethod method = PvalueMethod::formula;
    // With needs_integration, the integral that settles p: k components of
    // packed correlations corr (the caller's, or the halved problem's in the
    // step's work) under alternative alt; the reduction's bound is added to
    // the integration's error.
    int k = 0;
    const double *corr = nullptr;
    Alternative alt = Alternative::two_sided;
    double reduction_error = 0;
};

// The doubles of work that the step needs with the correlations of k
// components.
std::size_t maximum_pvalue_work_doubles(int k);

// The p-value step of the maximum statistic c of k components; corr holds
// their k (k - 1) / 2 packed correlations (see correlation_packed), or is
// null when the caller has not formed them, and then work may be null too;
// else work has maximum_pvalue_work_doubles(k) doubles, and must outlive
// the use of a needs_integration result.  tol: the rank rule of
// collinear_pair.  Never throws, never reads R.
MaximumPvalue maximum_pvalue(double c, int k, const double *corr, Alternative alt, double tol,
                             double *work);

// Completes a needs_integration result with what the integration gave (ok
// false: it failed, and the bound stands): p, its error and log p.
void integrated_pvalue(MaximumPvalue *pv, double c, bool ok, double p, double error);

// The integration that only the caller can run: p = P(max_k s(Z_k) >= c),
// Z ~ N(0, R) given by its packed correlations, with its absolute error
// abseps and at most maxpts points.  Returns false when it failed (the
// bound then stands).  It must not raise an R error or jump: it runs
// inside kernels.
struct MaximumIntegrator {
    void *ctx = nullptr;
    bool (*maximum)(void *ctx, double c, int k, const double *corr, Alternative alt, double abseps,
                    int maxpts, double *p, double *error) = nullptr;
};

// What the whole p-value needs beyond the record: the rank rule, the
// integration's settings and the integration itself (maximum null: none,
// the bound stands).
struct PvalueSettings {
    double tol;
    double abseps;
    int maxpts;
    MaximumIntegrator integrate;
};

// The step and, where it asks, the integration: the p-value of the maximum
// statistic in full (corr and work as for maximum_pvalue; corr may be null
// only for k <= 1 or k > integration_most_components).
MaximumPvalue maximum_pvalue_full(double c, int k, const double *corr, Alternative alt,
                                  const PvalueSettings &s, double *work);

// The bound on p that holds for every correlation matrix of k components:
// Sidak's two-sided, Bonferroni's one-sided.
double maximum_pvalue_bound(double c, int k, Alternative alt);

// The correlations of the k components of a k x k covariance (its lower
// triangle), packed as the multivariate normal routine wants them: element
// (i, j), i < j, at j (j - 1) / 2 + i; each clamped to [-1, 1].
void correlation_packed(const double *block, int k, double *corr);
// Element (i, j), i != j, in either order, of k (k - 1) / 2 values packed
// so (correlations, or bounds of pairs of components).
inline double packed_at(const double *packed, int i, int j) {
    if (i > j) {
        const int t = i;
        i = j;
        j = t;
    }
    return packed[static_cast<std::size_t>(j) * (j - 1) / 2 + i];
}

// Whether two components of correlation r are one up to sign: the smaller
// eigenvalue 1 - |r| of their correlation matrix is at most tol times the
// larger 1 + |r| (the rule by which the quadratic form counts ranks).
bool collinear_pair(double r, double tol);

} // namespace linsplit

#endif
