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

// Moves the first s cases of the sorted bucket sb to the left side in this
// order (without reading weights when Unit, every weight being 1).  q == 1
// when One.
template <bool One, bool Unit>
void scan_cases_as(const SortedBucket &sb, int s, Scan &st, const ScanSides &sides) {
    double *left = sides.left;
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
    double left1 = One ? left[0] : 0.0;
    const double e = expInf[0];
    const char *ahead = st.ahead;
    for (int r = 0; r < s; r++) {
        if (ahead < st.ahead_end) {
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            ahead += 128;
        }
        const std::size_t p = static_cast<std::size_t>(sb.pos[r]);
        const double *row = sb.rows + p * sb.stride;
        left_weight += Unit ? 1.0 : sb.w[r];
        if (One)
            left1 += row[0];
        else
            add_row(left, row, q);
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
                if (var > 0.0) beaten = st.bound.beaten(left1 - w * e, var);
            } else {
                beaten = (quick && st.bound.quickly_beaten(left, w, total, scorer.beta, expInf, inv,
                                                           padded)) ||
                         st.bound.beaten_all(left, w, expInf, diag, scorer.alpha, scorer.beta, q);
            }
            if (beaten) continue;
        }
        const double z = One ? scorer.score(&left1, w) : scorer.score(left, w);
        if (z > best) {
            best = z;
            st.cut = sb.head[p * sb.hs];
            st.found = true;
            st.bound.set(best);
        }
    }
    st.left_weight = left_weight;
    st.best = best;
    if (One) left[0] = left1;
}

} // namespace

void scan_cases(const SortedBucket &sb, int s, Scan &st, const ScanSides &sides, bool unit) {
    if (sides.q == 1 && unit)
        scan_cases_as<true, true>(sb, s, st, sides);
    else if (sides.q == 1)
        scan_cases_as<true, false>(sb, s, st, sides);
    else if (unit)
        scan_cases_as<false, true>(sb, s, st, sides);
    else
        scan_cases_as<false, false>(sb, s, st, sides);
}

} // namespace numeric
} // namespace linsplit
