/*
 * Profile of the cut-point search
 *
 * The cases of non-zero weight and present x, sorted stably by x (an LSD
 * radix sort of the search's keys: equal values in case order, as the
 * search orders them), move to the left side one at a time, the left
 * statistic adding each case's weighted row of y in that order, as the
 * search adds it.  A case gives a row of the profile unless a later case
 * of positive weight has the same x (no split falls between equal values)
 * or its x is the largest value (nothing would be left on the right).  Its
 * score is SideScorer's, the very double the search compares; the search
 * only skips computing it where a bound proves that it cannot win, which
 * leaves the first largest score where the search finds it.
 */
#include "cut_profile.h"

#include "../../core/missing.h"
#include "../numeric/keys.h"
#include "../side_score.h"

#include <R_ext/Arith.h>

#include <cstdint>
#include <cstring>

namespace linsplit {

namespace {

struct Keyed {
    std::uint64_t key;
    int index;
};

// Rows of the profile between two looks at the user's interrupt.
constexpr int interrupt_rows = 1 << 16;

// Stable sort of a[0..m) by key, 16 bits a pass; b is scratch of m pairs.
// Returns the sorted array (a or b).
Keyed *radix_sort(Keyed *a, Keyed *b, int m, int *count) {
    for (int shift = 0; shift < 64; shift += 16) {
        std::memset(count, 0, sizeof(int) * ((1 << 16) + 1));
        for (int r = 0; r < m; r++)
            count[((a[r].key >> shift) & 0xffff) + 1]++;
        // A pass in which every key has the same digit moves nothing.
        bool trivial = false;
        for (int d = 1; d <= (1 << 16) && !trivial; d++)
            trivial = count[d] == m;
        if (trivial) continue;
        for (int d = 1; d <= (1 << 16); d++)
            count[d] += count[d - 1];
        for (int r = 0; r < m; r++)
            b[count[(a[r].key >> shift) & 0xffff]++] = a[r];
        Keyed *t = a;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

std::size_t profile_numeric_work(int n, int q) {
    const std::size_t pairs = static_cast<std::size_t>(n > 0 ? n : 1);
    const std::size_t qs = static_cast<std::size_t>(q > 0 ? q : 1);
    // two arrays of pairs, the digit counts, the left statistic, the ties
    return 2 * pairs * sizeof(Keyed) + ((1 << 16) + 1) * sizeof(int) + qs * sizeof(double) + pairs;
}

namespace {

// Total: the weights' sum (64-bit int for int weights, double for double);
// Weight: the type of W and minweight that the bounds and scores take.
template <class Wt, class Total, class Weight>
Status profile(const double *x, int n, const double *y, int q, const Wt *weights, Weight minweight,
               const double *expInf, const double *covInf, void *work, const Host &host,
               NumericProfile *out) {
    out->rows = 0;
    out->best = -1;
    if (n < 1) return Status::ok;
    const std::size_t pairs = static_cast<std::size_t>(n);
    // Doubles first, then the narrower arrays, so that each is aligned.
    double *stat = static_cast<double *>(work);
    Keyed *a = reinterpret_cast<Keyed *>(stat + (q > 0 ? q : 1));
    Keyed *b = a + pairs;
    int *count = reinterpret_cast<int *>(b + pairs);
    unsigned char *tied = reinterpret_cast<unsigned char *>(count + (1 << 16) + 1);

    // As the search surveys x: the cases to sort, their total weight, and
    // the largest value, that of the latest case of the largest key.
    Total total = 0;
    int m = 0, last = 0;
    std::uint64_t top = 0;
    for (int i = 0; i < n; i++) {
        const std::uint64_t k = numeric::sort_key(x[i]);
        if (k >= top) {
            top = k;
            last = i;
        }
        if (weights[i] != 0 && !double_missing(x[i])) {
            total += weights[i];
            a[m++] = Keyed{k, i};
        }
    }
    const Weight sumweights = static_cast<Weight>(total);
    const bool search = sumweights >= minweight && n >= 2 && q > 0 && sumweights > 1;
    const double largest = x[last];
    // The case of the largest value is never added when it is sorted.
    const int scanned = m - (weights[last] != 0 && !double_missing(largest) ? 1 : 0);
    const Keyed *sorted = radix_sort(a, b, m, count);

    // Whether each sorted case has the x of the next later case of positive
    // weight (the largest value when there is none): no split follows it.
    double next = largest;
    for (int r = m - 1; r >= 0; r--) {
        const double v = x[sorted[r].index];
        tied[r] = next == v;
        if (weights[sorted[r].index] > 0) next = v;
    }

    const SideBounds bounds(sumweights, minweight);
    const SideScorer scorer(expInf, covInf, q, search ? sumweights : Weight(2));
    for (int j = 0; j < q; j++)
        stat[j] = 0.0;
    double left_weight = 0.0, best = 0.0;
    // Once the right side falls below minweight, the search stops: no later
    // split is scored, whatever the weights that follow.
    bool stopped = !search;
    for (int r = 0; r < scanned; r++) {
        if (r % interrupt_rows == interrupt_rows - 1 && host.interrupted())
            return Status::interrupted;
        const int i = sorted[r].index;
        const double w = static_cast<double>(weights[i]);
        left_weight += w;
        for (int j = 0; j < q; j++)
            stat[j] += y[i + static_cast<std::size_t>(j) * n] * w;
        const double v = x[i];
        stopped = stopped || left_weight > bounds.upper;
        if (v >= largest) break;
        if (tied[r]) continue;
        const int row = out->rows++;
        out->cutpoint[row] = v;
        out->left_weight[row] = left_weight;
        double s = R_NaReal;
        if (!stopped && left_weight >= bounds.lower) {
            s = scorer.score(stat, left_weight);
            if (s > best) {
                best = s;
                out->best = row;
            }
        }
        out->score[row] = s;
    }
    return Status::ok;
}

} // namespace

Status profile_numeric(const double *x, int n, const double *y, int q, const int *weights,
                       int minweight, const double *expInf, const double *covInf, void *work,
                       const Host &host, NumericProfile *out) {
    return profile<int, std::int64_t, int>(x, n, y, q, weights, minweight, expInf, covInf, work,
                                           host, out);
}

Status profile_numeric(const double *x, int n, const double *y, int q, const double *weights,
                       double minweight, const double *expInf, const double *covInf, void *work,
                       const Host &host, NumericProfile *out) {
    return profile<double, double, double>(x, n, y, q, weights, minweight, expInf, covInf, work,
                                           host, out);
}

} // namespace linsplit
