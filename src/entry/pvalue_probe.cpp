/*
 * A hidden entry point for the tests: the deterministic p-value of the
 * maximum statistic for the negative-product correlation form, straight
 * from its kernel (src/teststat/projected_normal.h).
 *
 *   R_projected_pvalue_probe(c, weights, alternative)
 *
 * c: one double; weights: a double vector of the level (or class) weights;
 * alternative: "two.sided", "greater" or "less".  Returns a double vector
 * c(p, error, log_p, log_error, method, status, components, nodes): the p-value,
 * a bound on its error, log p and a bound on the error of log p, the method
 * (1 formula, 2 polygon, 3 quadrature, 4 bounds), the status (0 ok, 1 the
 * quadrature did not converge, 2 invalid weights, 3 no memory) and the
 * number of positive weights and the quadrature nodes taken.  Not part of the interface.
 */
#include "errors.h"

#include "../teststat/projected_normal.h"

#include <cstring>

using linsplit::fail;

extern "C" SEXP R_projected_pvalue_probe(SEXP c, SEXP weights, SEXP alternative) {
    const char *fn = "R_projected_pvalue_probe";
    if (TYPEOF(c) != REALSXP || XLENGTH(c) != 1) fail("%s: c must be one double", fn);
    if (TYPEOF(weights) != REALSXP) fail("%s: weights must be a double vector", fn);
    if (XLENGTH(weights) > 100000) fail("%s: at most 100000 weights", fn);
    if (TYPEOF(alternative) != STRSXP || XLENGTH(alternative) != 1 ||
        STRING_ELT(alternative, 0) == NA_STRING)
        fail("%s: alternative must be one string", fn);
    const char *alt = CHAR(STRING_ELT(alternative, 0));
    const bool two_sided = std::strcmp(alt, "two.sided") == 0;
    if (!two_sided && std::strcmp(alt, "greater") != 0 && std::strcmp(alt, "less") != 0)
        fail("%s: alternative must be \"two.sided\", \"greater\" or \"less\", not \"%s\"", fn, alt);
    const linsplit::ProjectedPvalue r = linsplit::projected_normal_pvalue(
        REAL(weights), static_cast<int>(XLENGTH(weights)), REAL(c)[0], two_sided);
    SEXP ans = PROTECT(Rf_allocVector(REALSXP, 8));
    double *out = REAL(ans);
    out[0] = r.p;
    out[1] = r.error;
    out[2] = r.log_p;
    out[3] = r.log_error;
    out[4] = static_cast<int>(r.method);
    out[5] = static_cast<int>(r.status);
    out[6] = r.components;
    out[7] = r.nodes;
    UNPROTECT(1);
    return ans;
}
