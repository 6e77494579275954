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
 * bucket, small enough to stay in cache, is sorted on its own and scanned
 * at once, in sorted order, while it is still in cache.  A score is
 * computed only where a cheap bound cannot prove that it stays at or below
 * the best so far (see Bound).
 *
 * The search is bound by memory traffic more than by arithmetic.  With
 * many records a second thread takes the moments of y (two passes over y)
 * while this one distributes the records, and then sorts buckets a few
 * ahead of the scan here, which sorts the next one itself rather than
 * wait.  The two threads hand each other little: on a shared machine a
 * line written by one core and read by another can cost more than a read
 * from memory.  Every sum is still formed by one thread in its fixed
 * order, so the result does not depend on the threads.
 */
#include "../internal.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <thread>

using namespace linsplit;

namespace {

typedef double pair_of_doubles __attribute__((vector_size(16)));
typedef long long pair_mask __attribute__((vector_size(16)));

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

// Records per bucket of the first stage: about bucket_bytes of them, and
// at most bucket_records, so that a bucket's records and the arrays of its
// sort stay in the second-level cache.
constexpr std::size_t bucket_bytes = 128 * 1024;
constexpr int bucket_records = 2048;
constexpr int inner_bits = 14;   // widest digit within a bucket
constexpr int inner_levels = 12; // each level takes >= 6 bits of 64
constexpr int insertion_size = 24;

// Stable: a pair moves only past strictly larger keys.
inline void insertion_sort(std::uint64_t *k, int *p, int s) {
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
}

// Stable sort of the pairs (k[r], p[r]), r < s, by k: most significant digit
// first, with a digit of about twice as many values as there are pairs, so
// that most sub-buckets hold one pair or none; the sub-buckets too long for
// insertion sort are sorted the same way, and one insertion pass over the
// whole then sorts the rest, each pair moving only within its sub-bucket.
// tk and tp are s slots of scratch; count holds inner_levels blocks of
// stride >= 2^d + 2 ints, d = inner_digit(s).
inline int inner_digit(int s) {
    const int d = bit_length(static_cast<std::uint64_t>(s)) + 1;
    return d < inner_bits ? d : inner_bits;
}

void sort_pairs(std::uint64_t *k, int *p, std::uint64_t *tk, int *tp, int s, int *count,
                int stride) {
    if (s > insertion_size) {
        std::uint64_t lo = k[0], hi = k[0];
        for (int r = 1; r < s; r++) {
            lo = k[r] < lo ? k[r] : lo;
            hi = k[r] > hi ? k[r] : hi;
        }
        if (lo == hi) return;
        const int d = inner_digit(s);
        // Keys of one sub-bucket share all bits from the shift up, so every
        // level takes at least d >= 6 bits off the range: at most
        // inner_levels levels.
        const Digit digit(lo, hi, d);
        std::memset(count, 0, static_cast<std::size_t>(digit.buckets + 1) * sizeof(int));
        int most = 0; // the longest sub-bucket
        for (int r = 0; r < s; r++) {
            const int c = ++count[digit(k[r]) + 1];
            most = c > most ? c : most;
        }
        for (int b = 1; b <= digit.buckets; b++)
            count[b] += count[b - 1];
        for (int r = 0; r < s; r++) {
            const int dst = count[digit(k[r])]++;
            tk[dst] = k[r];
            tp[dst] = p[r];
        }
        std::memcpy(k, tk, static_cast<std::size_t>(s) * sizeof *k);
        std::memcpy(p, tp, static_cast<std::size_t>(s) * sizeof *p);
        // count[b] is now the end of sub-bucket b.
        for (int b = 0, start = 0; most > insertion_size && b < digit.buckets; b++) {
            const int end = count[b];
            if (end - start > insertion_size)
                sort_pairs(k + start, p + start, tk + start, tp + start, end - start,
                           count + stride, stride);
            start = end;
        }
    }
    insertion_sort(k, p, s);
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

// The quick test, for q > 1, replaces every column's variance by one
// threshold per split.  With g = fl(fl(s (W - s)) / (W - 1)), by a product
// with fl(1 / (W - 1)), and T = fl(fl(bound g) (1 - 2^-30)), a split with
//
//   fl(fl(d_j^2) fl(1 / covInf_jj)) <= T   for every column j
//
// cannot beat best when 1 <= s, W - s >= W 2^-16, best lies in [2^-200,
// 2^200] and every covInf_jj is 0 or lies in [2^-200, 2^200].  For the
// variance V_j that SideScorer forms from c = fl(covInf_jj s),
// fl(fl(c alpha) - fl(fl(c s) beta)), differs from covInf_jj s (W - s) /
// (W - 1) by a relative error of at most 5.02 u W / (W - s) + 2.01 u <
// 2^-34 (u = 2^-53; the two products cancel as s nears W, which is why W -
// s is held away from 0), while the test side gathers at most 11 roundings:
// so d_j^2 <= best^2 (1 - 2^-30) (1 + 11u) g covInf_jj <= best^2 (1 -
// 2^-41) V_j, which is beaten()'s condition in exact arithmetic.  The
// ranges keep every quantity normal: d_j^2 below the smallest normal
// number is far below best^2 V_j >= 2^-600.  A column of covInf_jj = 0 has
// no positive variance, takes no part in the score, and its term here is 0
// (or NaN, when d_j is not finite, which fails the test: NaN compares
// false, so every doubt ends in the exact tests).
constexpr double quick_margin = 1.0 - 0x1p-30;
constexpr double quick_low = 0x1p-200;
constexpr double quick_high = 0x1p200;

struct Bound {
    double factor = 0.0;
    bool usable = false;
    bool quick = false;
    void set(double best) {
        usable = best >= 0x1p-400 && best <= 0x1p400;
        quick = best >= quick_low && best <= quick_high;
        factor = (best * best) * bound_margin;
    }
    // Whether the column with difference d and variance v cannot beat best.
    bool beaten(double d, double v) const {
        const double r = factor * v;
        return d * d <= r && r >= bound_low && r <= bound_high;
    }
    // Whether no column of the side statistic t (side weight w) can beat
    // best: beaten() for every column of positive variance, the variance
    // formed as SideScorer forms it.  Two columns per vector operation, each
    // rounded as the scalar expression would be; every column is tested,
    // without an early exit, so that the loop has no branch.
    bool beaten_all(const double *t, double w, const double *e, const double *diag, double alpha,
                    double beta, int q) const {
        const pair_of_doubles wv = {w, w}, bv = {beta, beta};
        const pair_of_doubles alv = {alpha, alpha}, fv = {factor, factor};
        const pair_of_doubles lowv = {bound_low, bound_low}, highv = {bound_high, bound_high};
        const pair_of_doubles zero = {0.0, 0.0};
        pair_mask fails = {0, 0};
        int j = 0;
        for (; j + 2 <= q; j += 2) {
            pair_of_doubles tj, ej, dj;
            std::memcpy(&tj, t + j, sizeof tj);
            std::memcpy(&ej, e + j, sizeof ej);
            std::memcpy(&dj, diag + j, sizeof dj);
            const pair_of_doubles cw = dj * wv;
            const pair_of_doubles var = cw * alv - (cw * wv) * bv;
            const pair_of_doubles d = tj - wv * ej;
            const pair_of_doubles r = fv * var;
            const pair_mask ok = (d * d <= r) & (r >= lowv) & (r <= highv);
            fails |= (var > zero) & ~ok;
        }
        bool beaten = (fails[0] | fails[1]) == 0;
        for (; j < q; j++) {
            const double cw = diag[j] * w;
            const double var = cw * alpha - (cw * w) * beta;
            if (var > 0.0) beaten = beaten && this->beaten(t[j] - w * e[j], var);
        }
        return beaten;
    }
    // The quick test (see above) on arrays padded with zeros to an even
    // number of columns: t, e and inv = fl(1 / covInf_jj), or 0.
    bool quickly_beaten(const double *t, double w, double W, double beta, const double *e,
                        const double *inv, int padded) const {
        const double rest = W - w;
        if (!(quick && w >= 1.0 && rest * 0x1p16 >= W)) return false;
        const double threshold = (factor * ((w * rest) * beta)) * quick_margin;
        const pair_of_doubles wv = {w, w};
        const pair_of_doubles tv = {threshold, threshold};
        pair_mask ok = {-1, -1};
        for (int j = 0; j < padded; j += 2) {
            pair_of_doubles tj, ej, ij;
            std::memcpy(&tj, t + j, sizeof tj);
            std::memcpy(&ej, e + j, sizeof ej);
            std::memcpy(&ij, inv + j, sizeof ij);
            const pair_of_doubles d = tj - wv * ej;
            ok &= (d * d) * ij <= tv;
        }
        return (ok[0] & ok[1]) == -1;
    }
};

// left[j] += row[j] for j < q, two columns per vector operation.
inline void add_row(double *left, const double *row, int q) {
    int j = 0;
    for (; j + 2 <= q; j += 2) {
        pair_of_doubles a, b;
        std::memcpy(&a, left + j, sizeof a);
        std::memcpy(&b, row + j, sizeof b);
        a = a + b;
        std::memcpy(left + j, &a, sizeof a);
    }
    for (; j < q; j++)
        left[j] += row[j];
}

// Where the scan stands, carried from one bucket to the next.
struct Scan {
    double left_weight = 0.0;
    double best = 0.0;
    double cut = 0.0;
    bool found = false;
    bool stopped = false;
    Bound bound;
    // The records of the next bucket, asked for while this one is scanned:
    // they were written while all buckets filled, and have left the cache.
    const char *ahead = nullptr, *ahead_end = nullptr;
};

// What the scan of a case may learn from its x alone, found in the sort:
// that the scan ends with it (its x is the largest value, see the last
// sorted case), or that no split follows it (its x equals its tie value,
// the x of the next later case with a positive weight).
constexpr unsigned char ends_scan = 1, tied = 2;

// One bucket in sorted order: where its heads (hs doubles each, x first)
// and its weighted rows of y (stride doubles apart) lie, and for its r-th
// case the position of its record in the bucket, its flags (above) and
// its weight (unless every weight is 1).  Positions and flags, rather than
// values and pointers, keep what one thread hands to the other small.
struct SortedBucket {
    const double *head;
    const double *rows;
    std::size_t hs, stride;
    int *pos;
    unsigned char *flags;
    double *w;
};

// For the quick test: whether the columns allow it, and the reciprocals of
// covInf's diagonal padded with zeros to an even length (as are expInf and
// the left statistic that the scan gets).
struct Quick {
    bool usable;
    const double *inv;
    int padded;
    double total;
};

// Moves the first s cases of the sorted bucket sb to the left side in this
// order (without reading weights when Unit, every weight being 1).  q == 1
// when One.
template <bool One, bool Unit>
void scan_cases(const SortedBucket &sb, int s, Scan &st, double *left, int q, const double *expInf,
                const double *diag, const SideScorer &scorer, double upper, double lower,
                const Quick &qk) {
    const bool quick = qk.usable;
    const double *inv = qk.inv;
    const int padded = qk.padded;
    const double total = qk.total;
    double left_weight = st.left_weight, best = st.best;
    double left1 = One ? left[0] : 0.0;
    const double e = expInf[0];
    const char *ahead = st.ahead;
    for (int r = 0; r < s; r++) {
        if (ahead < st.ahead_end) {
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            ahead += 128;
        }
        const std::size_t p = static_cast<std::size_t>(sb.pos[r]);
        const double *row = sb.rows + p * sb.stride;
        left_weight += Unit ? 1.0 : sb.w[r];
        if (One)
            left1 += row[0];
        else
            add_row(left, row, q);
        const unsigned flags = sb.flags[r];
        if (left_weight > upper || (flags & ends_scan)) {
            st.stopped = true;
            break;
        }
        if (left_weight < lower || (flags & tied)) continue;
        const double w = left_weight;
        // mu and V as SideScorer forms them; a column with no positive
        // variance takes no part in the score.
        if (st.bound.usable) {
            bool beaten = true;
            if (One) {
                const double var = scorer.alpha_c * w - w * (scorer.beta_c * w);
                if (var > 0.0) beaten = st.bound.beaten(left1 - w * e, var);
            } else {
                beaten = (quick && st.bound.quickly_beaten(left, w, total, scorer.beta, expInf, inv,
                                                           padded)) ||
                         st.bound.beaten_all(left, w, expInf, diag, scorer.alpha, scorer.beta, q);
            }
            if (beaten) continue;
        }
        const double z = One ? scorer.score(&left1, w) : scorer.score(left, w);
        if (z > best) {
            best = z;
            st.cut = sb.head[p * sb.hs];
            st.found = true;
            st.bound.set(best);
        }
    }
    st.left_weight = left_weight;
    st.best = best;
    if (One) left[0] = left1;
}

// A large page of x86-64 Linux, and the smallest block of working memory
// that is worth aligning to one and asking for in such pages.
constexpr std::size_t huge_page = std::size_t(2) << 20;
constexpr std::size_t huge_block = 4 * huge_page;

// The records of a large input fill many megabytes that were just mapped,
// and faulting them in a page of 4 kB at a time costs about as much as
// the sort.  Where the kernel offers it, ask for large pages over the whole
// pages inside the block; it is only a hint, and a refusal changes nothing.
void advise_huge_pages(void *p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge = huge_page;
    if (bytes < huge_block) return;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
struct Distribution {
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
    void finish(int buckets) {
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
};

// The record of case i, whose row of y is src[j * step], j < q.
inline void put_case(Distribution &d, int i, const double *src, std::size_t step) {
    if (d.case_bucket[i] < 0) return;
    const double w = static_cast<double>(d.weights[i]);
    int b;
    double *row = d.place(i, d.xv[i], w, b);
    for (int j = 0; j < d.q; j++)
        row[j] = src[j * step] * w;
    d.commit(b);
}

// Takes the records of a block of cases of non-zero weight (rows: their
// rows of y, q per row) in case order.
void distribute(void *ctx, const double *rows, const int *cases, int m) {
    Distribution &d = *static_cast<Distribution *>(ctx);
    const std::size_t qs = static_cast<std::size_t>(d.q);
    for (int r = 0; r < m; r++)
        put_case(d, cases[r], rows + r * qs, 1);
}

// Distributes the records of all cases, reading their rows of y straight
// from its columns into the stages.
void distribute_from_y(Distribution &d, const double *y, int n, int q) {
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

// Runs beside() on a thread of its own while here() runs on this one, and
// returns true when both are done; returns false, having run neither, when
// no thread can be had.  Neither may call into R, which is not thread-safe
// and whose errors would leave the thread running.
template <class Beside, class Here> bool run_both(Beside beside, Here here) noexcept {
    std::thread helper;
    try {
        helper = std::thread(beside);
    } catch (...) {
        return false;
    }
    here();
    if (helper.joinable()) helper.join();
    return true;
}

// A wait for the other thread: a few turns in place, then the processor
// is offered to others (the machine may have fewer cores than threads).
inline void wait_turn(int &turns) {
    if (++turns > 64) std::this_thread::yield();
}

// The sort of one bucket in the second stage: its s records (heads from
// head, rows from rows) sorted by key with their positions, which keeps
// equal keys in case order, into out; `next` is the tie value of the
// bucket's last record, and `largest` the x of the last sorted case.
// Reads only heads, and has scratch of its own, so that buckets can be
// sorted on one thread while they are scanned on another.
struct BucketSort {
    std::uint64_t *bk, *tk;
    int *bp, *tp;
    int *count;
    int count_stride;
    std::size_t hs;
    bool unit;
    void operator()(const double *head, const double *rows, int s, double next, double largest,
                    SortedBucket &out) const {
        for (int r = 0; r < s; r++) {
            bk[r] = sort_key(head[static_cast<std::size_t>(r) * hs]);
            bp[r] = r;
        }
        sort_pairs(bk, bp, tk, tp, s, count, count_stride);
        out.head = head;
        out.rows = rows;
        for (int r = s - 1; r >= 0; r--) {
            const int p = bp[r];
            const double *h = head + static_cast<std::size_t>(p) * hs;
            const double x = h[0];
            out.pos[r] = p;
            if (!unit) out.w[r] = h[1];
            out.flags[r] =
                static_cast<unsigned char>((x >= largest ? ends_scan : 0) | (next == x ? tied : 0));
            if (unit || h[1] > 0) next = x;
        }
    }
};

// Buckets sorted ahead of the scan by a second thread, in a ring of this
// many.
constexpr int ring_slots = 4;

// Work (records times columns) from which a second thread sums the moments
// of y beside the distribution and sorts the buckets ahead of the scan:
// below it the thread costs more than it saves.
constexpr std::int64_t parallel_work = std::int64_t(1) << 18;

// Whether the user allows a second thread: options(linsplit.threads = 1)
// keeps every search on R's thread.
bool threads_allowed() {
    SEXP opt = Rf_GetOption1(Rf_install("linsplit.threads"));
    if ((TYPEOF(opt) == INTSXP || TYPEOF(opt) == REALSXP) && XLENGTH(opt) >= 1)
        return Rf_asReal(opt) >= 2;
    return true;
}

// Arrays cut from one block of working memory, each on a cache line.  The
// large arrays of a search are taken with malloc instead of R_alloc: R
// counts what it hands out towards its next garbage collection, and the
// ~100 MB of a large search made it collect at almost every call.  Such a
// block is given back before the search returns, and nothing in between
// may raise an R error, which would skip the free.
class Carver {
    char *next_;

  public:
    static std::size_t lines(std::size_t bytes) { return (bytes + 63) & ~std::size_t(63); }
    // Bytes of a block that holds arrays of these byte sizes.
    static std::size_t room(std::initializer_list<std::size_t> sizes) {
        std::size_t total = 64; // to put the first array on a line
        for (std::size_t b : sizes)
            total += lines(b);
        return total;
    }
    // The first array starts on a multiple of align (64 or more, a power
    // of two), which the block must have room for beyond room().
    explicit Carver(void *block, std::size_t align = 64)
        : next_(reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(block) + align - 1) &
                                         ~(align - 1))) {}
    template <class T> T *take(std::size_t n) {
        T *p = reinterpret_cast<T *>(next_);
        next_ += lines(n * sizeof(T));
        return p;
    }
};

// A block of working memory from malloc; a failure frees `held` (a block
// taken before, or null) and ends the call with an R error.
void *take_block(std::size_t bytes, void *held) {
    void *p = std::malloc(bytes);
    if (!p) {
        std::free(held);
        fail("C_split_numeric: cannot allocate %.1f MB of working memory",
             static_cast<double>(bytes) / (1 << 20));
    }
    return p;
}

} // namespace

extern "C" {

void C_split_numeric(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                     double *covInf, double *cutpoint) {
    const int n = NROW(x);
    if (NCOL(x) != 1 || !Rf_isReal(x)) Rf_error("");
    const int q = search_columns(y, n, "C_split_numeric");
    const double *xv = REAL(x);
    const double *yv = REAL(y);

    // Only the cases that the scan adds (non-zero weight, x present) are
    // sorted.  The others never reach the left side, and never decide the
    // tie rule: a zero weight is passed over by it, and a missing x (of any
    // weight) sorts among the NaNs at the end, where a tie value of NaN, a
    // later NaN or the largest value (itself NaN then) all compare unequal
    // alike.  The largest value is that of the last sorted case of all:
    // among the largest keys, the one latest in case order.  The same pass
    // sums the weights.
    *cutpoint = R_NaReal;
    std::int64_t total = 0;
    int m = 0, last = 0;
    bool unit_weights = true;
    std::uint64_t lo = UINT64_MAX, hi = 0, top = 0;
    for (int i = 0; i < n; i++) {
        const double v = xv[i];
        const std::uint64_t k = sort_key(v);
        if (k >= top) {
            top = k;
            last = i;
        }
        if (weights[i] != 0 && !double_missing(v)) {
            total += weights[i];
            unit_weights = unit_weights && weights[i] == 1;
            m++;
            lo = k < lo ? k : lo;
            hi = k > hi ? k : hi;
        }
    }
    const int sumweights = search_sumweights(total, "C_split_numeric");
    // With no column of y every score is 0 and none becomes the best.  The
    // last sorted case is never added: a split after it would leave nothing
    // on the right.
    const bool search = sumweights >= minweight && n >= 2 && q > 0;
    const double largest = search ? xv[last] : 0.0;
    const int scanned = search ? m - (weights[last] != 0 && !double_missing(largest) ? 1 : 0) : 0;
    // With many records, a second thread sums the moments of y while this
    // one distributes the records (which then read y on their own), and
    // then sorts buckets ahead of the scan here, which sorts some too.
    // The sums and the scan are the same either way.  An error of C_ExpInf
    // is raised here, before any thread.
    const bool beside = q >= 1 && scanned > 0 && sumweights > 1 &&
                        static_cast<std::int64_t>(m) * q >= parallel_work && threads_allowed();
    if (!beside) C_ExpInf(yv, q, weights, sumweights, n, expInf);
    if (scanned <= 0) {
        C_CovInf(yv, q, weights, sumweights, n, expInf, covInf);
        return;
    }

    const void *vmax = vmaxget();
    const std::size_t qs = static_cast<std::size_t>(q);

    // First stage: distribute the records (x, weight, weighted row of y)
    // into buckets by the leading bits of the key, in case order, so
    // stably.  A histogram of the leading bits (below those that all keys
    // share) is cut into runs of consecutive bins of about the same total,
    // so that every bucket but one of a single crowded bin stays in cache
    // for the second stage, whatever the distribution of x; few buckets
    // also keep the distribution's writes to few places at a time.
    // Up to 2^18 bins: when x spans both signs and many binades, sign and
    // exponent take 12 of the bits, and samples crowd into a few binades,
    // so the bins reach 6 bits into the mantissa to split those.
    // With every weight 1 the records leave the weight out: y w is y.
    const bool unit = unit_weights;
    const std::size_t stride = qs + (unit ? 1 : 2);
    const int fine = bit_length(static_cast<std::uint64_t>(m)) - 2;
    const Digit digit(lo, hi, fine < 8 ? 8 : fine > 18 ? 18 : fine);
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
    if (most_slots > INT32_MAX) fail("C_split_numeric: %d cases are too many to sort", m);
    // The covariance sums' scratch comes from R, before the block below.
    const CovWorkspace ws = q >= 2 ? cov_workspace(q, !beside) : CovWorkspace();
    // Heads and bodies, and their stages: the first block of working memory.
    // A row of one column stays in its head even beside a second thread:
    // apart, it would cost a pointer of its own size.
    const bool rows_in_head = !beside || q == 1;
    const std::size_t hs = (unit ? 1 : 2) + (rows_in_head ? qs : 0);
    const std::size_t head_doubles = static_cast<std::size_t>(most_slots) * hs;
    const std::size_t body_doubles = rows_in_head ? 0 : static_cast<std::size_t>(most_slots) * qs;
    const std::size_t stage_doubles = static_cast<std::size_t>(most_buckets) * stage_records;
    const std::size_t bins = static_cast<std::size_t>(digit.buckets) + 1;
    const std::size_t records_bytes = Carver::room(
        {head_doubles * sizeof(double), body_doubles * sizeof(double),
         stage_doubles * hs * sizeof(double),
         rows_in_head ? 0 : stage_doubles * qs * sizeof(double),
         static_cast<std::size_t>(most_buckets) * sizeof(int), bins * sizeof(int),
         static_cast<std::size_t>(n) * sizeof(int), bins * sizeof(int), bins * sizeof(int)});
    // A large block starts its arrays on a large page, all of which are
    // asked for as such: the arrays beside the records (each case's bucket,
    // the bins) would otherwise still fault in small pages, some thousands
    // of them, which cost as much as all the large ones.
    const std::size_t align = records_bytes >= huge_block ? huge_page : 64;
    void *records_block = take_block(records_bytes + align, nullptr);
    Carver records(records_block, align);
    double *head = records.take<double>(head_doubles);
    double *body = records.take<double>(body_doubles);
    double *head_stage = records.take<double>(stage_doubles * hs);
    double *body_stage = rows_in_head ? nullptr : records.take<double>(stage_doubles * qs);
    int *staged = records.take<int>(static_cast<std::size_t>(most_buckets));
    std::memset(staged, 0, static_cast<std::size_t>(most_buckets) * sizeof(int));
    int *bucket_of = records.take<int>(bins);
    std::memset(bucket_of, 0, bins * sizeof(int));
    // Each case's bin is kept, and then turned into its bucket in a pass
    // of its own: looked up while distributing, the map of up to 2^18
    // bins would miss the cache at every case.
    int *case_bucket = records.take<int>(static_cast<std::size_t>(n));
    int *bucket_end = records.take<int>(bins);
    int *bucket_start = records.take<int>(bins);
    advise_huge_pages(records_block, records_bytes + align);
    Distribution dist{
        xv,         weights, case_bucket, bucket_end, head, body,         head_stage,
        body_stage, staged,  hs,          q,          unit, rows_in_head, rows_in_head && hs <= 3};

    // From here to the end nothing may raise an R error (see Carver).

    // The histogram of the bins, and the buckets cut from it.  No call into
    // R that could raise: this may run beside a thread.
    int buckets = 0, widest = 0, positive_bucket = -1;
    auto lay_out = [&] {
        int positive_bin = -1; // the last bin with a case of positive weight
        for (int i = 0; i < n; i++) {
            const double v = xv[i];
            int b = -1;
            if (weights[i] != 0 && !double_missing(v)) {
                b = digit(sort_key(v));
                bucket_of[b]++;
                if (weights[i] > 0 && b > positive_bin) positive_bin = b;
            }
            case_bucket[i] = b;
        }
        // Each bucket starts on a whole stage of records (see Distribution).
        int slots = 0;
        auto close = [&](int filled) {
            bucket_start[buckets] = bucket_end[buckets] = slots;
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
        positive_bucket = positive_bin >= 0 ? bucket_of[positive_bin] : -1;
        for (int i = 0; i < n; i++)
            if (case_bucket[i] >= 0) case_bucket[i] = bucket_of[case_bucket[i]];
    };

    if (beside) {
        auto moments = [=, &ws] {
            exp_inf_sums(yv, q, weights, sumweights, n, expInf);
            cov_inf_sums(yv, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, ws);
        };
        auto records = [&] {
            lay_out();
            distribute_from_y(dist, yv, n, q);
        };
        if (!run_both(moments, records)) {
            moments();
            records();
        }
    } else if (q >= 2) {
        lay_out();
        // The covariance sums read y row by row: the records are taken
        // from there, so that y is read once for both.  (C_CovInf's own
        // test of sumweights was passed by C_ExpInf's.)
        cov_inf_sums(yv, q, weights, sumweights, n, expInf, covInf, distribute, &dist, ws);
    } else {
        lay_out();
        cov_inf_sums(yv, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, ws);
        distribute_from_y(dist, yv, n, q);
    }
    dist.finish(buckets);

    // The second block: the scratch of the bucket sort, sized by the
    // widest bucket.  With a second thread, buckets are sorted there into
    // a ring of slots ahead of the scan here; without, into the first slot.
    const std::size_t wide = static_cast<std::size_t>(widest);
    const int count_stride = (1 << inner_digit(widest)) + 2;
    const std::size_t counts = static_cast<std::size_t>(inner_levels) * count_stride;
    const int slots = beside ? ring_slots : 1;
    // Each slot holds positions and flags (and weights) for widest cases.
    const std::size_t slot_bytes = Carver::lines(wide * sizeof(int)) + Carver::lines(wide) +
                                   (unit ? 0 : Carver::lines(wide * sizeof(double)));
    const int padded = (q + 1) / 2 * 2;
    const std::size_t columns = static_cast<std::size_t>(padded) * sizeof(double);
    // The scratch of a bucket sort: one for each thread that sorts.
    const std::size_t sort_scratch =
        Carver::room({wide * sizeof(std::uint64_t), wide * sizeof(std::uint64_t),
                      wide * sizeof(int), wide * sizeof(int), counts * sizeof(int)});
    const int sorters = beside ? 2 : 1;
    void *sort_block =
        take_block(sort_scratch * sorters +
                       Carver::room({slot_bytes * slots, columns, columns, columns, columns}),
                   records_block);
    Carver sorting(sort_block);
    BucketSort sort_bucket[2];
    for (int k = 0; k < sorters; k++) {
        std::uint64_t *bk = sorting.take<std::uint64_t>(wide);
        std::uint64_t *tk = sorting.take<std::uint64_t>(wide);
        int *bp = sorting.take<int>(wide);
        int *tp = sorting.take<int>(wide);
        int *count = sorting.take<int>(counts);
        sort_bucket[k] = BucketSort{bk, tk, bp, tp, count, count_stride, hs, unit};
    }
    // Where the records' rows of y lie: after the head's x (and weight),
    // or apart.
    const double *rows_base = rows_in_head ? head + (unit ? 1 : 2) : body;
    const std::size_t rows_stride = rows_in_head ? hs : qs;
    SortedBucket slot[ring_slots];
    for (int k = 0; k < slots; k++) {
        slot[k].hs = hs;
        slot[k].stride = rows_stride;
        slot[k].pos = sorting.take<int>(wide);
        slot[k].flags = sorting.take<unsigned char>(wide);
        slot[k].w = unit ? nullptr : sorting.take<double>(wide);
    }
    double *left = sorting.take<double>(padded);
    double *diag = sorting.take<double>(padded);
    double *e_padded = sorting.take<double>(padded);
    double *inv = sorting.take<double>(padded);
    std::memset(left, 0, columns);
    std::memset(e_padded, 0, columns);
    std::memset(inv, 0, columns);

    bool quick = q > 1;
    for (int j = 0; j < q; j++) {
        const double c = covInf[static_cast<std::size_t>(j) * (qs + 1)];
        diag[j] = c;
        e_padded[j] = expInf[j];
        quick = quick && (c == 0.0 || (c >= quick_low && c <= quick_high));
        inv[j] = c == 0.0 ? 0.0 : 1.0 / c;
    }
    const Quick qk{quick, inv, padded, static_cast<double>(sumweights)};

    // The right side must keep minweight: taken in 64 bits, so that a
    // negative minweight far from 0 cannot wrap the bound.
    const double upper = static_cast<double>(static_cast<std::int64_t>(sumweights) - minweight);
    const double lower = static_cast<double>(minweight);
    const SideScorer scorer(expInf, covInf, q, sumweights);

    // Second stage, bucket by bucket: sort the bucket's keys with their
    // positions in it, find each case's tie value (the x of the next later
    // case with a positive weight; when that lies in a later bucket its key
    // is larger, so NaN stands for it; the largest value when there is none),
    // and scan the bucket in sorted order.
    auto sort_into = [&](int b, SortedBucket &out, int sorter) {
        const std::size_t start = static_cast<std::size_t>(bucket_start[b]);
        sort_bucket[sorter](head + start * hs, rows_base + start * rows_stride,
                            bucket_end[b] - bucket_start[b], b < positive_bucket ? NAN : largest,
                            largest, out);
    };
    // What the scan reads of the next bucket is asked for ahead.
    Scan st;
    auto scan_bucket = [&](int b, const SortedBucket &sb, int take) {
        if (b + 1 < buckets) {
            st.ahead = reinterpret_cast<const char *>(
                rows_base + static_cast<std::size_t>(bucket_start[b + 1]) * rows_stride);
            st.ahead_end = reinterpret_cast<const char *>(
                rows_base + static_cast<std::size_t>(bucket_end[b + 1]) * rows_stride);
        } else {
            st.ahead = st.ahead_end = nullptr;
        }
        if (q == 1 && unit)
            scan_cases<true, true>(sb, take, st, left, q, e_padded, diag, scorer, upper, lower, qk);
        else if (q == 1)
            scan_cases<true, false>(sb, take, st, left, q, e_padded, diag, scorer, upper, lower,
                                    qk);
        else if (unit)
            scan_cases<false, true>(sb, take, st, left, q, e_padded, diag, scorer, upper, lower,
                                    qk);
        else
            scan_cases<false, false>(sb, take, st, left, q, e_padded, diag, scorer, upper, lower,
                                     qk);
    };
    // Buckets are sorted at most ring_slots ahead of the scan, each by
    // whichever thread takes it first: the sorting thread takes them in
    // turn until the scan is over, and the scan, rather than wait for the
    // bucket it needs, takes the next one not yet taken, which may be that
    // bucket itself.  A slow sorting thread (the machine may be shared)
    // then leaves part of the sorting to the scan instead of holding it
    // up.  A bucket is handed over, and its slot back, with release and
    // acquire, so that its sorted arrays are complete when read.  Each
    // counter has a cache line of its own: a thread waiting on one would
    // otherwise take the line away from the thread writing another.
    alignas(64) std::atomic<int> taken{0};
    alignas(64) std::atomic<int> consumed{0};
    alignas(64) std::atomic<bool> over{false};
    struct alignas(64) Holding {
        std::atomic<int> bucket{-1};
    } holds[ring_slots]; // the bucket sorted into each slot
    auto sorter = [&] {
        for (int turns = 0;;) {
            if (over.load(std::memory_order_acquire)) return;
            int b = taken.load(std::memory_order_acquire);
            if (b >= buckets) return;
            if (b - consumed.load(std::memory_order_acquire) >= ring_slots ||
                !taken.compare_exchange_weak(b, b + 1, std::memory_order_acq_rel)) {
                wait_turn(turns);
                continue;
            }
            turns = 0;
            sort_into(b, slot[b % ring_slots], 1);
            holds[b % ring_slots].bucket.store(b, std::memory_order_release);
        }
    };
    // Scans the buckets in order, sorted(b) giving bucket b sorted, until
    // the scan stops or every case to scan is taken.
    auto scan_all = [&](auto sorted) {
        for (int b = 0, done = 0; b < buckets && done < scanned && !st.stopped; b++) {
            const int s = bucket_end[b] - bucket_start[b];
            scan_bucket(b, sorted(b), s < scanned - done ? s : scanned - done);
            consumed.store(b + 1, std::memory_order_release);
            done += s;
        }
    };
    auto scanner = [&] {
        scan_all([&](int b) -> const SortedBucket & {
            for (int turns = 0;
                 holds[b % ring_slots].bucket.load(std::memory_order_acquire) != b;) {
                int c = taken.load(std::memory_order_acquire);
                if (c < buckets && c - b < ring_slots &&
                    taken.compare_exchange_strong(c, c + 1, std::memory_order_acq_rel)) {
                    sort_into(c, slot[c % ring_slots], 0);
                    holds[c % ring_slots].bucket.store(c, std::memory_order_release);
                } else {
                    wait_turn(turns);
                }
            }
            return slot[b % ring_slots];
        });
        over.store(true, std::memory_order_release);
    };
    if (!beside || !run_both(sorter, scanner))
        scan_all([&](int b) -> const SortedBucket & {
            sort_into(b, slot[0], 0);
            return slot[0];
        });
    std::free(sort_block);
    std::free(records_block);
    if (st.found) *cutpoint = st.cut;
    vmaxset(vmax);
}

} // extern "C"
