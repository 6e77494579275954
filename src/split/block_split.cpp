/*
 * Split searches with blocks
 *
 * With blocks b of weights W_b, means e_b and variances v_b of y (divisor
 * W_b, each a sum in case order from 0.0, as the records form them), a
 * side of per-block weights s_b and statistic t (q sums) scores
 *
 *   max_j |t_j - mu_j| / sqrt(V_j)   over the columns with V_j > 0,
 *   mu_j = sum_b s_b e_bj                         (blocks with W_b > 0),
 *   V_j  = sum_b v_bj s_b (W_b - s_b) / (W_b - 1) (blocks with W_b > 1),
 *
 * the maximum statistic of the blocked record of the side's indicator:
 * each block's term is side_score.h's side variance of that block, and
 * the sums over blocks run in code order from 0.0.  A candidate costs
 * O(blocks x q).  Sides must keep minweight of the total weight, and the
 * first strictly largest positive score wins.
 *
 * Cut points: the cases of non-zero weight, sorted stably by x (equal
 * values in case order), join the left side one at a time; a candidate
 * ends every run of equal values but the last.  Level divisions: every
 * division c = 1 .. 2^(K-1) - 1 (level l + 1 on side 2 when bit l - 1 of
 * c is set) takes the sums of its levels, per level in case order and
 * over the levels in level order.  Two levels are decided by the side
 * weights alone, as the unblocked search decides them.
 */
#include "block_split.h"

#include "division_walk.h"
#include "numeric/keys.h"
#include "side_score.h"

#include <R_ext/Arith.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace linsplit {

namespace {

// Work units (candidates times blocks and columns) between two looks.
constexpr std::int64_t look_every = std::int64_t(1) << 22;

// Every block's weight, means and variances of y, W_b / (W_b - 1) and
// 1 / (W_b - 1), and the scratch of a side's per-block weights and sums,
// cut from work.
struct Moments {
    double *W, *e, *v, *alpha, *beta, *s, *t;
};

Moments block_moments(const BlockSearch &s, double *work) {
    const std::size_t B = static_cast<std::size_t>(s.nblocks), qs = static_cast<std::size_t>(s.q);
    Moments m;
    m.W = work;
    m.e = m.W + B;
    m.v = m.e + B * qs;
    m.alpha = m.v + B * qs;
    m.beta = m.alpha + B;
    m.s = m.beta + B;
    m.t = m.s + B;
    for (std::size_t u = 0; u < B + 2 * B * qs; u++)
        work[u] = 0.0;
    const std::size_t ns = static_cast<std::size_t>(s.n);
    for (int i = 0; i < s.n; i++) {
        if (s.weights[i] == 0) continue;
        const std::size_t b = static_cast<std::size_t>(s.blocks[i] - 1);
        const double w = s.weights[i];
        m.W[b] += w;
        for (std::size_t j = 0; j < qs; j++)
            m.e[b * qs + j] += s.y[j * ns + i] * w;
    }
    for (std::size_t b = 0; b < B; b++)
        for (std::size_t j = 0; j < qs; j++)
            m.e[b * qs + j] /= m.W[b];
    for (int i = 0; i < s.n; i++) {
        if (s.weights[i] == 0) continue;
        const std::size_t b = static_cast<std::size_t>(s.blocks[i] - 1);
        const double w = s.weights[i];
        for (std::size_t j = 0; j < qs; j++) {
            const double d = s.y[j * ns + i] - m.e[b * qs + j];
            m.v[b * qs + j] += d * (d * w);
        }
    }
    for (std::size_t b = 0; b < B; b++) {
        for (std::size_t j = 0; j < qs; j++)
            m.v[b * qs + j] /= m.W[b];
        m.alpha[b] = m.W[b] / (m.W[b] - 1);
        m.beta[b] = 1 / (m.W[b] - 1);
    }
    return m;
}

// The score of the side in m.s (per-block weights) and t (its statistic).
double side_score(const BlockSearch &s, const Moments &m, const double *t) {
    double best = 0.0;
    const std::size_t qs = static_cast<std::size_t>(s.q);
    for (std::size_t j = 0; j < qs; j++) {
        double mu = 0.0, V = 0.0;
        for (int b = 0; b < s.nblocks; b++) {
            const double Wb = m.W[b], sb = m.s[b];
            if (!(Wb > 0)) continue;
            mu += sb * m.e[b * qs + j];
            if (!(Wb > 1)) continue;
            const double alpha = m.alpha[b], beta = m.beta[b], c = m.v[b * qs + j];
            V += s.q == 1 ? side_variance_one(alpha * c, beta * c, sb)
                          : side_variance(c, sb, alpha, beta);
        }
        if (V > 0.0) {
            const double z = std::fabs((t[j] - mu) / std::sqrt(V));
            if (z > best) best = z;
        }
    }
    return best;
}

double total_weight(const Moments &m, int nblocks) {
    double W = 0.0;
    for (int b = 0; b < nblocks; b++)
        W += m.W[b];
    return W;
}

} // namespace

std::size_t block_search_doubles(const BlockSearch &s, int K) {
    const std::size_t B = static_cast<std::size_t>(s.nblocks), qs = static_cast<std::size_t>(s.q);
    const std::size_t ks = static_cast<std::size_t>(K > 0 ? K : 0);
    return 4 * B + 2 * B * qs + qs + ks * B + ks * qs;
}

