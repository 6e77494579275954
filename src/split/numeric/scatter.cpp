/*
 * Bucket scatter of the cut-point search
 *
 * A histogram of the keys' leading bits (below those that all keys share)
 * is cut into runs of consecutive bins of about the same total, so that
 * every bucket but one of a single crowded bin stays in cache for the sort
 * and the scan, whatever the distribution of x; few buckets also keep the
 * scatter's writes to few places at a time.  The buckets are then cut into
 * groups of about the same number of records.  The records go to their
 * buckets in case order, so stably (see scatter.h for the two ends).
 */
#include "scatter.h"

#include "../../core/missing.h"
#include "../../linstat/column_sums.h"

namespace linsplit {
namespace numeric {

void BucketScatter::finish() {
    if (direct) return;
    const std::size_t qs = static_cast<std::size_t>(q);
    for (int g = 0; g < group_buckets; g++) {
        const int b = group_first + g;
        const std::size_t from = static_cast<std::size_t>(g) * stage_records;
        const int k = staged[g];
        if (down) bucket_end[b] -= k;
        const std::size_t at = static_cast<std::size_t>(bucket_end[b]);
        write_out(head + at * hs, head_stage + from * hs, hs, k, false);
        if (!rows_in_head) write_out(body + at * qs, body_stage + from * qs, qs, k, false);
        if (!down) bucket_end[b] += k;
        staged[g] = 0;
    }
    stream_done();
}

namespace {

// Cases per claim: runs long enough that claiming costs nothing, short
// enough that the two threads meet near where they would both finish (and
// that a thread which arrives late still finds some).
int claim_cases(int n, int q) {
    const int most = (1 << 20) / (q + 1), least = 1024;
    const int k = n / 64 < most ? n / 64 : most;
    return k < least ? least : k;
}

// Scatters case i (of the group of d, or of none), with requests ahead for
// the rows that come `ahead` cases later.
inline void scatter_case(BucketScatter &d, const double *y, std::size_t nn, int n, int i, int ahead,
                         unsigned lowest, unsigned count) {
    const int q = d.q;
    // One request per column for every line (8 cases) of it, as in the row
    // gathers of the covariance sums.
    const int a = i + ahead;
    if ((i & 7) == 0 && a >= 0 && a < n)
        for (int j = 0; j < q; j++)
            __builtin_prefetch(y + a + j * nn);
    // Not sorted (-1), or in another group.
    const int b = d.case_bucket[i];
    if (static_cast<unsigned>(b) - lowest >= count) return;
    const double w = static_cast<double>(d.weights[i]);
    int g;
    double *row = d.place(b, d.xv[i], w, g);
    const double *src = y + i;
    for (int j = 0; j < q; j++)
        row[j] = src[j * nn] * w;
    d.commit(b, g);
}

} // namespace

bool scatter_claimed(BucketScatter &d, const double *y, int n, Meeting &meeting, Pace &pace) {
    const std::size_t nn = static_cast<std::size_t>(n);
    const unsigned lowest = static_cast<unsigned>(d.group_first);
    const unsigned count = static_cast<unsigned>(d.group_buckets);
    const int chunk = claim_cases(n, d.q);
    bool done = true;
    for (int first, last; meeting.claim(d.down, chunk, first, last);) {
        if (d.down) {
            for (int i = last - 1; i >= first; i--)
                scatter_case(d, y, nn, n, i, -prefetch_ahead, lowest, count);
        } else {
            for (int i = first; i < last; i++)
                scatter_case(d, y, nn, n, i, prefetch_ahead, lowest, count);
        }
        if (pace.step(static_cast<std::int64_t>(last - first) * (d.q + 1))) {
            done = false;
            break;
        }
    }
    d.finish();
    return done;
}

bool count_bins(const double *x, const int *weights, int n, const Digit &digit, BucketLayout &out,
                int &positive_bin, Pace &pace) {
    int *bin_count = out.bin_count;
    int *case_bucket = out.case_bucket;
    positive_bin = -1;
    return paced(n, 1, &pace, [&](int first, int last) {
        int positive = positive_bin;
        for (int i = first; i < last; i++) {
            const double v = x[i];
            int b = -1;
            if (weights[i] != 0 && !double_missing(v)) {
                b = digit(sort_key(v));
                bin_count[b]++;
                if (weights[i] > 0 && b > positive) positive = b;
            }
            case_bucket[i] = b;
        }
        positive_bin = positive;
    });
}

bool lay_out_buckets(int n, int bins, int positive_bin, int target, std::int64_t whole_slots,
                     int most_groups, BucketLayout &out, Pace &pace) {
    int *bucket_of = out.bin_count;
    int *case_bucket = out.case_bucket;
    // Each bucket's records, until the buckets are placed below.
    int *total = out.bucket_top;
    int buckets = 0, widest = 0;
    auto close = [&](int filled) {
        total[buckets++] = filled;
        widest = filled > widest ? filled : widest;
    };
    for (int b = 0, filled = 0; b < bins; b++) {
        const int c = bucket_of[b];
        if (filled > 0 && filled + c > target) {
            close(filled);
            filled = 0;
        }
        bucket_of[b] = buckets;
        filled += c;
        if (b == bins - 1) close(filled);
    }
    out.buckets = buckets;
    out.widest = widest;
    out.positive_bucket = positive_bin >= 0 ? bucket_of[positive_bin] : -1;
    if (!paced(n, 1, &pace, [&](int first, int last) {
            for (int i = first; i < last; i++)
                if (case_bucket[i] >= 0) case_bucket[i] = bucket_of[case_bucket[i]];
        }))
        return false;

    // Groups: each ends at the first bucket that takes the slots so far to
    // its share of them all.
    std::int64_t slots = 0;
    for (int b = 0; b < buckets; b++)
        slots += whole_stages(total[b]);
    const std::int64_t wanted = (slots + whole_slots - 1) / (whole_slots > 0 ? whole_slots : 1);
    const std::int64_t groups = wanted < 1 ? 1 : wanted > most_groups ? most_groups : wanted;
    int g = 0;
    std::int64_t before = 0; // slots of the groups closed so far
    std::int64_t slot = 0;   // and of this one
    out.group_first[0] = 0;
    out.group_slots = 0;
    out.group_buckets = 0;
    for (int b = 0; b < buckets; b++) {
        const int extent = whole_stages(total[b]);
        out.bucket_start[b] = out.first_end[b] = static_cast<int>(slot);
        slot += extent;
        out.bucket_top[b] = out.second_start[b] = static_cast<int>(slot);
        if ((before + slot) * groups >= (g + 1) * slots || b == buckets - 1) {
            out.group_slots = slot > out.group_slots ? slot : out.group_slots;
            before += slot;
            slot = 0;
            const int count = b + 1 - out.group_first[g];
            out.group_buckets = count > out.group_buckets ? count : out.group_buckets;
            out.group_first[++g] = b + 1;
        }
    }
    out.groups = g;
    return true;
}

} // namespace numeric
} // namespace linsplit
