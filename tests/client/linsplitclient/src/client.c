/* A client of linsplit: calls its kernels only through <linsplit_api.h>. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <linsplit_api.h>

/* Lets R code run linsplit kernels through .Call and look at what they return. Apart from the
   version query, a routine checks its arguments first, then hands raw pointers to the kernels and
   wraps what they wrote in R objects. Scratch arrays come from R_alloc, which R takes back when
   the .Call ends, by error or not, so nothing is freed here. The table near the end ties each
   routine to its argument count, and the load hook registers it. */
SEXP client_api_version_c(void) {
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(ans)[0] = linsplit_api_version();
    INTEGER(ans)[1] = LINSPLIT_API_VERSION;
    UNPROTECT(1);
    return ans;
}

/* The same record as R_LinstatExpCov gives for a double variable, composed
 * from the kernels in the order its driver runs them. */
SEXP client_expcov_c(SEXP x, SEXP y, SEXP weights) {
    int n = linsplit_NROW(y), q = linsplit_NCOL(y);
    if (!Rf_isReal(x) || !Rf_isReal(y) || TYPEOF(weights) != INTSXP || LENGTH(x) != n ||
        LENGTH(weights) != n)
        Rf_error("client_expcov: x, y and weights do not fit together");
    int *masked = (int *)R_alloc(n > 0 ? n : 1, sizeof(int));
    int sumweights = 0;
    linsplit_NA_weights_double(INTEGER(weights), REAL(x), n, masked, &sumweights);
    if (sumweights < 2) Rf_error("client_expcov: the cases weigh less than 2");

    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 4));
    /* Only ans is protected: each new vector is stored in it before the next allocation, which
       could otherwise trigger a collection that takes it. */
    SEXP dims = SET_VECTOR_ELT(ans, 0, Rf_allocVector(INTSXP, 2));
    INTEGER(dims)[0] = 1;
    INTEGER(dims)[1] = q;
    SEXP t = SET_VECTOR_ELT(ans, 1, Rf_allocVector(REALSXP, q));
    SEXP mu = SET_VECTOR_ELT(ans, 2, Rf_allocVector(REALSXP, q));
    SEXP sigma = SET_VECTOR_ELT(ans, 3, Rf_allocVector(REALSXP, q * q));

    double swx, swx2;
    double *expInf = (double *)R_alloc(q, sizeof(double));
    double *covInf = (double *)R_alloc(q * q, sizeof(double));
    /* The order follows the data: CovInf is handed the finished expInf, and ExpCovLinstat needs
       both arrays and the two sums of x. For this single column p is 1, so with q 3 mu gets 3
       values and sigma 9. */
    linsplit_C_swx_numeric(REAL(x), masked, n, &swx, &swx2);
    linsplit_C_Linstat_numeric(REAL(x), REAL(y), q, masked, n, REAL(t));
    linsplit_C_ExpInf(REAL(y), q, masked, sumweights, n, expInf);
    linsplit_C_CovInf(REAL(y), q, masked, sumweights, n, expInf, covInf);
    linsplit_C_ExpCovLinstat(&swx, &swx2, 1, q, sumweights, expInf, covInf, REAL(mu), REAL(sigma));
    UNPROTECT(1);
    return ans;
}

SEXP client_maxabs_c(SEXP t, SEXP mu, SEXP sigma, SEXP tol) {
    int pq = LENGTH(t);
    if (LENGTH(mu) != pq || LENGTH(sigma) != pq * pq || LENGTH(tol) != 1)
        Rf_error("client_maxabs: t, mu and Sigma do not fit together");
    return Rf_ScalarReal(
        linsplit_C_maxabsTestStatistic(REAL(t), REAL(mu), REAL(sigma), pq, REAL(tol)[0]));
}

/* The cut point of a double x on the cases of a node, through the kernel
 * on raw arrays; its status code comes back as an attribute. */
