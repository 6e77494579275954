/*
 * Components that come in pairs, one the negative of the other (a
 * Kronecker product with a two-class or two-level form), halved: the
 * maximum over both of each pair is the absolute value of one, so the test
 * becomes the two-sided test of one of each pair (the proof and the
 * tolerance are at the head of collinear_halves.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_COLLINEAR_HALVES_H
#define LINSPLIT_TESTSTAT_COLLINEAR_HALVES_H

namespace linsplit {

struct CollinearHalves {
    bool halved = false;
    int kept = 0;            // components kept, k / 2
    double pvalue_error = 0; // a bound on |p(matrix given) - p(halved, two-sided)|
};

// corr: the k (k - 1) / 2 correlations of k components, packed as
// correlation_packed() packs them.  When every component has exactly one
// partner with correlation -1 (within the tolerance) and the
// correlations with the rest agree up to sign, writes the positions of the
// first of each pair into kept_index (k / 2 ints, increasing) and their
// packed correlations into kept_corr ((k / 2)(k / 2 - 1) / 2 doubles).  The
// p-value of the maximum, two-sided or one-sided, is then the two-sided
// p-value of the kept components, within pvalue_error.  O(k^2).
CollinearHalves halve_collinear_pairs(const double *corr, int k, int *partner, int *kept_index,
                                      double *kept_corr);

// Accepted when pvalue_error is at most this.
constexpr double collinear_halves_tolerance = 5e-7;

} // namespace linsplit

#endif
