/*
 * Column sums of y weighted case by case:
 *
 *   ans_k[j] += sum_i y(i, j) f_k(i)    over the cases i of non-zero weight,
 *
 * for F factors f_k at once: the linear statistic of a numeric variable
 * (f = w x), the sums of the weighted mean (f = w), or both in one pass.
 * Every sum adds its own products in increasing case order, whatever the
 * grouping below, so the result is that of the plain loop bit for bit.
 * The weights are ints or doubles (Wt): only their test against 0 reads
 * them here, the factors their value as a double.
 */
#ifndef LINSPLIT_LINSTAT_COLUMN_SUMS_H
#define LINSPLIT_LINSTAT_COLUMN_SUMS_H

#include "../core/exactness.h"

#include <cmath>
#include <cstddef>

namespace linsplit {

// How far ahead (in cases) the column sums and row gathers ask for each
// column.  With ten or more columns read in step, the hardware's stream
// detection falls behind and a gather runs at a third of the speed of a
// column sum.
constexpr int prefetch_ahead = 64;

// Running sums held in registers in one pass: each column's sum is a chain
// of dependent additions, and only several chains side by side keep the
// processor busy while the next lines of y arrive.  Beyond this many the
// sums no longer fit the registers.
constexpr int column_registers = 12;

// One pass over G columns from j0 on, cases first .. last - 1 of n; f(i,
// fi) gives the F factors of case i.  The sums start from ans and go back
// there, so that consecutive ranges of cases add up to one pass over all.
// Unrolled, the nest of a few columns keeps its sums in registers (GCC at
// -O2 leaves it as loops, at twice the cost); each sum still adds its
// products in case order.  The loop is written twice because GCC's unroll
// pragma takes no template argument.
template <int G, int F, bool Unrolled, class Wt, class Factors>
inline void column_sums_group(const double *y, int j0, const Wt *weights, int n, int first,
                              int last, double *const *ans, Factors f) {
    const double *col[G];
    double acc[F][G];
    for (int g = 0; g < G; g++) {
        col[g] = y + static_cast<std::size_t>(j0 + g) * n;
        for (int k = 0; k < F; k++)
            acc[k][g] = ans[k][j0 + g];
    }
    for (int i = first; i < last; i++) {
        // One request per column for every line (8 cases) of it; with two
        // sums per column the requests measured no faster.
        if (F == 1 && G >= 4 && (i & 7) == 0 && i + prefetch_ahead < n)
            for (int g = 0; g < G; g++)
                __builtin_prefetch(col[g] + i + prefetch_ahead);
        if (weights[i] == 0) continue;
        double fi[F];
        f(i, fi);
        if constexpr (Unrolled) {
#pragma GCC unroll 8
            for (int g = 0; g < G; g++) {
                const double v = col[g][i];
#pragma GCC unroll 4
                for (int k = 0; k < F; k++)
                    acc[k][g] += v * fi[k];
            }
        } else {
            for (int g = 0; g < G; g++) {
                const double v = col[g][i];
                for (int k = 0; k < F; k++)
                    acc[k][g] += v * fi[k];
            }
        }
    }
    for (int g = 0; g < G; g++)
        for (int k = 0; k < F; k++)
            ans[k][j0 + g] = acc[k][g];
}

// The unrolled pass where it pays (a few sums), else the loop.  The two
// differ only in where the compiler puts each product's and each sum's
// operands, which decides nothing but the payload of a NaN when two NaNs
// meet.  A NaN, once in a sum, stays there: so when no sum ends as NaN, no
// NaN arose in any of them and the unrolled bits are the loop's; when one
// does, the loop does the range again from the same start.
template <int G, int F, class Wt, class Factors>
inline void column_sums_pass(const double *y, int j0, const Wt *weights, int n, int first, int last,
                             double *const *ans, Factors f) {
    if constexpr (G * F <= 8) {
        double start[F][G];
        for (int k = 0; k < F; k++)
            for (int g = 0; g < G; g++)
                start[k][g] = ans[k][j0 + g];
        column_sums_group<G, F, true>(y, j0, weights, n, first, last, ans, f);
        bool nan = false;
        for (int k = 0; k < F; k++)
            for (int g = 0; g < G; g++)
                nan |= std::isnan(ans[k][j0 + g]);
        if (!nan) return;
        for (int k = 0; k < F; k++)
            for (int g = 0; g < G; g++)
                ans[k][j0 + g] = start[k][g];
    }
    column_sums_group<G, F, false>(y, j0, weights, n, first, last, ans, f);
}

template <int G, int F, class Wt, class Factors>
inline void column_sums_width(int width, const double *y, int j0, const Wt *weights, int n,
                              int first, int last, double *const *ans, Factors f) {
    if constexpr (G >= 1) {
        if (width == G) {
            column_sums_pass<G, F>(y, j0, weights, n, first, last, ans, f);
            return;
        }
        column_sums_width<G - 1, F>(width, y, j0, weights, n, first, last, ans, f);
    }
}

// ans[k] holds q sums each, already set to their start values (0.0); the
// cases first .. last - 1 are added.
template <int F, class Wt, class Factors>
inline void column_sums(const double *y, int q, const Wt *weights, int n, int first, int last,
                        double *const *ans, Factors f) {
    // Two sums per column (the statistic and the mean together) measured
    // fastest four columns at a time.
    constexpr int most = F == 1 ? column_registers : 4;
    // Passes of equal width: 10 columns go in one pass, 14 in two of 7.
    const int passes = (q + most - 1) / most;
    const int width = passes > 0 ? (q + passes - 1) / passes : 0;
    for (int j0 = 0; j0 < q; j0 += width)
        column_sums_width<most, F>(q - j0 < width ? q - j0 : width, y, j0, weights, n, first, last,
                                   ans, f);
}

template <int F, class Wt, class Factors>
inline void column_sums(const double *y, int q, const Wt *weights, int n, double *const *ans,
                        Factors f) {
    column_sums<F>(y, q, weights, n, 0, n, ans, f);
}

} // namespace linsplit

#endif
