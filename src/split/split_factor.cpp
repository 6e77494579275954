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
 * The side statistic of each candidate is summed case by case in case order.
 * When two candidates tie mathematically (a division and its complement
 * whenever level 1 is empty) only that rounding decides which one wins, so
 * it is part of the result.
 */
#include "../internal.h"

using namespace linsplit;

namespace {

// Candidates between two looks at the user's interrupt; each costs a pass
// over the cases, so the look is negligible beside them.
constexpr int interrupt_every = 1 << 10;

} // namespace

extern "C" {

void C_split_factor(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                    double *covInf, int *levelsplit) {
    const int n = NROW(x);
    const int K = C_nlevels(x);
    if (TYPEOF(x) != INTSXP)
        fail("C_split_factor: x must be a factor, not of type '%s'", type_name(x));
    if (K > 31)
        fail("C_split_factor: x has %d levels; at most 31 are supported for an unordered "
             "factor",
             K);
    if (TYPEOF(y) != REALSXP)
        fail("C_split_factor: y must be a double matrix, not of type '%s'", type_name(y));
    if (NROW(y) != n) fail("C_split_factor: y does not have %d rows", n);
    const int q = NCOL(y);
    if (q > max_components)
        fail("C_split_factor: y has %d columns; at most %d are supported", q, max_components);
    const int *codes = INTEGER(x);
    const double *yv = REAL(y);
    int bad = bad_code(codes, weights, n, K, [](int w) { return w > 0; });
    if (bad >= 0) fail_bad_code("C_split_factor", "x", codes[bad], bad, K);

    std::int64_t total = 0;
    for (int j = 0; j < n; j++)
        if (codes[j] != NA_INTEGER) total += weights[j];
    if (!fits_int(total))
        fail("C_split_factor: the case weights sum to %lld, outside the range of a 32-bit "
             "integer",
             static_cast<long long>(total));
    const int sumweights = static_cast<int>(total);
    for (int k = 0; k < K; k++) levelsplit[k] = NA_INTEGER;

    // Both side bounds inclusive; W - minweight in 64 bits so that it cannot wrap.
    const double lower = static_cast<double>(minweight);
    const double upper = static_cast<double>(static_cast<std::int64_t>(sumweights) - minweight);

    if (K == 2) {
        double level1 = 0.0;
        for (int j = 0; j < n; j++)
            if (codes[j] == 1) level1 += static_cast<double>(weights[j]);
        if (lower <= level1 && level1 <= upper) {
            levelsplit[0] = 1;
            levelsplit[1] = 2;
        }
        return;
    }
    if (sumweights < minweight) return;

    C_ExpInf(yv, q, weights, sumweights, n, expInf);
    C_CovInf(yv, q, weights, sumweights, n, expInf, covInf);
    if (K <= 1) return;

    const void *vmax = vmaxget();
    int *indicator = scratch<int>(K);
    double *side = scratch<double>(q);
    double *side_exp = scratch<double>(q);
    double *side_cov = scratch<double>(static_cast<std::int64_t>(q) * q);
    const int candidates = 1 << (K - 1);
    double best = 0.0;
    for (int i = 1; i < candidates; i++) {
        if (i % interrupt_every == 0) R_CheckUserInterrupt();
        for (int l = 1, bits = i; l < K; l++, bits >>= 1) indicator[l] = bits & 1;
        double side_weight = 0.0;
        for (int k = 0; k < q; k++) side[k] = 0.0;
        for (int j = 0; j < n; j++) {
            if (!(weights[j] > 0 && indicator[codes[j] - 1] != 0)) continue;
            const double w = static_cast<double>(weights[j]);
            side_weight += w;
            for (int k = 0; k < q; k++)
                side[k] = yv[j + static_cast<std::size_t>(k) * n] * w + side[k];
        }
        if (!(lower <= side_weight && side_weight <= upper)) continue;
        C_ExpCovLinstat(&side_weight, &side_weight, 1, q, sumweights, expInf, covInf, side_exp,
                        side_cov);
        const double s = C_maxabsTestStatistic(side, side_exp, side_cov, q, 0.0);
        if (s > best) {
            for (int k = 0; k < K; k++) levelsplit[k] = indicator[k] + 1;
            best = s;
        }
    }
    vmaxset(vmax);
}

} // extern "C"
