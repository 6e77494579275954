/*
 * The node-ordered arrays, the orders and their stable partition
 *
 * A node's order of a variable is made by a stable radix sort of the
 * library's sort keys (split/numeric/keys.h: doubles mapped onto unsigned
 * integers that sort as they do, every NaN last) of the node's cases taken
 * in case order, so that equal values end in case order: the stable order
 * that the cut-point search's own sort gives.  Most significant digit
 * first, each range by the bits below those its keys share, so that data
 * of any range and spread take about two passes (see sort_keys).
 *
 * A partition runs through a segment once per array, writing each element
 * both to the next left place (in place: it lies at or before the element
 * read) and to the next place of a buffer, advancing one of the two:
 * without a branch on the side, which is as likely one as the other.  The
 * right side's elements then follow the left's.  O(m) per array, stable.
 */
#include "case_order.h"

#include "node_table.h"

#include "../core/carver.h"
#include "../core/missing.h"
#include "../split/numeric/huge_pages.h"
#include "../split/numeric/keys.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace linsplit {
namespace tree {

namespace {

constexpr int inserted = 48; // ranges up to this many cases are sorted by insertion
constexpr int widest_digit = 11;

// Stable insertion sort of the pairs (key[i], pos[i]), i < m.
void insertion_sort(std::uint64_t *key, int *pos, int m) {
    for (int i = 1; i < m; i++) {
        const std::uint64_t k = key[i];
        const int p = pos[i];
        int j = i;
        for (; j > 0 && key[j - 1] > k; j--) {
            key[j] = key[j - 1];
            pos[j] = pos[j - 1];
        }
        key[j] = k;
        pos[j] = p;
    }
}

struct Range {
    int start, length;
};

// Sorts the m pairs (key[i], positions[i]) stably by key into (key, out),
// most significant digit first: each range is counted and moved by a digit
// of the bits below those that all its keys share (numeric::Digit), of at
// most 11 bits and about as many as the range has cases, and each of its
// buckets that holds different keys is sorted the same way in turn, down
// to insertion for small ones.  Counting moves keep the order of equal
// digits, and insertion that of equal keys, so equal keys end in the
// order they came.  The positions are first .. first + m - 1, in the
// order of the keys.  Scratch: m more keys and positions, the counts and
// a stack of ranges.
bool sort_keys(std::uint64_t *key, std::uint64_t *key2, int first, int m, int *tmp, int *count,
               Range *stack, int *out, Pace &pace) {
    for (int k = 0; k < m; k++)
        out[k] = first + k;
    int top = 0;
    stack[top++] = Range{0, m};
    while (top > 0) {
        const Range r = stack[--top];
        std::uint64_t *k = key + r.start;
        int *p = out + r.start;
        if (r.length <= inserted) {
            insertion_sort(k, p, r.length);
            continue;
        }
        std::uint64_t lo = k[0], hi = k[0];
        for (int i = 1; i < r.length; i++) {
            lo = k[i] < lo ? k[i] : lo;
            hi = k[i] > hi ? k[i] : hi;
        }
        if (lo == hi) continue; // one key: in order already
        int bits = numeric::bit_length(static_cast<std::uint64_t>(r.length));
        bits = bits > widest_digit ? widest_digit : bits;
        const numeric::Digit digit(lo, hi, bits);
        std::memset(count, 0, sizeof(int) * static_cast<std::size_t>(digit.buckets + 1));
        for (int i = 0; i < r.length; i++)
            count[digit(k[i]) + 1]++;
        for (int b = 1; b <= digit.buckets; b++)
            count[b] += count[b - 1];
        std::uint64_t *k2 = key2 + r.start;
        int *t = tmp + r.start;
        for (int i = 0; i < r.length; i++) {
            const int at = count[digit(k[i])]++;
            k2[at] = k[i];
            t[at] = p[i];
        }
        std::memcpy(k, k2, sizeof(std::uint64_t) * static_cast<std::size_t>(r.length));
        std::memcpy(p, t, sizeof(int) * static_cast<std::size_t>(r.length));
        // The buckets' ends are the counts now; each bucket of two or more
        // keys waits its turn.
        int start = 0;
        for (int b = 0; b < digit.buckets; b++) {
            const int end = count[b];
            if (end - start > 1) stack[top++] = Range{r.start + start, end - start};
            start = end;
        }
        if (pace.step(3 * static_cast<std::int64_t>(r.length))) return false;
    }
    return true;
}

template <class T> void partition_array(T *a, int b, int e, const unsigned char *side, T *buffer) {
    int l = b, r = 0;
    for (int i = b; i < e; i++) {
        const T v = a[i];
        const int left = side[i - b] == side_left;
        a[l] = v;
        buffer[r] = v;
        l += left;
        r += 1 - left;
    }
    std::memcpy(a + l, buffer, sizeof(T) * static_cast<std::size_t>(r));
}

} // namespace

Status CaseOrder::build(const TreeData &d, const Host &host, Pace &pace) {
    release();
    d_ = &d;
    host_ = &host;
    n_ = d.n;
    nvar_ = d.nvar;
    q_ = d.q;
    const std::size_t ns = static_cast<std::size_t>(d.n), nv = static_cast<std::size_t>(d.nvar);
    std::size_t value_bytes = 0;
    for (int v = 0; v < d.nvar; v++)
        value_bytes += Carver::lines(ns * (d.vars[v].ordered() ? sizeof(double) : sizeof(int)));
    bytes_ = Carver::room({nv * sizeof(double *), nv * sizeof(int *), nv, ns * sizeof(int),
                           ns * static_cast<std::size_t>(d.q) * sizeof(double), ns * sizeof(Weight),
                           ns * sizeof(int), ns * sizeof(int), ns * sizeof(double)}) +
             value_bytes;
    block_ = host.take(bytes_);
    if (block_ == nullptr) return Status::no_memory;
    // The copies fill the whole block at once: in large pages where the
    // kernel offers them, each fault maps 2 MB.
    numeric::advise_huge_pages(block_, bytes_);
    Carver c(block_);
    values_ = c.take<double *>(nv);
    codes_ = c.take<int *>(nv);
    missing_ = c.take<unsigned char>(nv);
    by_case_ = c.take<int>(ns);
    y_ = c.take<double>(ns * static_cast<std::size_t>(d.q));
    weights_ = c.take<Weight>(ns);
    order_ = c.take<int>(ns);
    sort_tmp_ = c.take<int>(ns);
    buffer_ = c.take<double>(ns);
    for (int i = 0; i < d.n; i++) {
        by_case_[i] = i;
        weights_[i] = d.weight(i);
    }
    std::memcpy(y_, d.y, ns * static_cast<std::size_t>(d.q) * sizeof(double));
    for (int v = 0; v < d.nvar; v++) {
        const TreeVariable &tv = d.vars[v];
        bool missing = false;
        if (tv.ordered()) {
            values_[v] = c.take<double>(ns);
            codes_[v] = nullptr;
            // Every NaN is missing, as is.na() has it, and whole numbers
            // become doubles.
            double *to = values_[v];
            for (int i = 0; i < d.n; i++) {
                const double x = tv.value(i);
                const bool nan = std::isnan(x);
                to[i] = nan ? NA_REAL : x;
                missing = missing || nan;
            }
        } else {
            codes_[v] = c.take<int>(ns);
            values_[v] = nullptr;
            std::memcpy(codes_[v], tv.codes, ns * sizeof(int));
            for (int i = 0; i < d.n; i++)
                missing = missing || code_missing(tv.codes[i]);
        }
        missing_[v] = missing;
        if (pace.step(static_cast<std::int64_t>(d.n))) {
            release();
            return Status::interrupted;
        }
    }
    return Status::ok;
}

void CaseOrder::release() {
    std::free(block_);
    block_ = nullptr;
    bytes_ = 0;
    keys_.release();
    sort_stack_.release();
}

const int *CaseOrder::order(int v, int b, int e, Pace &pace, Status *status) {
    *status = Status::ok;
    int *out = order_ + b;
    const int m = e - b;
    const std::size_t ms = static_cast<std::size_t>(m);
    // Scratch: a key per case, and the partition's buffer (n doubles, free
    // until the next partition) for the keys of each pass; a position per
    // case (sort_tmp_), the counts, and the stack of ranges (at most one per
    // two cases).
    const std::size_t counts = (std::size_t(1) << widest_digit) + 2;
    if (!keys_.reserve(ms, *host_) || !sort_stack_.reserve(ms + counts + 2, *host_)) {
        *status = Status::no_memory;
        return nullptr;
    }
    std::uint64_t *key = keys_.data();
    std::uint64_t *key2 = static_cast<std::uint64_t *>(buffer_);
    const double *x = values_[v] + b;
    for (int k = 0; k < m; k++)
        key[k] = numeric::sort_key(x[k]);
    int *count = sort_stack_.data();
    Range *stack = reinterpret_cast<Range *>(count + counts + (counts & 1));
    if (!sort_keys(key, key2, b, m, sort_tmp_ + b, count, stack, out, pace)) {
        *status = Status::interrupted;
        return nullptr;
    }
    return out;
}

int CaseOrder::partition(int b, int e, const unsigned char *side, Pace &pace, bool cases_only) {
    const int m = e - b;
    int *ib = static_cast<int *>(buffer_);
    int left = 0;
    for (int k = 0; k < m; k++)
        left += side[k] == side_left;
    partition_array(by_case_, b, e, side, ib);
    partition_array(weights_, b, e, side, ib);
    if (cases_only) return left;
    for (int j = 0; j < q_; j++) {
        double *col = y_ + static_cast<std::size_t>(j) * n_;
        partition_array(col, b, e, side, static_cast<double *>(buffer_));
    }
    for (int v = 0; v < nvar_; v++) {
        if (values_[v] != nullptr)
            partition_array(values_[v], b, e, side, static_cast<double *>(buffer_));
        else
            partition_array(codes_[v], b, e, side, ib);
        if (pace.step(m)) return -1;
    }
    return left;
}

} // namespace tree
} // namespace linsplit
