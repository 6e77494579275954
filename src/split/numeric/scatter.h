/*
 * The first stage of the cut-point search: every case to sort goes, in case
 * order, to its bucket by the leading bits of its key, carrying its record
 * (x, its weight, its weighted row of y), so that each bucket can then be
 * sorted and scanned on its own while it is in cache.  Case order within a
 * bucket makes the whole sort stable.
 *
 * Words: a case's record is its head (x, and the weight unless every
 * weight is 1) and its body (the weighted row of y).  A stage is a small
 * per-bucket buffer, in cache, through which records reach their bucket a
 * whole number of cache lines at a time.  A group is a run of consecutive
 * buckets whose records are in memory at one time: groups are scattered,
 * sorted and scanned one after the other, in the same block, so that the
 * records of a large input never take more memory than a fraction of y
 * (see search.cpp).  A bucket's records come in two parts, those of the
 * cases below `half` and those of the others, each part starting on a whole
 * stage, so that two threads can scatter a group at once, each its part,
 * and the records of every bucket still lie in case order.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SCATTER_H
#define LINSPLIT_SPLIT_NUMERIC_SCATTER_H

#include "keys.h"

#include "../../core/pace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace linsplit {
namespace numeric {

// Writes n doubles (n even, dst on 16 bytes) past the cache: lines that
// are written in full need not be read first, and do not push out what
// the distribution still reads.
inline void stream_out(double *dst, const double *src, std::size_t n) {
#if defined(__SSE2__)
    for (std::size_t i = 0; i < n; i += 2)
        _mm_stream_pd(dst + i, _mm_loadu_pd(src + i));
#else
    std::memcpy(dst, src, n * sizeof *dst);
#endif
}

inline void stream_done() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

// Records reach their bucket through a stage of this many per bucket, in
// cache.  Every part of a bucket starts on a cache line, so a full stage is
// a whole number of lines (8 records of h doubles fill h lines).
constexpr int stage_records = 8;

inline int whole_stages(int records) {
    return (records + stage_records - 1) / stage_records * stage_records;
}

// The buckets cut from the histogram of the keys' leading bits: runs of
// consecutive bins of about `target` records each, so that every bucket
// but one of a single crowded bin fits in cache; and the groups cut from
// the buckets.  Bucket b's slots (of one record each) start at
// bucket_start[b] in the block of its group: the records of its cases
// below `half` from there, those of the others from bucket_mid[b].
struct BucketLayout {
    int *bin_count;    // bins + 1: the histogram, then each bin's bucket
    int *case_bucket;  // n: each case's bucket, or -1 for a case not sorted
    int *first_count;  // buckets: the records of the first part
    int *bucket_start; // buckets
    int *bucket_mid;   // buckets
    int *first_end;    // buckets: where the first part ends (so far, while scattering)
    int *second_end;   // buckets: where the second part ends
    int *group_first;  // groups + 1: the first bucket of each group, then the end
    int buckets = 0;
    int widest = 0;           // records of the largest bucket
    int positive_bucket = -1; // the last bucket with a case of positive weight
    int half = 0;             // the first case of the second parts
    int groups = 0;
    std::int64_t group_slots = 0; // slots of the largest group
    int group_buckets = 0;        // buckets of the largest group

    int records(int b) const {
        return first_end[b] - bucket_start[b] + second_end[b] - bucket_mid[b];
    }
};

// Counts the cases of non-zero weight and present x by bin of `digit`,
// cuts the buckets and gives every case its bucket; then places each
// bucket's parts and cuts the groups, of about the same number of slots:
// as many as it takes for each to have at most whole_slots, but at most
// most_groups.
// bin_count must be zero on entry.  False when pace stopped it.
bool lay_out_buckets(const double *x, const int *weights, int n, const Digit &digit, int target,
                     int half, std::int64_t whole_slots, int most_groups, BucketLayout &out,
                     Pace &pace);

// Where one thread puts the records of its cases in the buckets of one
// group: its head (x, and the weight unless every weight is 1) and its
// body (the weighted row of y; q doubles), at the end of the bucket's part
// so far.  When buckets are sorted on another thread than the one that
// scans them, heads and bodies lie in two arrays, so that the sort reads
// only heads and the scan only bodies; otherwise each body follows its
// head (hs doubles in all), and a record is read from one place.  Each
// thread that scatters has stages of its own.
struct BucketScatter {
    const double *xv;
    const int *weights;
    const int *case_bucket;
    int *bucket_end; // the part's ends: first_end or second_end
    double *head, *body;
    double *head_stage, *body_stage;
    int *staged; // records in each stage, by bucket of the group
    int group_first, group_buckets;
    std::size_t hs;
    int q;
    bool unit;
    bool rows_in_head;
    // Records of a few doubles go straight to their bucket: the cache
    // combines their writes well enough, and a stage would only add a copy.
    bool direct;
    // Returns where the weighted row of y goes, and the record's stage,
    // which commit() then takes.
    double *place(int b, double v, double w, int &k) {
        const int g = b - group_first;
        k = g;
        // (direct implies rows_in_head)
        const std::size_t at = direct ? 0 : static_cast<std::size_t>(g) * stage_records + staged[g];
        double *h =
            direct ? head + static_cast<std::size_t>(bucket_end[b]++) * hs : head_stage + at * hs;
        h[0] = v;
        if (!unit) h[1] = w;
        return rows_in_head ? h + (unit ? 1 : 2) : body_stage + at * static_cast<std::size_t>(q);
    }
    void commit(int b, int g) {
        if (direct || ++staged[g] < stage_records) return;
        const std::size_t at = static_cast<std::size_t>(bucket_end[b]);
        const std::size_t from = static_cast<std::size_t>(g) * stage_records;
        const std::size_t qs = static_cast<std::size_t>(q);
        stream_out(head + at * hs, head_stage + from * hs, stage_records * hs);
        if (!rows_in_head) stream_out(body + at * qs, body_stage + from * qs, stage_records * qs);
        bucket_end[b] += stage_records;
        staged[g] = 0;
    }
    // Writes out what every stage still holds, and empties them.
    void finish();
};

// Scatters the records of the cases first .. last - 1 that lie in the
// group of d, reading their rows of y straight from its columns into the
// stages, and writes out the stages.  False when pace stopped it.
bool scatter_part(BucketScatter &d, const double *y, int n, int first, int last, Pace &pace);

} // namespace numeric
} // namespace linsplit

#endif
