/*
 * The second stage's sort of one bucket: its keys sorted with the
 * positions of their records, and for each case the flags that the scan
 * reads (see sorted_bucket.h).
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_BUCKET_SORT_H
#define LINSPLIT_SPLIT_NUMERIC_BUCKET_SORT_H

#include "sorted_bucket.h"

#include <cstdint>

namespace linsplit {
namespace numeric {

// The sort of one bucket in the second stage: its s records (heads from
// head, rows from rows) sorted by key with their positions, which keeps
// equal keys in case order, into out; `next` is the tie value of the
// bucket's last record, and `largest` the x of the last sorted case.
// Reads only heads, and has scratch of its own, so that buckets can be
// sorted on one thread while they are scanned on another.
struct BucketSort {
    std::uint64_t *bk, *tk;
    int *bp, *tp;
    int *count;
    int count_stride;
    std::size_t hs;
    bool unit;
    void operator()(const double *head, const double *rows, int s, double next, double largest,
                    SortedBucket &out) const;
};

} // namespace numeric
} // namespace linsplit

#endif
