/*
 * Bucket scatter of the cut-point search
 *
 * A histogram of the keys' leading bits (below those that all keys share)
 * is cut into runs of consecutive bins of about the same total, so that
 * every bucket but one of a single crowded bin stays in cache for the sort
 * and the scan, whatever the distribution of x; few buckets also keep the
 * scatter's writes to few places at a time.  The buckets are then cut into
 * groups of about the same number of records.  The records go to their
 * buckets in case order, so stably: within a bucket, the part of the cases
 * below `half` comes first.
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
        const std::size_t at = static_cast<std::size_t>(bucket_end[b]);
        const std::size_t from = static_cast<std::size_t>(g) * stage_records;
        const std::size_t k = static_cast<std::size_t>(staged[g]);
        std::memcpy(head + at * hs, head_stage + from * hs, k * hs * sizeof(double));
        if (!rows_in_head)
            std::memcpy(body + at * qs, body_stage + from * qs, k * qs * sizeof(double));
        bucket_end[b] += staged[g];
        staged[g] = 0;
    }
    stream_done();
}

bool scatter_part(BucketScatter &d, const double *y, int n, int first, int last, Pace &pace) {
    const std::size_t nn = static_cast<std::size_t>(n);
    const int q = d.q;
    const unsigned lowest = static_cast<unsigned>(d.group_first);
    const unsigned count = static_cast<unsigned>(d.group_buckets);
    const bool done = paced(last - first, q + 1, &pace, [&](int from, int to) {
        for (int i = first + from; i < first + to; i++) {
            // One request per column for every line (8 cases) of it, as in
            // the row gathers of the covariance sums.
            if ((i & 7) == 0 && i + prefetch_ahead < n)
                for (int j = 0; j < q; j++)
                    __builtin_prefetch(y + i + j * nn + prefetch_ahead);
            // Not sorted (-1), or in another group.
            const int b = d.case_bucket[i];
            if (static_cast<unsigned>(b) - lowest >= count) continue;
            const double w = static_cast<double>(d.weights[i]);
            int g;
            double *row = d.place(b, d.xv[i], w, g);
            const double *src = y + i;
            for (int j = 0; j < q; j++)
                row[j] = src[j * nn] * w;
            d.commit(b, g);
        }
    });
    d.finish();
    return done;
}

bool lay_out_buckets(const double *x, const int *weights, int n, const Digit &digit, int target,
                     int half, std::int64_t whole_slots, int most_groups, BucketLayout &out,
                     Pace &pace) {
    int *bucket_of = out.bin_count;
    int *case_bucket = out.case_bucket;
    int positive_bin = -1; // the last bin with a case of positive weight
    if (!paced(n, 1, &pace, [&](int first, int last) {
            for (int i = first; i < last; i++) {
                const double v = x[i];
                int b = -1;
                if (weights[i] != 0 && !double_missing(v)) {
                    b = digit(sort_key(v));
                    bucket_of[b]++;
                    if (weights[i] > 0 && b > positive_bin) positive_bin = b;
                }
                case_bucket[i] = b;
            }
        }))
        return false;
    // Each bucket's records, until the parts are placed below.
    int *total = out.second_end;
    int buckets = 0, widest = 0;
    auto close = [&](int filled) {
        total[buckets++] = filled;
        widest = filled > widest ? filled : widest;
    };
    for (int b = 0, filled = 0; b < digit.buckets; b++) {
        const int c = bucket_of[b];
        if (filled > 0 && filled + c > target) {
            close(filled);
            filled = 0;
        }
        bucket_of[b] = buckets;
        filled += c;
        if (b == digit.buckets - 1) close(filled);
    }
    out.buckets = buckets;
    out.widest = widest;
    out.positive_bucket = positive_bin >= 0 ? bucket_of[positive_bin] : -1;
    out.half = half;
    int *first_count = out.first_count;
    std::memset(first_count, 0, static_cast<std::size_t>(buckets) * sizeof(int));
    if (!paced(n, 1, &pace, [&](int first, int last) {
            for (int i = first; i < last; i++) {
                const int b = case_bucket[i];
                if (b < 0) continue;
                const int k = bucket_of[b];
                case_bucket[i] = k;
                if (i < half) first_count[k]++;
            }
        }))
        return false;

    // Groups: each ends at the first bucket that takes the slots so far to
    // its share of them all.
    std::int64_t slots = 0;
    for (int b = 0; b < buckets; b++)
        slots += whole_stages(first_count[b]) + whole_stages(total[b] - first_count[b]);
    const std::int64_t wanted = (slots + whole_slots - 1) / (whole_slots > 0 ? whole_slots : 1);
    const std::int64_t groups = wanted < 1 ? 1 : wanted > most_groups ? most_groups : wanted;
    int g = 0;
    std::int64_t before = 0; // slots of the groups closed so far, and of this one
    std::int64_t slot = 0;
    out.group_first[0] = 0;
    out.group_slots = 0;
    out.group_buckets = 0;
    for (int b = 0; b < buckets; b++) {
        const int first = first_count[b], second = total[b] - first;
        out.bucket_start[b] = out.first_end[b] = static_cast<int>(slot);
        out.bucket_mid[b] = out.second_end[b] = static_cast<int>(slot + whole_stages(first));
        slot += whole_stages(first) + whole_stages(second);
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
