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
 * order almost everywhere: one distribution pass by the leading bits of the
 * key carries each case's x, weight and weighted row of y into its bucket
 * (a row-major copy, read from y's columns in case order), then every
 * bucket, small enough to stay in cache, is sorted on its own and copied out
 * in sorted order, ready for a scan that streams.
 */
#include "../internal.h"

using namespace linsplit;

namespace {

// R_IsNA is a call into R for every value; only a NaN can be R's NA.
inline bool missing_value(double v) {
    return std::isnan(v) && R_IsNA(v);
}

// Order-preserving map of a double onto an unsigned key: flip all bits of a
// negative number, only the sign bit of a positive one.  -0 is keyed as +0
// (they compare equal) and every NaN, R's NA among them, as the largest key.
inline std::uint64_t sort_key(double v) {
    if (std::isnan(v)) return UINT64_MAX;
    if (v == 0.0) v = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u >> 63) ? ~u : (u | (UINT64_C(1) << 63));
}

inline int bit_length(std::uint64_t v) {
    return v ? 64 - __builtin_clzll(v) : 0;
}

// A digit of d bits taken just below the bits that every key of [lo, hi]
// shares: the keys then spread over at most 2^d + 1 buckets, whatever range
// the data cover (values that differ only in their last bits included).
struct Digit {
    int shift;
    std::uint64_t base;
    int buckets;
    Digit(std::uint64_t lo, std::uint64_t hi, int d) {
        shift = bit_length(hi - lo) - d;
        if (shift < 0) shift = 0;
        base = lo >> shift;
        buckets = static_cast<int>((hi >> shift) - base) + 1;
    }
    int operator()(std::uint64_t k) const { return static_cast<int>((k >> shift) - base); }
};

constexpr int bucket_bits = 11; // digit of the first stage
constexpr int inner_bits = 11;  // widest digit within a bucket
constexpr int inner_stride = (1 << inner_bits) + 2;
constexpr int inner_levels = 14; // each level takes >= 5 bits of 64
constexpr int insertion_size = 24;

// Stable sort of the pairs (k[r], p[r]), r < s, by k: most significant digit
// first, with a digit as wide as the number of pairs (so that the buckets
// hold about one pair each) and insertion sort for short runs.  tk and tp
// are s slots of scratch; count holds inner_levels * inner_stride ints.
void sort_pairs(std::uint64_t *k, int *p, std::uint64_t *tk, int *tp, int s, int *count) {
    if (s <= insertion_size) {
        for (int i = 1; i < s; i++) {
            const std::uint64_t key = k[i];
            const int pos = p[i];
            int j = i;
            for (; j > 0 && k[j - 1] > key; j--) {
                k[j] = k[j - 1];
                p[j] = p[j - 1];
            }
            k[j] = key;
            p[j] = pos;
        }
        return;
    }
    std::uint64_t lo = k[0], hi = k[0];
    for (int r = 1; r < s; r++) {
        lo = k[r] < lo ? k[r] : lo;
        hi = k[r] > hi ? k[r] : hi;
    }
    if (lo == hi) return;
    int d = bit_length(static_cast<std::uint64_t>(s));
    if (d > inner_bits) d = inner_bits;
    // Keys of one bucket share all bits from the shift up, so every level
    // takes at least d >= 5 bits off the range: at most inner_levels levels.
    const Digit digit(lo, hi, d);
    std::memset(count, 0, static_cast<std::size_t>(digit.buckets + 1) * sizeof(int));
    for (int r = 0; r < s; r++)
        count[digit(k[r]) + 1]++;
    for (int b = 1; b <= digit.buckets; b++)
        count[b] += count[b - 1];
    for (int r = 0; r < s; r++) {
        const int dst = count[digit(k[r])]++;
        tk[dst] = k[r];
        tp[dst] = p[r];
    }
    std::memcpy(k, tk, static_cast<std::size_t>(s) * sizeof *k);
    std::memcpy(p, tp, static_cast<std::size_t>(s) * sizeof *p);
    // count[b] is now the end of bucket b.
    int start = 0;
    for (int b = 0; b < digit.buckets; b++) {
        const int end = count[b];
        if (end - start > 1)
            sort_pairs(k + start, p + start, tk + start, tp + start, end - start,
                       count + inner_stride);
        start = end;
    }
}

// A split's score is |T_j - mu_j| / sqrt(V_jj), maximised over j, and only a
// score strictly above the best so far matters.  With bound = fl(fl(best^2)
// (1 - 2^-40)), fl(d^2) <= fl(bound V) proves |d| / sqrt(V) <= best (1 -
// 2^-42) in exact arithmetic: six roundings of relative size 2^-53 cannot
// eat the margin, and when fl(d^2) is subnormal, d^2 is still far below
// fl(bound V) >= 2^-900.  Then the rounded score, fl(|d| / fl(sqrt V)), is at
// most best too, so the split is passed over without its square root and
// division, exactly as the full computation would pass over it.  The bound
// is used only where no product can overflow or lose precision to underflow.
constexpr double bound_margin = 1.0 - 0x1p-40;
constexpr double bound_low = 0x1p-900;
constexpr double bound_high = 0x1p900;

struct Bound {
    double factor = 0.0;
    bool usable = false;
    void set(double best) {
        usable = best >= 0x1p-400 && best <= 0x1p400;
        factor = (best * best) * bound_margin;
    }
    // Whether the column with difference d and variance v cannot beat best.
    bool beaten(double d, double v) const {
        const double r = factor * v;
        return d * d <= r && r >= bound_low && r <= bound_high;
    }
};

} // namespace

