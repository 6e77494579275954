/*
 * The statistics record of one variable when the cases are exchangeable
 * only within blocks (strata): with block codes b_i in 1..B, masked case
 * weights w (int or double), W_b = sum_{i in b} w_i,
 *
 *   T      = vec(sum_i w_i g(x_i) y_i^T)                  (unchanged),
 *   E(T)   = sum_b E_b(T),    E_b = vec(swx_b expInf_b^T),
 *   Cov(T) = sum_b Cov_b(T),  Cov_b = W_b/(W_b-1) covInf_b (x) swx2_b
 *                                    - 1/(W_b-1) covInf_b (x) (swx_b swx_b^T),
 *
 * every per-block quantity the unblocked record's (record.h) of the block's
 * cases alone, formed by the same operations on them in the same case
 * order: so E_b and Cov_b are, bit for bit, what linstat_record gives on
 * the block's cases.  A block of W_b = 0 contributes nothing; one of
 * 0 < W_b <= 1 contributes its expectation (its statistic is fixed under
 * the permutations within it) and no variance.  The sums over blocks start
 * from 0.0 and add the blocks in increasing code order.  The record is all
 * zeros when the weights of all blocks sum to at most 1, as the unblocked
 * record is.
 */
#ifndef LINSPLIT_LINSTAT_BLOCK_RECORD_H
#define LINSPLIT_LINSTAT_BLOCK_RECORD_H

#include "record.h"

#include <cstddef>

namespace linsplit {

// The block of every case: codes 1..count at each case of non-zero weight
// (others are not read).
struct Blocks {
    const int *codes;
    int count;
};

// Doubles of scratch that the blocked records need: O(B (p + q^2)) and,
// for the full record, O((p q)^2 + p^2) for one block's covariance at a
// time.
std::size_t block_record_work_doubles(int p, int q, int nblocks, bool full);

// The moments of every block from which the covariance of any components
// is formed (blocked_covariance): one RecordMoments per block (each
// sumweights its W_b; covInf null where W_b <= 1).
struct BlockMoments {
    const RecordMoments *each;
    int count;
};
// RecordMoments (in units of doubles, rounded up) that a BlockMoments of B
// blocks keeps, beyond block_record_work_doubles(p, q, B, false).
std::size_t block_moments_doubles(int nblocks);

// The full blocked record: T and E (p q doubles), Cov ((p q)^2), for
// p q <= 46340; sumweights is the total of the weights.  Asks pace as the
// records of record.h do.
bool blocked_record(const Variable &x, const double *y, int q, const int *weights,
                    double sumweights, const Blocks &b, int n, double *T, double *E, double *Cov,
                    double *work, Pace *pace = nullptr);
bool blocked_record(const Variable &x, const double *y, int q, const double *weights,
                    double sumweights, const Blocks &b, int n, double *T, double *E, double *Cov,
                    double *work, Pace *pace = nullptr);

// T, E and the p q variances V (the diagonal of the full record's Cov, bit
// for bit), with scale (may be null) the sum over blocks of each block's
// W_b/(W_b-1) covInf_aa swx2_kk, the size of the rounding noise where the
// terms cancel.  With m not null, also the moments of every block
// (pointing into work, which then holds block_moments_doubles more).
bool blocked_record_variances(const Variable &x, const double *y, int q, const int *weights,
                              double sumweights, const Blocks &b, int n, double *T, double *E,
                              double *V, double *work, double *scale = nullptr,
                              BlockMoments *m = nullptr, Pace *pace = nullptr);
bool blocked_record_variances(const Variable &x, const double *y, int q, const double *weights,
                              double sumweights, const Blocks &b, int n, double *T, double *E,
                              double *V, double *work, double *scale = nullptr,
                              BlockMoments *m = nullptr, Pace *pace = nullptr);

// The k x k covariance of the components at index, the sum over blocks (in
// code order, from 0.0) of covariance_block of each: bit for bit the full
// blocked record's Cov at the same places.  scratch holds k^2 doubles.
void blocked_covariance(const BlockMoments &m, const int *index, int k, double *block,
                        double *scratch);

} // namespace linsplit

#endif
