/*
 * The multivariate normal integral behind the asymptotic p-value of the
 * maximum statistic, from the mvtnorm package (Genz and Bretz's randomised
 * quasi-Monte Carlo routine, through mvtnorm's C interface):
 *
 *   two-sided:  p = 1 - P(-c < Z_k < c for every k),
 *   one-sided:  p = 1 - P(Z_k < c for every k)   (Z and -Z have one law),
 *
 * Z ~ N(0, R) with R the correlation matrix of the k components.  The
 * routine draws from R's random numbers; the caller brackets it with
 * GetRNGstate() and PutRNGstate().  Its error is its own estimate of the
 * absolute error (at its 99% level).
 *
 * mvtnormAPI.h defines the function that fetches the routine, rather than
 * declaring it, so this is the one file that includes it.
 */
#include "mvnorm.h"

#include "scratch.h"

#include <mvtnormAPI.h>

namespace linsplit {

MvnResult mvn_maximum_pvalue(double c, int k, const double *corr, Alternative alt, double abseps,
                             int maxpts) {
    // mvtnorm registers its routine when its namespace loads, which
    // linsplit's own namespace does; a caller that loaded only linsplit's
    // library has it loaded here (an R error, if mvtnorm is missing, at a
    // point where nothing but R's own memory is held).
    static bool loaded = false;
    if (!loaded) {
        SEXP name = PROTECT(Rf_mkString("mvtnorm"));
        R_FindNamespace(name);
        UNPROTECT(1);
        loaded = true;
    }
    double *lower = scratch_unset<double>(k);
    double *upper = scratch_unset<double>(k);
    double *delta = scratch<double>(k);
    int *infin = scratch_unset<int>(k);
    const bool two_sided = alt == Alternative::two_sided;
    for (int j = 0; j < k; j++) {
        lower[j] = -c;
        upper[j] = c;
        infin[j] = two_sided ? 2 : 0; // [lower, upper], or (-Inf, upper]
    }
    int n = k, nu = 0, inform = 0, rnd = 0;
    double releps = 0, error = 0, value = 0;
    mvtnorm_C_mvtdst(&n, &nu, lower, upper, infin, const_cast<double *>(corr), delta, &maxpts,
                     &abseps, &releps, &error, &value, &inform, &rnd);
    MvnResult r;
    r.p = 1 - value;
    if (r.p < 0) r.p = 0;
    if (r.p > 1) r.p = 1;
    r.error = error;
    r.inform = inform;
    return r;
}

} // namespace linsplit