SEXP client_split_subset_c(SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset) {
    int n = LENGTH(x), q = linsplit_NCOL(y);
    if (!Rf_isReal(x) || !Rf_isReal(y) || linsplit_NROW(y) != n || TYPEOF(weights) != INTSXP ||
        (LENGTH(weights) != n && LENGTH(weights) != 0) || TYPEOF(subset) != INTSXP)
        Rf_error("client_split_subset: x, y, weights and subset do not fit together");
    double *expInf = (double *)R_alloc(q > 0 ? q : 1, sizeof(double));
    double *covInf = (double *)R_alloc(q > 0 ? q * q : 1, sizeof(double));
    SEXP ans = PROTECT(Rf_ScalarReal(NA_REAL));
    /* Weights of length 0 reach the kernel as NULL. The cut goes straight into ans, which holds NA
       until the kernel writes there. */
    int status = linsplit_C_split_numeric_subset(
        REAL(x), n, REAL(y), q, LENGTH(weights) ? INTEGER(weights) : NULL, INTEGER(minweight)[0],
        INTEGER(subset), LENGTH(subset), 1, expInf, covInf, REAL(ans));
    Rf_setAttrib(ans, Rf_install("status"), Rf_ScalarInteger(status));
    UNPROTECT(1);
    return ans;
}

/* The blocked record of a double x under double weights, through the
 * kernel on raw arrays; its status code comes back as an attribute. */
SEXP client_blocked_c(SEXP x, SEXP y, SEXP weights, SEXP blocks, SEXP nblocks) {
    int n = LENGTH(x), q = linsplit_NCOL(y);
    if (!Rf_isReal(x) || !Rf_isReal(y) || linsplit_NROW(y) != n || !Rf_isReal(weights) ||
        LENGTH(weights) != n || TYPEOF(blocks) != INTSXP || LENGTH(blocks) != n)
        Rf_error("client_blocked: x, y, weights and blocks do not fit together");
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 3));
    double *t = REAL(SET_VECTOR_ELT(ans, 0, Rf_allocVector(REALSXP, q)));
    double *e = REAL(SET_VECTOR_ELT(ans, 1, Rf_allocVector(REALSXP, q)));
    double *c = REAL(SET_VECTOR_ELT(ans, 2, Rf_allocVector(REALSXP, q * q)));
    int status = linsplit_C_LinstatExpCov_design(REAL(x), NULL, 1, n, REAL(y), q, REAL(weights),
                                                 INTEGER(blocks), Rf_asInteger(nblocks), t, e, c);
    Rf_setAttrib(ans, Rf_install("status"), Rf_ScalarInteger(status));
    UNPROTECT(1);
    return ans;
}

SEXP client_max_double_c(SEXP x);

/* The tests of a double x with y, from the kernels: the record composed
 * as client_expcov_c composes it, its variances from C_VarInf and
 * C_ExpVarLinstat, and the test kernels on it.  Returns list(variances,
 * maximum statistic from the variances, maximum test, quadratic test,
 * permutation test of the maximum with B permutations (these three with
 * log p, by the _logp kernels), the record of C_LinstatExpVar, the
 * permutation test through R_LinstatTest, the records of R_LinstatExpVar,
 * the last two on the node of every case through R_LinstatTest_subset and
 * R_LinstatExpVar_subset, the maximum and quadratic tests by the kernels
 * without log p, and the decision of the node of every case at alpha 0.05
 * through R_LinstatTest_decide). */
