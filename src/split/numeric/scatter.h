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
 * whole number of cache lines at a time.
 */
#ifndef LINSPLIT_SPLIT_NUMERIC_SCATTER_H
#define LINSPLIT_SPLIT_NUMERIC_SCATTER_H

#include "keys.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstddef>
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
// cache.  Every bucket starts on a cache line, so a full stage is a whole
// number of lines (8 records of h doubles fill h lines).
constexpr int stage_records = 8;

// Where the first stage puts each case's record: its head (x, and the
// weight unless every weight is 1) and its body (the weighted row of y; q
// doubles), at the end of its bucket so far.  When buckets are sorted on
// another thread than the one that scans them, heads and bodies lie in two
// arrays, so that the sort reads only heads and the scan only bodies;
// otherwise each body follows its head (hs doubles in all), and a record
// is read from one place.
struct BucketScatter {
    const double *xv;
    const int *weights;
    const int *case_bucket; // each case's bucket, or -1 for a case not sorted
    int *bucket_end;        // the next record of each bucket
    double *head, *body;
    double *head_stage, *body_stage;
    int *staged;
    std::size_t hs;
    int q;
    bool unit;
    bool rows_in_head;
    // Records of a few doubles go straight to their bucket: the cache
    // combines their writes well enough, and a stage would only add a copy.
    bool direct;
    // Returns where the weighted row of y goes, and the record's bucket,
    // which commit() then takes.
    double *place(int i, double v, double w, int &bucket) {
        const int b = case_bucket[i];
        bucket = b;
        // (direct implies rows_in_head)
        const std::size_t k = direct ? 0 : static_cast<std::size_t>(b) * stage_records + staged[b];
        double *h =
            direct ? head + static_cast<std::size_t>(bucket_end[b]++) * hs : head_stage + k * hs;
        h[0] = v;
        if (!unit) h[1] = w;
        return rows_in_head ? h + (unit ? 1 : 2) : body_stage + k * static_cast<std::size_t>(q);
    }
    void commit(int b) {
        if (direct || ++staged[b] < stage_records) return;
        const std::size_t at = static_cast<std::size_t>(bucket_end[b]);
        const std::size_t from = static_cast<std::size_t>(b) * stage_records;
        const std::size_t qs = static_cast<std::size_t>(q);
        stream_out(head + at * hs, head_stage + from * hs, stage_records * hs);
        if (!rows_in_head) stream_out(body + at * qs, body_stage + from * qs, stage_records * qs);
        bucket_end[b] += stage_records;
        staged[b] = 0;
    }
    // Writes out what every stage still holds.
    void finish(int buckets);
};

// The record of case i, whose row of y is src[j * step], j < q.
inline void put_case(BucketScatter &d, int i, const double *src, std::size_t step) {
    if (d.case_bucket[i] < 0) return;
    const double w = static_cast<double>(d.weights[i]);
    int b;
    double *row = d.place(i, d.xv[i], w, b);
    for (int j = 0; j < d.q; j++)
        row[j] = src[j * step] * w;
    d.commit(b);
}

// Takes the records of a block of cases of non-zero weight (rows: their
// rows of y, q per row) in case order; a RowSink of the covariance sums,
// with ctx the BucketScatter.
void scatter_rows(void *ctx, const double *rows, const int *cases, int m);

// Takes the records of all cases, reading their rows of y straight from
// its columns into the stages.
void scatter_from_y(BucketScatter &d, const double *y, int n, int q);

// The buckets cut from the histogram of the keys' leading bits: runs of
// consecutive bins of about `target` records each, so that every bucket
// but one of a single crowded bin fits in cache.
struct BucketLayout {
    int *bin_count;    // bins + 1: the histogram, then each bin's bucket
    int *case_bucket;  // n: each case's bucket, or -1 for a case not sorted
    int *bucket_start; // bins: where each bucket's records start
    int *bucket_end;   // bins: where they end (so far, while scattering)
    int buckets = 0;
    int widest = 0;           // records of the largest bucket
    int positive_bucket = -1; // the last bucket with a case of positive weight
};

// Counts the cases of non-zero weight and present x by bin of `digit`,
// cuts the buckets (each starting on a whole stage of records) and gives
// every case its bucket.  bin_count must be zero on entry.
void lay_out_buckets(const double *x, const int *weights, int n, const Digit &digit, int target,
                     BucketLayout &out);

} // namespace numeric
} // namespace linsplit

#endif
