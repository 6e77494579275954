/*
 * The moments of the responses, on raw arrays (response_moments.cpp): the
 * weighted mean and covariance of the rows of y, expInf and covInf, from
 * which statistic_moments.h forms those of T.  No function here raises or
 * allocates; the exported kernels C_ExpInf and C_CovInf add their checks
 * of the weights and their scratch on top.
 */
#ifndef LINSPLIT_LINSTAT_RESPONSE_MOMENTS_H
#define LINSPLIT_LINSTAT_RESPONSE_MOMENTS_H

#include "../core/exactness.h"
#include "../core/pace.h"

#include <cstddef>

namespace linsplit {

// Receives each block of m cases of non-zero weight that the covariance
// sums read, in case order: their rows of y as read (row-major, q per row,
// not centred) and their case numbers.
typedef void (*RowSink)(void *ctx, const double *rows, const int *cases, int m);

// Cases per block of the covariance sums: 8192 doubles of rows, and no more
// cases than there are.
inline int cov_block(int q, int n) {
    const int rows = q >= 8192 ? 1 : 8192 / (q > 0 ? q : 1);
    return n < 1 ? 1 : (n < rows ? n : rows);
}

// The scratch of the covariance sums for q >= 2: cov_block rows of q
// doubles (twice with a sink, which gets the rows as read), a weight and
// a case number per row.  For q == 1 without a sink nothing is needed.
struct CovWorkspace {
    double *rows = nullptr;
    double *raw = nullptr;
    double *wd = nullptr;
    int *cases = nullptr;
};
std::size_t cov_workspace_doubles(int q, int n, bool with_sink);
// Carves the workspace from `block` of cov_workspace_doubles() doubles.
CovWorkspace cov_workspace(double *block, int q, int n, bool with_sink);

// Each of the sums below asks `pace` (when not null) whether to stop as it
// goes, and returns false, its output unfinished, when it has stopped;
// otherwise it returns true with the same bits as without a pace.

// expInf = sum_i w_i y_i / W, over the cases of non-zero weight in case
// order; W = sumweights >= 2 is the caller's to ensure.
bool exp_inf_sums(const double *y, int q, const int *weights, int sumweights, int n, double *ans,
                  Pace *pace = nullptr);

// covInf = sum_i w_i (y_i - expInf)(y_i - expInf)^T / W, every element in
// case order.  Also hands every block of rows that it reads to sink (when
// not null), so that a caller needing y row by row reads it once.
bool cov_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws, Pace *pace = nullptr);

// The same, asking the host (when not null) every grain of work whether to
// stop: for a kernel that runs on the host's thread alone.
bool cov_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws, const Host *host);

// The diagonal of covInf alone (q doubles), with the bits that
// cov_inf_sums gives it, in one pass over y and without scratch.
bool cov_inf_diagonal(const double *y, int q, const int *weights, int sumweights, int n,
                      const double *expInf, double *ans, Pace *pace = nullptr);

// The diagonal of cov_inf_sums, bit for bit: varInf_a = covInf_aa (q
// doubles), in O(n q) and without scratch.
bool var_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, Pace *pace = nullptr);

// The four sums above for double case weights (finite, >= 0) of total
// sumweights: the int forms are these on each weight converted to a
// double, so whole-number doubles give the same bits.
bool exp_inf_sums(const double *y, int q, const double *weights, double sumweights, int n,
                  double *ans, Pace *pace = nullptr);
bool cov_inf_sums(const double *y, int q, const double *weights, double sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws, Pace *pace = nullptr);
bool cov_inf_diagonal(const double *y, int q, const double *weights, double sumweights, int n,
                      const double *expInf, double *ans, Pace *pace = nullptr);
bool var_inf_sums(const double *y, int q, const double *weights, double sumweights, int n,
                  const double *expInf, double *ans, Pace *pace = nullptr);

} // namespace linsplit

#endif
