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

SEXP client_max_double_c(SEXP x);

/* The numbers are the argument counts that .Call checks and must follow the signatures; the NULL
   row ends the table. */
static const R_CallMethodDef methods[] = {
    {"client_api_version_c", (DL_FUNC)&client_api_version_c, 0},
    {"client_expcov_c", (DL_FUNC)&client_expcov_c, 3},
    {"client_maxabs_c", (DL_FUNC)&client_maxabs_c, 4},
    {"client_max_double_c", (DL_FUNC)&client_max_double_c, 1},
    {"client_split_subset_c", (DL_FUNC)&client_split_subset_c, 5},
    {NULL, NULL, 0}};

void R_init_linsplitclient(DllInfo *dll) {
    R_registerRoutines(dll, NULL, methods, NULL, NULL);
    /* With dynamic lookup off, R finds a routine by name only if the table lists it. */
    R_useDynamicSymbols(dll, FALSE);
}
