/*
 * The register tiles of the covariance sums (response_moments.cpp, and the
 * blocked records of block_record.cpp): for a block of m centred rows of
 * y (row-major, q per row) and their weights wd,
 *
 *   ans[a q + b] += rows[r q + b] (rows[r q + a] wd[r]),   r = 0 .. m-1 in order,
 *
 * for a tile of columns a and b, each sum held in registers over the block
 * and rounded as the scalar expression would be.
 */
#ifndef LINSPLIT_LINSTAT_COV_TILES_H
#define LINSPLIT_LINSTAT_COV_TILES_H

#include "../core/exactness.h"

#include <cstddef>
#include <cstring>

namespace linsplit {
namespace tiles {

typedef double pair_of_doubles __attribute__((vector_size(16)));

// Adds rows[r*q + b0 + u] * t_a(r) to ans[a*q + b0 + u] for u < 2*NV (+1 when
// ODD), r = 0 .. m-1 in order, for the A columns a = a0 .. a0+A-1 of ans,
// where t_a(r) = rows[r*q + a] * wd[r] is the weighted centred value.  The
// running sums stay in registers for the whole block of cases, two per
// vector operation, each rounded as the scalar expression ans += c * t
// would be; two columns of ans at once share each load of the row.
template <int NV, bool ODD, int A>
void cov_tile(const double *rows, int q, const double *wd, int m, int a0, int b0, double *ans) {
    pair_of_doubles acc[A][NV > 0 ? NV : 1];
    double last[A];
    for (int k = 0; k < A; k++) {
        const double *col = ans + static_cast<std::size_t>(a0 + k) * q + b0;
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++)
            std::memcpy(&acc[k][v], col + 2 * v, sizeof acc[k][v]);
        last[k] = ODD ? col[2 * NV] : 0.0;
    }
    for (int r = 0; r < m; r++) {
        const double *row = rows + static_cast<std::size_t>(r) * q;
        const double *c = row + b0;
        double t[A];
        for (int k = 0; k < A; k++)
            t[k] = row[a0 + k] * wd[r];
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++) {
            pair_of_doubles cv;
            std::memcpy(&cv, c + 2 * v, sizeof cv);
            for (int k = 0; k < A; k++)
                acc[k][v] = acc[k][v] + cv * t[k];
        }
        if (ODD)
            for (int k = 0; k < A; k++)
                last[k] += c[2 * NV] * t[k];
    }
    for (int k = 0; k < A; k++) {
        double *col = ans + static_cast<std::size_t>(a0 + k) * q + b0;
#pragma GCC unroll 8
        for (int v = 0; v < NV; v++)
            std::memcpy(col + 2 * v, &acc[k][v], sizeof acc[k][v]);
        if (ODD) col[2 * NV] = last[k];
    }
}

typedef void (*cov_tile_fn)(const double *, int, const double *, int, int, int, double *);

// Tiles of up to 16 columns: index = number of columns in the tile.
template <int A> struct Tiles {
    static constexpr cov_tile_fn fn[17] = {
        cov_tile<0, false, A>, cov_tile<0, true, A>, cov_tile<1, false, A>, cov_tile<1, true, A>,
        cov_tile<2, false, A>, cov_tile<2, true, A>, cov_tile<3, false, A>, cov_tile<3, true, A>,
        cov_tile<4, false, A>, cov_tile<4, true, A>, cov_tile<5, false, A>, cov_tile<5, true, A>,
        cov_tile<6, false, A>, cov_tile<6, true, A>, cov_tile<7, false, A>, cov_tile<7, true, A>,
        cov_tile<8, false, A>};
};
template <int A> constexpr cov_tile_fn Tiles<A>::fn[17];

// Both triangles of the q x q sums (q >= 2) of one block of m rows: the
// tiles of two columns a, a + 1 (and one last column when q is odd), 16
// columns b at a time.
inline void add_tiles(const double *rows, int q, const double *wd, int m, double *ans) {
    int a = 0;
    for (; a + 2 <= q; a += 2)
        for (int b0 = 0; b0 < q; b0 += 16)
            Tiles<2>::fn[q - b0 < 16 ? q - b0 : 16](rows, q, wd, m, a, b0, ans);
    if (a < q)
        for (int b0 = 0; b0 < q; b0 += 16)
            Tiles<1>::fn[q - b0 < 16 ? q - b0 : 16](rows, q, wd, m, a, b0, ans);
}

} // namespace tiles
} // namespace linsplit

#endif