extern "C" {

void C_split_numeric(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                     double *covInf, double *cutpoint) {
    const int n = NROW(x);
    if (NCOL(x) != 1 || !Rf_isReal(x)) Rf_error("");
    if (TYPEOF(y) != REALSXP)
        fail("C_split_numeric: y must be a double matrix, not of type '%s'", type_name(y));
    if (NROW(y) != n) fail("C_split_numeric: y does not have %d rows", n);
    const int q = NCOL(y);
    if (q > max_components)
        fail("C_split_numeric: y has %d columns; at most %d are supported", q, max_components);
    const double *xv = REAL(x);
    const double *yv = REAL(y);

    *cutpoint = R_NaReal;
    std::int64_t total = 0;
    for (int i = 0; i < n; i++)
        if (weights[i] != 0 && !missing_value(xv[i])) total += weights[i];
    if (!fits_int(total))
        fail("C_split_numeric: the case weights sum to %lld, outside the range of a 32-bit "
             "integer",
             static_cast<long long>(total));
    const int sumweights = static_cast<int>(total);
    C_ExpInf(yv, q, weights, sumweights, n, expInf);
    C_CovInf(yv, q, weights, sumweights, n, expInf, covInf);
    // With no column of y every score is 0 and none becomes the best.
    if (sumweights < minweight || n < 2 || q == 0) return;

    const void *vmax = vmaxget();
    const std::size_t qs = static_cast<std::size_t>(q);

    // Only the cases that the scan adds (non-zero weight, x present) are
    // sorted.  The others never reach the left side, and never decide the
    // tie rule: a zero weight is passed over by it, and a missing x (of any
    // weight) sorts among the NaNs at the end, where a tie value of NaN, a
    // later NaN or the largest value (itself NaN then) all compare unequal
    // alike.  The largest value is that of the last sorted case of all:
    // among the largest keys, the one latest in case order.
    std::uint64_t *key = scratch_unset<std::uint64_t>(n);
    int *index = scratch_unset<int>(n);
    int m = 0, last = 0;
    std::uint64_t lo = UINT64_MAX, hi = 0, top = 0;
    for (int i = 0; i < n; i++) {
        const double v = xv[i];
        const std::uint64_t k = sort_key(v);
        if (k >= top) {
            top = k;
            last = i;
        }
        if (weights[i] != 0 && !missing_value(v)) {
            key[m] = k;
            index[m] = i;
            m++;
            lo = k < lo ? k : lo;
            hi = k > hi ? k : hi;
        }
    }
    const double largest = xv[last];
    // The last sorted case is never added: a split after it would leave
    // nothing on the right.
    const bool last_added = weights[last] != 0 && !missing_value(largest);
    const int scanned = m - (last_added ? 1 : 0);
    if (scanned <= 0) {
        vmaxset(vmax);
        return;
    }

    // First stage: distribute the records (x, weight, weighted row of y)
    // into buckets by the leading digit, in case order, so stably.
    const Digit digit(lo, hi, bucket_bits);
    int *bucket_end = scratch<int>(digit.buckets + 1);
    for (int r = 0; r < m; r++)
        bucket_end[digit(key[r]) + 1]++;
    int widest = 0;
    for (int b = 1; b <= digit.buckets; b++) {
        widest = bucket_end[b] > widest ? bucket_end[b] : widest;
        bucket_end[b] += bucket_end[b - 1];
    }
    const std::size_t stride = qs + 2;
    double *record = scratch_unset<double>(static_cast<std::int64_t>(m) * stride);
    for (int r = 0; r < m; r++) {
        const int i = index[r];
        double *rec = record + static_cast<std::size_t>(bucket_end[digit(key[r])]++) * stride;
        const double w = static_cast<double>(weights[i]);
        rec[0] = xv[i];
        rec[1] = w;
        const double *yi = yv + i;
        for (std::size_t j = 0; j < qs; j++)
            rec[2 + j] = yi[j * static_cast<std::size_t>(n)] * w;
    }

    // Second stage, bucket by bucket from the last: sort the bucket's keys
    // with their positions in it, then copy its records out in sorted order
    // from the back, which gives each case its tie value on the way: the x
    // of the next later case with a positive weight, or the largest value
    // when there is none.
    double *sv = scratch_unset<double>(m);
    double *sw = scratch_unset<double>(m);
    double *tie = scratch_unset<double>(m);
    double *syw = scratch_unset<double>(static_cast<std::int64_t>(m) * q);
    std::uint64_t *bk = scratch_unset<std::uint64_t>(widest);
    std::uint64_t *tk = scratch_unset<std::uint64_t>(widest);
    int *bp = scratch_unset<int>(widest);
    int *tp = scratch_unset<int>(widest);
    int *count = scratch_unset<int>(static_cast<std::int64_t>(inner_levels) * inner_stride);
    double next_value = largest;
    for (int b = digit.buckets - 1; b >= 0; b--) {
        const int start = b > 0 ? bucket_end[b - 1] : 0;
        const int s = bucket_end[b] - start;
        if (s == 0) continue;
        const double *base = record + static_cast<std::size_t>(start) * stride;
        for (int r = 0; r < s; r++) {
            bk[r] = sort_key(base[static_cast<std::size_t>(r) * stride]);
            bp[r] = r;
        }
        sort_pairs(bk, bp, tk, tp, s, count);
        for (int r = s - 1; r >= 0; r--) {
            const double *rec = base + static_cast<std::size_t>(bp[r]) * stride;
            const int a = start + r;
            sv[a] = rec[0];
            sw[a] = rec[1];
            tie[a] = next_value;
            if (rec[1] > 0) next_value = rec[0];
            double *row = syw + static_cast<std::size_t>(a) * qs;
            for (std::size_t j = 0; j < qs; j++)
                row[j] = rec[2 + j];
        }
    }

    // The right side must keep minweight: taken in 64 bits, so that a
    // negative minweight far from 0 cannot wrap the bound.
    const double upper = static_cast<double>(static_cast<std::int64_t>(sumweights) - minweight);
    const double lower = static_cast<double>(minweight);
    const SideScorer scorer(expInf, covInf, q, sumweights);
    double left_weight = 0.0, best = 0.0;
    int best_at = -1;
    Bound bound;
    if (q == 1) {
        const double e = expInf[0];
        double left = 0.0;
        for (int a = 0; a < scanned; a++) {
            left_weight += sw[a];
            left += syw[a];
            if (left_weight > upper || sv[a] >= largest) break;
            if (left_weight < lower || tie[a] == sv[a]) continue;
            const double s = left_weight;
            // mu and V as SideScorer forms them for one column.
            if (bound.usable &&
                bound.beaten(left - s * e, scorer.alpha_c * s - s * (scorer.beta_c * s)))
                continue;
            const double z = scorer.score(&left, s);
            if (z > best) {
                best = z;
                best_at = a;
                bound.set(best);
            }
        }
    } else {
        double *left = scratch<double>(q);
        double *diag = scratch_unset<double>(q);
        for (int j = 0; j < q; j++)
            diag[j] = covInf[static_cast<std::size_t>(j) * (qs + 1)];
        for (int a = 0; a < scanned; a++) {
            left_weight += sw[a];
            const double *row = syw + static_cast<std::size_t>(a) * qs;
            for (int j = 0; j < q; j++)
                left[j] += row[j];
            if (left_weight > upper || sv[a] >= largest) break;
            if (left_weight < lower || tie[a] == sv[a]) continue;
            const double s = left_weight;
            if (bound.usable) {
                // mu and V as SideScorer forms them; a column with no
                // positive variance takes no part in the score.
                bool beaten = true;
                for (int j = 0; j < q && beaten; j++) {
                    const double c = diag[j] * s;
                    const double v = c * scorer.alpha - (c * s) * scorer.beta;
                    if (v > 0.0) beaten = bound.beaten(left[j] - s * expInf[j], v);
                }
                if (beaten) continue;
            }
            const double z = scorer.score(left, s);
            if (z > best) {
                best = z;
                best_at = a;
                bound.set(best);
            }
        }
    }
    if (best_at >= 0) *cutpoint = sv[best_at];
    vmaxset(vmax);
}

} // extern "C"
