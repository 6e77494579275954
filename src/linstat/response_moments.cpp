/*
 * Conditional expectation and covariance of the responses
 *
 * Under all permutations of the cases, with W = sum_i w_i,
 *
 *   expInf = sum_i w_i y_i / W,
 *   covInf = sum_i w_i (y_i - expInf)(y_i - expInf)^T / W,
 *
 * from which statistic_moments.cpp forms E(T) and Cov(T).  Every sum runs in
 * increasing case order, and both triangles of covInf are summed on their
 * own, so that results are reproducible bit for bit.
 */
#include "response_moments.h"

#include "column_sums.h"
#include "component_variance.h"
#include "cov_tiles.h"

#include <linsplit_kernels.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace linsplit;
using linsplit::tiles::Tiles;

namespace {

bool all_finite(const double *v, int n) {
    for (int j = 0; j < n; j++)
        if (!std::isfinite(v[j])) return false;
    return true;
}

// Rows of y for the m cases from `first` (all of them when run, else those
// in cases), row-major, centred when Centre.
template <bool Centre>
void gather_rows(const double *y, int q, int n, int first, int m, bool run, const int *cases,
                 const double *centre, double *dst0) {
    const std::size_t qs = static_cast<std::size_t>(q);
    const std::size_t nn = static_cast<std::size_t>(n);
    for (int r = 0; r < m; r++) {
        const int i = run ? first + r : cases[r];
        const double *src = y + i;
        // One request per column for every line (8 cases) of it.
        if (q >= 4 && (i & 7) == 0 && i + prefetch_ahead < n)
            for (int b = 0; b < q; b++)
                __builtin_prefetch(src + b * nn + prefetch_ahead);
        double *dst = dst0 + r * qs;
        for (int b = 0; b < q; b++)
            dst[b] = Centre ? src[b * nn] - centre[b] : src[b * nn];
    }
}

// The covariance sums for q >= 2.  Each case's row of y is centred once,
// into a row-major block of cases gathered from the columns, and every
// element of ans still adds (y_b - e_b) ((y_a - e_a) w) case by case in case
// order, as the definition has it; only the sums of one block and one tile
// of columns are held in registers in between.  Returns false when pace
// stopped it.
template <class Wt>
bool cov_sums(const double *y, int q, const Wt *weights, int n, const double *expInf, double *ans,
              RowSink sink, void *ctx, const CovWorkspace &ws, bool &symmetric, Pace *pace) {
    // When every weight that counts is 1, the weighted centred value
    // (y_a - e_a) w is y_a - e_a itself, and the products that elements
    // (a, b) and (b, a) add are the same product of the same two doubles:
    // the two triangles are equal bit for bit, and one of them is summed.
    // A non-finite mean could hide NaNs, whose payload in a product
    // depends on the order of its operands; then both are summed.
    symmetric = all_finite(expInf, q);
    if (!paced(n, 1, pace, [&](int first, int last) {
            for (int i = first; i < last && symmetric; i++)
                symmetric = weights[i] == 0 || weights[i] == 1;
        }))
        return false;
    const int block = cov_block(q, n);
    double *rows = ws.rows, *raw = ws.raw, *wd = ws.wd;
    int *cases = ws.cases;
    const double *centre = expInf;
    const std::size_t qs = static_cast<std::size_t>(q);
    for (int i = 0; i < n;) {
        const int first = i;
        int m = 0;
        for (; i < n && m < block; i++)
            if (weights[i] != 0) {
                cases[m] = i;
                wd[m++] = static_cast<double>(weights[i]);
            }
        // Row by row: the columns are read as q streams in step, and the
        // block is written in order (column by column, every store of the
        // transpose would fall on another line).  With a sink the rows are
        // kept as read, for it, and centred from there.
        if (sink)
            gather_rows<false>(y, q, n, first, m, m == i - first, cases, centre, raw);
        else
            gather_rows<true>(y, q, n, first, m, m == i - first, cases, centre, rows);
        if (sink) {
            for (int r = 0; r < m; r++)
                for (int b = 0; b < q; b++)
                    rows[r * qs + b] = raw[r * qs + b] - centre[b];
            sink(ctx, raw, cases, m);
        }
        if (pace && pace->step(static_cast<std::int64_t>(i - first) + std::int64_t(m) * q))
            return false;
        // With one triangle, columns a and a + 1 start at b = a: the
        // element (a + 1, a) comes along, and is its own mirror image.
        int a = 0;
        for (; a + 2 <= q; a += 2) {
            const int b_first = symmetric ? a : 0;
            for (int b0 = b_first; b0 < q; b0 += 16) {
                const int width = q - b0 < 16 ? q - b0 : 16;
                Tiles<2>::fn[width](rows, q, wd, m, a, b0, ans);
            }
            if (pace && pace->step(std::int64_t(2) * m * (q - b_first))) return false;
        }
        if (a < q)
            for (int b0 = symmetric ? a : 0; b0 < q; b0 += 16) {
                const int width = q - b0 < 16 ? q - b0 : 16;
                Tiles<1>::fn[width](rows, q, wd, m, a, b0, ans);
            }
    }
    return true;
}

// Copies the upper triangle of the q x q matrix ans onto the lower, in
// square tiles: row by row, every store of the transpose would fall on
// another line (and, for a large q, on another page).
bool mirror_upper(double *ans, int q, Pace *pace) {
    constexpr int tile = 32;
    const std::size_t qs = static_cast<std::size_t>(q);
    const int tiles = (q + tile - 1) / tile;
    return paced(tiles, std::int64_t(tile) * q, pace, [&](int t0, int t1) {
        for (int ta = t0; ta < t1; ta++)
            for (int b0 = ta * tile; b0 < q; b0 += tile)
                for (int a = ta * tile; a < ta * tile + tile && a < q; a++)
                    for (int b = b0 > a + 1 ? b0 : a + 1; b < b0 + tile && b < q; b++)
                        ans[b * qs + a] = ans[a * qs + b];
    });
}

// ans[u] = value for u < count, or ans[u] /= W.
bool fill(double *ans, std::size_t count, double value, Pace *pace) {
    return paced(count, 1, pace, [&](std::size_t u0, std::size_t u1) {
        for (std::size_t u = u0; u < u1; u++)
            ans[u] = value;
    });
}

bool divide(double *ans, std::size_t count, double W, Pace *pace) {
    return paced(count, 1, pace, [&](std::size_t u0, std::size_t u1) {
        for (std::size_t u = u0; u < u1; u++)
            ans[u] /= W;
    });
}

// The diagonal terms of the covariance sums of G columns from j0 on, over
// the cases first .. last - 1: (y_a - e_a) ((y_a - e_a) w), the product
// that cov_tile adds to element (a, a), and the q = 1 sum too.
template <int G, class Wt>
void diagonal_group(const double *y, int j0, const Wt *weights, int n, int first, int last,
                    const double *centre, double *ans) {
    const double *col[G];
    double acc[G], e[G];
    for (int g = 0; g < G; g++) {
        col[g] = y + static_cast<std::size_t>(j0 + g) * n;
        acc[g] = ans[j0 + g];
        e[g] = centre[j0 + g];
    }
    for (int i = first; i < last; i++) {
        if (G >= 4 && (i & 7) == 0 && i + prefetch_ahead < n)
            for (int g = 0; g < G; g++)
                __builtin_prefetch(col[g] + i + prefetch_ahead);
        if (weights[i] == 0) continue;
        const double w = static_cast<double>(weights[i]);
        for (int g = 0; g < G; g++) {
            const double d = col[g][i] - e[g];
            acc[g] += d * (d * w);
        }
    }
    for (int g = 0; g < G; g++)
        ans[j0 + g] = acc[g];
}

template <int G, class Wt>
void diagonal_width(int width, const double *y, int j0, const Wt *weights, int n, int first,
                    int last, const double *centre, double *ans) {
    if constexpr (G >= 1) {
        if (width == G) {
            diagonal_group<G>(y, j0, weights, n, first, last, centre, ans);
            return;
        }
        diagonal_width<G - 1>(width, y, j0, weights, n, first, last, centre, ans);
    }
}

// Each column's sum and its mean in registers: eight columns per pass.
constexpr int diagonal_columns = 8;

template <class Wt>
bool exp_inf_t(const double *y, int q, const Wt *weights, double W, int n, double *ans,
               Pace *pace) {
    for (int j = 0; j < q; j++)
        ans[j] = 0.0;
    double *const sums[1] = {ans};
    auto factor = [=](int i, double *f) { f[0] = static_cast<double>(weights[i]); };
    if (!paced(n, q > 0 ? q : 1, pace, [&](int first, int last) {
            column_sums<1>(y, q, weights, n, first, last, sums, factor);
        }))
        return false;
    for (int j = 0; j < q; j++)
        ans[j] /= W;
    return true;
}

template <class Wt>
bool cov_diagonal_t(const double *y, int q, const Wt *weights, double W, int n,
                    const double *expInf, double *ans, Pace *pace) {
    for (int j = 0; j < q; j++)
        ans[j] = 0.0;
    const int passes = (q + diagonal_columns - 1) / diagonal_columns;
    const int width = passes > 0 ? (q + passes - 1) / passes : 0;
    if (!paced(n, q > 0 ? q : 1, pace, [&](int first, int last) {
            for (int j0 = 0; j0 < q; j0 += width)
                diagonal_width<diagonal_columns>(q - j0 < width ? q - j0 : width, y, j0, weights, n,
                                                 first, last, expInf, ans);
        }))
        return false;
    // Divisor W, not W - 1: the permutation moments need the population form.
    for (int j = 0; j < q; j++)
        ans[j] /= W;
    return true;
}

// The covariance sums of a few columns (q = Q <= 4) in one pass over the
// columns, every element's sum in registers: element (a, b) adds
// (y_b - e_b) ((y_a - e_a) w) case by case in case order, from ans, as
// cov_sums' tiles do; what this skips is the gather of the rows into a
// block (at small nodes it cost as much as the sums).  The bits are the
// tiles' wherever the means are finite: then every value and weight that
// counts is finite (with weights >= 0, one non-finite term makes its
// column's weighted sum non-finite), so the only NaNs are those that the
// arithmetic makes (Inf - Inf, 0 Inf), all of one bit pattern, and the
// order in which the compiler puts the operands of a product or a sum
// cannot change a payload.  With a non-finite mean, the NaNs of y meet in
// products and sums, and the tiles' order of operands decides whose
// payload survives: those go to the tiles.
template <int Q, class Wt>
void small_cov_sums(const double *y, const Wt *weights, int n, int first, int last,
                    const double *centre, double *ans) {
    const double *col[Q];
    double acc[Q][Q], e[Q];
#pragma GCC unroll 4
    for (int a = 0; a < Q; a++) {
        col[a] = y + static_cast<std::size_t>(a) * n;
        e[a] = centre[a];
#pragma GCC unroll 4
        for (int b = 0; b < Q; b++)
            acc[a][b] = ans[a * Q + b];
    }
    for (int i = first; i < last; i++) {
        if (weights[i] == 0) continue;
        const double w = static_cast<double>(weights[i]);
        double d[Q], t[Q];
#pragma GCC unroll 4
        for (int a = 0; a < Q; a++) {
            d[a] = col[a][i] - e[a];
            t[a] = d[a] * w;
        }
#pragma GCC unroll 4
        for (int a = 0; a < Q; a++)
#pragma GCC unroll 4
            for (int b = 0; b < Q; b++)
                acc[a][b] += d[b] * t[a];
    }
#pragma GCC unroll 4
    for (int a = 0; a < Q; a++)
#pragma GCC unroll 4
        for (int b = 0; b < Q; b++)
            ans[a * Q + b] = acc[a][b];
}

// Columns up to which small_cov_sums replaces the tiles.
constexpr int small_cov_columns = 4;

template <class Wt>
bool small_cov(const double *y, int q, const Wt *weights, int n, const double *expInf, double *ans,
               Pace *pace) {
    return paced(n, q * q, pace, [&](int first, int last) {
        switch (q) {
        case 2:
            small_cov_sums<2>(y, weights, n, first, last, expInf, ans);
            break;
        case 3:
            small_cov_sums<3>(y, weights, n, first, last, expInf, ans);
            break;
        default:
            small_cov_sums<4>(y, weights, n, first, last, expInf, ans);
            break;
        }
    });
}

template <class Wt>
bool cov_inf_t(const double *y, int q, const Wt *weights, double W, int n, const double *expInf,
               double *ans, RowSink sink, void *ctx, const CovWorkspace &ws, Pace *pace) {
    std::size_t qq = q > 0 ? static_cast<std::size_t>(q) * q : 0;
    if (!fill(ans, qq, 0.0, pace)) return false;
    if (q == 1 && !sink) {
        if (!cov_diagonal_t(y, q, weights, W, n, expInf, ans, pace)) return false;
        return true;
    }
    if (q >= 2 && q <= small_cov_columns && !sink && all_finite(expInf, q)) {
        if (!small_cov(y, q, weights, n, expInf, ans, pace)) return false;
    } else if (q >= 1) {
        bool symmetric = false;
        if (!cov_sums(y, q, weights, n, expInf, ans, sink, ctx, ws, symmetric, pace)) return false;
        if (symmetric && !mirror_upper(ans, q, pace)) return false;
    }
    // Divisor W, not W - 1: the permutation moments need the population form.
    return divide(ans, qq, W, pace);
}

template <class Wt>
bool var_inf_t(const double *y, int q, const Wt *weights, double W, int n, const double *expInf,
               double *ans, Pace *pace) {
    // Element (a, a) of cov_inf_sums: (y_a - e_a) ((y_a - e_a) w) added case
    // by case in case order to a sum that starts at 0, then divided by W.
    // The tiles and the one-column loop there form exactly these products
    // and sums, so each variance is the covariance's diagonal bit for bit.
    for (int a = 0; a < q; a++) {
        const double *ya = y + static_cast<std::size_t>(a) * n;
        const double e = expInf[a];
        double acc = 0.0;
        if (!paced(n, 1, pace, [&](int first, int last) {
                for (int i = first; i < last; i++) {
                    if (weights[i] == 0) continue;
                    const double c = ya[i] - e;
                    acc += c * (c * static_cast<double>(weights[i]));
                }
            }))
            return false;
        ans[a] = acc / W;
    }
    return true;
}

} // namespace

