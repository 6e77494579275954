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
 * Memory.  The records are a copy of y with x beside it, and pages touched
 * for the first time cost the system about as much as the whole sort (the
 * library keeps nothing between calls, so every call's pages are new).  So
 * the buckets are taken a group at a time: the records of one group are
 * scattered (each pass reading all of y, in order), sorted and scanned, and
 * the next group's records then fill the same block (see most_groups).
 *
 * Threads.  The search is bound by memory traffic more than by arithmetic.
 * With many records a second thread shares the survey of a large x (each
 * thread takes runs of cases from one end, with a survey and a histogram
 * of its own, which this thread then adds up), takes the moments of y
 * while this one lays out the buckets and starts to scatter the first
 * group; group by group, the two threads then scatter the records from
 * both ends of the case order until they meet (scatter.h), and the second
 * thread sorts buckets a few ahead of the scan here, which sorts the next
 * one itself rather than wait (handover.h).  The steps that the two
 * threads publish (handover.h) are, for R's thread,
 *
 *   1        the survey is added up: the weights' total is known;
 *   2 g + 2  group g may be scattered: the meeting and ring g % 2 reset
 *            (for g = 0 also: the buckets laid out and the blocks taken);
 *   2 g + 3  this thread's part of group g is scattered,
 *
 * and for the second thread 1 when its part of the survey is done, 2 when
 * the moments are summed, and 3 + g when its part of group g is
 * scattered.  A group is scattered only once the scan of the group before
 * it is over, since they share the block.  Every sum is still formed by
 * one thread in its fixed order, so the result does not depend on the
 * threads.
 *
 * Interrupts.  Every phase counts its work on a pace (pace.h): R's thread
 * looks at the user's interrupt, the second thread at the stop flag that
 * the look raises; every wait of either looks too.
 */
#include "cut_search.h"

#include "bucket_sort.h"
#include "handover.h"
#include "huge_pages.h"
#include "keys.h"
#include "radix_sort.h"
#include "scan.h"
#include "scatter.h"
#include "second_stage.h"
#include "survey.h"

#include "../../core/carver.h"
#include "../../core/missing.h"
#include "../../core/pace.h"
#include "../../linstat/response_moments.h"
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

// Cases from which the survey and the count of the bins are one pass, the
// bins' range taken from a sample of x (see survey.h): the pass writes a
// bin for each case, which for a search that ends in the survey (too
// little weight) would be wasted.
constexpr int fused_cases = 1 << 16;

// Work (records times columns) from which a second thread sums the moments
// of y beside the scatter and sorts the buckets ahead of the scan: below
// it the thread costs more than it saves.
constexpr std::int64_t parallel_work = std::int64_t(1) << 18;

// Groups: one when all the records take at most group_floor, else as many
// as it takes for each to take at most group_floor, but at most
// most_groups.  Each further group costs a pass over y, which costs less
// than the pages it spares while there are few groups; with three, one
// group's records take a third of a copy of y and x, and the working
// memory of a large search stays within the size of y for every y of two
// or more columns.
constexpr std::size_t group_floor = std::size_t(64) << 20;
constexpr int most_groups = 3;

// The moments alone, when there is no split to scan.
Status moments_only(const double *y, int q, const int *weights, int sumweights, int n,
                    const Host &host, double *expInf, double *covInf, Pace &pace) {
    if (!exp_inf_sums(y, q, weights, sumweights, n, expInf, &pace)) return Status::interrupted;
    if (covInf == nullptr) return Status::ok;
    const std::size_t doubles = cov_workspace_doubles(q, n, false);
    double *block = nullptr;
    if (doubles > 0) {
        block = static_cast<double *>(host.take(doubles * sizeof(double)));
        if (!block) return Status::no_memory;
    }
    const bool done = cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr,
                                   cov_workspace(block, q, n, false), &pace);
    std::free(block);
    return done ? Status::ok : Status::interrupted;
}

// Ends the second thread and gives back the blocks, on every way out of
// the search: the flag makes every wait and every piece of work of the
// second thread end within a grain.
struct Ending {
    std::atomic<bool> &stop;
    Helper &helper;
    void *blocks[2] = {nullptr, nullptr};
    ~Ending() {
        stop.store(true, std::memory_order_relaxed);
        helper.join();
        std::free(blocks[0]);
        std::free(blocks[1]);
    }
};

} // namespace

