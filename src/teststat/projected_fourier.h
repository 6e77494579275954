/*
 * The box probability of the negative-product form by a Fourier quadrature
 * with a proven error bound (the formula, the proof and the choice of
 * nodes are at the head of projected_fourier.cpp).
 *
 * For K >= 2 components with shares pi_k (sum 1), s_k = sqrt(pi_k) and
 * r_k = sqrt(1 - pi_k), Z_k = Y_k / r_k with Y = X - s (s'X), X ~ N(0, I):
 *
 *   inside = P(max_k |Z_k| <= c)   (two-sided)
 *          = P(max_k  Z_k  <= c)   (one-sided)
 *
 * for 0 < c < Inf.
 */
#ifndef LINSPLIT_TESTSTAT_PROJECTED_FOURIER_H
#define LINSPLIT_TESTSTAT_PROJECTED_FOURIER_H

namespace linsplit {

struct ProjectedQuadrature {
    double inside = 0;      // the probability, clamped to [0, 1]
    double error = 0;       // a bound on |inside - the exact probability|
    int nodes = 0;          // quadrature nodes (t >= 0) taken
    bool converged = false; // the error bound met the target within the node limit
    bool no_memory = false; // scratch for K > 64 could not be had (nothing computed)
};

// Two routes: the sum over the orthants of the box (one orthant one-sided,
// 2^(K-1) two-sided), each term converging like a Gaussian, but on the
// scale of the unit normal; and, two-sided only, the box's own transform,
// whose tail decays like t^-K but whose step follows the scale of the box,
// so that it also serves when one share is within a hair of 1.
enum class FourierRoute { orthants, box };

// s[k] = sqrt(pi_k) and r[k] = sqrt(1 - pi_k), k = 0..K-1, each computed
// from the weights directly (not r from s), in decreasing order of s.  The
// quadrature stops when its truncation bound is below `target` or after
// `max_nodes` nodes; `halvings` divides its step by 2^halvings (for the
// tests of its convergence).  Never throws.
ProjectedQuadrature projected_fourier(const double *s, const double *r, int K, double c,
                                      bool two_sided, FourierRoute route, double target,
                                      int max_nodes, int halvings = 0);

// The largest K for which the two-sided orthant route is tried first, and
// the largest for which it is taken at all (beyond it, the box route).
constexpr int orthant_sum_most_components = 6;
constexpr int orthant_most_components = 10;

} // namespace linsplit

#endif
