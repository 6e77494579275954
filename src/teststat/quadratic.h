/*
 * The quadratic statistic of a record and its asymptotic p-value
 * (quadratic.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_QUADRATIC_H
#define LINSPLIT_TESTSTAT_QUADRATIC_H

#include "teststat.h"

#include "../core/host.h"

namespace linsplit {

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

// The asymptotic p-value of a quadratic statistic c of the given rank:
// pchisq(c, rank, lower.tail = FALSE), and 1 at rank 0.
double quadratic_pvalue(double c, int rank);
// Its log, without underflow: pchisq(c, rank, lower.tail = FALSE, log.p = TRUE).
double quadratic_log_pvalue(double c, int rank);

} // namespace linsplit

#endif
