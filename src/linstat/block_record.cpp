/*
 * Blocked statistics records (block_record.h)
 *
 *   E(T) = sum_b vec(swx_b expInf_b^T),
 *   Cov(T) = sum_b [W_b/(W_b-1) covInf_b (x) swx2_b - 1/(W_b-1) covInf_b (x) swx_b swx_b^T]
 *
 * Two passes over the cases, as the unblocked record makes: the first
 * forms T and, for the block of each case, W_b, swx_b, swx2_b and the sums
 * of the mean of y; the second the covariance sums of y about each block's
 * own mean.  Each per-block sum adds the very products that the unblocked
 * kernels add (linear_statistic.cpp, response_moments.cpp), in case order
 * from 0.0, so a block's sums are those of the unblocked record of its
 * cases alone:
 *
 *   numeric:  t = w x,  T_j += y_j t,  swx += t,  swx2 += t x
 *   factor:   T_kj += w y_j,  swx_k += w
 *   both:     mean_j += y_j w,  W += w,
 *             cov_ac += r_c (r_a w)  with r = y - expInf_b,
 *
 * and each block's expectation and covariance are then formed from them by
 * exp_linstat and cov_linstat (or var_linstat), then added over the blocks
 * in code order.  The per-block sums live in arrays indexed by the block,
 * not in registers: a case costs O(q) (first pass) and O(q^2) (second)
 * memory operations on data that stay in the first-level cache for a few
 * blocks.
 */
#include "block_record.h"

#include "cov_tiles.h"
#include "response_moments.h"
#include "statistic_moments.h"

#include "../core/limits.h"
#include "../core/missing.h"

#include <linsplit_kernels.h>

#include <cmath>
#include <cstdlib>

#include <cstdint>
#include <cstring>

