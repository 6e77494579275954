/*
 * The node-ordered arrays, the orders and their stable partition
 *
 * A node's order of a variable is made by a least-significant-digit radix
 * sort of the library's sort keys (split/numeric/keys.h: doubles mapped
 * onto unsigned integers that sort as they do, every NaN last), 11 bits a
 * pass, of the node's cases taken in case order: each pass moves every
 * case to the next place of its digit and so keeps the order of the pass
 * before among equal digits, and equal values end in case order, the
 * stable order that the cut-point search's own sort gives.  A pass whose
 * digit is the same for every case moves nothing and is skipped (the high
 * bits of data of one sign and few binades, the low bits of whole
 * numbers).  A small node is sorted by insertion, which is stable too.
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
#include "../split/numeric/keys.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace linsplit {
namespace tree {

namespace {

constexpr int digit_bits = 11;
constexpr int digits = (64 + digit_bits - 1) / digit_bits;
constexpr int radix = 1 << digit_bits;
constexpr int inserted = 64; // nodes up to this many cases are sorted by insertion

int digit_of(std::uint64_t key, int d) {
    return static_cast<int>((key >> (d * digit_bits)) & (radix - 1));
}

// Sorts the m cases at `cases` by their keys (key[k] of cases[k]) into
// out, stably; scratch: m more keys, m ints and the digits' counts.
bool sort_keys(std::uint64_t *key, std::uint64_t *key2, const int *cases, int m, int *tmp,
               int *count, int *out, Pace &pace) {
    if (m <= inserted) {
        for (int i = 0; i < m; i++) {
            const std::uint64_t k = key[i];
            const int c = cases[i];
            int j = i;
            for (; j > 0 && key[j - 1] > k; j--) {
                key[j] = key[j - 1];
                out[j] = out[j - 1];
            }
            key[j] = k;
            out[j] = c;
        }
        return true;
    }
    std::memset(count, 0, sizeof(int) * digits * radix);
    for (int i = 0; i < m; i++) {
        out[i] = cases[i];
        for (int d = 0; d < digits; d++)
            count[d * radix + digit_of(key[i], d)]++;
    }
    int *from = out, *to = tmp;
    std::uint64_t *kf = key, *kt = key2;
    for (int d = 0; d < digits; d++) {
        int *c = count + d * radix;
        if (c[digit_of(kf[0], d)] == m) continue; // one digit for all
        int start = 0;
        for (int r = 0; r < radix; r++) {
            const int k = c[r];
            c[r] = start;
            start += k;
        }
        const bool moved = paced(m, 3, &pace, [&](int i0, int i1) {
            for (int i = i0; i < i1; i++) {
                const int at = c[digit_of(kf[i], d)]++;
                kt[at] = kf[i];
                to[at] = from[i];
            }
        });
        if (!moved) return false;
        std::swap(from, to);
        std::swap(kf, kt);
    }
    if (from != out) std::memcpy(out, from, sizeof(int) * static_cast<std::size_t>(m));
    return true;
}

template <class T>
void partition_array(T *a, int b, int e, const unsigned char *side, T *buffer) {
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

// The same for an order's positions, each moved to its case's place
// (moved, by position from b).
void partition_order(int *a, int b, int e, const unsigned char *side, const int *moved,
                     int *buffer) {
    int l = b, r = 0;
    for (int i = b; i < e; i++) {
        const int at = a[i] - b;
        const int pos = moved[at];
        const int left = side[at] == side_left;
        a[l] = pos;
        buffer[r] = pos;
        l += left;
        r += 1 - left;
    }
    std::memcpy(a + l, buffer, sizeof(int) * static_cast<std::size_t>(r));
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
    bytes_ = Carver::room({nv * sizeof(double *), nv * sizeof(int *), nv * sizeof(int *), nv,
                           ns * sizeof(int), ns * static_cast<std::size_t>(d.q) * sizeof(double),
                           ns * sizeof(Weight), ns * sizeof(int), ns * sizeof(double)}) +
             value_bytes;
    block_ = host.take(bytes_);
    if (block_ == nullptr) return Status::no_memory;
    Carver c(block_);
    values_ = c.take<double *>(nv);
    codes_ = c.take<int *>(nv);
    orders_ = c.take<int *>(nv);
    missing_ = c.take<unsigned char>(nv);
    by_case_ = c.take<int>(ns);
    y_ = c.take<double>(ns * static_cast<std::size_t>(d.q));
    weights_ = c.take<Weight>(ns);
    moved_ = c.take<int>(ns);
    buffer_ = c.take<double>(ns);
    for (int i = 0; i < d.n; i++) {
        by_case_[i] = i;
        weights_[i] = d.weight(i);
    }
    std::memcpy(y_, d.y, ns * static_cast<std::size_t>(d.q) * sizeof(double));
    for (int v = 0; v < d.nvar; v++) {
        const TreeVariable &tv = d.vars[v];
        orders_[v] = nullptr;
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
    if (orders_ != nullptr)
        for (int v = 0; v < nvar_; v++)
            std::free(orders_[v]);
    std::free(block_);
    block_ = nullptr;
    orders_ = nullptr;
    bytes_ = 0;
    keys_.release();
    sort_tmp_.release();
}

const int *CaseOrder::order(int v, int b, int e, OrderBits *bits, Pace &pace, Status *status) {
    *status = Status::ok;
    const std::size_t ns = static_cast<std::size_t>(n_);
    if (orders_[v] == nullptr) {
        orders_[v] = static_cast<int *>(host_->take(ns * sizeof(int)));
        if (orders_[v] == nullptr) {
            *status = Status::no_memory;
            return nullptr;
        }
        bytes_ += ns * sizeof(int);
    }
    int *out = orders_[v] + b;
    if (has_order(bits, v)) return out;
    const int m = e - b;
    const std::size_t ms = static_cast<std::size_t>(m);
    const std::size_t counts = m > inserted ? static_cast<std::size_t>(digits) * radix : 0;
    if (!keys_.reserve(2 * ms, *host_) || !sort_tmp_.reserve(ms + counts, *host_)) {
        *status = Status::no_memory;
        return nullptr;
    }
    std::uint64_t *key = keys_.data();
    const double *x = values_[v] + b;
    for (int k = 0; k < m; k++)
        key[k] = numeric::sort_key(x[k]);
    int *tmp = sort_tmp_.data();
    int *positions = moved_; // free until the next partition
    for (int k = 0; k < m; k++)
        positions[k] = b + k;
    if (!sort_keys(key, key + ms, positions, m, tmp, tmp + ms, out, pace)) {
        *status = Status::interrupted;
        return nullptr;
    }
    bits[v >> 6] |= OrderBits(1) << (v & 63);
    return out;
}

int CaseOrder::partition(int b, int e, const unsigned char *side, const OrderBits *bits,
                         Pace &pace, bool cases_only) {
    const int m = e - b;
    int *ib = static_cast<int *>(buffer_);
    int left = 0;
    for (int k = 0; k < m; k++)
        left += side[k] == side_left;
    for (int k = 0, l = b, r = b + left; k < m; k++)
        moved_[k] = side[k] == side_left ? l++ : r++;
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
        if (orders_[v] != nullptr && has_order(bits, v))
            partition_order(orders_[v], b, e, side, moved_, ib);
        if (pace.step(m)) return -1;
    }
    return left;
}

} // namespace tree
} // namespace linsplit
