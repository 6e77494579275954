/*
 * The second stage's sort of one bucket: its keys sorted with the
 * positions of their records, and for each case the flags that the scan
 * reads (see sorted_bucket.h).
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_BUCKET_SORT_H
#define LINSPLIT_SPLIT_NUMERIC_BUCKET_SORT_H

#include "sorted_bucket.h"

#include "../../core/pace.h"

#include <cstdint>

namespace linsplit {
namespace numeric {

// Where one bucket's records lie: heads from head and rows from rows, in
// two parts (see scatter.h), the first of `first` records from slot 0, the
// second of `second` records from slot `mid`.
struct BucketParts {
    const double *head;
    const double *rows;
    int first, mid, second;
};

// The sort of one bucket in the second stage: its records sorted by key
// with their positions (slots), which keeps equal keys in case order, into
// out; `next` is the tie value of the bucket's last record, and `largest`
// the x of the last sorted case.  Reads only heads, and has scratch of its
// own, so that buckets can be sorted on one thread while they are scanned
// on another.  False when pace stopped it.
struct BucketSort {
    std::uint64_t *bk, *tk;
    int *bp, *tp;
    int *count;
    int count_stride;
    std::size_t hs;
    bool unit;
    bool operator()(const BucketParts &parts, double next, double largest, SortedBucket &out,
                    Pace &pace) const;
};

} // namespace numeric
} // namespace linsplit

#endif