namespace linsplit {

namespace {

void zero(double *v, std::size_t n) {
    if (n > 0) std::memset(v, 0, sizeof(double) * n);
}

void add(double *to, const double *v, std::size_t n) {
    for (std::size_t u = 0; u < n; u++)
        to[u] += v[u];
}

// The per-block sums, cut from work, one block's together (so that a case
// touches one or two cache lines of them): W, swx (p), swx2's diagonal (p;
// a numeric variable's one double), expInf (q, the mean sums until
// divided) and covInf (q^2, or q for its diagonal alone).
struct PerBlock {
    double *base;
    std::size_t p, q, cov_each, stride;
    double *at(std::size_t b) const { return base + b * stride; }
    double &W(std::size_t b) const { return at(b)[0]; }
    double *swx(std::size_t b) const { return at(b) + 1; }
    double *swx2(std::size_t b) const { return at(b) + 1 + p; }
    double *expInf(std::size_t b) const { return at(b) + 1 + 2 * p; }
    double *cov(std::size_t b) const { return at(b) + 1 + 2 * p + q; }
};

PerBlock per_block(double *work, int p, int q, bool full_cov) {
    PerBlock s;
    s.base = work;
    s.p = static_cast<std::size_t>(p);
    s.q = static_cast<std::size_t>(q);
    s.cov_each = full_cov ? s.q * s.q : s.q;
    s.stride = 1 + 2 * s.p + s.q + s.cov_each;
    return s;
}

std::size_t per_block_doubles(int p, int q, int nblocks, bool full_cov) {
    return static_cast<std::size_t>(nblocks) * per_block(nullptr, p, q, full_cov).stride;
}

// The first pass over the cases first .. last - 1: T and every block's W,
// swx, swx2 and mean sums.  One column of a numeric variable, the common
// case of a tree's node tests, keeps T in a register.
template <class Wt>
void first_cases(const Variable &x, const double *__restrict y, int q, const Wt *__restrict w,
                 const int *__restrict codes, int n, int first, int last, double *T,
                 const PerBlock &s) {
    const std::size_t qs = s.q, ns = static_cast<std::size_t>(n), p = s.p;
    double *__restrict base = s.base;
    const std::size_t stride = s.stride, o_mean = 1 + 2 * p;
    if (x.codes == nullptr && q == 1) {
        const double *__restrict xv = x.values;
        double t1 = T[0];
        for (int i = first; i < last; i++) {
            if (w[i] == 0) continue;
            const double wi = static_cast<double>(w[i]);
            double *__restrict r = base + static_cast<std::size_t>(codes[i] - 1) * stride;
            const double t = wi * xv[i], v = y[i];
            t1 += v * t;
            r[0] += wi;
            r[1] += t;
            r[2] += t * xv[i];
            r[3] += v * wi;
        }
        T[0] = t1;
        return;
    }
    if (x.codes == nullptr && qs <= 16) {
        // A numeric variable's q sums of T in registers.
        const double *__restrict xv = x.values;
        double t[16];
        for (std::size_t j = 0; j < qs; j++)
            t[j] = T[j];
        for (int i = first; i < last; i++) {
            if (w[i] == 0) continue;
            const double wi = static_cast<double>(w[i]);
            double *__restrict r = base + static_cast<std::size_t>(codes[i] - 1) * stride;
            double *__restrict mean = r + o_mean;
            const double ti = wi * xv[i];
            for (std::size_t j = 0; j < qs; j++) {
                const double v = y[j * ns + i];
                t[j] += v * ti;
                mean[j] += v * wi;
            }
            r[0] += wi;
            r[1] += ti;
            r[2] += ti * xv[i];
        }
        for (std::size_t j = 0; j < qs; j++)
            T[j] = t[j];
        return;
    }
    for (int i = first; i < last; i++) {
        if (w[i] == 0) continue;
        const double wi = static_cast<double>(w[i]);
        double *__restrict r = base + static_cast<std::size_t>(codes[i] - 1) * stride;
        double *__restrict mean = r + o_mean;
        r[0] += wi;
        if (x.codes != nullptr) {
            const std::size_t k = static_cast<std::size_t>(x.codes[i] - 1);
            for (std::size_t j = 0; j < qs; j++) {
                const double v = y[j * ns + i];
                T[k + j * p] += wi * v;
                mean[j] += v * wi;
            }
            r[1 + k] += wi;
        } else {
            const double t = wi * x.values[i];
            for (std::size_t j = 0; j < qs; j++) {
                const double v = y[j * ns + i];
                T[j] += v * t;
                mean[j] += v * wi;
            }
            r[1] += t;
            r[2] += t * x.values[i];
        }
    }
}

template <class Wt>
bool first_pass(const Variable &x, const double *y, int q, const Wt *weights, const int *codes,
                int n, double *T, const PerBlock &s, int nblocks, Pace *pace) {
    zero(T, s.p * s.q);
    zero(s.base, static_cast<std::size_t>(nblocks) * s.stride);
    return paced(n, q > 0 ? q : 1, pace, [&](int first, int last) {
        first_cases(x, y, q, weights, codes, n, first, last, T, s);
    });
}

// Scratch of the full covariance sums by tiles: for a chunk of cases, the
// cases of each block in it (order), their centred rows and weights, and
// per block its count and cursor in the chunk (zero between chunks).
struct TileScratch {
    double *rows, *wd;
    int *order, *present, *count, *cursor;
    int chunk;
};

std::size_t tile_scratch_doubles(int q, int nblocks) {
    const std::size_t chunk = static_cast<std::size_t>(cov_block(q, INT32_MAX));
    const std::size_t ints = 2 * chunk + 2 * static_cast<std::size_t>(nblocks);
    return chunk * static_cast<std::size_t>(q) + chunk + (ints + 1) / 2;
}

TileScratch tile_scratch(double *work, int q, int nblocks) {
    TileScratch t;
    t.chunk = cov_block(q, INT32_MAX);
    const std::size_t chunk = static_cast<std::size_t>(t.chunk);
    t.rows = work;
    t.wd = t.rows + chunk * static_cast<std::size_t>(q);
    t.order = reinterpret_cast<int *>(t.wd + chunk);
    t.present = t.order + chunk;
    t.count = t.present + chunk;
    t.cursor = t.count + nblocks;
    for (int b = 0; b < nblocks; b++)
        t.count[b] = 0;
    return t;
}

// The full covariance sums (q >= 2) over the cases first .. last - 1, a
// chunk of cases at a time: the chunk's cases of each block, in case order,
// are centred by the block's mean into rows, and the register tiles
// (cov_tiles.h) add them to the block's sums.  Element (b, a) of a block
// still adds r_b (r_a w) case by case in case order, chunk after chunk, as
// the unblocked covariance sums add them; the tiles keep the sums in
// registers over a block's run of rows instead of in memory per case.
template <class Wt>
void second_tiles(const double *__restrict y, int q, const Wt *__restrict w,
                  const int *__restrict codes, int n, int first, int last, const PerBlock &s,
                  const TileScratch &t) {
    const std::size_t qs = s.q, ns = static_cast<std::size_t>(n);
    const std::size_t o_mean = 1 + 2 * s.p, o_cov = o_mean + qs;
    for (int c0 = first; c0 < last; c0 += t.chunk) {
        const int c1 = last - c0 < t.chunk ? last : c0 + t.chunk;
        int np = 0;
        for (int i = c0; i < c1; i++) {
            if (w[i] == 0) continue;
            const int b = codes[i] - 1;
            if (t.count[b]++ == 0) t.present[np++] = b;
        }
        int pos = 0;
        for (int k = 0; k < np; k++) {
            const int b = t.present[k];
            t.cursor[b] = pos;
            pos += t.count[b];
        }
        for (int i = c0; i < c1; i++)
            if (w[i] != 0) t.order[t.cursor[codes[i] - 1]++] = i;
        for (int k = 0; k < np; k++) {
            const int b = t.present[k], m = t.count[b];
            const int *run = t.order + (t.cursor[b] - m);
            double *r = s.at(static_cast<std::size_t>(b));
            const double *e = r + o_mean;
            for (int u = 0; u < m; u++) {
                const int i = run[u];
                double *row = t.rows + static_cast<std::size_t>(u) * qs;
                for (std::size_t j = 0; j < qs; j++)
                    row[j] = y[j * ns + i] - e[j];
                t.wd[u] = static_cast<double>(w[i]);
            }
            tiles::add_tiles(t.rows, q, t.wd, m, r + o_cov);
            t.count[b] = 0;
        }
    }
}

// The second pass over the cases first .. last - 1 for one column or for
// the diagonals alone: every block's (co)variance sums about its own mean.
template <class Wt>
void second_cases(const double *__restrict y, int q, const Wt *__restrict w,
                  const int *__restrict codes, int n, int first, int last, const PerBlock &s) {
    const std::size_t qs = s.q, ns = static_cast<std::size_t>(n), p = s.p;
    double *__restrict base = s.base;
    const std::size_t stride = s.stride, o_mean = 1 + 2 * p, o_cov = o_mean + qs;
    if (q == 1) {
        for (int i = first; i < last; i++) {
            if (w[i] == 0) continue;
            const double wi = static_cast<double>(w[i]);
            double *__restrict r = base + static_cast<std::size_t>(codes[i] - 1) * stride;
            const double d = y[i] - r[o_mean];
            r[o_cov] += d * (d * wi);
        }
        return;
    }
    for (int i = first; i < last; i++) {
        if (w[i] == 0) continue;
        const double wi = static_cast<double>(w[i]);
        double *__restrict r = base + static_cast<std::size_t>(codes[i] - 1) * stride;
        const double *e = r + o_mean;
        double *cov = r + o_cov;
        for (std::size_t a = 0; a < qs; a++) {
            const double d = y[a * ns + i] - e[a];
            cov[a] += d * (d * wi);
        }
    }
}

// The means are formed first, each as C_ExpInf divides its sums; the
// covariance sums are divided by W_b at the end.
template <class Wt>
bool second_pass(const double *y, int q, const Wt *weights, const int *codes, int n,
                 const PerBlock &s, int nblocks, bool full_cov, double *tile_work, Pace *pace) {
    const std::size_t B = static_cast<std::size_t>(nblocks);
    for (std::size_t b = 0; b < B; b++) {
        double *e = s.expInf(b);
        for (std::size_t j = 0; j < s.q; j++)
            e[j] /= s.W(b);
        zero(s.cov(b), s.cov_each);
    }
    const std::int64_t per_case = static_cast<std::int64_t>(full_cov ? s.q * s.q : s.q) + 1;
    const bool tiled = full_cov && q >= 2;
    const TileScratch t = tiled ? tile_scratch(tile_work, q, nblocks) : TileScratch();
    if (!paced(n, per_case, pace, [&](int first, int last) {
            if (tiled)
                second_tiles(y, q, weights, codes, n, first, last, s, t);
            else
                second_cases(y, q, weights, codes, n, first, last, s);
        }))
        return false;
    for (std::size_t b = 0; b < B; b++) {
        double *c = s.cov(b);
        for (std::size_t u = 0; u < s.cov_each; u++)
            c[u] /= s.W(b);
    }
    return true;
}

template <class Wt>
bool both_passes(const Variable &x, const double *y, int q, const Wt *weights, const Blocks &b,
                 int n, double *T, const PerBlock &s, bool full_cov, double *tile_work,
                 Pace *pace) {
    return first_pass(x, y, q, weights, b.codes, n, T, s, b.count, pace) &&
           second_pass(y, q, weights, b.codes, n, s, b.count, full_cov, tile_work, pace);
}

// E as the sum over the blocks of positive weight of their expectations;
// eb holds p q doubles.
void blocked_expectation(const PerBlock &s, int p, int q, int nblocks, double *E, double *eb) {
    const std::size_t d = static_cast<std::size_t>(p) * q;
    zero(E, d);
    for (int b = 0; b < nblocks; b++) {
        if (!(s.W(b) > 0)) continue;
        exp_linstat(s.swx(b), p, q, s.expInf(b), eb);
        add(E, eb, d);
    }
}

template <class Wt>
bool full_blocked(const Variable &x, const double *y, int q, const Wt *weights, double sumweights,
                  const Blocks &b, int n, double *T, double *E, double *Cov, double *work,
                  Pace *pace) {
    const int p = x.p;
    const std::size_t d = static_cast<std::size_t>(p) * q, ps = static_cast<std::size_t>(p);
    if (sumweights <= 1) {
        zero(T, d);
        zero(E, d);
        zero(Cov, d * d);
        return true;
    }
    const PerBlock s = per_block(work, p, q, true);
    double *tile_work = work + per_block_doubles(p, q, b.count, true);
    double *cov_b = tile_work + tile_scratch_doubles(q, b.count);
    double *swx2 = cov_b + d * d; // dense p x p for a factor
    double *kron = swx2 + ps * ps;
    if (!both_passes(x, y, q, weights, b, n, T, s, true, tile_work, pace)) return false;
    blocked_expectation(s, p, q, b.count, E, cov_b);
    zero(Cov, d * d);
    zero(swx2, ps * ps);
    for (int k = 0; k < b.count; k++) {
        if (!(s.W(k) > 1)) continue;
        const double *swx = s.swx(k);
        if (x.codes != nullptr)
            for (std::size_t l = 0; l < ps; l++)
                swx2[l * (ps + 1)] = swx[l];
        else
            swx2[0] = s.swx2(k)[0];
        if (!cov_linstat(swx, swx2, p, q, s.W(k), s.cov(k), cov_b, kron, pace)) return false;
        add(Cov, cov_b, d * d);
        if (pace && pace->step(static_cast<std::int64_t>(d * d))) return false;
    }
    return true;
}

template <class Wt>
bool variances_blocked(const Variable &x, const double *y, int q, const Wt *weights,
                       double sumweights, const Blocks &b, int n, double *T, double *E, double *V,
                       double *work, double *scale, BlockMoments *m, Pace *pace) {
    const int p = x.p;
    const std::size_t d = static_cast<std::size_t>(p) * q;
    if (m) *m = BlockMoments{nullptr, 0};
    if (sumweights <= 1) {
        zero(T, d);
        zero(E, d);
        zero(V, d);
        if (scale) zero(scale, d);
        return true;
    }
    const bool full_cov = m != nullptr;
    const PerBlock s = per_block(work, p, q, full_cov);
    double *tile_work = work + per_block_doubles(p, q, b.count, full_cov);
    double *vb = tile_work + tile_scratch_doubles(q, b.count);
    double *var_inf = vb + d;
    if (!both_passes(x, y, q, weights, b, n, T, s, full_cov, tile_work, pace)) return false;
    blocked_expectation(s, p, q, b.count, E, vb);
    zero(V, d);
    if (scale) zero(scale, d);
    for (int k = 0; k < b.count; k++) {
        if (!(s.W(k) > 1)) continue;
        const double *c = s.cov(k);
        for (std::size_t a = 0; a < s.q; a++)
            var_inf[a] = full_cov ? c[a * (s.q + 1)] : c[a];
        // A factor's swx2 diagonal is its swx.
        const double *swx2 = x.codes != nullptr ? s.swx(k) : s.swx2(k);
        var_linstat(s.swx(k), swx2, p, q, s.W(k), var_inf, vb);
        add(V, vb, d);
        if (scale) {
            var_linstat_scale(swx2, p, q, s.W(k), var_inf, vb);
            add(scale, vb, d);
        }
    }
    if (m) {
        RecordMoments *each = reinterpret_cast<RecordMoments *>(var_inf + s.q);
        for (int k = 0; k < b.count; k++) {
            RecordMoments r;
            r.p = p;
            r.q = q;
            r.sumweights = s.W(k);
            if (s.W(k) > 1) {
                r.covInf = s.cov(k);
                r.swx = s.swx(k);
                r.swx2 = x.codes != nullptr ? r.swx : s.swx2(k);
            }
            each[k] = r;
        }
        *m = BlockMoments{each, b.count};
    }
    return true;
}

} // namespace

std::size_t block_record_work_doubles(int p, int q, int nblocks, bool full) {
    const std::size_t d = static_cast<std::size_t>(p) * q, ps = static_cast<std::size_t>(p);
    const std::size_t qs = static_cast<std::size_t>(q);
    // The per-block sums with the whole covInf and the scratch of its tiles.
    const std::size_t sums =
        per_block_doubles(p, q, nblocks, true) + tile_scratch_doubles(q, nblocks);
    if (full) return sums + d * d + ps * ps + cov_linstat_doubles(p, q);
    // One block's variances and its varInf.
    return sums + d + qs;
}

std::size_t block_moments_doubles(int nblocks) {
    return (static_cast<std::size_t>(nblocks) * sizeof(RecordMoments) + sizeof(double) - 1) /
           sizeof(double);
}

bool blocked_record(const Variable &x, const double *y, int q, const int *weights,
                    double sumweights, const Blocks &b, int n, double *T, double *E, double *Cov,
                    double *work, Pace *pace) {
    return full_blocked(x, y, q, weights, sumweights, b, n, T, E, Cov, work, pace);
}
bool blocked_record(const Variable &x, const double *y, int q, const double *weights,
                    double sumweights, const Blocks &b, int n, double *T, double *E, double *Cov,
                    double *work, Pace *pace) {
    return full_blocked(x, y, q, weights, sumweights, b, n, T, E, Cov, work, pace);
}

bool blocked_record_variances(const Variable &x, const double *y, int q, const int *weights,
                              double sumweights, const Blocks &b, int n, double *T, double *E,
                              double *V, double *work, double *scale, BlockMoments *m, Pace *pace) {
    return variances_blocked(x, y, q, weights, sumweights, b, n, T, E, V, work, scale, m, pace);
}
bool blocked_record_variances(const Variable &x, const double *y, int q, const double *weights,
                              double sumweights, const Blocks &b, int n, double *T, double *E,
                              double *V, double *work, double *scale, BlockMoments *m, Pace *pace) {
    return variances_blocked(x, y, q, weights, sumweights, b, n, T, E, V, work, scale, m, pace);
}

void blocked_covariance(const BlockMoments &m, const int *index, int k, double *block,
                        double *scratch) {
    const std::size_t kk = static_cast<std::size_t>(k) * k;
    zero(block, kk);
    for (int b = 0; b < m.count; b++) {
        if (m.each[b].covInf == nullptr) continue;
        covariance_block(m.each[b], index, k, scratch);
        add(block, scratch, kk);
    }
}

} // namespace linsplit

