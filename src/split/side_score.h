/*
 * The score of one side of a split: with the side weight s, the side
 * statistic t (q doubles), and W the total weight,
 *
 *   max_j |t_j - s expInf_j| / sqrt(V_jj),   V = covInf s (W - s) / (W - 1),
 *
 * over the columns of positive variance, and 0 when there is none.  This is
 * what C_ExpCovLinstat (p = 1, swx = swx2 = s) followed by
 * C_maxabsTestStatistic (tol 0) computes, with the same operations in the
 * same order, reading only the diagonal of covInf and allocating nothing.
 * C_ExpCovLinstat forms V in two ways that round differently, and both are
 * kept: q = 1 takes its formula for a single component, q > 1 the Kronecker
 * products.  Every site that forms a side's variance (the scores, the
 * pruning bounds of the searches, their certificates) goes through the two
 * functions below, which are those of linstat/component_variance.h with
 * swx = swx2 = s, so that none can drift from the others or from the
 * records.
 */
#ifndef LINSPLIT_SPLIT_SIDE_SCORE_H
#define LINSPLIT_SPLIT_SIDE_SCORE_H

#include "../core/exactness.h"
#include "../linstat/component_variance.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace linsplit {

// q = 1: V = (alpha covInf) s - s ((beta covInf) s), given alpha_c = alpha
// covInf and beta_c = beta covInf, alpha = W / (W - 1), beta = 1 / (W - 1).
template <class T> inline T side_variance_one(T alpha_c, T beta_c, T s) {
    return component_variance_one(alpha_c, beta_c, s, s);
}

// q > 1: with c = covInf_jj s, V_jj = c alpha - (c s) beta.
template <class T> inline T side_variance(T cov_jj, T s, T alpha, T beta) {
    return component_variance(cov_jj, s, s, alpha, beta);
}

// The side weights a split may have: minweight <= s <= W - minweight,
// both inclusive, compared as doubles (W - minweight formed in 64 bits, so
// that a negative minweight far from 0 cannot wrap it).
struct SideBounds {
    double lower, upper;
    SideBounds(int sumweights, int minweight)
        : lower(static_cast<double>(minweight)),
          upper(static_cast<double>(static_cast<std::int64_t>(sumweights) - minweight)) {}
    // Double weights (the double forms of the searches): W - minweight in
    // doubles, exact where both are whole numbers below 2^53.
    SideBounds(double sumweights, double minweight)
        : lower(minweight), upper(sumweights - minweight) {}
    bool admit(double s) const { return lower <= s && s <= upper; }
};

struct SideScorer {
    const double *expInf;
    const double *covInf;
    int q;
    double alpha, beta;     // W / (W - 1) and 1 / (W - 1)
    double alpha_c, beta_c; // alpha * covInf[0] and beta * covInf[0] (q = 1)
    std::size_t diag_step;  // from one element of covInf's diagonal to the next

    // c: covInf (q x q), or its diagonal alone when diag_step is 1.
    SideScorer(const double *e, const double *c, int q_, int sumweights, std::size_t diag_step_ = 0)
        : SideScorer(e, c, q_, static_cast<double>(sumweights), diag_step_) {}
    SideScorer(const double *e, const double *c, int q_, double W, std::size_t diag_step_ = 0)
        : expInf(e), covInf(c), q(q_),
          diag_step(diag_step_ ? diag_step_ : static_cast<std::size_t>(q_) + 1) {
        alpha = W / (W - 1);
        beta = 1 / (W - 1);
        alpha_c = q == 1 ? alpha * covInf[0] : 0.0;
        beta_c = q == 1 ? beta * covInf[0] : 0.0;
    }

    double cov_diag(int a) const { return covInf[static_cast<std::size_t>(a) * diag_step]; }

    // The variance of column a of a side of weight s.
    double variance(int a, double s) const {
        return q == 1 ? side_variance_one(alpha_c, beta_c, s)
                      : side_variance(cov_diag(a), s, alpha, beta);
    }

    // t: the side statistic (q doubles), s: the side weight.
    double score(const double *t, double s) const {
        double best = 0.0;
        for (int a = 0; a < q; a++) {
            const double mu = s * expInf[a];
            const double v = variance(a, s);
            if (v > 0.0) {
                const double z = std::fabs((t[a] - mu) / std::sqrt(v));
                if (z > best) best = z;
            }
        }
        return best;
    }
};

} // namespace linsplit

#endif
