/*
 * Cut-point scan
 *
 * The left side grows by one case at a time in ascending order of x, its
 * statistic summed in that order.  A split is admissible when both sides
 * keep minweight (lower <= left weight <= upper) and it does not fall
 * between two equal values of x (the case's x differs from its tie value);
 * the scan ends when the right side would be left with too little weight,
 * or at the case of the largest x, after which nothing is left on the
 * right.  The first split with the strictly largest score wins.
 */
#include "scan.h"

#include <cmath>

namespace linsplit {
namespace numeric {

namespace {

// How far ahead (in sorted cases) the scan asks for a row of a bucket too
// large for the cache (see Scan::rows_ahead).
constexpr int rows_ahead = 8;

// The left statistic of Q columns: for Q of at most max_held, held in
// registers (pairs, and the last column of an odd Q alone), and added to
// as add_row() adds, column by column; for Q = 0 (q known only at run
// time), in the padded array of the scan.
constexpr int max_held = 16;

template <int Q> struct Left {
    static constexpr int pairs = Q / 2;
    pair_of_doubles pair[pairs > 0 ? pairs : 1];
    double odd = 0.0;
    double *memory;
    int q;
    Left(double *left, int q_) : memory(left), q(q_) {
        for (int k = 0; k < pairs; k++)
            std::memcpy(&pair[k], left + 2 * k, sizeof pair[k]);
        if (Q % 2) odd = left[Q - 1];
    }
    void add(const double *row) {
        if (Q == 0) {
            add_row(memory, row, q);
            return;
        }
#pragma GCC unroll 8
        for (int k = 0; k < pairs; k++) {
            pair_of_doubles b;
            std::memcpy(&b, row + 2 * k, sizeof b);
            pair[k] = pair[k] + b;
        }
        if (Q % 2) odd += row[Q - 1];
    }
    // Pair k, as the padded array holds it (0 after an odd last column).
    pair_of_doubles at(int k) const {
        if (k < pairs) return pair[k];
        const pair_of_doubles last = {odd, 0.0};
        return last;
    }
    // The padded array, for what reads the statistic from memory.
    const double *stored() {
        if (Q == 0) return memory;
        for (int k = 0; k < pairs; k++)
            std::memcpy(memory + 2 * k, &pair[k], sizeof pair[k]);
        if (Q % 2) memory[Q - 1] = odd;
        return memory;
    }
};

// Moves the cases first .. last - 1 of the sorted bucket sb to the left
// side in this order (without reading weights when Unit, every weight
// being 1).  Q is q when known at compile time (see Left), else 0.
template <int Q, bool Unit>
void scan_cases_as(const SortedBucket &sb, int first, int last, Scan &st, const ScanSides &sides) {
    constexpr bool One = Q == 1;
    const int q = sides.q;
    const double *expInf = sides.expInf;
    const double *diag = sides.diag;
    const SideScorer &scorer = *sides.scorer;
    const double upper = sides.upper, lower = sides.lower;
    const Quick &qk = sides.quick;
    const bool quick = qk.usable;
    const double *inv = qk.inv;
    const int padded = qk.padded;
    const double total = qk.total;
    double left_weight = st.left_weight, best = st.best;
    Left<Q> left(sides.left, q);
    const double e = expInf[0];
    const char *ahead = st.ahead;
    const std::size_t row_bytes = sb.stride * sizeof(double);
    for (int r = first; r < last; r++) {
        if (ahead < st.ahead_end) {
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            ahead += 128;
        }
        if (st.ask_rows && r + rows_ahead < last) {
            const char *next = reinterpret_cast<const char *>(
                sb.rows + static_cast<std::size_t>(sb.pos[r + rows_ahead]) * sb.stride);
            __builtin_prefetch(next);
            if (row_bytes > 64) __builtin_prefetch(next + 64);
        }
        const std::size_t p = static_cast<std::size_t>(sb.pos[r]);
        const double *row = sb.rows + p * sb.stride;
        left_weight += Unit ? 1.0 : sb.w[r];
        left.add(row);
        const unsigned flags = sb.flags[r];
        if (left_weight > upper || (flags & ends_scan)) {
            st.stopped = true;
            break;
        }
        if (left_weight < lower || (flags & tied)) continue;
        const double w = left_weight;
        // mu and V as SideScorer forms them; a column with no positive
        // variance takes no part in the score.
        if (st.bound.usable) {
            bool beaten = true;
            if (One) {
                const double var = side_variance_one(scorer.alpha_c, scorer.beta_c, w);
                if (var > 0.0) beaten = st.bound.beaten(left.odd - w * e, var);
            } else if (Q == 0) {
                beaten =
                    (quick && st.bound.quickly_beaten(left.memory, w, total, scorer.beta, expInf,
                                                      inv, padded)) ||
                    st.bound.beaten_all(left.memory, w, expInf, diag, scorer.alpha, scorer.beta, q);
            } else {
                beaten = (quick &&
                          st.bound.quickly_beaten_pairs([&](int k) { return left.at(k); }, w, total,
                                                        scorer.beta, expInf, inv, (Q + 1) / 2)) ||
                         st.bound.beaten_all(left.stored(), w, expInf, diag, scorer.alpha,
                                             scorer.beta, q);
            }
            if (beaten) continue;
        }
        const double z = scorer.score(left.stored(), w);
        if (z > best) {
            best = z;
            st.cut = sb.head[p * sb.hs];
            st.found = true;
            st.bound.set(best);
        }
    }
    left.stored();
    st.ahead = ahead;
    st.left_weight = left_weight;
    st.best = best;
}

template <int Q> struct ScanOf {
    static void run(int q, bool unit, const SortedBucket &sb, int first, int last, Scan &st,
                    const ScanSides &sides) {
        if (q == Q) {
            if (unit)
                scan_cases_as<Q, true>(sb, first, last, st, sides);
            else
                scan_cases_as<Q, false>(sb, first, last, st, sides);
            return;
        }
        ScanOf<Q - 1>::run(q, unit, sb, first, last, st, sides);
    }
};

// Every other q: in memory.
template <> struct ScanOf<0> {
    static void run(int, bool unit, const SortedBucket &sb, int first, int last, Scan &st,
                    const ScanSides &sides) {
        if (unit)
            scan_cases_as<0, true>(sb, first, last, st, sides);
        else
            scan_cases_as<0, false>(sb, first, last, st, sides);
    }
};

} // namespace

void scan_cases(const SortedBucket &sb, int first, int last, Scan &st, const ScanSides &sides,
                bool unit) {
    ScanOf<max_held>::run(sides.q, unit, sb, first, last, st, sides);
}

} // namespace numeric
} // namespace linsplit
