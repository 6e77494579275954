/*
 * Case-order side statistics of many candidates in one pass
 *
 * Bit b of member[l] puts level l on side 2 of candidate b; a case adds its
 * products to the side statistic of every candidate whose side 2 holds its
 * level, each sum in case order, as the literal search forms it.
 */
#include "rescore.h"

#include <cstddef>
#include <cstring>

namespace linsplit {
namespace factor {

namespace {

// Side statistics and weights of m candidates, summed in case order; bit b
// of member[l] puts level l on side 2 of candidate b.
void many_sides(const Search &st, const std::uint64_t *member, int m, double *stat, double *sw) {
    const int n = st.n, q = st.q;
    const double *yv = st.y;
    for (std::size_t u = 0; u < static_cast<std::size_t>(m) * q; u++)
        stat[u] = 0.0;
    for (int b = 0; b < m; b++)
        sw[b] = 0.0;
    for (int j = 0; j < n; j++) {
        if (!(st.weights[j] > 0)) continue;
        std::uint64_t bits = member[st.codes[j] - 1];
        if (bits == 0) continue;
        const double w = static_cast<double>(st.weights[j]);
        while (bits != 0) {
            const int b = __builtin_ctzll(bits);
            bits &= bits - 1;
            sw[b] += w;
            double *side = stat + static_cast<std::size_t>(b) * q;
            for (int k = 0; k < q; k++)
                side[k] = yv[j + static_cast<std::size_t>(k) * n] * w + side[k];
        }
    }
}

// The same for a few candidates and one column, free of branches on the
// levels (each case belongs to some of the candidates and not to others,
// at random): a case off side 2 adds +0.0, which leaves a sum that started
// at +0.0 as it is, so every sum is the literal one.
template <int M>
void one_column_sides(const Search &st, const std::uint64_t *member, double *stat, double *sw) {
    double t[M], s[M];
    for (int b = 0; b < M; b++)
        t[b] = s[b] = 0.0;
    for (int j = 0; j < st.n; j++) {
        if (!(st.weights[j] > 0)) continue;
        const std::uint64_t bits = member[st.codes[j] - 1];
        const double w = static_cast<double>(st.weights[j]);
        const double p = st.y[j] * w;
        std::uint64_t pb, wb;
        std::memcpy(&pb, &p, sizeof pb);
        std::memcpy(&wb, &w, sizeof wb);
        for (int b = 0; b < M; b++) {
            const std::uint64_t on = -((bits >> b) & 1);
            const std::uint64_t pm = pb & on, wm = wb & on;
            double pv, wv;
            std::memcpy(&pv, &pm, sizeof pv);
            std::memcpy(&wv, &wm, sizeof wv);
            t[b] = pv + t[b];
            s[b] += wv;
        }
    }
    for (int b = 0; b < M; b++) {
        stat[b] = t[b];
        sw[b] = s[b];
    }
}

} // namespace

void rescore(const Search &st, const SideScorer &sc, const int *cand, int m, double *stat,
             double *sw, std::uint64_t *member, Best *best) {
    const int K = st.K, q = st.q;
    for (int l = 0; l < K; l++)
        member[l] = 0;
    for (int b = 0; b < m; b++)
        for (int l = 1; l < K; l++)
            if ((cand[b] >> (l - 1)) & 1) member[l] |= std::uint64_t(1) << b;
    switch (q == 1 ? m : 0) {
    case 1:
        one_column_sides<1>(st, member, stat, sw);
        break;
    case 2:
        one_column_sides<2>(st, member, stat, sw);
        break;
    case 3:
        one_column_sides<3>(st, member, stat, sw);
        break;
    case 4:
        one_column_sides<4>(st, member, stat, sw);
        break;
    default:
        many_sides(st, member, m, stat, sw);
        break;
    }
    for (int b = 0; b < m; b++) {
        if (!st.bounds.admit(sw[b])) continue;
        best->offer(sc.score(stat + static_cast<std::size_t>(b) * q, sw[b]), cand[b]);
    }
}

} // namespace factor
} // namespace linsplit
