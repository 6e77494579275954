/*
 * The second stage of the cut-point search: each bucket of a group sorted
 * and then scanned, in ascending order of the buckets, on R's thread alone
 * or with a second thread sorting ahead (handover.h).
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SECOND_STAGE_H
#define LINSPLIT_SPLIT_NUMERIC_SECOND_STAGE_H

#include "bucket_sort.h"
#include "handover.h"
#include "scan.h"
#include "scatter.h"

#include "../../core/pace.h"

namespace linsplit {
namespace numeric {

// Everything the second stage needs to sort and scan the buckets.
struct SecondStage {
    const BucketLayout *layout;
    const double *head;      // the records' heads, in the block of the group
    const double *rows_base; // their weighted rows of y
    std::size_t hs, rows_stride;
    double largest; // the x of the last sorted case
    int scanned;    // cases the scan may add
    BucketSort sorters[2];
    SortedBucket slots[ring_slots];
    ScanSides sides;
    bool unit;
};

// Where the scan stands between groups: the cases taken so far, and
// whether the scan is over (it stopped, or every case it may add is taken).
struct ScanProgress {
    Scan st;
    int scanned = 0;
    bool over(const SecondStage &ss) const { return st.stopped || scanned >= ss.scanned; }
};

// Sorts and scans the buckets of group g on this thread alone; false when
// pace stopped it.
bool scan_group_alone(SecondStage &ss, int g, ScanProgress &sp, Pace &pace);

// Scans the buckets of group g on this thread while sort_group_ahead()
// sorts them ahead on the other, through ring (reset for the group), and
// closes the ring; false when pace stopped it.
bool scan_group_beside(SecondStage &ss, int g, Ring &ring, ScanProgress &sp, Pace &pace);

// The other thread's part of scan_group_beside(): sorts buckets of group g
// ahead of the scan until the ring closes or pace stops it.
void sort_group_ahead(SecondStage &ss, int g, Ring &ring, Pace &pace);

} // namespace numeric
} // namespace linsplit

#endif
