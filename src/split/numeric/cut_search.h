/*
 * The best cut point of an ordered variable, on raw arrays.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_CUT_SEARCH_H
#define LINSPLIT_SPLIT_NUMERIC_CUT_SEARCH_H

#include "../../core/host.h"

#include <cstddef>

namespace linsplit {

// The cut point of x (n doubles; R's NA is missing, other NaNs are present
// and sort after every number) against y (n x q), each side keeping at
// least minweight of the weights: *cutpoint is NA when no admissible split
// scores above 0.  expInf and covInf receive the mean and covariance of y
// over the cases of non-zero weight and present x; covInf may be null,
// when the caller needs none of it (the search then sums its diagonal
// alone, into scratch of its own).
//
// The caller ensures that the weights of the present cases sum to a 32-bit
// int of at least 2.  threads is the most threads the search may use (1:
// R's thread alone); the result does not depend on it, nor on
// group_bytes, the most bytes of records that one group may take (0: the
// search's own choice; only the tests choose).  Returns
// Status::too_many_cases when the records of a search this size cannot be
// counted in an int.
Status split_numeric_search(const double *x, int n, const double *y, int q, const int *weights,
                            int minweight, int threads, const Host &host, double *expInf,
                            double *covInf, double *cutpoint, std::size_t group_bytes = 0);

} // namespace linsplit

#endif
