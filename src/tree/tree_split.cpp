/*
 * The split of a node's chosen variable
 *
 * Cut point.  The cut-point search (split/numeric/cut_search.cpp) sorts
 * the cases of positive weight and present x stably by the sort key, then
 * scans them in that order (split/numeric/scan.h), each case's record
 * holding x, its weight and its weighted row w y, and each flagged when
 * the scan ends with it (its x is the largest) or when it is tied (its x
 * equals the x of the next case).  The node's order of the variable is that
 * same stable order of its cases (case_order.h): so the records are laid
 * out here in that order, as one sorted bucket, flagged by the same rules,
 * and handed to the same scan with the same moments (summed over the
 * node's cases in case order, as the search sums them), the same scorer
 * and the same side bounds.  Each step is the search's step on the same
 * values in the same order, so the cut point is its cut point bit for bit
 * (the tests compare the two on every data set they grow).
 *
 * Levels.  The level-division search runs on the node's gathered codes as
 * it does for R_split_subset.
 */
#include "tree_split.h"

#include "node_table.h"

#include "../core/carver.h"
#include "../core/missing.h"
#include "../linstat/response_moments.h"
#include "../split/factor/level_search.h"
#include "../split/factor/weighted_levels.h"
#include "../split/numeric/scan.h"
#include "../split/side_score.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace linsplit {
namespace tree {

using numeric::ends_scan;
using numeric::tied;

namespace {
// Bytes of rows that stay in the cache while a scan reads them out of
// order (as the cut-point search's second stage judges them).
constexpr std::size_t rows_cached = 512 * 1024;
} // namespace

namespace {

// The flags of the s sorted cases whose k-th x is at(k), backwards from
// the last, whose tie value is the largest value (its own).
template <class At> void flag_cases(At at, int s, unsigned char *flags) {
    const double largest = at(s - 1);
    double after = largest;
    for (int k = s - 1; k >= 0; k--) {
        const double v = at(k);
        flags[k] =
            static_cast<unsigned char>((v >= largest ? ends_scan : 0) | (after == v ? tied : 0));
        after = v;
    }
}

} // namespace

// The scan of the s sorted cases of sb (s >= 2), with the moments of the
// node's response, the scorer and the side bounds of the search.
template <class Wt>
Status NodeSplitter::scan_sorted(const numeric::SortedBucket &sb, int s, bool unit,
                                 const SearchResponse<Wt> &r, int minweight, double *pads,
                                 Pace *pace, double *cut, bool *found) {
    const int m = r.m, q = r.q;
    const std::size_t ms = static_cast<std::size_t>(m);
    const int padded = (q + 1) / 2 * 2;
    const std::size_t ps = static_cast<std::size_t>(padded);
    double *expInf = pads, *diag = expInf + ps, *left = diag + ps;
    double *inv = left + ps, *pexp = inv + ps, *pdiag = pexp + ps;
    const int scanned = s - 1; // a split after the last case leaves the right side empty
    const auto W = kernel_total(r.W);
    if (r.expInf != nullptr && q == 1) {
        expInf[0] = r.expInf[0];
        diag[0] = r.diag[0];
    } else if (!exp_inf_sums(r.y_node, q, r.masked, W, m, expInf, pace) ||
               !cov_inf_diagonal(r.y_node, q, r.masked, W, m, expInf, diag, pace)) {
        return Status::interrupted;
    }
    bool quick = q > 1;
    for (int j = 0; j < padded; j++) {
        const double c = j < q ? diag[j] : 0.0;
        pdiag[j] = c;
        pexp[j] = j < q ? expInf[j] : 0.0;
        left[j] = 0.0;
        if (j < q)
            quick = quick && (c == 0.0 || (c >= numeric::quick_low && c <= numeric::quick_high));
        inv[j] = c == 0.0 ? 0.0 : 1.0 / c;
    }
    const SideScorer scorer(expInf, diag, q, W, 1);
    const SideBounds bounds(W, static_cast<decltype(W)>(minweight));
    numeric::ScanSides sides;
    sides.left = left;
    sides.q = q;
    sides.expInf = pexp;
    sides.diag = pdiag;
    sides.scorer = &scorer;
    sides.upper = bounds.upper;
    sides.lower = bounds.lower;
    sides.quick = numeric::Quick{quick, inv, padded, static_cast<double>(W)};
    numeric::Scan st;
    // Rows read in place (no weights laid out) lie scattered in the order
    // of x: where they outgrow the cache each is asked for a few cases
    // ahead.
    st.ask_rows = sb.w == nullptr && ms * sizeof(double) > rows_cached;
    const bool done = paced(scanned, q + 1, pace, [&](int first, int last) {
        if (!st.stopped) numeric::scan_cases(sb, first, last, st, sides, unit);
    });
    if (!done) return Status::interrupted;
    if (st.found) {
        *cut = st.cut;
        *found = true;
    }
    return Status::ok;
}

template <class Wt>
Status NodeSplitter::best_cut(const double *x, const int *order, const SearchResponse<Wt> &r,
                              int minweight, const Host &host, Pace *pace, double *cut,
                              bool *found) {
    *found = false;
    const int m = r.m, q = r.q;
    // As the search: no scan without minweight, two cases and a column;
    // the moments need a total of 2.
    if (r.W < minweight || m < 2 || q <= 0 || r.W <= 1) return Status::ok;
    const std::size_t ms = static_cast<std::size_t>(m), qs = static_cast<std::size_t>(q);
    const std::size_t pads = 6 * static_cast<std::size_t>((q + 1) / 2 * 2);
    unsigned char *flags = flags_.get(ms, host);
    if (flags == nullptr) return Status::no_memory;
    constexpr int ahead = 16;
    if (r.unit && q == 1) {
        // Every weight 1 and one column: a case's record would be its x,
        // 1 and 1 * y, the same bits as its x and y where the node's
        // slices hold them.  So the scan reads them there, through the
        // order (positions, which is what a record's position is to the
        // scan), and only the flags are laid out: no copy of the node.
        // The cases missing x are the order's last (every NaN sorts last).
        double *pad = doubles_.get(pads, host);
        if (pad == nullptr) return Status::no_memory;
        int s = m;
        while (s > 0 && double_missing(x[order[s - 1]]))
            s--;
        if (s <= 1) return Status::ok;
        flag_cases(
            [x, order, s](int k) {
                if (k >= ahead) __builtin_prefetch(x + order[k - ahead]);
                return x[order[k]];
            },
            s, flags);
        // The scan only reads the positions.
        const numeric::SortedBucket sb{x, r.y, 1, 1, const_cast<int *>(order), flags, nullptr};
        return scan_sorted(sb, s, true, r, minweight, pad, pace, cut, found);
    }
    double *block = doubles_.get(ms * (qs + 2) + pads, host);
    int *pos = ints_.get(ms, host);
    if (block == nullptr || pos == nullptr) return Status::no_memory;
    double *xs = block, *ws = xs + ms, *rows = ws + ms;
    // The records of the sorted cases, in the node's order of x.
    int s = 0;
    bool unit = true;
    // The node's positions come in the order of x, scattered over its
    // slices: each case's x, weight and row are asked for well ahead.
    for (int k = 0; k < m; k++) {
        if (k + ahead < m) {
            const int a = order[k + ahead];
            __builtin_prefetch(x + a);
            __builtin_prefetch(r.y + a);
            if (r.weights) __builtin_prefetch(r.weights + a);
        }
        const int c = order[k];
        const double v = x[c];
        const Wt w = r.weights ? r.weights[c] : 1;
        if (w <= 0 || double_missing(v)) continue;
        xs[s] = v;
        ws[s] = static_cast<double>(w);
        unit = unit && w == 1;
        double *row = rows + static_cast<std::size_t>(s) * qs;
        const double *src = r.y + c;
        const double wd = static_cast<double>(w);
        for (int j = 0; j < q; j++)
            row[j] = src[static_cast<std::size_t>(j) * r.n] * wd;
        pos[s] = s;
        s++;
    }
    if (s <= 1) return Status::ok;
    flag_cases([xs](int k) { return xs[k]; }, s, flags);
    const numeric::SortedBucket sb{xs, rows, 1, qs, pos, flags, ws};
    return scan_sorted(sb, s, unit, r, minweight, rows + ms * qs, pace, cut, found);
}

// The sides of each level from a search's levelsplit, at the levels of
// the cases of positive weight.
template <class Wt>
void level_sides(const int *codes, const SearchResponse<Wt> &r, const int *split, int *sides) {
    for (int k = 0; k < r.m; k++)
        if (r.masked[k] > 0) sides[codes[k] - 1] = split[codes[k] - 1];
}

Status NodeSplitter::best_levels(const int *codes, int K, const SearchResponse<int> &r,
                                 int minweight, const Host &host, int *sides, bool *found) {
    *found = false;
    const int q = r.q;
    for (int l = 0; l < K; l++)
        sides[l] = side_absent;
    // The moments need a total of 2 where the search forms them.
    if (K != 2 && r.W >= minweight && r.W <= 1) return Status::ok;
    if (r.m == 0 || q <= 0) return Status::ok;
    const std::size_t qs = static_cast<std::size_t>(q);
    double *expInf = doubles_.get(qs + qs * qs, host);
    int *split = ints_.get(static_cast<std::size_t>(K), host);
    if (expInf == nullptr || split == nullptr) return Status::no_memory;
    const Status st = split_factor_search(codes, r.m, K, r.y_node, q, r.masked, minweight, 1, host,
                                          expInf, expInf + qs, split);
    if (st != Status::ok) return st;
    if (K == 0 || split[0] == NA_INTEGER) return Status::ok;
    level_sides(codes, r, split, sides);
    *found = true;
    return Status::ok;
}

// Double weights: where the node's weights are whole numbers (and their
// masked total fits an int) the integer search on them as ints, as
// R_split_design chooses it; else the search of fractional weights
// (split/factor/weighted_levels.h) with the moments of y that the design
// entry forms for it.
Status NodeSplitter::best_levels(const int *codes, int K, const SearchResponse<double> &r,
                                 int minweight, const Host &host, int *sides, bool *found) {
    const int m = r.m, q = r.q;
    bool whole = r.W <= INT32_MAX;
    for (int k = 0; whole && k < m; k++)
        whole = r.node_weights[k] == std::floor(r.node_weights[k]);
    if (whole) {
        int *units = units_.get(static_cast<std::size_t>(m), host);
        if (units == nullptr) return Status::no_memory;
        for (int k = 0; k < m; k++)
            units[k] = static_cast<int>(r.masked[k]);
        const SearchResponse<int> ri{
            nullptr, r.n, q, nullptr, r.y_node, units, m, static_cast<std::int64_t>(r.W), nullptr};
        return best_levels(codes, K, ri, minweight, host, sides, found);
    }
    *found = false;
    for (int l = 0; l < K; l++)
        sides[l] = side_absent;
    const bool moments = K > 2 && r.W >= minweight;
    if ((moments && r.W <= 1) || m == 0 || q <= 0) return Status::ok;
    const std::size_t qs = static_cast<std::size_t>(q);
    const std::size_t ws = cov_workspace_doubles(q, m, false);
    double *expInf = doubles_.get(qs + qs * qs + weighted_level_doubles(K, q) + ws, host);
    int *split = ints_.get(static_cast<std::size_t>(K), host);
    if (expInf == nullptr || split == nullptr) return Status::no_memory;
    double *covInf = expInf + qs, *work = covInf + qs * qs;
    std::fill(expInf, work, 0.0);
    if (moments) {
        exp_inf_sums(r.y_node, q, r.masked, r.W, m, expInf);
        cov_inf_sums(r.y_node, q, r.masked, r.W, m, expInf, covInf, nullptr, nullptr,
                     cov_workspace(work + weighted_level_doubles(K, q), q, m, false));
    }
    const Status st =
        weighted_level_search(codes, m, K, r.y_node, q, r.masked, r.W,
                              static_cast<double>(minweight), expInf, covInf, work, host, split);
    if (st != Status::ok) return st;
    if (K == 0 || split[0] == NA_INTEGER) return Status::ok;
    level_sides(codes, r, split, sides);
    *found = true;
    return Status::ok;
}

template Status NodeSplitter::scan_sorted(const numeric::SortedBucket &, int, bool,
                                          const SearchResponse<int> &, int, double *, Pace *,
                                          double *, bool *);
template Status NodeSplitter::scan_sorted(const numeric::SortedBucket &, int, bool,
                                          const SearchResponse<double> &, int, double *, Pace *,
                                          double *, bool *);
template Status NodeSplitter::best_cut(const double *, const int *, const SearchResponse<int> &,
                                       int, const Host &, Pace *, double *, bool *);
template Status NodeSplitter::best_cut(const double *, const int *, const SearchResponse<double> &,
                                       int, const Host &, Pace *, double *, bool *);

} // namespace tree
} // namespace linsplit
