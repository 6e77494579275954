/*
 * What the sort of a bucket hands to the scan: the bucket's cases in
 * ascending order of x (equal values in case order), as positions of their
 * records in the bucket and a few flags, which is all that one thread need
 * hand to the other when they sort and scan apart.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SORTED_BUCKET_H
#define LINSPLIT_SPLIT_NUMERIC_SORTED_BUCKET_H

#include "../../core/exactness.h"

#include <cstddef>

namespace linsplit {
namespace numeric {

// What the scan of a case may learn from its x alone, found in the sort:
// that the scan ends with it (its x is the largest value, see the last
// sorted case), or that no split follows it (its x equals its tie value,
// the x of the next later case with a positive weight).
constexpr unsigned char ends_scan = 1, tied = 2;

// One bucket in sorted order: where its heads (hs doubles each, x first)
// and its weighted rows of y (stride doubles apart) lie, and for its r-th
// case the position of its record in the bucket, its flags (above) and
// its weight (unless every weight is 1).  Positions and flags, rather than
// values and pointers, keep what one thread hands to the other small.
struct SortedBucket {
    const double *head;
    const double *rows;
    std::size_t hs, stride;
    int *pos;
    unsigned char *flags;
    double *w;
};

} // namespace numeric
} // namespace linsplit

#endif
