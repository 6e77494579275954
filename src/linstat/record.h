/*
 * The statistics record of one variable on raw arrays: with masked case
 * weights w (0 where x is missing) summing to W,
 *
 *   T = vec(sum_i w_i g(x_i) y_i^T),  E(T),  Cov(T)   (see statistic_moments.h),
 *
 * all zero when W <= 1, since the permutation moments need W >= 2.  A
 * record of variances only holds diag(Cov(T)) in place of Cov(T).  g(x) is
 * the double value (p = 1) or the indicator vector of the level code 1..p.
 */
#ifndef LINSPLIT_LINSTAT_RECORD_H
#define LINSPLIT_LINSTAT_RECORD_H

#include "../core/exactness.h"
#include "../core/pace.h"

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
//
// This and the other records below ask `pace` (when not null) whether to
// stop every grain of work, and return false, the outputs unfinished, when
// it has stopped; their bits do not depend on it.
bool linstat_record(const Variable &x, const double *y, int q, const int *weights, int sumweights,
                    int n, double *T, double *E, double *Cov, double *work, Pace *pace = nullptr);

// Doubles of scratch that linstat_record_variances needs: O(p + q).
std::size_t record_variances_work_doubles(int p, int q);

// The record with variances only: T and E as linstat_record writes them,
// and in V (p q doubles) the diagonal of its Cov, bit for bit, without
// forming Cov or covInf.  The caller ensures p q fits an int.  With scale
// (p q doubles, may be null), the first of the two terms whose difference
// each variance is, W/(W-1) covInf_aa swx2_kk: the size of the rounding
// noise that remains where the two cancel (a variable that is constant over
// the cases, a level that holds all of the weight) is some multiples of
// 2^-53 of it.  Zeros when the weights sum to at most 1.
bool linstat_record_variances(const Variable &x, const double *y, int q, const int *weights,
                              int sumweights, int n, double *T, double *E, double *V, double *work,
                              double *scale = nullptr, Pace *pace = nullptr);

// The moments of a record from which any element of its covariance is
// formed (linstat_record_moments fills it): covInf (q x q), swx and the
// diagonal of swx2 (p each; a factor's swx2 is diagonal).
struct RecordMoments {
    const double *covInf = nullptr, *swx = nullptr, *swx2 = nullptr;
    int p = 0, q = 0;
    double sumweights = 0; // W, a whole number for int case weights
};

// Doubles of scratch that linstat_record_moments needs: O(p + q^2) and the
// covariance sums' block of rows.
std::size_t record_moments_work_doubles(int p, int q, int n);

// T, E and the p q variances V (and their scale) as linstat_record_variances
// writes them, and in m what covariance_block needs; m points into work.
bool linstat_record_moments(const Variable &x, const double *y, int q, const int *weights,
                            int sumweights, int n, double *T, double *E, double *V, double *work,
                            RecordMoments *m, double *scale = nullptr, Pace *pace = nullptr);

// The k x k covariance (column-major) of the components at index (k
// positions in 0 .. p q - 1), each element bit for bit the full record's
// Cov at the same place; zeros when the weights sum to at most 1.
void covariance_block(const RecordMoments &m, const int *index, int k, double *block);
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
bool record_from_sums(const RecordSums &s, int p, const double *y, int q, const int *weights,
                      int sumweights, int n, Moments m, double *E, double *Cov, double *work,
                      Pace *pace = nullptr);

// The records above for double case weights (finite, >= 0) summing to
// sumweights, in the same order of operations: the int forms convert each
// weight and the total to these doubles, so whole-number doubles give the
// int forms' bits.
bool linstat_record(const Variable &x, const double *y, int q, const double *weights,
                    double sumweights, int n, double *T, double *E, double *Cov, double *work,
                    Pace *pace = nullptr);
bool linstat_record_variances(const Variable &x, const double *y, int q, const double *weights,
                              double sumweights, int n, double *T, double *E, double *V,
                              double *work, double *scale = nullptr, Pace *pace = nullptr);
bool linstat_record_moments(const Variable &x, const double *y, int q, const double *weights,
                            double sumweights, int n, double *T, double *E, double *V, double *work,
                            RecordMoments *m, double *scale = nullptr, Pace *pace = nullptr);
bool record_from_sums(const RecordSums &s, int p, const double *y, int q, const double *weights,
                      double sumweights, int n, Moments m, double *E, double *Cov, double *work,
                      Pace *pace = nullptr);

} // namespace linsplit

#endif
