/*
 * Sort and scan of the buckets
 *
 * Bucket by bucket, in ascending order: sort the bucket's keys with their
 * positions in it, find each case's tie value, and scan the bucket in
 * sorted order while it is in cache.  The work is counted on the pace of
 * the thread that does it, a bucket at a time, and a grain at a time
 * within a bucket of a crowded bin, which can hold nearly every case.
 */
#include "second_stage.h"

#include <cmath>

namespace linsplit {
namespace numeric {

namespace {

// The rows of a bucket that stay in cache while it is sorted and scanned.
constexpr std::size_t cached_rows = 512 * 1024;

BucketParts parts_of(const SecondStage &ss, int b) {
    const BucketLayout &L = *ss.layout;
    const std::size_t start = static_cast<std::size_t>(L.bucket_start[b]);
    return BucketParts{ss.head + start * ss.hs, ss.rows_base + start * ss.rows_stride,
                       L.first_end[b] - L.bucket_start[b], L.second_start[b] - L.bucket_start[b],
                       L.bucket_top[b] - L.second_start[b]};
}

// Sorts bucket b into out, with the scratch of sorter k.
bool sort_bucket(const SecondStage &ss, int b, SortedBucket &out, int k, Pace &pace) {
    const BucketLayout &L = *ss.layout;
    // The tie value of the bucket's last case: the x of the next later case
    // of positive weight, which lies in a later bucket and so is larger
    // (NaN stands for it), or the largest value when there is none.
    return ss.sorters[k](parts_of(ss, b), b < L.positive_bucket ? NAN : ss.largest, ss.largest, out,
                         pace);
}

// Scans the first `take` cases of bucket b of group g, sorted in sb,
// asking ahead for what the scan reads of the next bucket of the group: it
// was written while all the group's buckets filled, and has left the
// cache.
bool scan_bucket(const SecondStage &ss, int g, int b, const SortedBucket &sb, int take, Scan &st,
                 Pace &pace) {
    const BucketLayout &L = *ss.layout;
    if (b + 1 < L.group_first[g + 1]) {
        st.ahead = reinterpret_cast<const char *>(
            ss.rows_base + static_cast<std::size_t>(L.bucket_start[b + 1]) * ss.rows_stride);
        st.ahead_end = reinterpret_cast<const char *>(
            ss.rows_base + static_cast<std::size_t>(L.bucket_top[b + 1]) * ss.rows_stride);
    } else {
        st.ahead = st.ahead_end = nullptr;
    }
    st.ask_rows = static_cast<std::size_t>(take) * ss.rows_stride * sizeof(double) > cached_rows;
    const std::int64_t work = ss.sides.q + 1;
    return paced(take, work, &pace, [&](int first, int last) {
        if (!st.stopped) scan_cases(sb, first, last, st, ss.sides, ss.unit);
    });
}

// Scans the buckets of group g in order, sorted(b) giving bucket b sorted
// (or null when the work stops) and done(b) called after its scan, until
// the scan is over; false when pace stopped it.
template <class Sorted, class Done>
bool scan_group(const SecondStage &ss, int g, ScanProgress &sp, Pace &pace, Sorted sorted,
                Done done) {
    const BucketLayout &L = *ss.layout;
    for (int b = L.group_first[g]; b < L.group_first[g + 1] && !sp.over(ss); b++) {
        const int s = L.records(b);
        const SortedBucket *sb = sorted(b);
        if (sb == nullptr) return false;
        const int left = ss.scanned - sp.scanned;
        if (!scan_bucket(ss, g, b, *sb, s < left ? s : left, sp.st, pace)) return false;
        done(b);
        sp.scanned += s;
    }
    return true;
}

} // namespace

// Each bucket sorted into the first slot, then scanned.
bool scan_group_alone(SecondStage &ss, int g, ScanProgress &sp, Pace &pace) {
    return scan_group(
        ss, g, sp, pace,
        [&](int b) -> const SortedBucket * {
            return sort_bucket(ss, b, ss.slots[0], 0, pace) ? &ss.slots[0] : nullptr;
        },
        [](int) {});
}

void sort_group_ahead(SecondStage &ss, int g, Ring &ring, Pace &pace) {
    const int first = ss.layout->group_first[g];
    for (PacedWait wait(pace); !ring.closed() && !ring.exhausted();) {
        const int c = ring.claim();
        if (c < 0) {
            if (wait.turn()) return;
            continue;
        }
        if (!sort_bucket(ss, first + c, ss.slots[Ring::slot(c)], 1, pace)) return;
        ring.publish(c);
    }
}

bool scan_group_beside(SecondStage &ss, int g, Ring &ring, ScanProgress &sp, Pace &pace) {
    const int first = ss.layout->group_first[g];
    const bool done = scan_group(
        ss, g, sp, pace,
        [&](int b) -> const SortedBucket * {
            // Rather than wait for bucket b, sort the next one not yet
            // claimed, which may be b itself.
            const int local = b - first;
            for (PacedWait wait(pace); !ring.ready(local);) {
                const int c = ring.claim(local);
                if (c >= 0) {
                    if (!sort_bucket(ss, first + c, ss.slots[Ring::slot(c)], 0, pace))
                        return nullptr;
                    ring.publish(c);
                } else if (wait.turn()) {
                    return nullptr;
                }
            }
            return &ss.slots[Ring::slot(local)];
        },
        [&](int b) { ring.release(b - first); });
    ring.close();
    return done;
}

} // namespace numeric
} // namespace linsplit
