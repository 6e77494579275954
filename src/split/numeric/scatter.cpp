/*
 * Bucket scatter of the cut-point search
 *
 * A histogram of the keys' leading bits (below those that all keys share)
 * is cut into runs of consecutive bins of about the same total, so that
 * every bucket but one of a single crowded bin stays in cache for the sort
 * and the scan, whatever the distribution of x; few buckets also keep the
 * scatter's writes to few places at a time.  The records then go to their
 * buckets in case order, so stably.
 */
#include "scatter.h"

#include "../../core/missing.h"
#include "../../linstat/column_sums.h"

namespace linsplit {
namespace numeric {

void BucketScatter::finish(int buckets) {
    if (direct) return;
    const std::size_t qs = static_cast<std::size_t>(q);
    for (int b = 0; b < buckets; b++) {
        const std::size_t at = static_cast<std::size_t>(bucket_end[b]);
        const std::size_t from = static_cast<std::size_t>(b) * stage_records;
        const std::size_t k = static_cast<std::size_t>(staged[b]);
        std::memcpy(head + at * hs, head_stage + from * hs, k * hs * sizeof(double));
        if (!rows_in_head)
            std::memcpy(body + at * qs, body_stage + from * qs, k * qs * sizeof(double));
        bucket_end[b] += staged[b];
    }
    stream_done();
}

void scatter_rows(void *ctx, const double *rows, const int *cases, int m) {
    BucketScatter &d = *static_cast<BucketScatter *>(ctx);
    const std::size_t qs = static_cast<std::size_t>(d.q);
    for (int r = 0; r < m; r++)
        put_case(d, cases[r], rows + r * qs, 1);
}

void scatter_from_y(BucketScatter &d, const double *y, int n, int q) {
    const std::size_t nn = static_cast<std::size_t>(n);
    for (int i = 0; i < n; i++) {
        // One request per column for every line (8 cases) of it, as in the
        // row gathers of the covariance sums.
        if ((i & 7) == 0 && i + prefetch_ahead < n)
            for (int j = 0; j < q; j++)
                __builtin_prefetch(y + i + j * nn + prefetch_ahead);
        put_case(d, i, y + i, nn);
    }
}

void lay_out_buckets(const double *x, const int *weights, int n, const Digit &digit, int target,
                     BucketLayout &out) {
    int *bucket_of = out.bin_count;
    int *case_bucket = out.case_bucket;
    int buckets = 0, widest = 0;
    int positive_bin = -1; // the last bin with a case of positive weight
    for (int i = 0; i < n; i++) {
        const double v = x[i];
        int b = -1;
        if (weights[i] != 0 && !double_missing(v)) {
            b = digit(sort_key(v));
            bucket_of[b]++;
            if (weights[i] > 0 && b > positive_bin) positive_bin = b;
        }
        case_bucket[i] = b;
    }
    // Each bucket starts on a whole stage of records (see BucketScatter).
    int slots = 0;
    auto close = [&](int filled) {
        out.bucket_start[buckets] = out.bucket_end[buckets] = slots;
        buckets++;
        widest = filled > widest ? filled : widest;
        slots += (filled + stage_records - 1) / stage_records * stage_records;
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
    for (int i = 0; i < n; i++)
        if (case_bucket[i] >= 0) case_bucket[i] = bucket_of[case_bucket[i]];
}

} // namespace numeric
} // namespace linsplit
