/*
 * The second stage of the cut-point search: each bucket sorted and then
 * scanned, in ascending order of the buckets, on R's thread alone or with a
 * second thread sorting ahead (handover.h).
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SECOND_STAGE_H
#define LINSPLIT_SPLIT_NUMERIC_SECOND_STAGE_H

#include "bucket_sort.h"
#include "handover.h"
#include "scan.h"
#include "scatter.h"

#include "../../core/host.h"

namespace linsplit {
namespace numeric {

// Everything the second stage needs to sort and scan the buckets.
struct SecondStage {
    const BucketLayout *layout;
    const double *head;      // the records' heads, by bucket
    const double *rows_base; // their weighted rows of y
    std::size_t hs, rows_stride;
    double largest; // the x of the last sorted case
    int scanned;    // cases the scan may add
    BucketSort sorters[2];
    SortedBucket slots[ring_slots];
    ScanSides sides;
    bool unit;
};

// Sorts and scans the buckets on this thread alone; false on an interrupt.
bool scan_alone(SecondStage &ss, Scan &st, const Host &host);

// The same with a second thread sorting ahead of the scan; false when no
// second thread could be had (then nothing was done), else true, with
// `interrupted` set on an interrupt.
bool scan_beside(SecondStage &ss, Scan &st, const Host &host, bool &interrupted);

} // namespace numeric
} // namespace linsplit

#endif
