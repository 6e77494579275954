/*
 * The node-ordered arrays, the orders and their stable partition
 *
 * A node's order of a variable is made by a stable radix sort of the
 * library's sort keys (split/numeric/keys.h: doubles mapped onto unsigned
 * integers that sort as they do, every NaN last) of the node's cases taken
 * in case order, so that equal values end in case order: the stable order
 * that the cut-point search's own sort gives.  Most significant digit
 * first, each range by the bits below those its keys share, so that data
 * of any range and spread take about two passes (see CaseOrder::sort_keys).
 *
 * A partition finds each position's place once (the left side's places
 * in order first, then the right side's, without a branch on the side,
 * which is as likely one as the other), then moves every array through
 * the buffer by those places and copies it back.  O(m) per array, stable.
 */
#include "case_order.h"

#include "node_table.h"

#include "../core/carver.h"
#include "../core/missing.h"
#include "../split/numeric/huge_pages.h"
#include "../split/numeric/keys.h"

#include <algorithm>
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

// Moves the L pairs (key_of(i), pos_of(i)) stably by a digit of the bits
// below those that all their keys share (numeric::Digit), of at most 11
// bits and about as many as there are pairs, into (key_to, pos_to); the
// buckets' ends are left in count.  Returns the number of buckets, or 0
// when every key is the same (nothing is moved: in order already).
template <class Key, class Pos>
int move_by_digit(Key key_of, Pos pos_of, int L, int *count, std::uint64_t *key_to, int *pos_to) {
    std::uint64_t lo = key_of(0), hi = lo;
    for (int i = 1; i < L; i++) {
        const std::uint64_t k = key_of(i);
        lo = k < lo ? k : lo;
        hi = k > hi ? k : hi;
    }
    if (lo == hi) return 0;
    int bits = numeric::bit_length(static_cast<std::uint64_t>(L));
    bits = bits > widest_digit ? widest_digit : bits;
    const numeric::Digit digit(lo, hi, bits);
    std::memset(count, 0, sizeof(int) * static_cast<std::size_t>(digit.buckets + 1));
    for (int i = 0; i < L; i++)
        count[digit(key_of(i)) + 1]++;
    for (int b = 1; b <= digit.buckets; b++)
        count[b] += count[b - 1];
    for (int i = 0; i < L; i++) {
        const std::uint64_t k = key_of(i);
        const int at = count[digit(k)]++;
        key_to[at] = k;
        pos_to[at] = pos_of(i);
    }
    return digit.buckets;
}

// Each bucket of two or more keys of a range moved by move_by_digit waits
// its turn on the stack; false when the host refuses the room.
bool push_buckets(const int *count, int buckets, int start, GrowingArray<SortRange> *stack,
                  const Host &host) {
    int from = 0;
    for (int b = 0; b < buckets; b++) {
        const int end = count[b];
        if (end - from > 1 && !stack->push(SortRange{start + from, end - from}, host)) return false;
        from = end;
    }
    return true;
}

} // namespace

// The order of the m values x (positions first .. first + m - 1) by their
// sort keys, into (key, out): most significant digit first, each range
// counted and moved by move_by_digit() and each of its buckets that holds
// different keys sorted the same way in turn, down to insertion for small
// ones.  Counting moves keep the order of equal digits, and insertion that
// of equal keys, so equal keys end in the order they came.  The first pass
// reads the keys from x and writes them to key (the partition's buffer,
// free until the next partition), so that the scratch of the later passes
// (keys_, moved_, the stack) is that of the largest bucket, not of the node.
Status CaseOrder::sort_keys(const double *x, int first, int m, std::uint64_t *key, int *out,
                            Pace &pace) {
    int *count = counts_.get((std::size_t(1) << widest_digit) + 2, *host_);
    if (count == nullptr) return Status::no_memory;
    auto from_x = [x](int i) { return numeric::sort_key(x[i]); };
    auto position = [first](int i) { return first + i; };
    if (m <= inserted) {
        for (int k = 0; k < m; k++) {
            key[k] = from_x(k);
            out[k] = position(k);
        }
        insertion_sort(key, out, m);
        return Status::ok;
    }
    stack_.clear();
    const int buckets = move_by_digit(from_x, position, m, count, key, out);
    if (buckets == 0) {
        for (int k = 0; k < m; k++)
            out[k] = position(k);
        return Status::ok;
    }
    if (!push_buckets(count, buckets, 0, &stack_, *host_)) return Status::no_memory;
    if (pace.step(3 * static_cast<std::int64_t>(m))) return Status::interrupted;
    while (stack_.size() > 0) {
        const SortRange r = stack_[stack_.size() - 1];
        stack_.pop();
        std::uint64_t *k = key + r.start;
        int *p = out + r.start;
        if (r.length <= inserted) {
            insertion_sort(k, p, r.length);
            continue;
        }
        const std::size_t len = static_cast<std::size_t>(r.length);
        if (!keys_.reserve(len, *host_) || !moved_.reserve(len, *host_)) return Status::no_memory;
        std::uint64_t *k2 = keys_.data();
        int *t = moved_.data();
        const int nb = move_by_digit([k](int i) { return k[i]; }, [p](int i) { return p[i]; },
                                     r.length, count, k2, t);
        if (nb == 0) continue; // one key: in order already
        std::memcpy(k, k2, sizeof(std::uint64_t) * len);
        std::memcpy(p, t, sizeof(int) * len);
        if (!push_buckets(count, nb, r.start, &stack_, *host_)) return Status::no_memory;
        if (pace.step(3 * static_cast<std::int64_t>(r.length))) return Status::interrupted;
    }
    return Status::ok;
}

