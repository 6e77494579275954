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
 * order.  When two candidates tie mathematically (a division and its
 * complement whenever level 1 is empty) only that rounding decides which one
 * wins, so it is part of the result.  The literal search does exactly that,
 * one pass over the cases per candidate: 2^(K-1) - 1 passes.
 *
 * The fast search sums products and weights by level once and walks the
 * candidates in Gray-code order, one level entering or leaving per step, so
 * that a candidate costs O(q).  Its side statistics are rounded differently
 * from the case-order ones, and two ways keep its result the literal one:
 *
 *  - Exact data.  When every product y(j,k) w_j of a case of positive weight
 *    is a multiple of 2^e and their absolute values sum to less than
 *    2^(53+e), every partial sum in any order is a multiple of 2^e below
 *    2^(53+e), hence exact: the level sums give the case-order side
 *    statistics bit for bit, and so the literal scores.  Only the order of
 *    visiting differs, so ties go to the smaller candidate number.
 *
 *  - Otherwise the difference between the two sums is bounded (recursive
 *    summation of m terms errs by at most gamma_m sum |p|), which gives for
 *    every candidate an interval certain to hold its literal score.  A
 *    candidate whose interval lies below the best lower bound cannot win;
 *    the rest are scored again with case-order sums and the literal rule.
 *    Non-finite data go to the literal search.
 *
 * Side weights are sums of integer weights, exact below 2^53 in either
 * order, so admissibility and the variance of a candidate are the same in
 * both searches; only the side statistic differs.
 */
#include "../internal.h"

using namespace linsplit;

