/*
 * Best division of the levels of an unordered factor
 *
 * Every division of the K levels into side 1 (always holding level 1) and
 * side 2 is a candidate; candidate i puts level k on side 2 exactly when
 * bit k - 2 of i is set, i = 1 .. 2^(K-1) - 1.  An admissible candidate,
 * with minweight <= s <= W - minweight for its side-2 weight s, is scored
 * by the maximum absolute standardised side-2 statistic
 *
 *   T = sum over side 2 of w_j y_j,   E = s expInf,   V = covInf s (W-s)/(W-1),
 *
 * and the first strictly largest positive score wins.  Two levels are
 * decided by weight alone.
 *
 * The result is defined by the side statistic summed case by case in case
 * order (literal_search.cpp).  The fast search here walks the candidates over
 * level sums instead (gray_walk.h), and its certificates (certificates.h)
 * prove which candidates cannot win; those that remain are scored again
 * with case-order sums (rescore.h).  Data for which the certificates do not
 * hold go to the literal search.
 */
#include "level_search.h"

#include "certificates.h"
#include "gray_walk.h"
#include "level_sums.h"
#include "literal_search.h"
#include "rescore.h"

#include "../../core/carver.h"
#include "../../linstat/response_moments.h"

#include <R_ext/Arith.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace linsplit {