SEXP client_tests_c(SEXP x, SEXP y, SEXP weights, SEXP B) {
    int n = linsplit_NROW(y), q = linsplit_NCOL(y), b = Rf_asInteger(B);
    SEXP rec = PROTECT(client_expcov_c(x, y, weights));
    int *masked = (int *)R_alloc(n > 0 ? n : 1, sizeof(int));
    int sumweights = 0;
    linsplit_NA_weights_double(INTEGER(weights), REAL(x), n, masked, &sumweights);
    double swx, swx2;
    double *expInf = (double *)R_alloc(q, sizeof(double));
    double *varInf = (double *)R_alloc(q, sizeof(double));
    linsplit_C_swx_numeric(REAL(x), masked, n, &swx, &swx2);
    linsplit_C_ExpInf(REAL(y), q, masked, sumweights, n, expInf);
    linsplit_C_VarInf(REAL(y), q, masked, sumweights, n, expInf, varInf);

    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 13));
    SEXP var = SET_VECTOR_ELT(ans, 0, Rf_allocVector(REALSXP, q));
    double *mu = (double *)R_alloc(q, sizeof(double));
    linsplit_C_ExpVarLinstat(&swx, &swx2, 1, q, sumweights, expInf, varInf, mu, REAL(var));
    int df = 0;
    const double *t = REAL(VECTOR_ELT(rec, 1)), *E = REAL(VECTOR_ELT(rec, 2));
    const double *S = REAL(VECTOR_ELT(rec, 3));
    SET_VECTOR_ELT(ans, 1, Rf_ScalarReal(linsplit_C_maximum_statistic(t, E, REAL(var), q, 0, 0,
                                                                      0x1p-26, &df)));
    SEXP maxt = SET_VECTOR_ELT(ans, 2, Rf_allocVector(REALSXP, 5));
    linsplit_C_maximum_test_logp(t, E, S, q, 1, 0, 0x1p-26, 1e-3, 25000, REAL(maxt));
    SEXP quad = SET_VECTOR_ELT(ans, 3, Rf_allocVector(REALSXP, 5));
    linsplit_C_quadratic_test_logp(t, E, S, q, 0x1p-26, REAL(quad));
    SEXP perm = SET_VECTOR_ELT(ans, 4, Rf_allocVector(REALSXP, 5));
    linsplit_C_permutation_test_logp(REAL(x), NULL, 1, REAL(y), q, masked, n, t, E, REAL(var), 0,
                                     0, 0, 0x1p-26, b, REAL(perm));
    SEXP maxt4 = SET_VECTOR_ELT(ans, 10, Rf_allocVector(REALSXP, 4));
    linsplit_C_maximum_test(t, E, S, q, 1, 0, 0x1p-26, 1e-3, 25000, REAL(maxt4));
    SEXP quad4 = SET_VECTOR_ELT(ans, 11, Rf_allocVector(REALSXP, 4));
    linsplit_C_quadratic_test(t, E, S, q, 0x1p-26, REAL(quad4));
    SEXP vrec = SET_VECTOR_ELT(ans, 5, Rf_allocVector(VECSXP, 4));
    linsplit_C_LinstatExpVar(x, y, weights, masked, vrec);
    SEXP xs = PROTECT(Rf_allocVector(VECSXP, 1));
    SET_VECTOR_ELT(xs, 0, x);
    SEXP sel = PROTECT(Rf_ScalarLogical(1));
    SEXP st = PROTECT(Rf_mkString("maximum")), alt = PROTECT(Rf_mkString("two.sided"));
    SEXP dist = PROTECT(Rf_mkString("permutation"));
    SEXP eps = PROTECT(Rf_ScalarReal(1e-3)), pts = PROTECT(Rf_ScalarInteger(25000));
    SET_VECTOR_ELT(ans, 6, linsplit_R_LinstatTest(xs, sel, y, weights, st, alt, dist, B, eps, pts));
    SET_VECTOR_ELT(ans, 7, linsplit_R_LinstatExpVar(xs, sel, y, weights));
    SEXP all = PROTECT(Rf_allocVector(INTSXP, n));
    for (int i = 0; i < n; i++)
        INTEGER(all)[i] = i + 1;
    SET_VECTOR_ELT(ans, 8, linsplit_R_LinstatTest_subset(xs, sel, y, weights, all, st, alt, dist,
                                                         B, eps, pts));
    SET_VECTOR_ELT(ans, 9, linsplit_R_LinstatExpVar_subset(xs, sel, y, weights, all));
    SEXP asy = PROTECT(Rf_mkString("asymptotic")), alpha = PROTECT(Rf_ScalarReal(0.05));
    SEXP adjust = PROTECT(Rf_mkString("bonferroni"));
    SET_VECTOR_ELT(ans, 12, linsplit_R_LinstatTest_decide(xs, sel, y, weights, all, st, alt, asy, B,
                                                          eps, pts, alpha, adjust));
    UNPROTECT(13);
    return ans;
}

static const R_CallMethodDef methods[] = {
    {"client_api_version_c", (DL_FUNC)&client_api_version_c, 0},
    {"client_expcov_c", (DL_FUNC)&client_expcov_c, 3},
    {"client_maxabs_c", (DL_FUNC)&client_maxabs_c, 4},
    {"client_max_double_c", (DL_FUNC)&client_max_double_c, 1},
    {"client_tests_c", (DL_FUNC)&client_tests_c, 4},
    {"client_split_subset_c", (DL_FUNC)&client_split_subset_c, 5},
    {"client_blocked_c", (DL_FUNC)&client_blocked_c, 5},
    {NULL, NULL, 0}};

void R_init_linsplitclient(DllInfo *dll) {
    R_registerRoutines(dll, NULL, methods, NULL, NULL);
    /* With dynamic lookup off, R finds a routine by name only if the table lists it. */
    R_useDynamicSymbols(dll, FALSE);
}
