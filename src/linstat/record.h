/*
 * The statistics record of one variable on raw arrays: with masked case
 * weights w (0 where x is missing) summing to W,
 *
 *   T = vec(sum_i w_i g(x_i) y_i^T),  E(T),  Cov(T)   (see moments.h),
 *
 * all zero when W <= 1, since the permutation moments need W >= 2.  g(x) is
 * the double value (p = 1) or the indicator vector of the level code 1..p.
 */
#ifndef LINSPLIT_LINSTAT_RECORD_H
#define LINSPLIT_LINSTAT_RECORD_H

#include "../core/exactness.h"

#include <cstddef>
#include <cstdint>

namespace linsplit {

// One variable: its doubles (values, p = 1) or its level codes (codes, p
// levels; every code at a case of non-zero weight lies in 1..p).
struct Variable {
    const double *values;
    const int *codes;
    int p;
};

// Doubles of scratch that linstat_record needs.
std::size_t record_work_doubles(int p, int q, int n);

// Writes T and E (p q doubles each) and Cov ((p q)^2 doubles); the caller
// ensures p q <= 46340 and W = sumweights, the sum of the n weights.
void linstat_record(const Variable &x, const double *y, int q, const int *weights, int sumweights,
                    int n, double *T, double *E, double *Cov, double *work);

// The same record in two steps, for callers that form its sums otherwise
// (node_sums.h).  The sums: T, the sums of the weighted mean of y
// (mean_sum, q doubles, as C_ExpInf forms them before its division), swx
// (p) and swx2 (p^2, as C_swx_* form them).
struct RecordSums {
    double *T, *mean_sum, *swx, *swx2;
};
// The sums' arrays and the scratch of record_from_sums, carved from work
// of record_work_doubles(p, q, n) doubles.
RecordSums record_sums_in(double *work, int p, int q);

// The moments of y over the masked weights, expInf (q) and covInf (q^2).
// Every variable of a call whose masked weights are the same has the same
// moments: a caller that knows the weights to be those of an earlier
// record passes that record's moments with known set, and they are not
// summed again (they would come out the same, bit for bit).
struct Moments {
    double *expInf, *covInf;
    bool known;
};

// E and Cov from the sums, for W = sumweights >= 2; forms the moments into
// m unless m.known.  work as for linstat_record, whose sums s lie in.
void record_from_sums(const RecordSums &s, int p, const double *y, int q, const int *weights,
                      int sumweights, int n, Moments m, double *E, double *Cov, double *work);

} // namespace linsplit

#endif