Status blocked_cut_search(const BlockSearch &s, const double *x, double *work, int *order,
                          const Host &host, double *cutpoint) {
    *cutpoint = NA_REAL;
    const Moments m = block_moments(s, work);
    const SideBounds bounds(total_weight(m, s.nblocks), s.minweight);
    // The cases sorted by (key of x, case number): stably by x.  Then their
    // weights, blocks and rows of y in that order, gathered once, so that
    // the scan reads memory in order.
    struct Keyed {
        std::uint64_t key;
        int index;
    };
    const std::size_t qs = static_cast<std::size_t>(s.q), ns = static_cast<std::size_t>(s.n);
    const std::size_t cap = ns > 0 ? ns : 1;
    void *block = host.take(cap * (sizeof(Keyed) + sizeof(double) * (1 + qs) + sizeof(int)));
    if (block == nullptr) return Status::no_memory;
    Keyed *keyed = static_cast<Keyed *>(block);
    double *ws = reinterpret_cast<double *>(keyed + cap), *ys = ws + cap;
    int *bs = reinterpret_cast<int *>(ys + cap * qs);
    int cases = 0;
    for (int i = 0; i < s.n; i++)
        if (s.weights[i] != 0) keyed[cases++] = Keyed{numeric::sort_key(x[i]), i};
    std::sort(keyed, keyed + cases, [](const Keyed &a, const Keyed &b) {
        return a.key < b.key || (a.key == b.key && a.index < b.index);
    });
    constexpr int ahead = 16;
    for (int r = 0; r < cases; r++) {
        if (r + ahead < cases) __builtin_prefetch(s.weights + keyed[r + ahead].index);
        const int i = keyed[r].index;
        order[r] = i;
        ws[r] = s.weights[i];
        bs[r] = s.blocks[i] - 1;
        for (std::size_t j = 0; j < qs; j++)
            ys[static_cast<std::size_t>(r) * qs + j] = s.y[j * ns + i];
    }
    for (int b = 0; b < s.nblocks; b++)
        m.s[b] = 0.0;
    for (std::size_t j = 0; j < qs; j++)
        m.t[j] = 0.0;
    double left = 0.0, best = 0.0;
    const std::int64_t per_candidate = static_cast<std::int64_t>(s.nblocks + 1) * (s.q + 1);
    std::int64_t since = 0;
    Status status = Status::ok;
    for (int r = 0; r + 1 < cases; r++) {
        const double w = ws[r];
        left += w;
        m.s[bs[r]] += w;
        for (std::size_t j = 0; j < qs; j++)
            m.t[j] += ys[static_cast<std::size_t>(r) * qs + j] * w;
        if (keyed[r + 1].key == keyed[r].key) continue;
        if (!bounds.admit(left)) continue;
        since += per_candidate;
        if (since >= look_every) {
            since = 0;
            if (host.interrupted()) {
                status = Status::interrupted;
                break;
            }
        }
        const double score = side_score(s, m, m.t);
        if (score > best) {
            best = score;
            *cutpoint = x[order[r]];
        }
    }
    std::free(block);
    if (status != Status::ok) *cutpoint = NA_REAL;
    return status;
}

Status blocked_level_search(const BlockSearch &s, const int *codes, int K, double *work,
                            const Host &host, int *levelsplit) {
    write_division(-1, K, levelsplit);
    if (K < 2) return Status::ok;
    const Moments m = block_moments(s, work);
    const std::size_t B = static_cast<std::size_t>(s.nblocks), qs = static_cast<std::size_t>(s.q);
    const std::size_t ns = static_cast<std::size_t>(s.n);
    double *lw = m.t + qs;                             // K x B level weights
    double *lt = lw + static_cast<std::size_t>(K) * B; // K x q level statistics
    for (std::size_t u = 0; u < static_cast<std::size_t>(K) * (B + qs); u++)
        lw[u] = 0.0;
    for (int i = 0; i < s.n; i++) {
        if (s.weights[i] == 0) continue;
        const std::size_t l = static_cast<std::size_t>(codes[i] - 1);
        const double w = s.weights[i];
        lw[l * B + static_cast<std::size_t>(s.blocks[i] - 1)] += w;
        for (std::size_t j = 0; j < qs; j++)
            lt[l * qs + j] += s.y[j * ns + i] * w;
    }
    const SideBounds bounds(total_weight(m, s.nblocks), s.minweight);
    auto side_of = [&](std::int64_t c) {
        double side = 0.0;
        for (std::size_t b = 0; b < B; b++)
            m.s[b] = 0.0;
        for (std::size_t j = 0; j < qs; j++)
            m.t[j] = 0.0;
        for (int l = 1; l < K; l++) {
            if (((c >> (l - 1)) & 1) == 0) continue;
            const std::size_t ls = static_cast<std::size_t>(l);
            for (std::size_t b = 0; b < B; b++) {
                m.s[b] += lw[ls * B + b];
                side += lw[ls * B + b];
            }
            for (std::size_t j = 0; j < qs; j++)
                m.t[j] += lt[ls * qs + j];
        }
        return side;
    };
    const std::int64_t per_candidate = static_cast<std::int64_t>(K) * (s.nblocks + s.q + 1);
    const std::int64_t winner = best_division(K, bounds, per_candidate, host, side_of,
                                              [&] { return side_score(s, m, m.t); });
    if (winner == -2) return Status::interrupted;
    write_division(winner, K, levelsplit);
    return Status::ok;
}

} // namespace linsplit
