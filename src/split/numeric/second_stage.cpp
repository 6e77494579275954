/*
 * Sort and scan of the buckets
 *
 * Bucket by bucket, in ascending order: sort the bucket's keys with their
 * positions in it, find each case's tie value, and scan the bucket in
 * sorted order while it is in cache.  The user's interrupt is looked at
 * between buckets, on R's thread, which is the one that scans.
 */
#include "second_stage.h"

#include <cmath>

namespace linsplit {
namespace numeric {

namespace {

// Buckets scanned between two looks at the user's interrupt: a bucket
// takes some microseconds.
constexpr int interrupt_buckets = 64;

// Sorts bucket b into out, with the scratch of sorter k.
void sort_bucket(const SecondStage &ss, int b, SortedBucket &out, int k) {
    const BucketLayout &L = *ss.layout;
    const std::size_t start = static_cast<std::size_t>(L.bucket_start[b]);
    // The tie value of the bucket's last case: the x of the next later case
    // of positive weight, which lies in a later bucket and so is larger
    // (NaN stands for it), or the largest value when there is none.
    ss.sorters[k](ss.head + start * ss.hs, ss.rows_base + start * ss.rows_stride,
                  L.bucket_end[b] - L.bucket_start[b], b < L.positive_bucket ? NAN : ss.largest,
                  ss.largest, out);
}

// Scans the first `take` cases of bucket b, sorted in sb, asking ahead
// for what the scan reads of the next bucket: it was written while all
// buckets filled, and has left the cache.
void scan_bucket(const SecondStage &ss, int b, const SortedBucket &sb, int take, Scan &st) {
    const BucketLayout &L = *ss.layout;
    if (b + 1 < L.buckets) {
        st.ahead = reinterpret_cast<const char *>(
            ss.rows_base + static_cast<std::size_t>(L.bucket_start[b + 1]) * ss.rows_stride);
        st.ahead_end = reinterpret_cast<const char *>(
            ss.rows_base + static_cast<std::size_t>(L.bucket_end[b + 1]) * ss.rows_stride);
    } else {
        st.ahead = st.ahead_end = nullptr;
    }
    scan_cases(sb, take, st, ss.sides, ss.unit);
}

// Scans the buckets in order, sorted(b) giving bucket b sorted and done(b)
// called after its scan, until the scan stops, every case to scan is
// taken, or the user interrupts; returns false on an interrupt.
template <class Sorted, class Done>
bool scan_all(const SecondStage &ss, Scan &st, const Host &host, Sorted sorted, Done done) {
    const BucketLayout &L = *ss.layout;
    for (int b = 0, scanned = 0; b < L.buckets && scanned < ss.scanned && !st.stopped; b++) {
        if (b % interrupt_buckets == interrupt_buckets - 1 && host.interrupted()) return false;
        const int s = L.bucket_end[b] - L.bucket_start[b];
        scan_bucket(ss, b, sorted(b), s < ss.scanned - scanned ? s : ss.scanned - scanned, st);
        done(b);
        scanned += s;
    }
    return true;
}

} // namespace

// Each bucket sorted into the first slot, then scanned.
bool scan_alone(SecondStage &ss, Scan &st, const Host &host) {
    return scan_all(
        ss, st, host,
        [&](int b) -> const SortedBucket & {
            sort_bucket(ss, b, ss.slots[0], 0);
            return ss.slots[0];
        },
        [](int) {});
}

bool scan_beside(SecondStage &ss, Scan &st, const Host &host, bool &interrupted) {
    const int buckets = ss.layout->buckets;
    Ring ring(buckets);
    auto sorter = [&] {
        for (int turns = 0; !ring.closed() && !ring.exhausted();) {
            const int b = ring.claim();
            if (b < 0) {
                wait_turn(turns);
                continue;
            }
            turns = 0;
            sort_bucket(ss, b, ss.slots[Ring::slot(b)], 1);
            ring.publish(b);
        }
    };
    auto scanner = [&] {
        interrupted = !scan_all(
            ss, st, host,
            [&](int b) -> const SortedBucket & {
                // Rather than wait for bucket b, sort the next one not yet
                // claimed, which may be b itself.
                for (int turns = 0; !ring.ready(b);) {
                    const int c = ring.claim(b);
                    if (c >= 0) {
                        sort_bucket(ss, c, ss.slots[Ring::slot(c)], 0);
                        ring.publish(c);
                    } else {
                        wait_turn(turns);
                    }
                }
                return ss.slots[Ring::slot(b)];
            },
            [&](int b) { ring.release(b); });
        ring.close();
    };
    return run_both(sorter, scanner);
}

} // namespace numeric
} // namespace linsplit
