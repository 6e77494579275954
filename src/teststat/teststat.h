/*
 * Tests of a statistics record on raw arrays: the maximum and the quadratic
 * statistic, and their permutation distribution.
 *
 * A record of d = p q components holds T, mu = E(T) and either the full
 * covariance Sigma (d x d, column-major) or its d variances.  Only the
 * components whose variance counts as positive (core/zero_variance.h) take
 * part in either statistic; the others do not count in its degrees of
 * freedom.
 *
 *   maximum:    c = max_k s(z_k),  z_k = (T_k - mu_k) / sqrt(Sigma_kk),
 *               s(z) = |z| (two-sided), z (greater), -z (less);
 *   quadratic:  c = (T - mu)' Sigma^+ (T - mu) over the components taking
 *               part, Sigma^+ the Moore-Penrose inverse from the eigen
 *               decomposition, eigenvalues at or below tol times the
 *               largest counted as zero; its degrees of freedom are the
 *               rank.
 *
 * With no component taking part (or rank 0) the statistic is 0 and its
 * p-value 1.  A NaN anywhere in what is read makes the statistic NaN.
 */
#ifndef LINSPLIT_TESTSTAT_TESTSTAT_H
#define LINSPLIT_TESTSTAT_TESTSTAT_H

#include "../core/exactness.h"
#include "../core/host.h"
#include "../linstat/record.h"

#include <cstddef>

namespace linsplit {

// The codes are those of the exported kernels' `alternative` argument.
enum class Alternative { two_sided = 0, greater = 1, less = 2 };
enum class TestStatistic { maximum = 0, quadratic = 1 };

// The variances of a record: every stride-th element from v (stride d + 1
// for the diagonal of a full covariance, 1 for a record of variances).
struct Variances {
    const double *v;
    std::size_t stride;
    double at(int k) const { return v[static_cast<std::size_t>(k) * stride]; }
};

// The maximum statistic of d components whose variances exceed `floor`
// (positive_variance_floor of the record); the number of them in *df.
double maximum_statistic(const double *t, const double *mu, Variances var, int d, double floor,
                         Alternative alt, int *df);

// The positions of the components whose variance exceeds floor, into
// index (d ints); returns their number.
int components_taking_part(Variances var, int d, double floor, int *index);

// The k x k covariance of the components at index, copied from a full
// d x d covariance.
void sub_covariance(const double *Sigma, int d, const int *index, int k, double *block);

// Sigma^+ of the k components taking part, factorised once: the rank
// eigenpairs that count (vectors k x rank, column-major; values
// ascending), and the components' positions in T.  Its memory is one block
// from the host; index is the caller's.
struct QuadraticForm {
    int k = 0, rank = 0;
    bool finite = true; // false when the covariance holds a NaN or an infinity
    const int *index = nullptr;
    double *vectors = nullptr, *values = nullptr;
    double *diff = nullptr; // k doubles of scratch for quadratic_statistic
    void *block = nullptr;
};

// Factorises the k x k covariance `block` of the components at index (its
// lower triangle is read) with LAPACK's dsyevr.  On Status::ok the caller
// releases form (also when k is 0 or the covariance is not finite).
Status quadratic_form(const double *block, const int *index, int k, double tol, const Host &host,
                      QuadraticForm *form);
void release(QuadraticForm *form);

// c = sum_j (e_j' (T - mu))^2 / lambda_j over the eigenpairs that count;
// NaN when the covariance was not finite.
double quadratic_statistic(const QuadraticForm &form, const double *t, const double *mu);

// The correlations of the k components of a k x k covariance (its lower
// triangle), packed as the multivariate normal routine wants them: element
// (i, j), i < j, at j (j - 1) / 2 + i; each clamped to [-1, 1].
void correlation_packed(const double *block, int k, double *corr);

// Whether two components of correlation r are one up to sign: the smaller
// eigenvalue 1 - |r| of their correlation matrix is at most tol times the
// larger 1 + |r| (the rule by which the quadratic form counts ranks).
bool collinear_pair(double r, double tol);

// The permutation test of one variable.  The record (t, mu and the
// variances, and for the quadratic statistic its factorised form) is that
// of x with y under the case weights, which are already masked by x's
// missing values, non-negative, and sum to W, which fits an int.  Case
// weights are replication counts: each permutation permutes the W units
// (case i counted w_i times), drawn as R's sample.int(W) draws it, through
// host.random_index.
struct PermutationProblem {
    Variable x;
    const double *y;
    int q;
    const int *weights;
    int n;
    int sumweights;
    const double *t, *mu;
    Variances var;
    const QuadraticForm *form; // the quadratic statistic's form; null for the maximum
    Alternative alt;
    double tol;
    int B;
};

struct TestResult {
    double statistic = 0, degrees = 0, p = 1, error = 0;
};

// p = the share of the B permuted statistics at or above the observed c,
// counting s >= c - tie_tol max(1, |c|) (ties within the rounding of the
// sums); error = its Monte Carlo standard error sqrt(p (1 - p) / B).
Status permutation_test(const PermutationProblem &pb, const Host &host, TestResult *out);

// The tolerance for ties in the permutation tests.
constexpr double tie_tol = 0x1p-26;

} // namespace linsplit

#endif
