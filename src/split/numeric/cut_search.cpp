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
#include "search_blocks.h"
#include "second_stage.h"
#include "survey.h"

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
Status moments_alone(const double *y, int q, const int *weights, int sumweights, int n,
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

// Records per bucket of the first stage: with every weight 1 the records
// leave the weight out (y w is y).  Before the survey (on a large input)
// the weights are not known: the bounds take the larger records of
// weighted cases.
int bucket_target(std::size_t q, bool unit) {
    const std::size_t stride = q + (unit ? 1 : 2);
    const int t = static_cast<int>(bucket_bytes / (stride * sizeof(double)));
    return t > bucket_records ? bucket_records : t > 0 ? t : 1;
}

// First stage: scatter the records into buckets (scatter.h).  Up to 2^18
// bins: when x spans both signs and many binades, sign and exponent take
// 12 of the bits, and samples crowd into a few binades, so the bins reach
// 6 bits into the mantissa to split those.
Digit bins_digit(std::uint64_t lo, std::uint64_t hi, int cases) {
    const int fine = bit_length(static_cast<std::uint64_t>(cases)) - 2;
    return Digit(lo, hi, fine < 8 ? 8 : fine > 18 ? 18 : fine);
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

// One search, phase by phase: the survey (plan), the first block and the
// count of the bins (count), the second block (take_records), and the
// scatter, sort and scan of each group (scan).  What the two threads share
// is filled in by R's thread before the step that hands it over, and
// outlives the second thread: `ending`, the last member, ends it first.
class CutSearch {
  public:
    CutSearch(const double *x, int n, const double *y, int q, const int *weights, int minweight,
              int threads, const Host &host, double *expInf, double *covInf, double *cutpoint,
              std::size_t group_bytes)
        : x_(x), n_(n), y_(y), q_(q), weights_(weights), minweight_(minweight), threads_(threads),
          host_(host), expInf_(expInf), covInf_(covInf), cutpoint_(cutpoint),
          group_bytes_(group_bytes), qs_(static_cast<std::size_t>(q)), full_(covInf != nullptr),
          pace_(&host, &stop_) {}

    Status run() {
        *cutpoint_ = R_NaReal;
        Status st = plan();
        if (st != Status::ok || finished_) return st;
        st = count();
        if (st != Status::ok || finished_) return st;
        st = take_records();
        if (st != Status::ok) return st;
        return scan();
    }

  private:
    const double *x_;
    int n_;
    const double *y_;
    int q_;
    const int *weights_;
    int minweight_, threads_;
    const Host &host_;
    double *expInf_, *covInf_, *cutpoint_;
    std::size_t group_bytes_;
    const std::size_t qs_;
    // The scan reads only covInf's diagonal: without covInf to fill, only
    // the diagonal is summed.
    const bool full_;
    std::atomic<bool> stop_{false};
    Pace pace_;
    bool finished_ = false; // the moments alone were the answer

    // The plan, from the survey or from a sample of x.
    Survey sv_;
    bool fused_ = false;
    Digit digit_{0, 0, 8};
    std::int64_t most_buckets_ = 0;
    bool two_ = false, shared_survey_ = false;
    // From the count.
    int scanned_ = 0;
    bool beside_ = false, rows_in_head_ = true;
    std::size_t hs_ = 0;
    int count_stride_ = 0; // of the bucket sort's counts
    RecordArrays records_{};

    // Shared with the second thread.
    int sumweights_ = 0; // from the survey
    Survey their_survey_;
    LayoutArrays la_{};
    CovWorkspace ws_;
    Steps mine_, theirs_;
    Ring rings_[2];
    SecondStage ss_;
    BucketScatter scatters_[2];
    Meeting meeting_;
    Helper helper_;
    Ending ending_{stop_, helper_};

    // The cases that the scan may add, from the survey.  With no column of
    // y every score is 0 and none becomes the best.  The last sorted case
    // is never added: a split after it would leave nothing on the right.
    int to_scan(const Survey &s) const {
        const bool search = s.total >= minweight_ && n_ >= 2 && q_ > 0;
        return search ? s.sorted - (weights_[s.last] != 0 && !double_missing(x_[s.last]) ? 1 : 0)
                      : 0;
    }
    // A bucket is closed only when the next bin would take it past target,
    // so every bucket and the next one hold more than target records
    // together: there are at most 2 m / target + 3 buckets, m the cases
    // sorted (at most n), and a stage's slots of padding each.
    std::int64_t most_buckets_of(const Digit &d, int cases, bool unit) const {
        return std::min<std::int64_t>(
            d.buckets, 2 * static_cast<std::int64_t>(cases) / bucket_target(qs_, unit) + 3);
    }
    static bool too_many(std::int64_t buckets, int cases) {
        return cases + buckets * (stage_records - 1) > INT32_MAX;
    }
    Status finish_with_moments(int sumweights) {
        finished_ = true;
        return moments_alone(y_, q_, weights_, sumweights, n_, host_, expInf_, covInf_, pace_);
    }
    bool moments(Pace &p) {
        if (!exp_inf_sums(y_, q_, weights_, sumweights_, n_, expInf_, &p)) return false;
        if (full_)
            return cov_inf_sums(y_, q_, weights_, sumweights_, n_, expInf_, covInf_, nullptr,
                                nullptr, ws_, &p);
        return cov_inf_diagonal(y_, q_, weights_, sumweights_, n_, expInf_, la_.diagonal, &p);
    }
    // The records of group g that a thread claims from meeting.
    bool scatter_group(BucketScatter &d, int g, Pace &p) {
        const BucketLayout &l = la_.layout;
        d.group_first = l.group_first[g];
        d.group_buckets = l.group_first[g + 1] - l.group_first[g];
        return scatter_claimed(d, y_, n_, meeting_, p);
    }

    Status plan();
    Status count();
    void second();
    Status take_records();
    bool scatter_both(int g);
    Status scan();
};

// A large input is surveyed in the pass that counts its bins, whose range
// a sample gives; a smaller one first, for the range of its keys.
Status CutSearch::plan() {
    std::uint64_t lo = 0, hi = 0;
    fused_ = n_ >= fused_cases && q_ > 0 && sample_range(x_, weights_, n_, lo, hi);
    if (fused_ && too_many(most_buckets_of(bins_digit(lo, hi, n_), n_, false), n_)) fused_ = false;
    if (!fused_) {
        if (!survey(x_, weights_, n_, sv_, pace_)) return Status::interrupted;
        if (to_scan(sv_) <= 0) return finish_with_moments(static_cast<int>(sv_.total));
        lo = sv_.lo;
        hi = sv_.hi;
    }
    const int cases = fused_ ? n_ : sv_.sorted;
    digit_ = bins_digit(lo, hi, cases);
    most_buckets_ = most_buckets_of(digit_, cases, fused_ ? false : sv_.unit);
    if (too_many(most_buckets_, cases)) return Status::too_many_cases;
    // A second thread when the work allows it; on a large input it takes
    // part in the survey, with a histogram of its own.
    two_ = threads_ >= 2 && q_ >= 1 && static_cast<std::int64_t>(cases) * q_ >= parallel_work;
    shared_survey_ = fused_ && two_;
    return Status::ok;
}

// The first block, taken before a second thread may start, and the count
// of the bins (with the survey, on a large input); then the moments, on
// this thread or the second.  A large search that ends in the survey has
// taken its block for the bins all the same.
Status CutSearch::count() {
    const std::size_t bins = static_cast<std::size_t>(digit_.buckets) + 1;
    const LayoutSizes ls{bins,
                         static_cast<std::size_t>(n_),
                         static_cast<std::size_t>(most_buckets_),
                         full_ && q_ >= 2 ? cov_workspace_doubles(q_, n_, false) : 0,
                         full_ ? 0 : qs_,
                         shared_survey_};
    const std::size_t layout_bytes = block_bytes(carve_layout, ls);
    void *layout_block = host_.take(layout_bytes);
    if (!layout_block) return Status::no_memory;
    ending_.blocks[0] = layout_block;
    advise_huge_pages(layout_block, layout_bytes);
    Carver lc(layout_block);
    carve_layout(lc, ls, la_);
    BucketLayout &layout = la_.layout;
    std::memset(layout.bin_count, 0, bins * sizeof(int));
    if (la_.cov) ws_ = cov_workspace(la_.cov, q_, n_, false);
    if (la_.their_bins) std::memset(la_.their_bins, 0, bins * sizeof(int));

    auto second = [this] { this->second(); };
    if (fused_) {
        meeting_.reset(n_);
        beside_ = shared_survey_ && helper_.start(second);
        if (!survey_and_count(x_, weights_, n_, digit_, sv_, layout.bin_count, layout.case_bucket,
                              meeting_, false, pace_))
            return Status::interrupted;
        if (beside_) {
            PacedWait wait(pace_);
            while (!theirs_.reached(1))
                if (wait.turn()) return Status::interrupted;
            sv_.merge(their_survey_);
            for (std::size_t b = 0; b < bins; b++)
                layout.bin_count[b] += la_.their_bins[b];
        }
    } else if (!count_bins(x_, weights_, n_, digit_, layout, sv_.positive_bin, pace_)) {
        return Status::interrupted;
    }
    sumweights_ = static_cast<int>(sv_.total);
    scanned_ = to_scan(sv_);
    if (scanned_ <= 0) return finish_with_moments(sumweights_);
    mine_.publish(1);
    if (!fused_ && two_) beside_ = helper_.start(second);
    if (!beside_ && !moments(pace_)) return Status::interrupted;
    return Status::ok;
}

// The second thread's work, step by step (see the head of this file).
void CutSearch::second() {
    Pace p(nullptr, &stop_);
    PacedWait wait(p);
    BucketLayout &layout = la_.layout;
    if (shared_survey_ && !survey_and_count(x_, weights_, n_, digit_, their_survey_, la_.their_bins,
                                            layout.case_bucket, meeting_, true, p))
        return;
    theirs_.publish(1);
    while (!mine_.reached(1))
        if (wait.turn()) return;
    if (!moments(p)) return;
    theirs_.publish(2);
    // The layout, the number of groups with it, comes with group 0.
    while (!mine_.reached(2))
        if (wait.turn()) return;
    for (int g = 0; g < layout.groups; g++) {
        while (!mine_.reached(2 * g + 2))
            if (wait.turn()) return;
        if (!scatter_group(scatters_[1], g, p)) return;
        theirs_.publish(3 + g);
        while (!mine_.reached(2 * g + 3))
            if (wait.turn()) return;
        sort_group_ahead(ss_, g, rings_[g % 2], p);
        if (p.stopped()) return;
    }
}

// The buckets laid out, and the second block taken, mapped and cut.
Status CutSearch::take_records() {
    const bool unit = sv_.unit;
    // With a second thread, heads and bodies lie apart (the sort reads
    // heads, the scan bodies).  A row of one column stays in its head even
    // beside a second thread: apart, it would cost a pointer of its own
    // size.
    rows_in_head_ = !beside_ || q_ == 1;
    hs_ = (unit ? 1 : 2) + (rows_in_head_ ? qs_ : 0);
    const std::size_t slot_bytes = (hs_ + (rows_in_head_ ? 0 : qs_)) * sizeof(double);
    BucketLayout &layout = la_.layout;
    if (!lay_out_buckets(
            n_, digit_.buckets, sv_.positive_bin, bucket_target(qs_, unit),
            static_cast<std::int64_t>((group_bytes_ ? group_bytes_ : group_floor) / slot_bytes),
            most_groups, layout, pace_))
        return Status::interrupted;

    const std::size_t gb = static_cast<std::size_t>(layout.group_buckets);
    count_stride_ = (1 << inner_digit(layout.widest)) + 2;
    const int padded = (q_ + 1) / 2 * 2;
    const RecordSizes rs{static_cast<std::size_t>(layout.group_slots),
                         hs_,
                         qs_,
                         rows_in_head_,
                         beside_ ? 2 : 1,
                         gb * stage_records,
                         gb,
                         beside_ ? 2 : 1,
                         static_cast<std::size_t>(layout.widest),
                         static_cast<std::size_t>(inner_levels) * count_stride_,
                         beside_ ? ring_slots : 1,
                         unit,
                         static_cast<std::size_t>(padded) * sizeof(double)};
    const std::size_t records_bytes = block_bytes(carve_records, rs);
    // A large block starts its arrays on a large page, all of which are
    // asked for as such.
    const std::size_t align = records_bytes >= huge_block ? huge_page : 64;
    void *records_block = host_.take(records_bytes + align);
    if (!records_block) return Status::no_memory;
    ending_.blocks[1] = records_block;
    advise_huge_pages(records_block, records_bytes + align);
    if (!map_pages(records_block, records_bytes + align, pace_)) return Status::interrupted;
    Carver rc(records_block, align);
    carve_records(rc, rs, records_);
    for (int k = 0; k < rs.scatterers; k++)
        std::memset(records_.stages[k].staged, 0, gb * sizeof(int));
    std::memset(records_.left, 0, rs.column_bytes);
    std::memset(records_.diag, 0, rs.column_bytes);
    std::memset(records_.expInf, 0, rs.column_bytes);
    std::memset(records_.inv, 0, rs.column_bytes);
    const RecordUse use{x_,      weights_,      &layout,      hs_,     qs_, unit, rows_in_head_,
                        beside_, count_stride_, x_[sv_.last], scanned_};
    wire_records(records_, use, scatters_, ss_);
    return Status::ok;
}

// Group g is scattered from both ends of the case order, R's thread from
// below and the second thread from above; the second thread joins group 0
// once it has summed the moments.
bool CutSearch::scatter_both(int g) {
    const BucketLayout &layout = la_.layout;
    meeting_.reset(n_);
    rings_[g % 2].reset(layout.group_first[g + 1] - layout.group_first[g]);
    mine_.publish(2 * g + 2);
    if (!scatter_group(scatters_[0], g, pace_)) return false;
    mine_.publish(2 * g + 3);
    PacedWait wait(pace_);
    while (beside_ && !theirs_.reached(3 + g))
        if (wait.turn()) return false;
    return true;
}

// Group by group and bucket by bucket: sort the bucket's keys with their
// positions in it, find each case's tie value, and scan the bucket in
// sorted order.
Status CutSearch::scan() {
    if (!scatter_both(0)) return Status::interrupted;

    // The scan's view of the moments, padded with zeros to an even number
    // of columns.
    const RecordArrays &a = records_;
    const int padded = (q_ + 1) / 2 * 2;
    bool quick = q_ > 1;
    for (int j = 0; j < q_; j++) {
        const double c = full_ ? covInf_[static_cast<std::size_t>(j) * (qs_ + 1)] : la_.diagonal[j];
        a.diag[j] = c;
        a.expInf[j] = expInf_[j];
        quick = quick && (c == 0.0 || (c >= quick_low && c <= quick_high));
        a.inv[j] = c == 0.0 ? 0.0 : 1.0 / c;
    }
    const SideScorer scorer = full_ ? SideScorer(expInf_, covInf_, q_, sumweights_)
                                    : SideScorer(expInf_, la_.diagonal, q_, sumweights_, 1);
    const SideBounds bounds(sumweights_, minweight_);
    ss_.sides.left = a.left;
    ss_.sides.q = q_;
    ss_.sides.expInf = a.expInf;
    ss_.sides.diag = a.diag;
    ss_.sides.scorer = &scorer;
    ss_.sides.upper = bounds.upper;
    ss_.sides.lower = bounds.lower;
    ss_.sides.quick = Quick{quick, a.inv, padded, static_cast<double>(sumweights_)};

    ScanProgress sp;
    for (int g = 0; g < la_.layout.groups && !sp.over(ss_); g++) {
        if (g >= 1 && !scatter_both(g)) return Status::interrupted;
        const bool done = beside_ ? scan_group_beside(ss_, g, rings_[g % 2], sp, pace_)
                                  : scan_group_alone(ss_, g, sp, pace_);
        if (!done) return Status::interrupted;
    }
    if (sp.st.found) *cutpoint_ = sp.st.cut;
    return Status::ok;
}

} // namespace

Status split_numeric_search(const double *x, int n, const double *y, int q, const int *weights,
                            int minweight, int threads, const Host &host, double *expInf,
                            double *covInf, double *cutpoint, std::size_t group_bytes) {
    CutSearch search(x, n, y, q, weights, minweight, threads, host, expInf, covInf, cutpoint,
                     group_bytes);
    return search.run();
}

} // namespace linsplit