namespace linsplit {

std::size_t cov_workspace_doubles(int q, int n, bool with_sink) {
    if (q < 2 && !with_sink) return 0;
    const std::size_t block = static_cast<std::size_t>(cov_block(q, n));
    const std::size_t qs = static_cast<std::size_t>(q);
    // rows (and raw), weights, and the case numbers in as many doubles
    return block * qs * (with_sink ? 2 : 1) + block + (block + 1) / 2;
}

CovWorkspace cov_workspace(double *block, int q, int n, bool with_sink) {
    CovWorkspace ws;
    if (q < 2 && !with_sink) return ws;
    const std::size_t rows = static_cast<std::size_t>(cov_block(q, n));
    const std::size_t qs = static_cast<std::size_t>(q);
    ws.rows = block;
    block += rows * qs;
    if (with_sink) {
        ws.raw = block;
        block += rows * qs;
    }
    ws.wd = block;
    block += rows;
    ws.cases = reinterpret_cast<int *>(block);
    return ws;
}

// The int weights' forms convert each weight, and their total, to the
// doubles that the double forms read: whole-number doubles give the bits
// of the same ints.
bool exp_inf_sums(const double *y, int q, const int *weights, int sumweights, int n, double *ans,
                  Pace *pace) {
    return exp_inf_t(y, q, weights, static_cast<double>(sumweights), n, ans, pace);
}
bool exp_inf_sums(const double *y, int q, const double *weights, double sumweights, int n,
                  double *ans, Pace *pace) {
    return exp_inf_t(y, q, weights, sumweights, n, ans, pace);
}

bool cov_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws, Pace *pace) {
    return cov_inf_t(y, q, weights, static_cast<double>(sumweights), n, expInf, ans, sink, ctx, ws,
                     pace);
}
bool cov_inf_sums(const double *y, int q, const double *weights, double sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws, Pace *pace) {
    return cov_inf_t(y, q, weights, sumweights, n, expInf, ans, sink, ctx, ws, pace);
}

