/*
 * The quadratic statistic of a record
 *
 *   c = (t - mu)' Sigma^+ (t - mu) = sum_j (e_j' (t - mu))^2 / lambda_j,
 *
 * over the k components whose variance counts as positive (their k x k
 * covariance is the caller's), with (lambda_j, e_j) the eigenpairs of that
 * covariance whose eigenvalue exceeds tol times the largest; the rest of the spectrum is rounding
 * noise around 0 and counts as 0.  The number of eigenpairs kept is the rank, the statistic's
 * degrees of freedom.  Leaving out the components of zero variance changes nothing in exact
 * arithmetic (their rows and columns of Sigma are 0), and it keeps their noise out of the spectrum.
 *
 * The decomposition is LAPACK's dsyevr (through R's headers, so that it is
 * R's LAPACK); it reads the lower triangle.  Its eigenvalues, and so the
 * statistic's last bits, depend on the LAPACK and BLAS that R was built
 * with.  dsyevr calls xerbla, which R turns into an error, only for an
 * argument that is invalid, and those are not passed here.
 */
#define USE_FC_LEN_T
#include "quadratic.h"

#include "../core/carver.h"

#include <R_ext/Lapack.h>
#include <Rmath.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#ifndef FCONE
#define FCONE
#endif

namespace linsplit {

namespace {

// dsyevr of the k x k matrix a (lower triangle), all eigenpairs, eigenvalues
// ascending; with lwork = -1 a query of the workspace sizes.
int syevr(int k, double *a, double *w, double *z, int *isuppz, double *work, int lwork, int *iwork,
          int liwork) {
    const char jobz = 'V', range = 'A', uplo = 'L';
    const double vl = 0, vu = 0, abstol = 0;
    const int il = 0, iu = 0;
    int m = 0, info = 0;
    F77_CALL(dsyevr)
    (&jobz, &range, &uplo, &k, a, &k, &vl, &vu, &il, &iu, &abstol, &m, w, z, &k, isuppz, work,
     &lwork, iwork, &liwork, &info FCONE FCONE FCONE);
    return info;
}

} // namespace

Status quadratic_form(const double *block, const int *index, int k, double tol, const Host &host,
                      QuadraticForm *form) {
    *form = QuadraticForm();
    form->index = index;
    const std::size_t ks = static_cast<std::size_t>(k);
    bool finite = true;
    for (std::size_t c = 0; c < ks; c++)
        for (std::size_t r = c; r < ks; r++)
            finite = finite && std::isfinite(block[c * ks + r]);
    if (!finite) {
        form->finite = false;
        return Status::ok;
    }
    if (k == 0) return Status::ok;

    // The workspace that dsyevr asks for, at least its documented minimum.
    double work_query = 0;
    int iwork_query = 0;
    syevr(k, nullptr, nullptr, nullptr, nullptr, &work_query, -1, &iwork_query, -1);
    const std::size_t lwork = std::max(static_cast<std::size_t>(work_query), 26 * ks);
    const std::size_t liwork = std::max(static_cast<std::size_t>(iwork_query), 10 * ks);
    if (lwork > INT32_MAX || liwork > INT32_MAX) return Status::no_memory;

    void *mem = host.take(Carver::room(
        {ks * ks * sizeof(double), ks * ks * sizeof(double), ks * sizeof(double),
         ks * sizeof(double), 2 * ks * sizeof(int), lwork * sizeof(double), liwork * sizeof(int)}));
    if (mem == nullptr) return Status::no_memory;
    Carver carve(mem);
    double *a = carve.take<double>(ks * ks);
    double *z = carve.take<double>(ks * ks);
    double *w = carve.take<double>(ks);
    double *diff = carve.take<double>(ks);
    int *isuppz = carve.take<int>(2 * ks);
    double *work = carve.take<double>(lwork);
    int *iwork = carve.take<int>(liwork);
    // dsyevr overwrites its matrix.
    std::memcpy(a, block, ks * ks * sizeof(double));
    if (syevr(k, a, w, z, isuppz, work, static_cast<int>(lwork), iwork, static_cast<int>(liwork)) !=
        0) {
        std::free(mem);
        return Status::not_converged;
    }
    // Ascending: the eigenpairs that count are the last `rank`.
    const double top = w[k - 1];
    int rank = 0;
    if (top > 0)
        while (rank < k && w[k - 1 - rank] > tol * top)
            rank++;
    form->k = k;
    form->rank = rank;
    form->vectors = z + (ks - rank) * ks;
    form->values = w + (k - rank);
    form->diff = diff;
    form->block = mem;
    return Status::ok;
}

void release(QuadraticForm *form) {
    std::free(form->block);
    *form = QuadraticForm();
}

double quadratic_statistic(const QuadraticForm &form, const double *t, const double *mu) {
    if (!form.finite) return std::numeric_limits<double>::quiet_NaN();
    const std::size_t ks = static_cast<std::size_t>(form.k);
    for (int i = 0; i < form.k; i++)
        form.diff[i] = t[form.index[i]] - mu[form.index[i]];
    double c = 0.0;
    for (int j = 0; j < form.rank; j++) {
        const double *e = form.vectors + static_cast<std::size_t>(j) * ks;
        double u = 0.0;
        for (std::size_t i = 0; i < ks; i++)
            u += e[i] * form.diff[i];
        c += (u * u) / form.values[j];
    }
    return c;
}

double quadratic_pvalue(double c, int rank) {
    return rank == 0 ? 1 : Rf_pchisq(c, rank, 0, 0);
}

double quadratic_log_pvalue(double c, int rank) {
    return rank == 0 ? 0 : Rf_pchisq(c, rank, 0, 1);
}

} // namespace linsplit
