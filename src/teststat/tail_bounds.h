/*
 * Bounds of the p-value of the maximum statistic that hold for every
 * correlation (or for the correlations given), each also on the log scale
 * (the proofs and references are at the head of tail_bounds.cpp).
 *
 * The p-value is p = P(max_k s(Z_k) >= c) for k standard normal
 * components Z with correlation matrix R, s(z) = |z| two-sided, z one-sided
 * ("less" is "greater" of -Z, with the same R).
 */
#ifndef LINSPLIT_TESTSTAT_TAIL_BOUNDS_H
#define LINSPLIT_TESTSTAT_TAIL_BOUNDS_H

namespace linsplit {

// p lies in [lower, upper]; the logs are those of the same bounds, formed
// without underflow.
struct PvalueBounds {
    double lower, upper, log_lower, log_upper;
};

// The cheap bounds, from c and k alone (k >= 1, c >= 0; c = Inf gives 0):
// below, the largest marginal tail 2 Q(c) (two-sided) or Q(c), or, one-sided
// when no correlation is positive (no_positive), Slepian's 1 - Phi(c)^k;
// above, Sidak's 1 - (1 - 2 Q(c))^k two-sided, Bonferroni's min(1, k Q(c))
// one-sided.
PvalueBounds cheap_pvalue_bounds(int k, double c, bool two_sided, bool no_positive);

// The second-order bounds, from the k (k - 1) / 2 correlations packed as
// correlation_packed() packs them (element (i, j), i < j, at
// j (j - 1) / 2 + i): below, Hunter's S1 - sum over a maximum spanning tree
// of the pairwise intersections; above, Kounias's S1 - max_j sum_i of them;
// each combined with the cheap bounds.  Pairs whose intersection is
// negligible are bounded without a bivariate integral.  Returns false (and
// the cheap bounds) when scratch for k > 64 cannot be had.
bool second_order_pvalue_bounds(int k, double c, const double *corr, bool two_sided,
                                PvalueBounds *out);

// An estimate p +- error of a p-value narrowed by bounds b of the same
// p-value: log p the midpoint of the logs of the interval they share,
// log_error its half-width; where that interval is narrower than the
// estimate's, p and error are taken from it too (narrowed true).
struct NarrowedPvalue {
    double p, error, log_p, log_error;
    bool narrowed;
};
NarrowedPvalue narrow_by_bounds(double p, double error, const PvalueBounds &b);

} // namespace linsplit

#endif