Status split_numeric_search(const double *x, int n, const double *y, int q, const int *weights,
                            int minweight, int threads, const Host &host, double *expInf,
                            double *covInf, double *cutpoint, std::size_t group_bytes) {
    *cutpoint = R_NaReal;
    std::atomic<bool> stop{false};
    Pace pace(&host, &stop);
    const std::size_t qs = static_cast<std::size_t>(q);
    const std::size_t nn = static_cast<std::size_t>(n);
    // The scan reads only covInf's diagonal: without covInf to fill, only
    // the diagonal is summed.
    const bool full = covInf != nullptr;
    // Records per bucket of the first stage: with every weight 1 the
    // records leave the weight out (y w is y).  Before the survey (on a
    // large input) the weights are not known: the bounds below take the
    // larger records of weighted cases.
    auto bucket_target = [&](bool unit) {
        const std::size_t stride = qs + (unit ? 1 : 2);
        const int t = static_cast<int>(bucket_bytes / (stride * sizeof(double)));
        return t > bucket_records ? bucket_records : t > 0 ? t : 1;
    };
    // First stage: scatter the records into buckets (scatter.h).  Up to
    // 2^18 bins: when x spans both signs and many binades, sign and
    // exponent take 12 of the bits, and samples crowd into a few binades,
    // so the bins reach 6 bits into the mantissa to split those.
    auto bins_digit = [](std::uint64_t lo, std::uint64_t hi, int cases) {
        const int fine = bit_length(static_cast<std::uint64_t>(cases)) - 2;
        return Digit(lo, hi, fine < 8 ? 8 : fine > 18 ? 18 : fine);
    };
    // The cases that the scan may add, from the survey.  With no column of
    // y every score is 0 and none becomes the best.  The last sorted case
    // is never added: a split after it would leave nothing on the right.
    auto to_scan = [&](const Survey &s) {
        const bool search = s.total >= minweight && n >= 2 && q > 0;
        return search ? s.sorted - (weights[s.last] != 0 && !double_missing(x[s.last]) ? 1 : 0) : 0;
    };
    // A bucket is closed only when the next bin would take it past target,
    // so every bucket and the next one hold more than target records
    // together: there are at most 2 m / target + 3 buckets, m the cases
    // sorted (at most n), and a stage's slots of padding each.
    auto most_buckets_of = [&](const Digit &d, int cases, bool unit) {
        return std::min<std::int64_t>(
            d.buckets, 2 * static_cast<std::int64_t>(cases) / bucket_target(unit) + 3);
    };
    auto too_many = [&](std::int64_t buckets, int cases) {
        return cases + buckets * (stage_records - 1) > INT32_MAX;
    };
    Survey sv;
    std::uint64_t lo = 0, hi = 0;
    bool fused = n >= fused_cases && q > 0 && sample_range(x, weights, n, lo, hi);
    if (fused && too_many(most_buckets_of(bins_digit(lo, hi, n), n, false), n)) fused = false;
    if (!fused) {
        if (!survey(x, weights, n, sv, pace)) return Status::interrupted;
        if (to_scan(sv) <= 0)
            return moments_only(y, q, weights, static_cast<int>(sv.total), n, host, expInf, covInf,
                                pace);
        lo = sv.lo;
        hi = sv.hi;
    }
    const int cases = fused ? n : sv.sorted;
    const Digit digit = bins_digit(lo, hi, cases);
    const std::int64_t most_buckets = most_buckets_of(digit, cases, fused ? false : sv.unit);
    if (too_many(most_buckets, cases)) return Status::too_many_cases;

    // The first block: the layout, and what the moments need, taken before
    // a second thread may start.
    const std::size_t cov_doubles = full && q >= 2 ? cov_workspace_doubles(q, n, false) : 0;
    const std::size_t bins = static_cast<std::size_t>(digit.buckets) + 1;
    const std::size_t nb = static_cast<std::size_t>(most_buckets);
    // A second thread when the work allows it; on a large input it takes
    // part in the survey, with a histogram of its own.
    const bool two = threads >= 2 && q >= 1 &&
                     static_cast<std::int64_t>(fused ? n : sv.sorted) * q >= parallel_work;
    const bool shared_survey = fused && two;
    const std::size_t layout_bytes = Carver::room(
        {bins * sizeof(int), nn * sizeof(int), nb * sizeof(int), nb * sizeof(int), nb * sizeof(int),
         nb * sizeof(int), (nb + 1) * sizeof(int), cov_doubles * sizeof(double),
         full ? 0 : qs * sizeof(double), shared_survey ? bins * sizeof(int) : 0});
    // What the threads share, filled in by this thread before the step
    // that hands it over; all of it outlives the second thread.
    int sumweights = 0; // from the survey
    Survey their_survey;
    int *their_bins = nullptr;
    BucketLayout layout;
    CovWorkspace ws;
    double *diagonal = nullptr; // covInf's diagonal, when the caller takes no covInf
    Steps mine, theirs;
    Ring rings[2];
    SecondStage ss;
    BucketScatter scatters[2];
    auto moments = [&](Pace &p) {
        if (!exp_inf_sums(y, q, weights, sumweights, n, expInf, &p)) return false;
        if (full)
            return cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, ws,
                                &p);
        return cov_inf_diagonal(y, q, weights, sumweights, n, expInf, diagonal, &p);
    };
    Meeting meeting;
    // The records of group g that a thread claims from meeting.
    auto scatter_group = [&](BucketScatter &d, int g, Pace &p) {
        d.group_first = layout.group_first[g];
        d.group_buckets = layout.group_first[g + 1] - layout.group_first[g];
        return scatter_claimed(d, y, n, meeting, p);
    };
    Helper helper;
    Ending ending{stop, helper};
    // A large search that ends in the survey has taken its block for the
    // bins all the same.
    void *layout_block = host.take(layout_bytes);
    if (!layout_block) return Status::no_memory;
    ending.blocks[0] = layout_block;
    advise_huge_pages(layout_block, layout_bytes);
    Carver lc(layout_block);
    layout.bin_count = lc.take<int>(bins);
    std::memset(layout.bin_count, 0, bins * sizeof(int));
    // Each case's bin is kept, and then turned into its bucket in a pass
    // of its own: looked up while scattering, the map of up to 2^18 bins
    // would miss the cache at every case.
    layout.case_bucket = lc.take<int>(nn);
    layout.bucket_start = lc.take<int>(nb);
    layout.bucket_top = lc.take<int>(nb);
    layout.first_end = lc.take<int>(nb);
    layout.second_start = lc.take<int>(nb);
    layout.group_first = lc.take<int>(nb + 1);
    if (cov_doubles > 0) ws = cov_workspace(lc.take<double>(cov_doubles), q, n, false);
    if (!full) diagonal = lc.take<double>(qs);
    if (shared_survey) {
        their_bins = lc.take<int>(bins);
        std::memset(their_bins, 0, bins * sizeof(int));
    }

    // The second thread's work, step by step (see the head of this file).
    auto second = [&] {
        Pace p(nullptr, &stop);
        PacedWait wait(p);
        if (shared_survey && !survey_and_count(x, weights, n, digit, their_survey, their_bins,
                                               layout.case_bucket, meeting, true, p))
            return;
        theirs.publish(1);
        while (!mine.reached(1))
            if (wait.turn()) return;
        if (!moments(p)) return;
        theirs.publish(2);
        // The layout, the number of groups with it, comes with group 0.
        while (!mine.reached(2))
            if (wait.turn()) return;
        for (int g = 0; g < layout.groups; g++) {
            while (!mine.reached(2 * g + 2))
                if (wait.turn()) return;
            if (!scatter_group(scatters[1], g, p)) return;
            theirs.publish(3 + g);
            while (!mine.reached(2 * g + 3))
                if (wait.turn()) return;
            sort_group_ahead(ss, g, rings[g % 2], p);
            if (p.stopped()) return;
        }
    };
    bool beside = false;
    if (fused) {
        meeting.reset(n);
        beside = shared_survey && helper.start(second);
        if (!survey_and_count(x, weights, n, digit, sv, layout.bin_count, layout.case_bucket,
                              meeting, false, pace))
            return Status::interrupted;
        if (beside) {
            PacedWait wait(pace);
            while (!theirs.reached(1))
                if (wait.turn()) return Status::interrupted;
            sv.merge(their_survey);
            for (std::size_t b = 0; b < bins; b++)
                layout.bin_count[b] += their_bins[b];
        }
    } else if (!count_bins(x, weights, n, digit, layout, sv.positive_bin, pace)) {
        return Status::interrupted;
    }
    sumweights = static_cast<int>(sv.total);
    const int scanned = to_scan(sv);
    if (scanned <= 0) return moments_only(y, q, weights, sumweights, n, host, expInf, covInf, pace);
    const double largest = x[sv.last];
    const bool unit = sv.unit;
    mine.publish(1);
    if (!fused && two) beside = helper.start(second);
    if (!beside && !moments(pace)) return Status::interrupted;

    // With a second thread, heads and bodies lie apart (the sort reads
    // heads, the scan bodies).  A row of one column stays in its head even
    // beside a second thread: apart, it would cost a pointer of its own
    // size.
    const bool rows_in_head = !beside || q == 1;
    const std::size_t hs = (unit ? 1 : 2) + (rows_in_head ? qs : 0);
    const std::size_t slot_doubles = hs + (rows_in_head ? 0 : qs);
    const std::size_t slot_bytes = slot_doubles * sizeof(double);
    if (!lay_out_buckets(
            n, digit.buckets, sv.positive_bin, bucket_target(unit),
            static_cast<std::int64_t>((group_bytes ? group_bytes : group_floor) / slot_bytes),
            most_groups, layout, pace))
        return Status::interrupted;

    // The second block: one group's records and the stages of each thread
    // that scatters, the scratch of the bucket sort (sized by the widest
    // bucket), the ring of sorted buckets, and the scan's arrays.
    const std::size_t group_slots = static_cast<std::size_t>(layout.group_slots);
    const std::size_t gb = static_cast<std::size_t>(layout.group_buckets);
    const int scatterers = beside ? 2 : 1;
    const std::size_t stage_slots = gb * stage_records;
    const int widest = layout.widest;
    const std::size_t wide = static_cast<std::size_t>(widest);
    const int count_stride = (1 << inner_digit(widest)) + 2;
    const std::size_t counts = static_cast<std::size_t>(inner_levels) * count_stride;
    const int nslots = beside ? ring_slots : 1;
    const int nsorters = beside ? 2 : 1;
    const int padded = (q + 1) / 2 * 2;
    const std::size_t column_bytes = static_cast<std::size_t>(padded) * sizeof(double);
    Carver measure(nullptr);
    measure.take<double>(group_slots * hs);
    measure.take<double>(rows_in_head ? 0 : group_slots * qs);
    // The second thread puts a stage's records in the other order first.
    const std::size_t reversed_doubles = stage_records * std::max(hs, rows_in_head ? 0 : qs);
    for (int k = 0; k < scatterers; k++) {
        measure.take<double>(stage_slots * hs);
        measure.take<double>(rows_in_head ? 0 : stage_slots * qs);
        if (k == 1) measure.take<double>(reversed_doubles);
        measure.take<int>(gb);
    }
    for (int k = 0; k < nsorters; k++) {
        measure.take<std::uint64_t>(wide);
        measure.take<std::uint64_t>(wide);
        measure.take<int>(wide);
        measure.take<int>(wide);
        measure.take<int>(counts);
    }
    for (int k = 0; k < nslots; k++) {
        measure.take<int>(wide);
        measure.take<unsigned char>(wide);
        measure.take<double>(unit ? 0 : wide);
    }
    for (int k = 0; k < 4; k++)
        measure.take<char>(column_bytes);
    const std::size_t records_bytes = measure.used();
    // A large block starts its arrays on a large page, all of which are
    // asked for as such.
    const std::size_t align = records_bytes >= huge_block ? huge_page : 64;
    void *records_block = host.take(records_bytes + align);
    if (!records_block) return Status::no_memory;
    ending.blocks[1] = records_block;
    advise_huge_pages(records_block, records_bytes + align);
    if (!map_pages(records_block, records_bytes + align, pace)) return Status::interrupted;
    Carver rc(records_block, align);
    double *head = rc.take<double>(group_slots * hs);
    double *body = rows_in_head ? nullptr : rc.take<double>(group_slots * qs);
    for (int k = 0; k < scatterers; k++) {
        BucketScatter &d = scatters[k];
        d.xv = x;
        d.weights = weights;
        d.case_bucket = layout.case_bucket;
        d.bucket_end = k == 0 ? layout.first_end : layout.second_start;
        d.down = k == 1;
        d.head = head;
        d.body = body;
        d.head_stage = rc.take<double>(stage_slots * hs);
        d.body_stage = rows_in_head ? nullptr : rc.take<double>(stage_slots * qs);
        d.reversed = k == 1 ? rc.take<double>(reversed_doubles) : nullptr;
        d.staged = rc.take<int>(gb);
        std::memset(d.staged, 0, gb * sizeof(int));
        d.hs = hs;
        d.q = q;
        d.unit = unit;
        d.rows_in_head = rows_in_head;
        d.direct = rows_in_head && hs <= 3;
    }
    ss.layout = &layout;
    ss.head = head;
    ss.unit = unit;
    for (int k = 0; k < nsorters; k++) {
        std::uint64_t *bk = rc.take<std::uint64_t>(wide);
        std::uint64_t *tk = rc.take<std::uint64_t>(wide);
        int *bp = rc.take<int>(wide);
        int *tp = rc.take<int>(wide);
        int *count = rc.take<int>(counts);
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
        ss.slots[k].pos = rc.take<int>(wide);
        ss.slots[k].flags = rc.take<unsigned char>(wide);
        ss.slots[k].w = unit ? nullptr : rc.take<double>(wide);
    }
    double *left = reinterpret_cast<double *>(rc.take<char>(column_bytes));
    double *diag = reinterpret_cast<double *>(rc.take<char>(column_bytes));
    double *e_padded = reinterpret_cast<double *>(rc.take<char>(column_bytes));
    double *inv = reinterpret_cast<double *>(rc.take<char>(column_bytes));
    // Group g is scattered from both ends of the case order, R's thread
    // from below and the second thread from above; the second thread joins
    // group 0 once it has summed the moments.
    auto scatter_both = [&](int g) {
        meeting.reset(n);
        rings[g % 2].reset(layout.group_first[g + 1] - layout.group_first[g]);
        mine.publish(2 * g + 2);
        if (!scatter_group(scatters[0], g, pace)) return false;
        mine.publish(2 * g + 3);
        PacedWait wait(pace);
        while (beside && !theirs.reached(3 + g))
            if (wait.turn()) return false;
        return true;
    };
    if (!scatter_both(0)) return Status::interrupted;

    // The scan's view of the moments, padded with zeros to an even number
    // of columns.
    std::memset(left, 0, column_bytes);
    std::memset(diag, 0, column_bytes);
    std::memset(e_padded, 0, column_bytes);
    std::memset(inv, 0, column_bytes);
    bool quick = q > 1;
    for (int j = 0; j < q; j++) {
        const double c = full ? covInf[static_cast<std::size_t>(j) * (qs + 1)] : diagonal[j];
        diag[j] = c;
        e_padded[j] = expInf[j];
        quick = quick && (c == 0.0 || (c >= quick_low && c <= quick_high));
        inv[j] = c == 0.0 ? 0.0 : 1.0 / c;
    }
    const SideScorer scorer = full ? SideScorer(expInf, covInf, q, sumweights)
                                   : SideScorer(expInf, diagonal, q, sumweights, 1);
    const SideBounds bounds(sumweights, minweight);
    ss.sides.left = left;
    ss.sides.q = q;
    ss.sides.expInf = e_padded;
    ss.sides.diag = diag;
    ss.sides.scorer = &scorer;
    ss.sides.upper = bounds.upper;
    ss.sides.lower = bounds.lower;
    ss.sides.quick = Quick{quick, inv, padded, static_cast<double>(sumweights)};

    // Second stage, group by group and bucket by bucket: sort the bucket's
    // keys with their positions in it, find each case's tie value, and scan
    // the bucket in sorted order.
    ScanProgress sp;
    for (int g = 0; g < layout.groups && !sp.over(ss); g++) {
        if (g >= 1 && !scatter_both(g)) return Status::interrupted;
        const bool done = beside ? scan_group_beside(ss, g, rings[g % 2], sp, pace)
                                 : scan_group_alone(ss, g, sp, pace);
        if (!done) return Status::interrupted;
    }
    if (sp.st.found) *cutpoint = sp.st.cut;
    return Status::ok;
}

} // namespace linsplit
