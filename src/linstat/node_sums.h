/*
 * The sums of a statistics record on the cases of a node, read through
 * their case numbers in the pass that masks the weights.
 *
 * For the node's cases k = 0 .. m-1 (case numbers cases[k], increasing),
 * with the node's weights w_k and rows of y already compact, one pass
 * reads x at each case, masks w_k by x's missing values (R's NA for
 * doubles, NA_integer_ for codes) and adds
 *
 *   T       += t y_k   (numeric: t = w x, the statistic, q sums)
 *   mean    += y_k w   (the sums of the weighted mean of y, q sums)
 *   swx     += t,  swx2 += t x         (numeric)
 *   T[x, .] += w y_k,  swx[x] += w     (a factor's level x)
 *
 * over the cases of non-zero masked weight.  These are the products that
 * linstat_numeric_sums (column_sums.h) and C_swx_numeric, or
 * linstat_factor_sums and C_swx_factor, form, each added to its own sum
 * in the same increasing case order and starting from 0.0; only the loops
 * are nested the other way (cases outside, sums inside), which changes no
 * sum's order.  So the sums are theirs on the node's gathered data, bit
 * for bit, and record_from_sums completes the record as linstat_record
 * would.
 *
 * Why one pass: each sum is a chain of dependent additions, and on a node
 * the kernels' passes wait on those chains, not on memory.  Reading x
 * through the case numbers here, the misses of a node scattered over the
 * data are served while the chains advance, instead of in a gather of
 * their own before them.
 */
#ifndef LINSPLIT_LINSTAT_NODE_SUMS_H
#define LINSPLIT_LINSTAT_NODE_SUMS_H

#include "record.h"

#include "../core/cases.h"
#include "../core/missing.h"

#include <cstdint>
#include <cstring>