namespace {

// Literal search: candidates between two looks at the user's interrupt;
// each costs a pass over the cases, so the look is negligible beside them.
constexpr int interrupt_every = 1 << 10;
// Fast search: candidates between two looks; each costs O(q).
constexpr std::int64_t walk_interrupt_every = std::int64_t(1) << 16;
// A Gray walk restarts from a direct sum of level sums after this many
// steps, which bounds the number of roundings in any walked side statistic.
constexpr std::int64_t walk_block = std::int64_t(1) << 10;
// Candidates re-scored together in one pass over the cases.
constexpr int rescore_batch = 64;
// Candidates kept during the walk as possible winners before the walk has to
// be repeated to find them again.
constexpr int keep_capacity = 256;

constexpr double unit_roundoff = 1.0 / 9007199254740992.0; // 2^-53

// What the checks and the moments leave for the candidate search.
struct Search {
    int n, K, q;
    const int *codes;
    const double *y;
    const int *weights;
    int sumweights;
    double lower, upper; // admissible side weights, both inclusive
};

// Products and weights summed by level over the cases of positive weight,
// each in case order, and what the fast search needs to know of them.
struct LevelSums {
    std::int64_t *weight; // K: sum of the weights
    double *stat;         // K x q, level-major: level l, column k at l*q + k
    double *abs_sum;      // q: sum of |y(j,k) w_j|, an upper bound for the rounding
    int *low_exp;         // q: every product is a multiple of 2^(low_exp - 1075)
    std::int64_t positive_weight;
    // q: sum of y(j,k) w_j over the cases of non-zero weight in case order,
    // the sum of C_ExpInf formed here so that its chain of additions runs
    // alongside the rest of the pass instead of in a pass of its own.
    double *mean_sum;
};

// A zero product's key, above that of any non-zero one; a column whose
// products are all zero keeps at least this.
constexpr int no_exponent = 1 << 12;

// Key of product p: its lowest set bit is 2^(key - 1075) or higher (the
// biased exponent plus the trailing zeros of the mantissa; one less than
// the truth for a subnormal, which errs towards inexact), and no_exponent
// or more for a zero.  Free of branches: the data decide them, and a
// mispredicted branch per case would cost more than the arithmetic.
inline int lowest_bit_key(double p) {
    std::uint64_t bits;
    std::memcpy(&bits, &p, sizeof bits);
    const std::uint64_t mag = bits & ~(std::uint64_t(1) << 63);
    const int zero = static_cast<int>((mag - 1) >> 63);
    return static_cast<int>(mag >> 52) + __builtin_ctzll(mag | (std::uint64_t(1) << 52)) +
           (zero << 12);
}

// The pass that checks the codes and sums the weights, with the level sums
// formed alongside (Q columns; Q = 0: q of them, known only at run time).
// The first bad code is the one reported, as in the plain check, and
// nothing of the level sums is observable before it.
template <int Q>
std::int64_t level_pass(const int *codes, const int *weights, const double *yv, int n, int K,
                        int q_, LevelSums *levels) {
    const int q = Q > 0 ? Q : q_;
    const std::int64_t Kq = static_cast<std::int64_t>(K) * q;
    std::int64_t *lw = levels->weight = scratch<std::int64_t>(K);
    double *lt = levels->stat = scratch<double>(Kq);
    // With several columns the bounds are kept per level: a running value
    // per column would chain every case to the one before it.  One column
    // keeps them in registers.  Any order serves an upper bound.
    double *labs = scratch<double>(Q == 1 ? 1 : Kq);
    int *llow = scratch<int>(Q == 1 ? 1 : Kq);
    for (std::int64_t u = 0; u < (Q == 1 ? 1 : Kq); u++)
        llow[u] = no_exponent;
    double abs1 = 0.0, mean1 = 0.0;
    int low1 = no_exponent;
    double *msum = levels->mean_sum = scratch<double>(q);
    std::int64_t total = 0, positive = 0;
    const int na = NA_INTEGER; // read once: the stores below might alias it
    for (int j = 0; j < n; j++) {
        const int c = codes[j];
        const int w = weights[j];
        if (c != na) total += w;
        if (w == 0) continue;
        const double wd = static_cast<double>(w);
        if (w < 0) {
            // Counted by the mean of y, never on a side.
            for (int k = 0; k < q; k++)
                msum[k] += yv[j + static_cast<std::size_t>(k) * n] * wd;
            continue;
        }
        if (c < 1 || c > K) fail_bad_code("C_split_factor", "x", c, j, K);
        positive += w;
        lw[c - 1] += w;
        if (Q == 1) {
            const double p = yv[j] * wd;
            mean1 += p;
            lt[c - 1] = p + lt[c - 1];
            abs1 += std::fabs(p);
            const int e = lowest_bit_key(p);
            low1 = e < low1 ? e : low1;
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(c - 1) * q;
        for (int k = 0; k < q; k++) {
            const double p = yv[j + static_cast<std::size_t>(k) * n] * wd;
            msum[k] += p;
            lt[at + k] = p + lt[at + k];
            labs[at + k] += std::fabs(p);
            const int e = lowest_bit_key(p);
            llow[at + k] = e < llow[at + k] ? e : llow[at + k];
        }
    }
    double *abs_sum = levels->abs_sum = scratch<double>(q);
    int *low = levels->low_exp = scratch<int>(q);
    if (Q == 1) {
        msum[0] = mean1;
        abs_sum[0] = abs1;
        low[0] = low1;
    } else {
        for (int k = 0; k < q; k++) {
            low[k] = no_exponent;
            for (int l = 0; l < K; l++) {
                const std::size_t u = static_cast<std::size_t>(l) * q + k;
                abs_sum[k] += labs[u];
                if (llow[u] < low[k]) low[k] = llow[u];
            }
        }
    }
    levels->positive_weight = positive;
    return total;
}

// Checks the inputs, forms sumweights, settles the cases decided without a
// statistic and computes the moments of y.  Returns false when the result
// is final.  With `levels` given (and K >= 3), the pass that checks the
// codes also forms the level sums.
bool prepare(SEXP x, SEXP y, const int *weights, int minweight, double *expInf, double *covInf,
             int *levelsplit, Search *st, LevelSums *levels) {
    const int n = NROW(x);
    const int K = C_nlevels(x);
    if (TYPEOF(x) != INTSXP)
        fail("C_split_factor: x must be a factor, not of type '%s'", type_name(x));
    if (K > 31)
        fail("C_split_factor: x has %d levels; at most 31 are supported for an unordered "
             "factor",
             K);
    const int q = search_columns(y, n, "C_split_factor");
    const int *codes = INTEGER(x);
    const double *yv = REAL(y);

    std::int64_t total = 0;
    const bool fused = levels != nullptr && K >= 3;
    if (fused) {
        total = q == 1 ? level_pass<1>(codes, weights, yv, n, K, q, levels)
                       : level_pass<0>(codes, weights, yv, n, K, q, levels);
    } else {
        int bad = bad_code(codes, weights, n, K, [](int w) { return w > 0; });
        if (bad >= 0) fail_bad_code("C_split_factor", "x", codes[bad], bad, K);
        for (int j = 0; j < n; j++)
            if (codes[j] != NA_INTEGER) total += weights[j];
    }
    const int sumweights = search_sumweights(total, "C_split_factor");
    for (int k = 0; k < K; k++)
        levelsplit[k] = NA_INTEGER;

    // Both side bounds inclusive; W - minweight in 64 bits so that it cannot wrap.
    const double lower = static_cast<double>(minweight);
    const double upper = static_cast<double>(static_cast<std::int64_t>(sumweights) - minweight);

    if (K == 2) {
        // A double sum of integers is exact, and so the same in any order,
        // while no partial sum can reach 2^53; integer sums are faster.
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
        if (lower <= level1 && level1 <= upper) {
            levelsplit[0] = 1;
            levelsplit[1] = 2;
        }
        return false;
    }
    if (sumweights < minweight) return false;

    if (fused && sumweights > 1) {
        // C_ExpInf's result from the sums of the level pass: the same
        // products added in the same order, divided alike.
        const double W = static_cast<double>(sumweights);
        for (int k = 0; k < q; k++)
            expInf[k] = levels->mean_sum[k] / W;
    } else {
        C_ExpInf(yv, q, weights, sumweights, n, expInf);
    }
    C_CovInf(yv, q, weights, sumweights, n, expInf, covInf);
    if (K <= 1) return false;

    *st = Search{n, K, q, codes, yv, weights, sumweights, lower, upper};
    return true;
}

// One pass over the cases per candidate, C_ExpCovLinstat and
// C_maxabsTestStatistic per admissible candidate: the definition of the
// result.
void literal_search(const Search &st, const double *expInf, const double *covInf, int *levelsplit) {
    const int n = st.n, K = st.K, q = st.q;
    const int *codes = st.codes, *weights = st.weights;
    const double *yv = st.y;
    int *indicator = scratch<int>(K);
    double *side = scratch<double>(q);
    double *side_exp = scratch<double>(q);
    double *side_cov = scratch<double>(static_cast<std::int64_t>(q) * q);
    const int candidates = 1 << (K - 1);
    double best = 0.0;
    for (int i = 1; i < candidates; i++) {
        if (i % interrupt_every == 0) R_CheckUserInterrupt();
        for (int l = 1, bits = i; l < K; l++, bits >>= 1)
            indicator[l] = bits & 1;
        double side_weight = 0.0;
        for (int k = 0; k < q; k++)
            side[k] = 0.0;
        for (int j = 0; j < n; j++) {
            if (!(weights[j] > 0 && indicator[codes[j] - 1] != 0)) continue;
            const double w = static_cast<double>(weights[j]);
            side_weight += w;
            for (int k = 0; k < q; k++)
                side[k] = yv[j + static_cast<std::size_t>(k) * n] * w + side[k];
        }
        if (!(st.lower <= side_weight && side_weight <= st.upper)) continue;
        C_ExpCovLinstat(&side_weight, &side_weight, 1, q, st.sumweights, expInf, covInf, side_exp,
                        side_cov);
        const double s = C_maxabsTestStatistic(side, side_exp, side_cov, q, 0.0);
        if (s > best) {
            for (int k = 0; k < K; k++)
                levelsplit[k] = indicator[k] + 1;
            best = s;
        }
    }
}

void write_split(int candidate, int K, int *levelsplit) {
    levelsplit[0] = 1;
    for (int l = 1; l < K; l++)
        levelsplit[l] = ((candidate >> (l - 1)) & 1) + 1;
}

// Visits every candidate in Gray-code order with its walked side statistic
// and its exact side weight; visit(candidate, side_weight, side_stat).
template <class Visit>
void gray_walk(const Search &st, const LevelSums &ls, double *t, Visit visit) {
    const int K = st.K, q = st.q;
    const std::int64_t candidates = std::int64_t(1) << (K - 1);
    std::int64_t sw = 0;
    for (int k = 0; k < q; k++)
        t[k] = 0.0;
    for (std::int64_t i = 1; i < candidates; i++) {
        if (i % walk_interrupt_every == 0) R_CheckUserInterrupt();
        const std::int64_t c = i ^ (i >> 1);
        if (i % walk_block == 0) {
            // Direct sum of the side's level sums in increasing level order.
            sw = 0;
            for (int k = 0; k < q; k++)
                t[k] = 0.0;
            for (int l = 1; l < K; l++) {
                if (!((c >> (l - 1)) & 1)) continue;
                sw += ls.weight[l];
                const double *L = ls.stat + static_cast<std::size_t>(l) * q;
                for (int k = 0; k < q; k++)
                    t[k] = t[k] + L[k];
            }
        } else {
            const int b = __builtin_ctzll(static_cast<unsigned long long>(i));
            const int l = b + 1;
            const double *L = ls.stat + static_cast<std::size_t>(l) * q;
            if ((c >> b) & 1) {
                sw += ls.weight[l];
                for (int k = 0; k < q; k++)
                    t[k] = t[k] + L[k];
            } else {
                sw -= ls.weight[l];
                for (int k = 0; k < q; k++)
                    t[k] = t[k] - L[k];
            }
        }
        const double s = static_cast<double>(sw);
        if (!(st.lower <= s && s <= st.upper)) continue;
        visit(static_cast<int>(c), s, t);
    }
}

// An interval [*lo, *hi] that holds the score of side statistic t_L for
// every t_L with |t_L[k] - t[k]| <= delta[k], computed with the operations
// of SideScorer::score.  Rounding to nearest is monotone, so the score of
// the end points of each component's interval bounds the score of any point
// inside; the end points themselves are rounded outwards.
void score_bounds(const SideScorer &sc, const double *t, const double *delta, double s, double *lo,
                  double *hi) {
    double blo = 0.0, bhi = 0.0;
    for (int a = 0; a < sc.q; a++) {
        double mu, v;
        if (sc.q == 1) {
            mu = s * sc.expInf[0];
            v = sc.alpha_c * s - s * (sc.beta_c * s);
        } else {
            mu = s * sc.expInf[a];
            const double c = sc.covInf[static_cast<std::size_t>(a) * (sc.q + 1)] * s;
            v = c * sc.alpha - (c * s) * sc.beta;
        }
        if (!(v > 0.0)) continue;
        const double root = std::sqrt(v);
        double tl = t[a], th = t[a];
        if (delta[a] > 0.0) {
            tl = std::nextafter(t[a] - delta[a], -HUGE_VAL);
            th = std::nextafter(t[a] + delta[a], HUGE_VAL);
        }
        const double zl = (tl - mu) / root, zh = (th - mu) / root;
        double al, ah;
        if (zl >= 0.0) {
            al = zl;
            ah = zh;
        } else if (zh <= 0.0) {
            al = -zh;
            ah = -zl;
        } else {
            al = 0.0;
            ah = zh > -zl ? zh : -zl;
        }
        if (al > blo) blo = al;
        if (ah > bhi) bhi = ah;
    }
    *lo = blo;
    *hi = bhi;
}

// The literal score wins ties by the smaller candidate number.
struct Best {
    double score = 0.0;
    int candidate = 0;
    void offer(double s, int c) {
        if (s > score || (s == score && score > 0.0 && c < candidate)) {
            score = s;
            candidate = c;
        }
    }
};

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

// Case-order side statistics of up to 64 candidates in one pass over the
// cases, each summed exactly as the literal search sums it, then scored.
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
        if (!(st.lower <= sw[b] && sw[b] <= st.upper)) continue;
        best->offer(sc.score(stat + static_cast<std::size_t>(b) * q, sw[b]), cand[b]);
    }
}

