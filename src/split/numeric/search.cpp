/*
 * Best cut point of an ordered variable
 *
 * The cases are sorted by x and moved one at a time to the left side
 * (x <= cut point).  Each admissible split, with at least minweight of case
 * weight on either side and never between two equal values of x, is scored
 * by the maximum absolute standardised statistic of the left side,
 *
 *   max_j |T_j - s expInf_j| / sqrt(V_jj),   V = covInf s (W - s) / (W - 1),
 *
 * T = sum over the left side of w_i y_i and s its weight.  The first split
 * with the strictly largest positive score wins; its x is the cut point.
 *
 * The sort is stable (equal values keep case order), so the left statistic,
 * summed in ascending order of x, is reproducible.  It is a radix sort on
 * the IEEE-754 bit pattern in two stages, chosen so that memory is read in
 * order almost everywhere: the bucket scatter (scatter.h) carries each
 * case's x, weight and weighted row of y into its bucket by the leading
 * bits of its key, then every bucket, small enough to stay in cache, is
 * sorted on its own (bucket_sort.h) and scanned at once, in sorted order,
 * while it is still in cache (scan.h).  A score is computed only where a
 * cheap bound cannot prove that it stays at or below the best so far
 * (bound.h).
 *
 * The search is bound by memory traffic more than by arithmetic.  With
 * many records a second thread takes the moments of y (two passes over y)
 * while this one scatters the records, and then sorts buckets a few ahead
 * of the scan here, which sorts the next one itself rather than wait
 * (handover.h).  The two threads hand each other little: on a shared
 * machine a line written by one core and read by another can cost more
 * than a read from memory.  Every sum is still formed by one thread in its
 * fixed order, so the result does not depend on the threads.
 */
#include "search.h"

#include "bucket_sort.h"
#include "handover.h"
#include "huge_pages.h"
#include "keys.h"
#include "radix_sort.h"
#include "scan.h"
#include "scatter.h"
#include "second_stage.h"

#include "../../core/carver.h"
#include "../../core/missing.h"
#include "../../linstat/moments.h"
#include "../side_score.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace linsplit {

namespace {

using namespace numeric;

// Records per bucket of the first stage: about bucket_bytes of them, and
// at most bucket_records, so that a bucket's records and the arrays of its
// sort stay in the second-level cache.
constexpr std::size_t bucket_bytes = 128 * 1024;
constexpr int bucket_records = 2048;

// Work (records times columns) from which a second thread sums the moments
// of y beside the scatter and sorts the buckets ahead of the scan: below
// it the thread costs more than it saves.
constexpr std::int64_t parallel_work = std::int64_t(1) << 18;

// What the first pass over x finds.  Only the cases that the scan adds
// (non-zero weight, x present) are sorted.  The others never reach the
// left side, and never decide the tie rule: a zero weight is passed over
// by it, and a missing x (of any weight) sorts among the NaNs at the end,
// where a tie value of NaN, a later NaN or the largest value (itself NaN
// then) all compare unequal alike.  The largest value is that of the last
// sorted case of all: among the largest keys, the one latest in case
// order.
struct Survey {
    std::int64_t total = 0; // the weights of the sorted cases
    int sorted = 0;         // how many cases are sorted
    int last = 0;           // the case of the largest value
    bool unit = true;       // every weight that counts is 1
    std::uint64_t lo = UINT64_MAX, hi = 0;
};

Survey survey(const double *x, const int *weights, int n) {
    Survey s;
    std::uint64_t top = 0;
    for (int i = 0; i < n; i++) {
        const double v = x[i];
        const std::uint64_t k = sort_key(v);
        if (k >= top) {
            top = k;
            s.last = i;
        }
        if (weights[i] != 0 && !double_missing(v)) {
            s.total += weights[i];
            s.unit = s.unit && weights[i] == 1;
            s.sorted++;
            s.lo = k < s.lo ? k : s.lo;
            s.hi = k > s.hi ? k : s.hi;
        }
    }
    return s;
}

// The moments alone, when there is no split to scan.
Status moments_only(const double *y, int q, const int *weights, int sumweights, int n,
                    const Host &host, double *expInf, double *covInf) {
    const std::size_t doubles = cov_workspace_doubles(q, n, false);
    double *block = nullptr;
    if (doubles > 0) {
        block = static_cast<double *>(host.take(doubles * sizeof(double)));
        if (!block) return Status::no_memory;
    }
    cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr,
                 cov_workspace(block, q, n, false));
    std::free(block);
    return Status::ok;
}

} // namespace

