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
 * order (literal.cpp).  The fast search here walks the candidates over
 * level sums instead (gray_walk.h), and its certificates (certificates.h)
 * prove which candidates cannot win; those that remain are scored again
 * with case-order sums (rescore.h).  Data for which the certificates do not
 * hold go to the literal search.
 */
#include "search.h"

#include "certificates.h"
#include "factor.h"
#include "gray_walk.h"
#include "level_sums.h"
#include "rescore.h"

#include "../../core/carver.h"
#include "../../linstat/moments.h"

#include <R_ext/Arith.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace linsplit {

namespace {

using namespace factor;

// Candidates kept during the walk as possible winners before the walk has
// to be repeated to find them again.
constexpr int keep_capacity = 256;

// The working arrays of a search, cut from one zero-filled block.
struct Work {
    LevelSums levels;
    CovWorkspace cov;
    // The fast search's.
    double *t, *delta;
    int *kept;
    double *kept_hi;
    int *batch;
    double *stat, *sw;
    std::uint64_t *member;
};

void carve(Carver &c, int K, int q, int n, bool fused, bool fast, Work &w) {
    if (fused) carve_level_sums(c, K, q, &w.levels);
    const std::size_t cov = cov_workspace_doubles(q, n, false);
    w.cov = cov_workspace(c.take<double>(cov), q, n, false);
    if (!fast) return;
    w.t = c.take<double>(q);
    w.delta = c.take<double>(q);
    w.kept = c.take<int>(keep_capacity);
    w.kept_hi = c.take<double>(keep_capacity);
    w.batch = c.take<int>(rescore_batch);
    w.stat = c.take<double>(static_cast<std::size_t>(rescore_batch) * q);
    w.sw = c.take<double>(rescore_batch);
    w.member = c.take<std::uint64_t>(K);
}

Status fast_search(const Search &st, const LevelSums &ls, const double *expInf,
                   const double *covInf, int *levelsplit, const Work &w, const Host &host) {
    const int K = st.K, q = st.q;
    const SideScorer sc(expInf, covInf, q, st.sumweights);
    double *t = w.t;
    double *delta = w.delta;
    const bool exact = rounding_bounds(st, ls, delta);

    Best best;
    if (exact) {
        if (!gray_walk(st, ls, t, host, [&](int c, double s, const double *side) {
                best.offer(sc.score(side, s), c);
                return true;
            }))
            return Status::interrupted;
        if (best.score > 0.0) write_split(best.candidate, K, levelsplit);
        return Status::ok;
    }

    // Lower bound on the winner's score, and the candidates that may reach it.
    double floor = 0.0;
    int *kept = w.kept;
    double *kept_hi = w.kept_hi;
    int nkept = 0;
    bool overflow = false;
    if (!gray_walk(st, ls, t, host, [&](int c, double s, const double *side) {
            double lo, hi;
            score_bounds(sc, side, delta, s, &lo, &hi);
            if (lo > floor) floor = lo;
            if (overflow || !(hi > 0.0) || hi < floor) return true;
            if (nkept == keep_capacity) {
                int m = 0;
                for (int u = 0; u < nkept; u++)
                    if (kept_hi[u] >= floor) {
                        kept[m] = kept[u];
                        kept_hi[m] = kept_hi[u];
                        m++;
                    }
                nkept = m;
                if (nkept == keep_capacity) {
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

    int *batch = w.batch;
    int m = 0;
    // Re-scores the batch; false when the user asks to stop first.
    auto flush = [&]() {
        if (m == 0) return true;
        if (host.interrupted()) return false;
        rescore(st, sc, batch, m, w.stat, w.sw, w.member, &best);
        m = 0;
        return true;
    };
    if (!overflow) {
        int only = 0, count = 0;
        for (int u = 0; u < nkept; u++)
            if (kept_hi[u] >= floor) {
                only = kept[u];
                count++;
            }
        // A lone survivor with a positive lower bound is the winner: every
        // other candidate scores below the floor, which it reaches.
        if (count == 1 && floor > 0.0) {
            write_split(only, K, levelsplit);
            return Status::ok;
        }
        for (int u = 0; u < nkept; u++) {
            if (!(kept_hi[u] >= floor)) continue;
            batch[m++] = kept[u];
            if (m == rescore_batch && !flush()) return Status::interrupted;
        }
        if (!flush()) return Status::interrupted;
    } else {
        if (!gray_walk(st, ls, t, host, [&](int c, double s, const double *side) {
                double lo, hi;
                score_bounds(sc, side, delta, s, &lo, &hi);
                if (!(hi > 0.0) || hi < floor) return true;
                batch[m++] = c;
                return m < rescore_batch || flush();
            }))
            return Status::interrupted;
        if (!flush()) return Status::interrupted;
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
// reach 2^53; integer sums are faster.
void two_levels(const int *codes, const int *weights, int n, const SideBounds &bounds,
                int *levelsplit) {
    std::int64_t sum1 = 0, abs1 = 0;
    for (int j = 0; j < n; j++) {
        const std::int64_t mask = -static_cast<std::int64_t>(codes[j] == 1);
        const std::int64_t w = weights[j] & mask;
        const std::int64_t sign = w >> 63;
        sum1 += w;
        abs1 += (w ^ sign) - sign;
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
}

Status run(const int *codes, int n, int K, const double *y, int q, const int *weights,
           int minweight, const Host &host, double *expInf, double *covInf, int *levelsplit,
           bool fast) {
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
        total = level_pass(codes, weights, y, n, K, q, &w.levels);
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
        two_levels(codes, weights, n, bounds, levelsplit);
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
        cov_inf_sums(y, q, weights, sumweights, n, expInf, covInf, nullptr, nullptr, w.cov);
        if (K >= 2) {
            const Search st{n, K, q, codes, y, weights, sumweights, bounds};
            if (fused && certificates_apply(st, w.levels, expInf))
                status = fast_search(st, w.levels, expInf, covInf, levelsplit, w, host);
            else
                status = literal(st, expInf, covInf, levelsplit, host);
        }
    }
    std::free(block);
    return status;
}

} // namespace

Status split_factor_search(const int *codes, int n, int K, const double *y, int q,
                           const int *weights, int minweight, const Host &host, double *expInf,
                           double *covInf, int *levelsplit) {
    return run(codes, n, K, y, q, weights, minweight, host, expInf, covInf, levelsplit, true);
}

Status split_factor_literal(const int *codes, int n, int K, const double *y, int q,
                            const int *weights, int minweight, const Host &host, double *expInf,
                            double *covInf, int *levelsplit) {
    return run(codes, n, K, y, q, weights, minweight, host, expInf, covInf, levelsplit, false);
}

} // namespace linsplit
