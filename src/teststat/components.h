/*
 * The components of a record that take part in a test, and their
 * covariance (components.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_COMPONENTS_H
#define LINSPLIT_TESTSTAT_COMPONENTS_H

#include "teststat.h"

namespace linsplit {

// The positions of the components whose variance exceeds floor, into
// index (d ints); returns their number.
int components_taking_part(Variances var, int d, double floor, int *index);

// The k x k covariance of the components at index, copied from a full
// d x d covariance.
void sub_covariance(const double *Sigma, int d, const int *index, int k, double *block);

} // namespace linsplit

#endif