namespace {

using namespace factor;

// Cases of the two-level pass between two looks at the user's interrupt.
constexpr int two_level_look = 1 << 22;

// The working arrays of a search, cut from one zero-filled block.
struct Work {
    LevelSums levels;
    CovWorkspace cov;
    // The fast search's.
    double *t, *abs, *delta, *side;
    double *rounding;
};

void carve(Carver &c, int K, int q, int n, bool fused, bool fast, Work &w) {
    if (fused) carve_level_sums(c, K, q, &w.levels);
    const std::size_t cov = cov_workspace_doubles(q, n, false);
    w.cov = cov_workspace(c.take<double>(cov), q, n, false);
    if (!fast) return;
    w.t = c.take<double>(q);
    w.abs = c.take<double>(q);
    w.delta = c.take<double>(q);
    w.side = c.take<double>(q);
    w.rounding = c.take<double>(rounding_doubles(K, q));
}

// The re-scoring's arrays, taken only when some candidate needs it.
struct Survivors {
    int capacity;
    int *kept;
    double *kept_hi;
    RescoreBuffers buf;
};

void carve_survivors(Carver &c, int K, int q, int n, int threads, Survivors &sv) {
    sv.capacity = rescore_capacity(K, q);
    sv.kept = c.take<int>(sv.capacity);
    sv.kept_hi = c.take<double>(sv.capacity);
    carve_rescore(c, K, q, n, sv.capacity, threads, &sv.buf);
}

// Working memory given back on every path out of the fast search.
struct Owned {
    void *p = nullptr;
    ~Owned() { std::free(p); }
};

// Certain losers are left out of the walk's candidates without their
// tight bound: O(1) per candidate instead of O(levels^2).  The floor is
// a lower bound on the winner's score.  Fills [*lo, *hi] and returns
// whether the candidate may still win.
struct Bounder {
    const Rounding &rb;
    const SideScorer &sc;
    double *delta;
    double floor = 0.0;
    bool operator()(int c, double s, const WalkState &v, double *lo, double *hi) {
        quick_delta(rb, v.cases, v.abs, delta);
        score_bounds(sc, v.t, delta, s, lo, hi);
        if (!(*hi > 0.0) || *hi < floor) return false;
        tight_delta(rb, c, delta);
        score_bounds(sc, v.t, delta, s, lo, hi);
        if (*lo > floor) floor = *lo;
        return *hi > 0.0 && *hi >= floor;
    }
};

Status fast_search(const Search &st, const LevelSums &ls, const double *expInf,
                   const double *covInf, int threads, int *levelsplit, const Work &w,
                   const Host &host) {
    const int K = st.K, q = st.q;
    const SideScorer sc(expInf, covInf, q, st.sumweights);
    WalkState ws;
    ws.t = w.t;
    Rounding rb;
    const bool exact = rounding_bounds(st, ls, w.rounding, &rb);

    Best best;
    if (exact) {
        if (!gray_walk(st, ls, ws, host, [&](int c, double s, const WalkState &v) {
                best.offer(sc.score(v.t, s), c);
                return true;
            }))
            return Status::interrupted;
        if (best.score > 0.0) write_split(best.candidate, K, levelsplit);
        return Status::ok;
    }

    ws.abs = w.abs;
    Survivors sv;
    Carver measure(nullptr);
    carve_survivors(measure, K, q, st.n, threads, sv);
    Owned block;
    block.p = host.take(measure.used());
    if (!block.p) return Status::no_memory;
    Carver cut(block.p);
    carve_survivors(cut, K, q, st.n, threads, sv);
    const Isa isa = rescore_isa();
    std::int64_t counted = 0;
    for (int l = 0; l < K; l++)
        counted += ls.count[l];
    const bool unit = counted == ls.positive_weight;

    // Scores the candidates of a round by their case-order sums.
    auto rescore = [&](const int *cand, int m) {
        const Status s = case_order_sides(st, unit, cand, m, isa, threads, host, sv.buf);
        if (s != Status::ok) return s;
        for (int u = 0; u < m; u++) {
            std::int64_t weight = 0;
            for (int l = 1; l < K; l++)
                if ((cand[u] >> (l - 1)) & 1) weight += ls.weight[l];
            side_stat(sv.buf, isa, q, u, w.side);
            best.offer(sc.score(w.side, static_cast<double>(weight)), cand[u]);
        }
        return Status::ok;
    };

    // Lower bound on the winner's score, and the candidates that may reach it.
    Bounder bound{rb, sc, w.delta};
    int *kept = sv.kept;
    double *kept_hi = sv.kept_hi;
    int nkept = 0;
    bool overflow = false;
    if (!gray_walk(st, ls, ws, host, [&](int c, double s, const WalkState &v) {
            double lo, hi;
            if (!bound(c, s, v, &lo, &hi) || overflow) return true;
            if (nkept == sv.capacity) {
                int m = 0;
                for (int u = 0; u < nkept; u++)
                    if (kept_hi[u] >= bound.floor) {
                        kept[m] = kept[u];
                        kept_hi[m] = kept_hi[u];
                        m++;
                    }
                nkept = m;
                if (nkept == sv.capacity) {
                    overflow = true;
                    return true;
                }
            }
            kept[nkept] = c;
            kept_hi[nkept] = hi;
            nkept++;
            return true;
        }))
        return Status::interrupted;

    if (!overflow) {
        int m = 0;
        for (int u = 0; u < nkept; u++)
            if (kept_hi[u] >= bound.floor) kept[m++] = kept[u];
        // A lone survivor with a positive lower bound is the winner: every
        // other candidate scores below the floor, which it reaches.
        if (m == 1 && bound.floor > 0.0) {
            write_split(kept[0], K, levelsplit);
            return Status::ok;
        }
        const Status s = m > 0 ? rescore(kept, m) : Status::ok;
        if (s != Status::ok) return s;
    } else {
        // Too many survivors to keep: a second walk with the final floor
        // (which it cannot raise) re-scores them round by round.
        nkept = 0;
        Status s = Status::ok;
        if (!gray_walk(st, ls, ws, host, [&](int c, double sw, const WalkState &v) {
                double lo, hi;
                if (!bound(c, sw, v, &lo, &hi)) return true;
                kept[nkept++] = c;
                if (nkept < sv.capacity) return true;
                s = rescore(kept, nkept);
                nkept = 0;
                return s == Status::ok;
            }))
            return s == Status::ok ? Status::interrupted : s;
        if (nkept > 0) s = rescore(kept, nkept);
        if (s != Status::ok) return s;
    }
    if (best.score > 0.0) write_split(best.candidate, K, levelsplit);
    return Status::ok;
}

// The literal search with scratch of its own.
Status literal(const Search &st, const double *expInf, const double *covInf, int *levelsplit,
               const Host &host) {
    const std::size_t bytes = literal_doubles(st.K, st.q) * sizeof(double);
    double *work = static_cast<double *>(host.take(bytes));
    if (!work) return Status::no_memory;
    std::memset(work, 0, bytes);
    const Status s = literal_search(st, expInf, covInf, levelsplit, work, host);
    std::free(work);
    return s;
}

// Two levels: decided by the weight of level 1 alone.  A double sum of
// integers is exact, and so the same in any order, while no partial sum can
// reach 2^53; integer sums are faster.  Returns false when the user asks it
// to stop.
bool two_levels(const int *codes, const int *weights, int n, const SideBounds &bounds,
                const Host &host, int *levelsplit) {
    std::int64_t sum1 = 0, abs1 = 0;
    for (int j0 = 0; j0 < n; j0 += two_level_look) {
        const int j1 = n - j0 > two_level_look ? j0 + two_level_look : n;
        for (int j = j0; j < j1; j++) {
            const std::int64_t mask = -static_cast<std::int64_t>(codes[j] == 1);
            const std::int64_t w = weights[j] & mask;
            const std::int64_t sign = w >> 63;
            sum1 += w;
            abs1 += (w ^ sign) - sign;
        }
        if (j1 < n && host.interrupted()) return false;
    }
    double level1 = static_cast<double>(sum1);
    if (abs1 >= (std::int64_t(1) << 53)) {
        level1 = 0.0;
        for (int j = 0; j < n; j++)
            if (codes[j] == 1) level1 += static_cast<double>(weights[j]);
    }
    if (bounds.admit(level1)) {
        levelsplit[0] = 1;
        levelsplit[1] = 2;
    }
    return true;
}

Status run(const int *codes, int n, int K, const double *y, int q, const int *weights,
           int minweight, int threads, const Host &host, double *expInf, double *covInf,
           int *levelsplit, bool fast) {
    // With the fast search (and K >= 3) the pass that sums the weights also
    // forms the level sums.
    const bool fused = fast && K >= 3;
    Work w;
    Carver measure(nullptr);
    carve(measure, K, q, n, fused, fast && K >= 3, w);
    const std::size_t bytes = measure.used();
    void *block = host.take(bytes);
    if (!block) return Status::no_memory;
    std::memset(block, 0, bytes);
    Carver cut(block);
    carve(cut, K, q, n, fused, fast && K >= 3, w);

    std::int64_t total = 0;
    if (fused) {
        if (!level_pass(codes, weights, y, n, K, q, host, &w.levels, &total)) {
            std::free(block);
            return Status::interrupted;
        }
    } else {
        for (int j = 0; j < n; j++)
            if (codes[j] != NA_INTEGER) total += weights[j];
    }
    const int sumweights = static_cast<int>(total);
    for (int k = 0; k < K; k++)
        levelsplit[k] = NA_INTEGER;

    const SideBounds bounds(sumweights, minweight);

    Status status = Status::ok;
    if (K == 2) {
        if (!two_levels(codes, weights, n, bounds, host, levelsplit)) status = Status::interrupted;
    } else if (sumweights >= minweight) {
        if (fused) {
            // C_ExpInf's result from the sums of the level pass: the same
            // products added in the same order, divided alike.
            const double W = static_cast<double>(sumweights);
            for (int k = 0; k < q; k++)
                expInf[k] = w.levels.mean_sum[k] / W;
        } else {
            exp_inf_sums(y, q, weights, sumweights, n, expInf);
        }
        if (!cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, w.cov,
                          &host))
            status = Status::interrupted;
        if (K >= 2 && status == Status::ok) {
            const Search st{n, K, q, codes, y, weights, sumweights, bounds};
            if (fused && certificates_apply(st, w.levels, expInf))
                status = fast_search(st, w.levels, expInf, covInf, threads, levelsplit, w, host);
            else
                status = literal(st, expInf, covInf, levelsplit, host);
        }
    }
    std::free(block);
    return status;
}

} // namespace

Status split_factor_search(const int *codes, int n, int K, const double *y, int q,
                           const int *weights, int minweight, int threads, const Host &host,
                           double *expInf, double *covInf, int *levelsplit) {
    return run(codes, n, K, y, q, weights, minweight, threads, host, expInf, covInf, levelsplit,
               true);
}

Status split_factor_literal(const int *codes, int n, int K, const double *y, int q,
                            const int *weights, int minweight, int threads, const Host &host,
                            double *expInf, double *covInf, int *levelsplit) {
    return run(codes, n, K, y, q, weights, minweight, threads, host, expInf, covInf, levelsplit,
               false);
}

} // namespace linsplit