namespace {

// The m elements of a segment a to their places (dest[k] for element k),
// through the buffer.
template <class T> void partition_array(T *a, int m, const int *dest, T *buffer) {
    for (int k = 0; k < m; k++)
        buffer[dest[k]] = a[k];
    std::memcpy(a, buffer, sizeof(T) * static_cast<std::size_t>(m));
}

} // namespace

Status CaseOrder::build(const TreeData &d, const Host &host, Pace &pace) {
    release();
    d_ = &d;
    host_ = &host;
    n_ = d.n;
    nvar_ = d.nvar;
    q_ = d.q;
    unit_ = d.weights == nullptr && d.double_weights == nullptr;
    const std::size_t ns = static_cast<std::size_t>(d.n), nv = static_cast<std::size_t>(d.nvar);
    std::size_t value_bytes = 0;
    for (int v = 0; v < d.nvar; v++)
        value_bytes += Carver::lines(ns * (d.vars[v].ordered() ? sizeof(double) : sizeof(int)));
    bytes_ = Carver::room({nv * sizeof(double *), nv * sizeof(int *), nv, ns * sizeof(int),
                           ns * static_cast<std::size_t>(d.q) * sizeof(double),
                           ns * (d.double_weights ? sizeof(double) : sizeof(int)), ns * sizeof(int),
                           ns * sizeof(double)}) +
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
    weights_ = nullptr;
    double_weights_ = nullptr;
    if (d.double_weights)
        double_weights_ = c.take<double>(ns);
    else
        weights_ = c.take<int>(ns);
    order_ = c.take<int>(ns);
    buffer_ = c.take<double>(ns);
    for (int i = 0; i < d.n; i++)
        by_case_[i] = i;
    if (d.double_weights)
        std::memcpy(double_weights_, d.double_weights, ns * sizeof(double));
    else if (d.weights)
        std::memcpy(weights_, d.weights, ns * sizeof(int));
    else
        std::fill(weights_, weights_ + ns, 1);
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
    moved_.release();
    stack_.release();
}

const int *CaseOrder::order(int v, int b, int e, Pace &pace, Status *status) {
    int *out = order_ + b;
    *status = sort_keys(values_[v] + b, b, e - b, static_cast<std::uint64_t *>(buffer_), out, pace);
    return *status == Status::ok ? out : nullptr;
}

int CaseOrder::partition(int b, int e, const unsigned char *side, Pace &pace, bool cases_only) {
    const int m = e - b;
    int *ib = static_cast<int *>(buffer_);
    double *db = static_cast<double *>(buffer_);
    int left = 0;
    for (int k = 0; k < m; k++)
        left += side[k] == side_left;
    // Each position's place, once for every array: the left side's in
    // order from the segment's start, the right side's in order after
    // them.  The order array holds them: nothing reads the node's order
    // once its cases are sent.
    int *dest = order_ + b;
    int l = 0, r = left;
    for (int k = 0; k < m; k++) {
        const int is_left = side[k] == side_left;
        dest[k] = is_left ? l : r;
        l += is_left;
        r += 1 - is_left;
    }
    partition_array(by_case_ + b, m, dest, ib);
    if (cases_only) return left; // a leaf's weight is its total, read from no array
    if (double_weights_)
        partition_array(double_weights_ + b, m, dest, db);
    else if (!unit_) // ones stay ones
        partition_array(weights_ + b, m, dest, ib);
    for (int j = 0; j < q_; j++)
        partition_array(y_ + static_cast<std::size_t>(j) * n_ + b, m, dest, db);
    for (int v = 0; v < nvar_; v++) {
        if (values_[v] != nullptr)
            partition_array(values_[v] + b, m, dest, db);
        else
            partition_array(codes_[v] + b, m, dest, ib);
        if (pace.step(m)) return -1;
    }
    return left;
}

} // namespace tree
} // namespace linsplit
