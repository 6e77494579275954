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
 * (see cut_search.cpp).
 *
 * Two threads scatter a group at once, from both ends of the case order:
 * R's thread takes runs of cases from the first up, the other thread from
 * the last down, until they meet, wherever the speed of each (on a shared
 * machine) puts that.  R's thread fills each bucket from its first slot
 * up, the other from its last slot down, so that a bucket holds the
 * records of cases below the meeting point in case order at its start,
 * those of the others in case order at its end, and the sort reads the two
 * parts in this order: the whole sort is still stable.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SCATTER_H
#define LINSPLIT_SPLIT_NUMERIC_SCATTER_H

#include "keys.h"

#include "../../core/pace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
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
// the buckets.  Bucket b's slots (of one record each) run from
// bucket_start[b] to bucket_top[b] in the block of its group, a whole
// number of stages of them: the first part of its records from the start,
// the second part down from the top.
struct BucketLayout {
    int *bin_count;    // bins + 1: the histogram, then each bin's bucket
    int *case_bucket;  // n: each case's bucket, or -1 for a case not sorted
    int *bucket_start; // buckets
    int *bucket_top;   // buckets
    int *first_end;    // buckets: where the first part ends (so far, while scattering)
    int *second_start; // buckets: where the second part starts
    int *group_first;  // groups + 1: the first bucket of each group, then the end
    int buckets = 0;
    int widest = 0;           // records of the largest bucket
    int positive_bucket = -1; // the last bucket with a case of positive weight
    int groups = 0;
    std::int64_t group_slots = 0; // slots of the largest group
    int group_buckets = 0;        // buckets of the largest group

    int records(int b) const {
        return first_end[b] - bucket_start[b] + bucket_top[b] - second_start[b];
    }
};

// Counts the cases of non-zero weight and present x by bin of `digit`
// into bin_count (zero on entry), and gives every case its bin (-1 for a
// case not sorted); returns the last bin with a case of positive weight in
// positive_bin.  False when pace stopped it.
bool count_bins(const double *x, const int *weights, int n, const Digit &digit, BucketLayout &out,
                int &positive_bin, Pace &pace);

// From the bins counted: cuts the buckets and gives every case its
// bucket; then places each bucket and cuts the groups, of about the same
// number of slots: as many as it takes for each to have at most
// whole_slots, but at most most_groups.  False when pace stopped it.
bool lay_out_buckets(int n, int bins, int positive_bin, int target, std::int64_t whole_slots,
                     int most_groups, BucketLayout &out, Pace &pace);

// The cases of one group's scatter, claimed a run at a time from both ends
// until the two meet.  One word holds both ends, so that a claim is one
// compare-and-swap and no case is claimed twice; it has a cache line of
// its own.
class Meeting {
    alignas(64) std::atomic<std::uint64_t> ends_{0}; // the lower end, and the upper << 32

  public:
    // All n cases unclaimed.  Only while no thread claims.
    void reset(int n) {
        ends_.store(static_cast<std::uint64_t>(n) << 32, std::memory_order_relaxed);
    }
    // Claims up to `count` cases from below (the lowest not yet claimed) or
    // from above: [first, last); false when none is left.
    bool claim(bool from_above, int count, int &first, int &last) {
        std::uint64_t v = ends_.load(std::memory_order_relaxed);
        for (;;) {
            const std::int64_t lo = static_cast<std::int64_t>(v & 0xffffffffu);
            const std::int64_t hi = static_cast<std::int64_t>(v >> 32);
            if (lo >= hi) return false;
            const std::int64_t take = hi - lo < count ? hi - lo : count;
            first = static_cast<int>(from_above ? hi - take : lo);
            last = first + static_cast<int>(take);
            const std::uint64_t next =
                from_above
                    ? (static_cast<std::uint64_t>(hi - take) << 32) | (v & 0xffffffffu)
                    : (v & ~std::uint64_t(0xffffffffu)) | static_cast<std::uint64_t>(lo + take);
            if (ends_.compare_exchange_weak(v, next, std::memory_order_relaxed)) return true;
        }
    }
};

// Where one thread puts the records of its cases in the buckets of one
// group: its head (x, and the weight unless every weight is 1) and its
// body (the weighted row of y; q doubles), next to its bucket's part so
// far, after it (going up, R's thread) or before it (going down, the
// other).  When buckets are sorted on another thread than the one that
// scans them, heads and bodies lie in two arrays, so that the sort reads
// only heads and the scan only bodies; otherwise each body follows its
// head (hs doubles in all), and a record is read from one place.  Each
// thread that scatters has stages of its own.
struct BucketScatter {
    const double *xv;
    const int *weights;
    const int *case_bucket;
    int *bucket_end; // the part's edges: first_end (up) or second_start (down)
    bool down;
    double *head, *body;
    double *head_stage, *body_stage;
    double *reversed; // a stage's records in the other order, going down
    int *staged;      // records in each stage, by bucket of the group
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
            direct ? head + static_cast<std::size_t>(down ? --bucket_end[b] : bucket_end[b]++) * hs
                   : head_stage + at * hs;
        h[0] = v;
        if (!unit) h[1] = w;
        return rows_in_head ? h + (unit ? 1 : 2) : body_stage + at * static_cast<std::size_t>(q);
    }
    void commit(int b, int g) {
        if (direct || ++staged[g] < stage_records) return;
        const std::size_t from = static_cast<std::size_t>(g) * stage_records;
        const std::size_t qs = static_cast<std::size_t>(q);
        if (down) bucket_end[b] -= stage_records;
        const std::size_t at = static_cast<std::size_t>(bucket_end[b]);
        write_out(head + at * hs, head_stage + from * hs, hs, stage_records, true);
        if (!rows_in_head)
            write_out(body + at * qs, body_stage + from * qs, qs, stage_records, true);
        if (!down) bucket_end[b] += stage_records;
        staged[g] = 0;
    }
    // Writes k records of `size` doubles from a stage to dst, in case order:
    // reversed when going down, whole stages past the cache.
    void write_out(double *dst, const double *src, std::size_t size, int k, bool whole) {
        if (down) {
            for (int r = 0; r < k; r++)
                std::memcpy(reversed + static_cast<std::size_t>(k - 1 - r) * size,
                            src + static_cast<std::size_t>(r) * size, size * sizeof(double));
            src = reversed;
        }
        if (whole)
            stream_out(dst, src, static_cast<std::size_t>(k) * size);
        else
            std::memcpy(dst, src, static_cast<std::size_t>(k) * size * sizeof(double));
    }
    // Writes out what every stage still holds, and empties them.
    void finish();
};

// Scatters, for the group of d, the records of the cases that it claims
// from meeting (from below or from above, as d goes), reading their rows
// of y straight from its columns into the stages, and writes out the
// stages.  False when pace stopped it.
bool scatter_claimed(BucketScatter &d, const double *y, int n, Meeting &meeting, Pace &pace);

} // namespace numeric
} // namespace linsplit

#endif