void fast_search(const Search &st, const LevelSums &ls, const double *expInf, const double *covInf,
                 int *levelsplit) {
    const int n = st.n, K = st.K, q = st.q;
    const SideScorer sc(expInf, covInf, q, st.sumweights);
    double *t = scratch<double>(q);

    // Per column: 0 where the sums are exact, else a bound on the difference
    // of a walked and a case-order side statistic.  With A the sum of |p|
    // (A <= abs_sum (1 + gamma_n)): case order errs by gamma_(n-1) A, the
    // level sums by gamma_n A together, a walk of at most walk_block + K
    // steps over them by gamma_(walk_block+K) A (1 + gamma_n).  The factor
    // 1.1 absorbs every gamma_m / (m u) and the rounding of this formula.
    double *delta = scratch<double>(q);
    bool exact = true;
    for (int k = 0; k < q; k++) {
        const int e = ls.low_exp[k];
        if (e >= no_exponent || ls.abs_sum[k] < std::ldexp(1.0, 53 + e - 1075)) continue;
        exact = false;
        const double steps = 2.0 * static_cast<double>(n) + static_cast<double>(walk_block + K);
        delta[k] = 1.1 * (unit_roundoff * steps) * ls.abs_sum[k];
    }

    Best best;
    if (exact) {
        gray_walk(st, ls, t,
                  [&](int c, double s, const double *side) { best.offer(sc.score(side, s), c); });
        if (best.score > 0.0) write_split(best.candidate, K, levelsplit);
        return;
    }

    // Lower bound on the winner's score, and the candidates that may reach it.
    double floor = 0.0;
    int *kept = scratch<int>(keep_capacity);
    double *kept_hi = scratch<double>(keep_capacity);
    int nkept = 0;
    bool overflow = false;
    gray_walk(st, ls, t, [&](int c, double s, const double *side) {
        double lo, hi;
        score_bounds(sc, side, delta, s, &lo, &hi);
        if (lo > floor) floor = lo;
        if (overflow || !(hi > 0.0) || hi < floor) return;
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
                return;
            }
        }
        kept[nkept] = c;
        kept_hi[nkept] = hi;
        nkept++;
    });

    int *batch = scratch<int>(rescore_batch);
    double *stat = scratch<double>(static_cast<std::int64_t>(rescore_batch) * q);
    double *sw = scratch<double>(rescore_batch);
    std::uint64_t *member = scratch<std::uint64_t>(K);
    int m = 0;
    auto flush = [&]() {
        if (m == 0) return;
        R_CheckUserInterrupt();
        rescore(st, sc, batch, m, stat, sw, member, &best);
        m = 0;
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
            return;
        }
        for (int u = 0; u < nkept; u++) {
            if (!(kept_hi[u] >= floor)) continue;
            batch[m++] = kept[u];
            if (m == rescore_batch) flush();
        }
        flush();
    } else {
        gray_walk(st, ls, t, [&](int c, double s, const double *side) {
            double lo, hi;
            score_bounds(sc, side, delta, s, &lo, &hi);
            if (!(hi > 0.0) || hi < floor) return;
            batch[m++] = c;
            if (m == rescore_batch) flush();
        });
        flush();
    }
    if (best.score > 0.0) write_split(best.candidate, K, levelsplit);
}

} // namespace

