/*
 * The maximum statistic of a record (maximum.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_MAXIMUM_H
#define LINSPLIT_TESTSTAT_MAXIMUM_H

#include "teststat.h"

namespace linsplit {

// The maximum statistic of d components whose variances exceed `floor`
// (positive_variance_floor of the record); the number of them in *df.
double maximum_statistic(const double *t, const double *mu, Variances var, int d, double floor,
                         Alternative alt, int *df);

} // namespace linsplit

#endif