Status split_numeric_search(const double *x, int n, const double *y, int q, const int *weights,
                            int minweight, int threads, const Host &host, double *expInf,
                            double *covInf, double *cutpoint) {
    *cutpoint = R_NaReal;
    const Survey sv = survey(x, weights, n);
    const int m = sv.sorted;
    const int sumweights = static_cast<int>(sv.total);
    // With no column of y every score is 0 and none becomes the best.  The
    // last sorted case is never added: a split after it would leave nothing
    // on the right.
    const bool search = sumweights >= minweight && n >= 2 && q > 0;
    const double largest = search ? x[sv.last] : 0.0;
    const int scanned =
        search ? m - (weights[sv.last] != 0 && !double_missing(largest) ? 1 : 0) : 0;
    // With many records, a second thread sums the moments of y while this
    // one scatters the records (which then read y on their own), and then
    // sorts buckets ahead of the scan here, which sorts some too.  The sums
    // and the scan are the same either way.
    const bool beside = threads >= 2 && q >= 1 && scanned > 0 && sumweights > 1 &&
                        static_cast<std::int64_t>(m) * q >= parallel_work;
    if (!beside) exp_inf_sums(y, q, weights, sumweights, n, expInf);
    if (scanned <= 0) return moments_only(y, q, weights, sumweights, n, host, expInf, covInf);

    const std::size_t qs = static_cast<std::size_t>(q);

    // First stage: scatter the records into buckets (scatter.h).  Up to
    // 2^18 bins: when x spans both signs and many binades, sign and
    // exponent take 12 of the bits, and samples crowd into a few binades,
    // so the bins reach 6 bits into the mantissa to split those.  With
    // every weight 1 the records leave the weight out: y w is y.
    const bool unit = sv.unit;
    const std::size_t stride = qs + (unit ? 1 : 2);
    const int fine = bit_length(static_cast<std::uint64_t>(m)) - 2;
    const Digit digit(sv.lo, sv.hi, fine < 8 ? 8 : fine > 18 ? 18 : fine);
    int target = static_cast<int>(bucket_bytes / (stride * sizeof(double)));
    if (target > bucket_records) target = bucket_records;
    // A bucket is closed only when the next bin would take it past target,
    // so every bucket and the next one hold more than target records
    // together: there are at most 2 m / target + 3 buckets.  The records
    // and stages are sized by that bound, so that every array the first
    // stage needs is taken before a thread may start.
    const std::int64_t most_buckets = std::min<std::int64_t>(
        digit.buckets, 2 * static_cast<std::int64_t>(m) / (target > 0 ? target : 1) + 3);
    const std::int64_t most_slots = m + most_buckets * (stage_records - 1);
    if (most_slots > INT32_MAX) return Status::too_many_cases;
    // Heads and bodies, and their stages, with the covariance sums'
    // scratch: the first block of working memory.  A row of one column
    // stays in its head even beside a second thread: apart, it would cost
    // a pointer of its own size.  Without a second thread and with two or
    // more columns, the covariance sums hand their rows to the scatter.
    const bool rows_in_head = !beside || q == 1;
    const std::size_t cov_doubles = q >= 2 ? cov_workspace_doubles(q, n, !beside) : 0;
    const std::size_t hs = (unit ? 1 : 2) + (rows_in_head ? qs : 0);
    const std::size_t head_doubles = static_cast<std::size_t>(most_slots) * hs;
    const std::size_t body_doubles = rows_in_head ? 0 : static_cast<std::size_t>(most_slots) * qs;
    const std::size_t stage_doubles = static_cast<std::size_t>(most_buckets) * stage_records;
    const std::size_t bins = static_cast<std::size_t>(digit.buckets) + 1;
    const std::size_t records_bytes =
        Carver::room({head_doubles * sizeof(double), body_doubles * sizeof(double),
                      stage_doubles * hs * sizeof(double),
                      rows_in_head ? 0 : stage_doubles * qs * sizeof(double),
                      static_cast<std::size_t>(most_buckets) * sizeof(int), bins * sizeof(int),
                      static_cast<std::size_t>(n) * sizeof(int), bins * sizeof(int),
                      bins * sizeof(int), cov_doubles * sizeof(double)});
    // A large block starts its arrays on a large page, all of which are
    // asked for as such: the arrays beside the records (each case's bucket,
    // the bins) would otherwise still fault in small pages, some thousands
    // of them, which cost as much as all the large ones.
    const std::size_t align = records_bytes >= huge_block ? huge_page : 64;
    void *records_block = host.take(records_bytes + align);
    if (!records_block) return Status::no_memory;
    Carver records(records_block, align);
    double *head = records.take<double>(head_doubles);
    double *body = records.take<double>(body_doubles);
    double *head_stage = records.take<double>(stage_doubles * hs);
    double *body_stage = rows_in_head ? nullptr : records.take<double>(stage_doubles * qs);
    int *staged = records.take<int>(static_cast<std::size_t>(most_buckets));
    std::memset(staged, 0, static_cast<std::size_t>(most_buckets) * sizeof(int));
    BucketLayout layout;
    layout.bin_count = records.take<int>(bins);
    std::memset(layout.bin_count, 0, bins * sizeof(int));
    // Each case's bin is kept, and then turned into its bucket in a pass
    // of its own: looked up while scattering, the map of up to 2^18 bins
    // would miss the cache at every case.
    layout.case_bucket = records.take<int>(static_cast<std::size_t>(n));
    layout.bucket_end = records.take<int>(bins);
    layout.bucket_start = records.take<int>(bins);
    double *cov_block = cov_doubles > 0 ? records.take<double>(cov_doubles) : nullptr;
    const CovWorkspace ws = q >= 2 ? cov_workspace(cov_block, q, n, !beside) : CovWorkspace();
    advise_huge_pages(records_block, records_bytes + align);
    BucketScatter scatter{x,
                          weights,
                          layout.case_bucket,
                          layout.bucket_end,
                          head,
                          body,
                          head_stage,
                          body_stage,
                          staged,
                          hs,
                          q,
                          unit,
                          rows_in_head,
                          rows_in_head && hs <= 3};

    if (beside) {
        auto moments = [=, &ws] {
            exp_inf_sums(y, q, weights, sumweights, n, expInf);
            cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, ws);
        };
        auto scatter_all = [&] {
            lay_out_buckets(x, weights, n, digit, target, layout);
            scatter_from_y(scatter, y, n, q);
        };
        if (!run_both(moments, scatter_all)) {
            moments();
            scatter_all();
        }
    } else if (q >= 2) {
        lay_out_buckets(x, weights, n, digit, target, layout);
        // The covariance sums read y row by row: the records are taken
        // from there, so that y is read once for both.
        cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, scatter_rows, &scatter, ws);
    } else {
        lay_out_buckets(x, weights, n, digit, target, layout);
        cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, ws);
        scatter_from_y(scatter, y, n, q);
    }
    scatter.finish(layout.buckets);

    // The second block: the scratch of the bucket sort, sized by the
    // widest bucket.  With a second thread, buckets are sorted there into
    // a ring of slots ahead of the scan here; without, into the first slot.
    const int widest = layout.widest;
    const std::size_t wide = static_cast<std::size_t>(widest);
    const int count_stride = (1 << inner_digit(widest)) + 2;
    const std::size_t counts = static_cast<std::size_t>(inner_levels) * count_stride;
    const int nslots = beside ? ring_slots : 1;
    // Each slot holds positions and flags (and weights) for widest cases.
    const std::size_t slot_bytes = Carver::lines(wide * sizeof(int)) + Carver::lines(wide) +
                                   (unit ? 0 : Carver::lines(wide * sizeof(double)));
    const int padded = (q + 1) / 2 * 2;
    const std::size_t column_bytes = static_cast<std::size_t>(padded) * sizeof(double);
    // The scratch of a bucket sort: one for each thread that sorts.
    const std::size_t sort_scratch =
        Carver::room({wide * sizeof(std::uint64_t), wide * sizeof(std::uint64_t),
                      wide * sizeof(int), wide * sizeof(int), counts * sizeof(int)});
    const int nsorters = beside ? 2 : 1;
    void *sort_block = host.take(sort_scratch * nsorters +
                                 Carver::room({slot_bytes * nslots, column_bytes, column_bytes,
                                               column_bytes, column_bytes}));
    if (!sort_block) {
        std::free(records_block);
        return Status::no_memory;
    }
    Carver sorting(sort_block);
    SecondStage ss;
    ss.layout = &layout;
    ss.head = head;
    ss.unit = unit;
    for (int k = 0; k < nsorters; k++) {
        std::uint64_t *bk = sorting.take<std::uint64_t>(wide);
        std::uint64_t *tk = sorting.take<std::uint64_t>(wide);
        int *bp = sorting.take<int>(wide);
        int *tp = sorting.take<int>(wide);
        int *count = sorting.take<int>(counts);
        ss.sorters[k] = BucketSort{bk, tk, bp, tp, count, count_stride, hs, unit};
    }
    // Where the records' rows of y lie: after the head's x (and weight),
    // or apart.
    ss.rows_base = rows_in_head ? head + (unit ? 1 : 2) : body;
    ss.rows_stride = rows_in_head ? hs : qs;
    ss.hs = hs;
    ss.largest = largest;
    ss.scanned = scanned;
    for (int k = 0; k < nslots; k++) {
        ss.slots[k].hs = hs;
        ss.slots[k].stride = ss.rows_stride;
        ss.slots[k].pos = sorting.take<int>(wide);
        ss.slots[k].flags = sorting.take<unsigned char>(wide);
        ss.slots[k].w = unit ? nullptr : sorting.take<double>(wide);
    }
    double *left = sorting.take<double>(padded);
    double *diag = sorting.take<double>(padded);
    double *e_padded = sorting.take<double>(padded);
    double *inv = sorting.take<double>(padded);
    std::memset(left, 0, column_bytes);
    std::memset(e_padded, 0, column_bytes);
    std::memset(inv, 0, column_bytes);

    bool quick = q > 1;
    for (int j = 0; j < q; j++) {
        const double c = covInf[static_cast<std::size_t>(j) * (qs + 1)];
        diag[j] = c;
        e_padded[j] = expInf[j];
        quick = quick && (c == 0.0 || (c >= quick_low && c <= quick_high));
        inv[j] = c == 0.0 ? 0.0 : 1.0 / c;
    }

    const SideScorer scorer(expInf, covInf, q, sumweights);
    const SideBounds bounds(sumweights, minweight);
    ss.sides.left = left;
    ss.sides.q = q;
    ss.sides.expInf = e_padded;
    ss.sides.diag = diag;
    ss.sides.scorer = &scorer;
    ss.sides.upper = bounds.upper;
    ss.sides.lower = bounds.lower;
    ss.sides.quick = Quick{quick, inv, padded, static_cast<double>(sumweights)};

    // Second stage, bucket by bucket: sort the bucket's keys with their
    // positions in it, find each case's tie value, and scan the bucket in
    // sorted order.
    Scan st;
    bool interrupted = false;
    if (!beside || !scan_beside(ss, st, host, interrupted)) interrupted = !scan_alone(ss, st, host);
    std::free(sort_block);
    std::free(records_block);
    if (interrupted) return Status::interrupted;
    if (st.found) *cutpoint = st.cut;
    return Status::ok;
}

} // namespace linsplit
