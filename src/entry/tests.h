/*
 * The tests of a record as the entry layer runs them: the kernels of
 * src/teststat, R's distribution functions, mvtnorm's integration and R's
 * random numbers.
 */
#ifndef LINSPLIT_ENTRY_TESTS_H
#define LINSPLIT_ENTRY_TESTS_H

#include "entry.h"

#include "../teststat/tests.h"

namespace linsplit {

// Beyond this many components the integration routine refuses (its NL).
constexpr int mvn_most_components = 1000;

struct MvnResult {
    double p = 1, error = 0;
    // The routine's: 0 within abseps, 1 not within abseps after maxpts, 3 a
    // correlation matrix that it finds not positive semi-definite.
    int inform = 0;
};

// p = P(max_k s(Z_k) >= c) by mvtnorm's routine, 2 <= k <= 1000; scratch
// from R_alloc; the caller holds R's random number state.
MvnResult mvn_maximum_pvalue(double c, int k, const double *corr, Alternative alt, double abseps,
                             int maxpts);

} // namespace linsplit

#endif
