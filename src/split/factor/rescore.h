/*
 * Re-scoring of the candidates that the certificates cannot settle: their
 * side statistics summed in case order, exactly as the literal search sums
 * them, many candidates per pass over the cases.
 */
#ifndef LINSPLIT_SPLIT_FACTOR_RESCORE_H
#define LINSPLIT_SPLIT_FACTOR_RESCORE_H

#include "level_division.h"

#include "../../core/host.h"
#include "rescore_kernels.h"

#include "../../core/carver.h"

#include <cstddef>

namespace linsplit {
namespace factor {

// Candidates re-scored in one round at most, for K levels and q columns: a
// multiple of every batch, and no more than there are candidates.
int rescore_capacity(int K, int q);

// The working arrays of the re-scoring: the side statistics of a round,
// batch by batch (column k of lane b of batch g at (g q + k) lanes + b),
// and a chunk of products, levels and masks for each of up to two threads.
struct RescoreBuffers {
    double *stat;
    double *products[2];
    unsigned char *levels[2];
    void *masks[2];
};
void carve_rescore(Carver &c, int K, int q, int n, int capacity, int threads, RescoreBuffers *buf);

// Sums the side statistics of the m <= capacity candidates cand[] in case
// order into buf.stat.  With threads >= 2 and enough work a second thread
// takes some batches; each sum is still formed by one thread.  `unit`:
// every positive weight is 1, so that a product is y itself.  Returns
// Status::interrupted, with no thread left running, when the user asks it
// to stop.
Status case_order_sides(const Search &st, bool unit, const int *cand, int m, Isa isa, int threads,
                        const Host &host, const RescoreBuffers &buf);

// Copies the side statistic of the u-th candidate of the round into t.
void side_stat(const RescoreBuffers &buf, Isa isa, int q, int u, double *t);

} // namespace factor
} // namespace linsplit

#endif
