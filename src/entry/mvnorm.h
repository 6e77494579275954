/*
 * The multivariate normal integration of the maximum test's p-value, by
 * mvtnorm's routine (mvnorm.cpp).
 */
#ifndef LINSPLIT_ENTRY_MVNORM_H
#define LINSPLIT_ENTRY_MVNORM_H

#include "../teststat/teststat.h"

#include <linsplit.h>

namespace linsplit {

struct MvnResult {
    double p = 1, error = 0;
    // The routine's: 0 within abseps, 1 not within abseps after maxpts, 3 a
    // correlation matrix that it finds not positive semi-definite.
    int inform = 0;
};

// p = P(max_k s(Z_k) >= c) by mvtnorm's routine, 2 <= k <= 1000
// (integration_most_components); corr the packed correlations; scratch
// from R_alloc; the caller holds R's random number state.
MvnResult mvn_maximum_pvalue(double c, int k, const double *corr, Alternative alt, double abseps,
                             int maxpts);

} // namespace linsplit

#endif