namespace linsplit {

// What the masking found: the total masked weight, the first position of a
// weight that is missing where x is present and of a level code outside
// 1..p at a non-zero weight (each -1 if none), and whether a non-zero
// weight was masked (else the masked weights are the node's weights, and
// the moments of y those of every other such variable).
struct NodeScan {
    std::int64_t total = 0;
    int missing_weight = -1;
    int bad_code = -1;
    bool masked_any = false;
    bool stopped = false; // the pace stopped the pass: nothing above is complete
};

namespace detail {

// Masks the k-th case's weight wi by x's missing value and notes what the
// masking finds; true when the case adds to the sums.
inline bool counted(bool missing, int wi, int k, int *masked, NodeScan &r) {
    masked[k] = missing ? 0 : wi;
    if (missing) {
        r.masked_any = r.masked_any || wi != 0;
        return false;
    }
    r.total += wi;
    if (wi == NA_INTEGER && r.missing_weight < 0) r.missing_weight = k;
    return wi != 0;
}

// Cases k0 .. k1 - 1 of numeric_node_sums, the sums running on from s and
// r and going back there.  Every pointer comes by value, so that the loop
// keeps them in registers: the stores to masked could otherwise alias
// them, and each case would load them again.
template <int Q>
inline void numeric_node_range(const double *base, const int *cases, int m, const int *w,
                               const double *y, int q, int *masked, const RecordSums &s,
                               NodeScan &r, int k0, int k1) {
    constexpr bool fixed = Q > 0;
    const int nq = fixed ? Q : q;
    const std::size_t ms = static_cast<std::size_t>(m);
    // For a fixed few columns the sums stay in registers within the range.
    double acc_t[fixed ? Q : 1], acc_m[fixed ? Q : 1];
    double *T = fixed ? acc_t : s.T;
    double *M = fixed ? acc_m : s.mean_sum;
    if (fixed)
        for (int j = 0; j < Q; j++) {
            acc_t[j] = s.T[j];
            acc_m[j] = s.mean_sum[j];
        }
    double sx = s.swx[0], sx2 = s.swx2[0];
    NodeScan lr = r;
    for (int k = k0; k < k1; k++) {
        if (k + gather_ahead < m) ask_for(base + cases[k + gather_ahead]);
        const double v = base[cases[k]];
        const int wi = w[k];
        if (!counted(double_missing(v), wi, k, masked, lr)) continue;
        const double wd = static_cast<double>(wi);
        // (w x) x, not w (x x): the product with the weight first, as in
        // C_swx_numeric; the statistic's factor is the same w x.
        const double t = wd * v;
        sx += t;
        sx2 += t * v;
        for (int j = 0; j < nq; j++) {
            const double yv = y[j * ms + k];
            T[j] += yv * t;
            M[j] += yv * wd;
        }
    }
    if (fixed)
        for (int j = 0; j < Q; j++) {
            s.T[j] = acc_t[j];
            s.mean_sum[j] = acc_m[j];
        }
    s.swx[0] = sx;
    s.swx2[0] = sx2;
    r = lr;
}

template <int Q>
inline NodeScan numeric_node_sums(const double *x, const int *cases, int m, const int *w,
                                  const double *y, int q, int *masked, const RecordSums &s,
                                  Pace *pace) {
    const int nq = Q > 0 ? Q : q;
    for (int j = 0; j < nq; j++)
        s.T[j] = s.mean_sum[j] = 0.0;
    s.swx[0] = s.swx2[0] = 0.0;
    NodeScan r;
    r.stopped = !paced(m, nq + 1, pace, [&](int k0, int k1) {
        numeric_node_range<Q>(x - 1, cases, m, w, y, q, masked, s, r, k0, k1);
    });
    return r;
}

// Cases k0 .. k1 - 1 of factor_node_sums (see numeric_node_range).
inline void factor_node_range(const int *base, int p, const int *cases, int m, const int *w,
                              const double *y, int q, int *masked, const RecordSums &s, NodeScan &r,
                              int k0, int k1) {
    const std::size_t ps = static_cast<std::size_t>(p), ms = static_cast<std::size_t>(m);
    NodeScan lr = r;
    for (int k = k0; k < k1; k++) {
        if (k + gather_ahead < m) ask_for(base + cases[k + gather_ahead]);
        const int code = base[cases[k]];
        const int wi = w[k];
        if (!counted(code_missing(code), wi, k, masked, lr)) continue;
        if (code < 1 || code > p) {
            if (lr.bad_code < 0) lr.bad_code = k;
            continue;
        }
        const double wd = static_cast<double>(wi);
        s.swx[code - 1] += wd;
        for (int j = 0; j < q; j++) {
            const double yv = y[j * ms + k];
            s.T[(code - 1) + j * ps] += wd * yv;
            s.mean_sum[j] += yv * wd;
        }
    }
    r = lr;
}

} // namespace detail

// x is the data's variable (indexed by case number - 1); w (m) and y (m x
// q) are the node's; masked (m) receives the masked weights and s the sums
// (T of q doubles).
// With a pace, the pass looks at it every grain of work (see
// NodeScan::stopped).
inline NodeScan numeric_node_sums(const double *x, const int *cases, int m, const int *w,
                                  const double *y, int q, int *masked, const RecordSums &s,
                                  Pace *pace = nullptr) {
    // Sums held in registers for the common few columns.
    switch (q) {
    case 1:
        return detail::numeric_node_sums<1>(x, cases, m, w, y, q, masked, s, pace);
    case 2:
        return detail::numeric_node_sums<2>(x, cases, m, w, y, q, masked, s, pace);
    case 3:
        return detail::numeric_node_sums<3>(x, cases, m, w, y, q, masked, s, pace);
    case 4:
        return detail::numeric_node_sums<4>(x, cases, m, w, y, q, masked, s, pace);
    default:
        return detail::numeric_node_sums<0>(x, cases, m, w, y, q, masked, s, pace);
    }
}

// The same for a factor of p levels (codes x); T receives p q doubles.  A
// code outside 1..p at a non-zero weight is reported, never used.
inline NodeScan factor_node_sums(const int *x, int p, const int *cases, int m, const int *w,
                                 const double *y, int q, int *masked, const RecordSums &s,
                                 Pace *pace = nullptr) {
    const std::size_t ps = static_cast<std::size_t>(p), ms = static_cast<std::size_t>(m);
    if (p > 0) {
        std::memset(s.swx, 0, sizeof(double) * ps);
        std::memset(s.swx2, 0, sizeof(double) * ps * ps);
        if (q > 0) std::memset(s.T, 0, sizeof(double) * ps * static_cast<std::size_t>(q));
    }
    for (int j = 0; j < q; j++)
        s.mean_sum[j] = 0.0;
    NodeScan r;
    r.stopped = !paced(m, q + 1, pace, [&](int k0, int k1) {
        detail::factor_node_range(x - 1, p, cases, m, w, y, q, masked, s, r, k0, k1);
    });
    // Indicators are orthogonal: swx2 is diagonal, as C_swx_factor stores it.
    for (int k = 0; k < p; k++)
        s.swx2[static_cast<std::size_t>(k) * (ps + 1)] = s.swx[k];
    return r;
}

} // namespace linsplit

#endif
