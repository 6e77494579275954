/*
 * Deterministic p-values of the maximum statistic for the negative-product
 * correlation form, with a bound of their error and their log.
 *
 * For level (or class) weights w_1..w_K > 0, W their sum, pi_k = w_k / W
 * and lambda_k = sqrt(w_k / (W - w_k)), the components Z_k with
 * correlations rho_jk = -lambda_j lambda_k (rank K - 1) are those of an
 * unordered factor's levels against one response column, and of one
 * numeric variable against the K indicator columns of a class response.
 *
 *   p = P(max_k |Z_k| >= c) two-sided,  P(max_k Z_k >= c) one-sided ("less"
 *   is the same by symmetry).
 *
 * Methods: K = 2, the two components are one up to sign, p = 2 Q(c) either
 * way; K = 3, exact by Owen's T over the polygon (projected_polygon.h);
 * K >= 4, the Fourier quadrature of projected_fourier.h, whose truncation
 * and discretisation aim at projected_target = 1e-10: its bound, rounding
 * included, is typically 1e-11 to 1e-9 (bounded, and reported).  Where
 * Sidak's (two-sided) or Bonferroni's bound puts p below 1e-7, p and log p
 * come from the second-order bounds alone when they give log p within
 * 4e-4 (p's error is then their width, below 1e-10), the quadrature
 * otherwise.  log p: exact from the formula and
 * the polygon; from the quadrature where its error is below 2e-4 p; else
 * from the intersection of the quadrature's interval p +- error with the
 * second-order bounds (tail_bounds.h): the midpoint of its logs, with
 * log_error its half-width (at most 5e-4 means p known within 1e-3
 * relative; where the bounds are the tighter, p is taken from them too).
 */
#ifndef LINSPLIT_TESTSTAT_PROJECTED_NORMAL_H
#define LINSPLIT_TESTSTAT_PROJECTED_NORMAL_H

namespace linsplit {

enum class ProjectedMethod { none = 0, formula = 1, polygon = 2, quadrature = 3, bounds = 4 };

enum class ProjectedStatus {
    ok = 0,
    not_converged = 1, // the quadrature stopped at its node limit: error says how far p may be
    invalid = 2,       // a weight is negative, NaN or infinite: p, error and log_p are NaN
    no_memory = 3      // scratch for K > 64 could not be had: p, error and log_p are NaN
};

struct ProjectedPvalue {
    double p = 1;         // the p-value, in [0, 1]
    double error = 0;     // a bound on |p - the exact p-value|
    double log_p = 0;     // log p, formed without underflow
    double log_error = 0; // a bound on |log_p - log(exact p)|
    int components = 0;   // weights > 0: the components that take part
    int nodes = 0;        // quadrature nodes taken (both routes, when two were tried)
    ProjectedMethod method = ProjectedMethod::none;
    ProjectedStatus status = ProjectedStatus::ok;
};

// The p-value for `c` and the K weights (any positive scale).  Weights of 0
// are left out: such a component has variance 0 and cannot take part (the
// caller counts only the positive ones, as its zero-variance rule does).
// Degenerate cases: c NaN gives p = log_p = error = NaN (status ok);
// c <= 0 gives p = 1; c = +Inf gives p = 0, log_p = -Inf; fewer than two
// positive weights (one level holding all the weight: its component has
// variance 0) gives p = 1, components < 2.  Never throws, never reads R.
ProjectedPvalue projected_normal_pvalue(const double *weights, int K, double c, bool two_sided);

// The quadrature's node limit and the target of its truncation and
// discretisation (absolute, in p).  The rounding bound of the two-sided
// orthant sum is itself 1e-10 to 1e-9 (some 2^(K-1) K factors at each
// node), so that a tighter aim would buy nodes and no accuracy.
constexpr int projected_max_nodes = 4096;
constexpr double projected_target = 1e-10;

} // namespace linsplit

#endif
