/*
 * Node subsets: the cases of a tree node given by their case numbers,
 * 1-based and strictly increasing, within data of n cases.  A computation
 * on a subset is the computation on the subset's cases alone, in that
 * order: the subset's values are gathered into compact arrays, and the
 * kernels run on those, so every sum still adds its terms in increasing
 * case order and the results are those of the kernels on the node's data,
 * bit for bit.  Nothing here reads a case outside the subset, so the cost
 * is proportional to the node, not to the data.
 */
#ifndef LINSPLIT_CORE_CASES_H
#define LINSPLIT_CORE_CASES_H

#include "carver.h"
#include "host.h"
#include "pace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace linsplit {

// Whether the m case numbers rise strictly (then the least is the first
// and the greatest the last).  Four sums of falls, so that no one chain of
// dependent steps paces the pass: a minimum, maximum and count of falls
// updated case by case cost a node of 10^4 cases 7 us, a tenth of a
// record on it.
inline bool rising(const int *at, int m) {
    int f0 = 0, f1 = 0, f2 = 0, f3 = 0, k = 1;
    for (; k + 4 <= m; k += 4) {
        f0 += at[k] <= at[k - 1];
        f1 += at[k + 1] <= at[k];
        f2 += at[k + 2] <= at[k + 1];
        f3 += at[k + 3] <= at[k + 2];
    }
    for (; k < m; k++)
        f0 += at[k] <= at[k - 1];
    return f0 + f1 + f2 + f3 == 0;
}

// True when the m case numbers are strictly increasing and within 1..n.
// Strictly increasing excludes a repeated case, which no weight vector
// could express.
inline bool increasing_within(const int *cases, int m, int n) {
    return m == 0 || (rising(cases, m) && cases[0] >= 1 && cases[m - 1] <= n);
}

// For strictly increasing case numbers: true when they are one run
// first, first + 1, ..., so that the data of the run can be read in place.
inline bool one_run(const int *cases, int m) {
    return m > 0 && cases[m - 1] - cases[0] == m - 1;
}

// How far ahead (in cases) a gather asks for the line of a case, and into
// which level: the second-level cache, which can have more lines in
// flight than the first.  In a node scattered over large data each case's
// line is a miss of its own, from the third-level cache at best; asked for
// this far ahead into the second level, twice as many overlap, and a node
// whose lines have left the caches since its last call is gathered in a
// third of the time (measured: 10^4 of 10^6 cases, three vectors).
constexpr int gather_ahead = 128;
constexpr int gather_locality = 2;

template <class T> inline void ask_for(const T *p) {
    __builtin_prefetch(p, 0, gather_locality);
}

// The subset's elements of v: out[k] = v[cases[k] - 1].
template <class T> inline void gather(const T *v, const int *cases, int m, T *out) {
    const T *base = v - 1;
    int k = 0;
    for (; k + gather_ahead < m; k++) {
        ask_for(base + cases[k + gather_ahead]);
        out[k] = base[cases[k]];
    }
    for (; k < m; k++)
        out[k] = base[cases[k]];
}

// The subset's rows of the n x q column-major y, as an m x q column-major
// matrix: column by column, since the cases of a column that follow each
// other often share a page, whose translation the processor then keeps.
// With a pace, false when it stopped the gather.
inline bool gather_rows(const double *y, int n, int q, const int *cases, int m, double *out,
                        Pace *pace = nullptr) {
    for (int j = 0; j < q; j++) {
        const double *yj = y + static_cast<std::size_t>(j) * n;
        double *oj = out + static_cast<std::size_t>(j) * m;
        if (!paced(m, 1, pace, [&](int k0, int k1) { gather(yj, cases + k0, k1 - k0, oj + k0); }))
            return false;
    }
    return true;
}

// The node's elements of x and rows of y as compact arrays of m cases:
// read in place when the node is one run of the data (y then only for one
// column or for the whole data, where its columns lie m apart), else
// gathered into xs (m elements) and ys (m q doubles).
template <class T>
inline void node_arrays(const T *x, const double *y, int n, int q, const int *cases, int m, T *xs,
                        double *ys, const T **x_node, const double **y_node) {
    const bool run = one_run(cases, m);
    if (run) {
        *x_node = x + (cases[0] - 1);
    } else {
        gather(x, cases, m, xs);
        *x_node = xs;
    }
    if (run && (q == 1 || m == n)) {
        *y_node = y + (cases[0] - 1);
    } else {
        gather_rows(y, n, q, cases, m, ys);
        *y_node = ys;
    }
}

// A node gathered for a kernel on raw arrays: its x and rows of y (see
// node_arrays) and its weights masked by x's missing values, with their
// total, in one block of working memory that has room for `extra` doubles
// more; the block is given back with std::free.
template <class T> struct GatheredNode {
    void *block = nullptr;
    const T *x = nullptr;
    const double *y = nullptr;
    int *masked = nullptr;
    double *extra = nullptr;
    std::int64_t total = 0;
    bool bad_code = false; // a code outside 1..K where code_counts(weight)
};

// False when the host refuses the memory.  weights holds n ints, or is
// null for a weight of 1 at every case; K < 0 for values that are not
// codes.
template <class T, class IsMissing, class CodeCounts>
inline bool gather_node(const T *x, int n, const double *y, int q, const int *weights,
                        const int *cases, int m, int K, std::size_t extra, const Host &host,
                        IsMissing is_missing, CodeCounts code_counts, GatheredNode<T> &g) {
    const std::size_t qs = static_cast<std::size_t>(q), ms = static_cast<std::size_t>(m);
    g.block = host.take(Carver::room(
        {ms * sizeof(T), ms * qs * sizeof(double), ms * sizeof(int), extra * sizeof(double)}));
    if (g.block == nullptr) return false;
    Carver c(g.block);
    T *xs = c.take<T>(ms);
    double *ys = c.take<double>(ms * qs);
    g.masked = c.take<int>(ms);
    g.extra = c.take<double>(extra);
    node_arrays(x, y, n, q, cases, m, xs, ys, &g.x, &g.y);
    // The node's weights, gathered ahead of their masking in place.
    if (weights != nullptr)
        gather(weights, cases, m, g.masked);
    else
        std::fill(g.masked, g.masked + m, 1);
    for (int k = 0; k < m; k++) {
        const int wi = g.masked[k];
        const T v = g.x[k];
        const bool missing = is_missing(v);
        g.masked[k] = missing ? 0 : wi;
        g.total += missing ? 0 : wi;
        g.bad_code = g.bad_code || (K >= 0 && !missing && code_counts(wi) && (v < 1 || v > K));
    }
    return true;
}

} // namespace linsplit

#endif
