/*
 * The root's orders and their stable partition
 *
 * Each ordered variable is sorted once, by a least-significant-digit
 * radix sort of the library's sort keys (split/numeric/keys.h: doubles
 * mapped onto unsigned integers that sort as they do, every NaN last),
 * 11 bits a pass.  Each pass moves every case to the next place of its
 * digit and so keeps the order of the pass before among equal digits;
 * the first pass takes the cases in case order, so equal values end in
 * case order: the stable order that the cut-point search's own sort
 * gives.  A pass whose digit is the same for every case moves nothing and
 * is skipped (the high bits of data of one sign and few binades, the low
 * bits of whole numbers).
 *
 * A partition runs through a segment once per array, writing the left
 * side's cases in place and the right side's into a buffer, then after
 * them: O(m) per array, and stable.
 */
#include "case_order.h"

#include "node_table.h"

#include "../core/carver.h"
#include "../split/numeric/keys.h"

#include <cstdlib>
#include <cstring>

namespace linsplit {
namespace tree {

namespace {

constexpr int digit_bits = 11;
constexpr int digits = (64 + digit_bits - 1) / digit_bits;
constexpr int radix = 1 << digit_bits;

int digit_of(std::uint64_t key, int d) {
    return static_cast<int>((key >> (d * digit_bits)) & (radix - 1));
}

// Sorts the case numbers of x into out (n ints) with scratch of 2 n keys,
// n ints and the counts of every digit.
bool sort_variable(const double *x, int n, std::uint64_t *key, std::uint64_t *key2, int *tmp,
                   int *count, int *out, Pace &pace) {
    std::memset(count, 0, sizeof(int) * digits * radix);
    const bool keyed = paced(n, 2, &pace, [&](int i0, int i1) {
        for (int i = i0; i < i1; i++) {
            const std::uint64_t k = numeric::sort_key(x[i]);
            key[i] = k;
            out[i] = i;
            for (int d = 0; d < digits; d++)
                count[d * radix + digit_of(k, d)]++;
        }
    });
    if (!keyed) return false;
    int *from = out, *to = tmp;
    std::uint64_t *kf = key, *kt = key2;
    for (int d = 0; d < digits; d++) {
        int *c = count + d * radix;
        if (n == 0 || c[digit_of(kf[0], d)] == n) continue; // one digit for all
        int start = 0;
        for (int r = 0; r < radix; r++) {
            const int k = c[r];
            c[r] = start;
            start += k;
        }
        const bool moved = paced(n, 3, &pace, [&](int i0, int i1) {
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
    if (from != out) std::memcpy(out, from, sizeof(int) * static_cast<std::size_t>(n));
    return true;
}

} // namespace

Status CaseOrder::build(const TreeData &d, const Host &host, Pace &pace) {
    release();
    n_ = d.n;
    nvar_ = d.nvar;
    const std::size_t ns = static_cast<std::size_t>(d.n);
    int ordered = 0;
    for (int v = 0; v < d.nvar; v++)
        ordered += d.vars[v].ordered() ? 1 : 0;
    const std::size_t pointers = static_cast<std::size_t>(d.nvar) * sizeof(int *);
    bytes_ = Carver::room({pointers, ns * sizeof(int), ns * sizeof(int),
                           ns * sizeof(int) * static_cast<std::size_t>(ordered)});
    block_ = host.take(bytes_);
    if (block_ == nullptr) return Status::no_memory;
    Carver c(block_);
    orders_ = c.take<int *>(static_cast<std::size_t>(d.nvar));
    by_case_ = c.take<int>(ns);
    buffer_ = c.take<int>(ns);
    int *next = c.take<int>(ns * static_cast<std::size_t>(ordered));
    for (int i = 0; i < d.n; i++)
        by_case_[i] = i;
    if (ordered == 0) {
        for (int v = 0; v < d.nvar; v++)
            orders_[v] = nullptr;
        return Status::ok;
    }
    // The sort's scratch, given back before the tree grows.
    const std::size_t sort_bytes = Carver::room(
        {ns * 8, ns * 8, ns * sizeof(int), sizeof(int) * static_cast<std::size_t>(digits) * radix});
    void *sort_block = host.take(sort_bytes);
    if (sort_block == nullptr) {
        release();
        return Status::no_memory;
    }
    Carver s(sort_block);
    std::uint64_t *key = s.take<std::uint64_t>(ns), *key2 = s.take<std::uint64_t>(ns);
    int *tmp = s.take<int>(ns);
    int *count = s.take<int>(static_cast<std::size_t>(digits) * radix);
    bool done = true;
    for (int v = 0; v < d.nvar && done; v++) {
        if (!d.vars[v].ordered()) {
            orders_[v] = nullptr;
            continue;
        }
        orders_[v] = next;
        next += ns;
        done = sort_variable(d.vars[v].values, d.n, key, key2, tmp, count, orders_[v], pace);
    }
    std::free(sort_block);
    if (!done) {
        release();
        return Status::interrupted;
    }
    return Status::ok;
}

void CaseOrder::release() {
    std::free(block_);
    block_ = nullptr;
    by_case_ = buffer_ = nullptr;
    orders_ = nullptr;
    bytes_ = 0;
}

int CaseOrder::partition(int b, int e, const unsigned char *side, Pace &pace) {
    int left = 0;
    auto split = [&](int *a) {
        int l = b, r = 0;
        for (int i = b; i < e; i++) {
            const int c = a[i];
            if (side[c] == side_left)
                a[l++] = c;
            else
                buffer_[r++] = c;
        }
        std::memcpy(a + l, buffer_, sizeof(int) * static_cast<std::size_t>(r));
        return l - b;
    };
    left = split(by_case_);
    for (int v = 0; v < nvar_; v++) {
        if (orders_[v] == nullptr) continue;
        split(orders_[v]);
        if (pace.step(e - b)) return -1;
    }
    return left;
}

} // namespace tree
} // namespace linsplit