namespace linsplit {

// The search by its definition, kept for the agreement tests of the fast
// search.
void split_factor_literal(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                          double *covInf, int *levelsplit) {
    const void *vmax = vmaxget();
    Search st;
    if (prepare(x, y, weights, minweight, expInf, covInf, levelsplit, &st, nullptr))
        literal_search(st, expInf, covInf, levelsplit);
    vmaxset(vmax);
}

} // namespace linsplit

extern "C" {

void C_split_factor(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                    double *covInf, int *levelsplit) {
    const void *vmax = vmaxget();
    Search st;
    LevelSums ls;
    if (prepare(x, y, weights, minweight, expInf, covInf, levelsplit, &st, &ls)) {
        // Anything whose sums might overflow or not be finite (an infinite
        // or NaN product makes its column's sum of |p| so), and side weights
        // that a double would round, go the literal way.
        bool usable = ls.positive_weight < (std::int64_t(1) << 53);
        // So does a mean of y that is not finite (negative weights, which
        // count there but on no side, can take it there).
        for (int k = 0; k < st.q && usable; k++)
            usable = ls.abs_sum[k] < 0x1p1000 && std::isfinite(expInf[k]);
        if (usable)
            fast_search(st, ls, expInf, covInf, levelsplit);
        else
            literal_search(st, expInf, covInf, levelsplit);
    }
    vmaxset(vmax);
}

// Hidden entry for the agreement tests: the literal factor search behind
// the same argument checks and masking as R_split.
SEXP R_split_factor_literal(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    if (!Rf_isFactor(x) || Rf_isOrdered(x))
        fail("R_split_factor_literal: x must be an unordered factor");
    if (TYPEOF(y) != REALSXP) fail("R_split_factor_literal: y must be a double matrix");
    const int n = NROW(x);
    if (NROW(y) != n) fail("R_split_factor_literal: y has %d rows, but x has %d cases", NROW(y), n);
    if (TYPEOF(weights) != INTSXP || XLENGTH(weights) < n)
        fail("R_split_factor_literal: weights must be an integer vector of %d elements", n);
    const int *w = INTEGER(weights);
    for (int i = 0; i < n; i++)
        if (w[i] == NA_INTEGER)
            fail("R_split_factor_literal: weights has a missing value at case %d", i + 1);
    if (TYPEOF(minweight) != INTSXP || XLENGTH(minweight) < 1 ||
        INTEGER(minweight)[0] == NA_INTEGER)
        fail("R_split_factor_literal: minweight must be a non-missing integer");
    const int q = NCOL(y);
    if (q > max_components) fail("R_split_factor_literal: y has too many columns");

    const void *vmax = vmaxget();
    double *expInf = scratch<double>(q);
    double *covInf = scratch<double>(static_cast<std::int64_t>(q) * q);
    int *masked = scratch<int>(n);
    int sum;
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, C_nlevels(x)));
    NA_weights_factor(w, INTEGER(x), n, masked, &sum);
    split_factor_literal(x, y, masked, INTEGER(minweight)[0], expInf, covInf, INTEGER(ans));
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
