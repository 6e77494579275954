/*
 * Best cut point of an ordered variable
 *
 * The cases are sorted by x and moved one at a time to the left side
 * (x <= cut point).  Each admissible split, with at least minweight of case
 * weight on either side and never between two equal values of x, is scored
 * by the maximum absolute standardised statistic of the left side,
 *
 *   max_j |T_j - s expInf_j| / sqrt(V_jj),   V = covInf s (W - s) / (W - 1),
 *
 * T = sum over the left side of w_i y_i and s its weight.  The first split
 * with the strictly largest positive score wins; its x is the cut point.
 *
 * The sort is a stable LSD radix sort on the IEEE-754 bit pattern, so
 * equal values keep case order and the left statistic, summed in ascending
 * order of x, is reproducible.
 */
#include "../internal.h"

using namespace linsplit;

namespace {

// Order-preserving map of a double onto an unsigned key: flip all bits of a
// negative number, only the sign bit of a positive one.  -0 is keyed as +0
// (they compare equal) and every NaN, R's NA among them, as the largest key.
inline std::uint64_t sort_key(double v) {
    if (std::isnan(v)) return UINT64_MAX;
    if (v == 0.0) v = 0.0;
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u >> 63) ? ~u : (u | (UINT64_C(1) << 63));
}

constexpr int radix_bits = 11;
constexpr int radix_size = 1 << radix_bits;
constexpr int radix_passes = (64 + radix_bits - 1) / radix_bits;

// Stable argsort of x[0..n-1]: six LSD passes of 11 bits each, a pass
// skipped when every key has the same digit there.  Returns the order, in
// scratch from R_alloc.
const int *radix_order(const double *x, int n) {
    std::uint64_t *key = scratch<std::uint64_t>(n);
    std::uint64_t *key_out = scratch<std::uint64_t>(n);
    int *order = scratch<int>(n);
    int *order_out = scratch<int>(n);
    int *count = scratch<int>(static_cast<std::int64_t>(radix_passes) * radix_size);

    // One read of x fills every pass's histogram.
    for (int i = 0; i < n; i++) {
        std::uint64_t k = sort_key(x[i]);
        key[i] = k;
        order[i] = i;
        for (int pass = 0; pass < radix_passes; pass++)
            count[pass * radix_size + ((k >> (pass * radix_bits)) & (radix_size - 1))]++;
    }
    for (int pass = 0; pass < radix_passes && n > 0; pass++) {
        int *c = count + pass * radix_size;
        const int shift = pass * radix_bits;
        if (c[(key[0] >> shift) & (radix_size - 1)] == n) continue;
        int sum = 0;
        for (int b = 0; b < radix_size; b++) {
            int t = c[b];
            c[b] = sum;
            sum += t;
        }
        for (int i = 0; i < n; i++) {
            std::uint64_t k = key[i];
            int dst = c[(k >> shift) & (radix_size - 1)]++;
            key_out[dst] = k;
            order_out[dst] = order[i];
        }
        std::swap(key, key_out);
        std::swap(order, order_out);
    }
    return order;
}

} // namespace

extern "C" {

void C_split_numeric(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                     double *covInf, double *cutpoint) {
    const int n = NROW(x);
    if (NCOL(x) != 1 || !Rf_isReal(x)) Rf_error("");
    if (TYPEOF(y) != REALSXP)
        fail("C_split_numeric: y must be a double matrix, not of type '%s'", type_name(y));
    if (NROW(y) != n) fail("C_split_numeric: y does not have %d rows", n);
    const int q = NCOL(y);
    if (q > max_components)
        fail("C_split_numeric: y has %d columns; at most %d are supported", q, max_components);
    const double *xv = REAL(x);
    const double *yv = REAL(y);

    *cutpoint = R_NaReal;
    std::int64_t total = 0;
    for (int i = 0; i < n; i++)
        if (weights[i] != 0 && !R_IsNA(xv[i])) total += weights[i];
    if (!fits_int(total))
        fail("C_split_numeric: the case weights sum to %lld, outside the range of a 32-bit "
             "integer",
             static_cast<long long>(total));
    const int sumweights = static_cast<int>(total);
    C_ExpInf(yv, q, weights, sumweights, n, expInf);
    C_CovInf(yv, q, weights, sumweights, n, expInf, covInf);
    if (sumweights < minweight || n < 2) return;

    const void *vmax = vmaxget();
    const int *order = radix_order(xv, n);
    // The value at the last sorted position, not the largest present one:
    // when any x is missing it is NA, and the stop test on it never fires.
    const double largest = xv[order[n - 1]];

    // Gather, in sorted order, the cases the scan adds (non-zero weight,
    // x present) at the end of arrays of n - 1 slots: their x, weight,
    // weighted row of y (row-major, so that the scan streams), and the x
    // that the tie rule compares with: that of the next later case with a
    // positive weight, or of the last sorted case when there is none.
    // Walking backwards finds the tie values in one pass.
    const std::size_t qs = static_cast<std::size_t>(q);
    double *sv = scratch<double>(n - 1);
    double *sw = scratch<double>(n - 1);
    double *tie = scratch<double>(n - 1);
    double *syw = scratch<double>(static_cast<std::int64_t>(n - 1) * q);
    double next_value = largest;
    int first = n - 1;
    for (int i = n - 2; i >= 0; i--) {
        const int k = order[i];
        const int wk = weights[k];
        const double v = xv[k];
        if (wk != 0 && !R_IsNA(v)) {
            first--;
            const double w = static_cast<double>(wk);
            sv[first] = v;
            sw[first] = w;
            tie[first] = next_value;
            double *row = syw + static_cast<std::size_t>(first) * qs;
            for (int j = 0; j < q; j++) row[j] = yv[k + static_cast<std::size_t>(j) * n] * w;
        }
        if (wk > 0) next_value = v;
    }

    // The right side must keep minweight: taken in 64 bits, so that a
    // negative minweight far from 0 cannot wrap the bound.
    const double upper = static_cast<double>(static_cast<std::int64_t>(sumweights) - minweight);
    const double lower = static_cast<double>(minweight);
    const SideScorer scorer(expInf, covInf, q, sumweights);
    double *left = scratch<double>(q);
    double left_weight = 0.0, best = 0.0;
    for (int a = first; a < n - 1; a++) {
        left_weight += sw[a];
        const double *row = syw + static_cast<std::size_t>(a) * qs;
        for (int j = 0; j < q; j++) left[j] += row[j];
        if (left_weight > upper || sv[a] >= largest) break;
        if (left_weight < lower || tie[a] == sv[a]) continue;
        const double s = scorer.score(left, left_weight);
        if (s > best) {
            best = s;
            *cutpoint = sv[a];
        }
    }
    vmaxset(vmax);
}

} // extern "C"