bool cov_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws, const Host *host) {
    Pace pace(host, nullptr);
    return cov_inf_sums(y, q, weights, sumweights, n, expInf, ans, sink, ctx, ws,
                        host ? &pace : nullptr);
}

bool cov_inf_diagonal(const double *y, int q, const int *weights, int sumweights, int n,
                      const double *expInf, double *ans, Pace *pace) {
    return cov_diagonal_t(y, q, weights, static_cast<double>(sumweights), n, expInf, ans, pace);
}
bool cov_inf_diagonal(const double *y, int q, const double *weights, double sumweights, int n,
                      const double *expInf, double *ans, Pace *pace) {
    return cov_diagonal_t(y, q, weights, sumweights, n, expInf, ans, pace);
}

bool var_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, Pace *pace) {
    return var_inf_t(y, q, weights, static_cast<double>(sumweights), n, expInf, ans, pace);
}
bool var_inf_sums(const double *y, int q, const double *weights, double sumweights, int n,
                  const double *expInf, double *ans, Pace *pace) {
    return var_inf_t(y, q, weights, sumweights, n, expInf, ans, pace);
}

} // namespace linsplit

extern "C" {

// The diagonal of C_CovInf, bit for bit.  Unlike C_CovInf it never
// raises: weights summing to at most 1 give zeros.
void C_VarInf(const double *y, int q, const int *weights, int sumweights, int n,
              const double *expInf, double *ans) {
    if (sumweights <= 1) {
        for (int j = 0; j < q; j++)
            ans[j] = 0.0;
        return;
    }
    var_inf_sums(y, q, weights, sumweights, n, expInf, ans);
}

} // extern "C"