extern "C" {

// The record of all n cases under double weights and blocks, for native
// callers: the weights masked by x's missing values, then linstat_record
// (no blocks) or blocked_record.  Working memory from malloc; every check
// before it is taken.
int C_LinstatExpCov_design(const double *x, const int *codes, int p, int n, const double *y, int q,
                           const double *weights, const int *blocks, int nblocks, double *linstat,
                           double *expect, double *cov) {
    using namespace linsplit;
    if ((x == nullptr) == (codes == nullptr) || n < 0 || q < 0 || p < 1 || (x && p != 1) ||
        static_cast<std::int64_t>(p) * q > max_components ||
        (blocks && (nblocks < 1 || nblocks > n)))
        return LINSPLIT_BAD_ARGUMENT;
    const std::size_t ns = static_cast<std::size_t>(n);
    const std::size_t doubles =
        blocks ? block_record_work_doubles(p, q, nblocks, true) : record_work_doubles(p, q, n);
    double *w = static_cast<double *>(std::malloc(sizeof(double) * (ns + doubles + 1)));
    if (w == nullptr) return LINSPLIT_NO_MEMORY;
    double total = 0.0;
    int status = LINSPLIT_OK;
    for (int i = 0; i < n && status == LINSPLIT_OK; i++) {
        const double wi = weights ? weights[i] : 1.0;
        if (!(wi >= 0) || !std::isfinite(wi)) status = LINSPLIT_BAD_ARGUMENT;
        const bool missing = x ? double_missing(x[i]) : code_missing(codes[i]);
        w[i] = missing ? 0.0 : wi;
        if (w[i] != 0 && ((codes && (codes[i] < 1 || codes[i] > p)) ||
                          (blocks && (blocks[i] < 1 || blocks[i] > nblocks))))
            status = LINSPLIT_BAD_CODE;
        total += w[i];
    }
    if (status == LINSPLIT_OK && !std::isfinite(total)) status = LINSPLIT_WEIGHT_RANGE;
    if (status == LINSPLIT_OK) {
        const Variable v{x, codes, p};
        double *work = w + ns;
        if (blocks)
            blocked_record(v, y, q, w, total, Blocks{blocks, nblocks}, n, linstat, expect, cov,
                           work);
        else
            linstat_record(v, y, q, w, total, n, linstat, expect, cov, work);
    }
    std::free(w);
    return status;
}

} // extern "C"
