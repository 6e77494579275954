/*
 * linsplit_api.h: the C API of linsplit for the compiled code of other
 * packages.
 *
 * Every kernel that the linsplit library exports is registered with R under
 * its plain name (R_RegisterCCallable("linsplit", name, ...)).  This header
 * gives each one a static inline wrapper, linsplit_<name>, that fetches the
 * function once with R_GetCCallable and keeps it in a function-local static
 * pointer.  The wrappers take the same arguments and return the same value
 * as the kernels declared in <linsplit.h>; see there and the package's
 * documentation for what each computes.
 *
 * A client package needs, in its DESCRIPTION,
 *
 *     LinkingTo: linsplit
 *     Imports: linsplit
 *
 * and in its NAMESPACE an import from linsplit (for example
 * importFrom(linsplit, linstat_expcov)), so that linsplit's library is loaded,
 * and its kernels registered, before the client's code first runs.  Call the
 * wrappers from R's main thread: the first call of each goes through R's API.
 * Once fetched, the kernels on raw arrays touch no R object.
 *
 * Compare linsplit_api_version() with LINSPLIT_API_VERSION to learn whether
 * the installed library offers at least the API this header describes.
 */
#ifndef LINSPLIT_API_H
#define LINSPLIT_API_H

#include <R_ext/Rdynload.h>
#include <Rinternals.h>

/* The status codes LINSPLIT_OK, ... of the kernels on node subsets, and
 * LINSPLIT_API_VERSION. */
#include "linsplit_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The API version of the installed linsplit library. */
static inline int linsplit_api_version(void) {
    /* The typedef is local to the function, so every wrapper can reuse the name fun_t for its own
       signature. It must match the registered kernel exactly: the casts below switch off the
       compiler's type check, and a call through a mismatched function type is undefined behaviour. */
    typedef int (*fun_t)(void);
    /* The header's functions are static inline, so each source file that includes it gets its own
       copy of this pointer. The lookup therefore happens once per wrapper and per source file, not
       once per client package. */
    static fun_t fun = NULL;
    /* R_GetCCallable raises an R error when the name is not registered. That jump leaves fun at
       NULL, so a later call simply looks the name up again. The step through void (*)(void) is the
       customary neutral function type, which keeps compilers from warning about a cast between
       unlike signatures. */
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "linsplit_api_version");
    /* Compare this value as a minimum (installed >= needed) before using a wrapper of a later API
       version. The comparison has to come first, because the lookup of an unregistered kernel ends
       in an R error and not in a return code. */
    return fun();
}

/* Entry points, called from R through .Call. */
static inline SEXP linsplit_R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights) {
    /* An entry point takes and returns R objects only, so this type records just the number of
       arguments. Their order is not checked by the compiler. */
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatExpCov");
    /* The result is handed on without protection. As with any SEXP obtained from a call, the
       caller must PROTECT it before the next R allocation. */
    return fun(x, select, y, weights);
}

/* This has the same type as linsplit_R_LinstatExpCov, so only the registered name selects the
   variances. For p = 3 and q = 2 the fourth element of a record holds 6 variances, where the full
   covariance has 6 x 6 = 36 entries. */
static inline SEXP linsplit_R_LinstatExpVar(SEXP x, SEXP select, SEXP y, SEXP weights) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatExpVar");
    return fun(x, select, y, weights);
}

/* Scalars such as B, abseps and maxpts are R objects here, whereas linsplit_C_maximum_test and
   linsplit_C_permutation_test take them as plain C numbers. */
static inline SEXP linsplit_R_LinstatTest(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP statistic,
                                          SEXP alternative, SEXP distribution, SEXP B, SEXP abseps,
                                          SEXP maxpts) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatTest");
    /* The arguments are passed by position and all have type SEXP, so two swapped ones would still
       compile. Keep this list in step with the declaration in linsplit.h. */
    return fun(x, select, y, weights, statistic, alternative, distribution, B, abseps, maxpts);
}

/* The weights go in as the caller has them. By contrast linsplit_C_split_numeric and
   linsplit_C_split_factor expect weights already masked for missing x. */
static inline SEXP linsplit_R_split(SEXP x, SEXP y, SEXP weights, SEXP minweight) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_split");
    return fun(x, y, weights, minweight);
}

static inline SEXP linsplit_R_LinstatExpCov_subset(SEXP x, SEXP select, SEXP y, SEXP weights,
                                                   SEXP subset) {
    /* Five SEXPs, as for R_split_subset, but here subset follows weights directly. There minweight
       stands between the two. */
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatExpCov_subset");
    return fun(x, select, y, weights, subset);
}

/* The subset comes last, after minweight. A call that follows the order of the statistics wrappers
   (weights, subset) would compile and pass the node's cases as the minimum weight. */
static inline SEXP linsplit_R_split_subset(SEXP x, SEXP y, SEXP weights, SEXP minweight,
                                           SEXP subset) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_split_subset");
    return fun(x, y, weights, minweight, subset);
}

/* Use this on a node when only the variances are needed: the record then grows with p q and not
   with its square. Its arguments are those of linsplit_R_LinstatExpCov_subset, in the same order. */
static inline SEXP linsplit_R_LinstatExpVar_subset(SEXP x, SEXP select, SEXP y, SEXP weights,
                                                   SEXP subset) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatExpVar_subset");
    return fun(x, select, y, weights, subset);
}

/* The subset is inserted after weights, not appended, so everything from statistic onwards sits
   one place later than in linsplit_R_LinstatTest. The differing argument count (11 against 10)
   lets the compiler catch a call written for the other one. */
static inline SEXP linsplit_R_LinstatTest_subset(SEXP x, SEXP select, SEXP y, SEXP weights,
                                                 SEXP subset, SEXP statistic, SEXP alternative,
                                                 SEXP distribution, SEXP B, SEXP abseps,
                                                 SEXP maxpts) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatTest_subset");
    return fun(x, select, y, weights, subset, statistic, alternative, distribution, B, abseps,
               maxpts);
}

/* Statistics drivers: fill one four-element statistics record. */
static inline void linsplit_C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights,
                                            SEXP ans) {
    /* maskedweights is a plain int array that is not const, unlike the R object weights before it.
       Pass memory that the driver may write to, not the data of an R vector that is still in use
       elsewhere. */
    typedef void (*fun_t)(SEXP, SEXP, SEXP, int *, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_LinstatExpCov");
    /* Nothing is returned: the results are placed in ans, an R object supplied by the caller, who
       must keep it protected during the call. */
    fun(x, y, weights, maskedweights, ans);
}

/* The type equals that of linsplit_C_LinstatExpCov, so the compiler cannot tell the two apart. An
   ans prepared for one driver must not be passed to the other, as their fourth elements differ in
   size. */
static inline void linsplit_C_LinstatExpVar(SEXP x, SEXP y, SEXP weights, int *maskedweights,
                                            SEXP ans) {
    typedef void (*fun_t)(SEXP, SEXP, SEXP, int *, SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_LinstatExpVar");
    fun(x, y, weights, maskedweights, ans);
}

/* Shape queries. */
static inline int linsplit_NROW(SEXP x) {
    /* The linsplit_ prefix keeps short names such as NROW out of the client's namespace; the bare
       name survives only as the lookup string. */
    typedef int (*fun_t)(SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "NROW");
    return fun(x);
}

static inline int linsplit_NCOL(SEXP x) {
    typedef int (*fun_t)(SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "NCOL");
    return fun(x);
}

/* For a factor this gives the count that the raw-array kernels want as p or K. With it, the output
   arrays can be sized before those kernels run. */
static inline int linsplit_C_nlevels(SEXP x) {
    typedef int (*fun_t)(SEXP);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_nlevels");
    return fun(x);
}

/* Masking of case weights by missing values of x. */
static inline void linsplit_NA_weights_double(const int *weights, const double *x, int n, int *ans,
                                              int *sumweights) {
    /* The first int pointer to be written is the masked weight vector of n elements, the second a
       single int. Weights {2, 1, 3} with the second x missing become {2, 0, 3}, and the later
       kernels then skip that case because its weight is zero. */
    typedef void (*fun_t)(const int *, const double *, int, int *, int *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "NA_weights_double");
    fun(weights, x, n, ans, sumweights);
}

/* This variant reads integer codes where the one above reads doubles. Choose it by the storage
   type of x, since the missing value of an integer vector is a different bit pattern from that of
   a double vector. */
static inline void linsplit_NA_weights_factor(const int *weights, const int *x, int n, int *ans,
                                              int *sumweights) {
    typedef void (*fun_t)(const int *, const int *, int, int *, int *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "NA_weights_factor");
    fun(weights, x, n, ans, sumweights);
}

/* Weighted sums of g(x) and the linear statistic. */
static inline void linsplit_C_swx_numeric(const double *x, const int *weights, int n, double *swx,
                                          double *swx2) {
    /* A numeric x is a single column (p = 1), which is why this type has no p while the factor
       version does. Both sums go to linsplit_C_ExpCovLinstat or linsplit_C_ExpVarLinstat and must
       come from the same weights as the moments of y passed there. */
    typedef void (*fun_t)(const double *, const int *, int, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_swx_numeric");
    fun(x, weights, n, swx, swx2);
}

/* Here x holds level codes and p the number of levels. A code above p would address memory beyond
   the arrays sized by p, so p must be the full number of levels and not the number seen in the
   sample. */
static inline void linsplit_C_swx_factor(const int *x, int p, const int *weights, int n,
                                         double *swx, double *swx2) {
    typedef void (*fun_t)(const int *, int, const int *, int, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_swx_factor");
    fun(x, p, weights, n, swx, swx2);
}

/* The statistic has one component per column of y, so ans needs q doubles. The matrix y is read
   column by column with n rows. */
static inline void linsplit_C_Linstat_numeric(const double *x, const double *y, int q,
                                              const int *weights, int n, double *ans) {
    typedef void (*fun_t)(const double *, const double *, int, const int *, int, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_Linstat_numeric");
    fun(x, y, q, weights, n, ans);
}

/* The statistic has p q components: 3 levels against 2 columns of y need an ans of 6 doubles,
   where a numeric x needs 2. */
static inline void linsplit_C_Linstat_factor(const int *x, int p, const double *y, int q,
                                             const int *weights, int n, double *ans) {
    typedef void (*fun_t)(const int *, int, const double *, int, const int *, int, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_Linstat_factor");
    fun(x, p, y, q, weights, n, ans);
}

/* Conditional expectation and covariance. */
static inline void linsplit_C_ExpInf(const double *y, int q, const int *weights, int sumweights,
                                     int n, double *ans) {
    /* The three ints are q, sumweights and n, and the last two stand side by side. Swapping them
       compiles and gives wrong moments whenever the total weight differs from the number of cases.
       Weights {2, 0, 3} have n = 3 but a total of 5. */
    typedef void (*fun_t)(const double *, int, const int *, int, int, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_ExpInf");
    fun(y, q, weights, sumweights, n, ans);
}

/* Run linsplit_C_ExpInf first with the same weights and total, as its result is the const input
   expInf here. The output is a q x q matrix, so ans needs q * q doubles. */
static inline void linsplit_C_CovInf(const double *y, int q, const int *weights, int sumweights,
                                     int n, const double *expInf, double *ans) {
    typedef void (*fun_t)(const double *, int, const int *, int, int, const double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_CovInf");
    fun(y, q, weights, sumweights, n, expInf, ans);
}

/* For A of m x n and B of r x s the product is (m r) x (n s). With A 2 x 3 and B 4 x 5, ans must
   hold 8 x 15 = 120 doubles, and it must not overlap A or B, which are still being read while it
   is written. */
static inline void linsplit_C_kronecker(const double *A, int m, int n, const double *B, int r,
                                        int s, double *ans) {
    typedef void (*fun_t)(const double *, int, int, const double *, int, int, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_kronecker");
    fun(A, m, n, B, r, s, ans);
}

/* This is the last step of the full-covariance path: mask the weights, form swx and swx2, then
   expInf and covInf, then combine them here. The expectation takes p q doubles and the covariance
   (p q) squared, so p = 3 and q = 2 need 6 and 36. */
static inline void linsplit_C_ExpCovLinstat(const double *swx, const double *swx2, int p, int q,
                                            int sumweights, const double *expInf,
                                            const double *covInf, double *ans_exp,
                                            double *ans_cov) {
    typedef void (*fun_t)(const double *, const double *, int, int, int, const double *,
                          const double *, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_ExpCovLinstat");
    fun(swx, swx2, p, q, sumweights, expInf, covInf, ans_exp, ans_cov);
}

/* Records of variances only. */
static inline void linsplit_C_VarInf(const double *y, int q, const int *weights, int sumweights,
                                     int n, const double *expInf, double *ans) {
    /* The type is the same as for C_CovInf, but the output is q variances and not a q x q matrix:
       4 doubles against 16 for q = 4. The compiler cannot notice when one buffer is passed in
       place of the other. */
    typedef void (*fun_t)(const double *, int, const int *, int, int, const double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_VarInf");
    fun(y, q, weights, sumweights, n, expInf, ans);
}

/* varInf must be the result of linsplit_C_VarInf. A covInf matrix has the same pointer type, but
   its first q entries are its first column and not its diagonal. Both outputs hold p q doubles. */
static inline void linsplit_C_ExpVarLinstat(const double *swx, const double *swx2, int p, int q,
                                            int sumweights, const double *expInf,
                                            const double *varInf, double *ans_exp,
                                            double *ans_var) {
    typedef void (*fun_t)(const double *, const double *, int, int, int, const double *,
                          const double *, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_ExpVarLinstat");
    fun(swx, swx2, p, q, sumweights, expInf, varInf, ans_exp, ans_var);
}

/* Standardisation and maximum statistic. */
static inline void linsplit_C_standardize(const double *t, const double *mu, const double *Sigma,
                                          int pq, double tol, double *ans) {
    /* One int gives the length of t, mu and ans alike. There is no full flag as in
       linsplit_C_maximum_statistic, so the kernel cannot be told about a different layout of
       Sigma. */
    typedef void (*fun_t)(const double *, const double *, const double *, int, double, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_standardize");
    fun(t, mu, Sigma, pq, tol, ans);
}

static inline void linsplit_C_absstandardize(const double *t, const double *mu, const double *Sigma,
                                             int pq, double tol, double *ans) {
    typedef void (*fun_t)(const double *, const double *, const double *, int, double, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_absstandardize");
    fun(t, mu, Sigma, pq, tol, ans);
}

/* The maximum comes back as the return value, so no work array of pq elements has to be supplied,
   as is needed for linsplit_C_absstandardize. */
static inline double linsplit_C_maxabsTestStatistic(const double *t, const double *mu,
                                                    const double *Sigma, int pq, double tol) {
    typedef double (*fun_t)(const double *, const double *, const double *, int, double);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_maxabsTestStatistic");
    return fun(t, mu, Sigma, pq, tol);
}

/* The function works in place: x is its only array, and nothing is returned. Copy the values first
   if their signs are still needed. */
static inline void linsplit_C_abs_double(double *x, int n) {
    typedef void (*fun_t)(double *, int);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_abs_double");
    fun(x, n);
}

static inline double linsplit_C_max_double(const double *x, int n) {
    typedef double (*fun_t)(const double *, int);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_max_double");
    return fun(x, n);
}

/* full tells the kernel how to read Sigma: for pq = 3, non-zero means a 3 x 3 matrix of 9 doubles
   and zero means 3 variances. Passing variances with full set would read past their end. The
   statistic is returned, while df goes to the int that the caller supplies. */
static inline double linsplit_C_maximum_statistic(const double *t, const double *mu,
                                                  const double *Sigma, int pq, int full,
                                                  int alternative, double tol, int *df) {
    typedef double (*fun_t)(const double *, const double *, const double *, int, int, int, double,
                            int *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_maximum_statistic");
    return fun(t, mu, Sigma, pq, full, alternative, tol, df);
}

/* Tests of one record: ans[0..3] = statistic, df, p-value, its error. */
static inline void linsplit_C_maximum_test(const double *t, const double *mu, const double *Sigma,
                                           int pq, int full, int alternative, double tol,
                                           double abseps, int maxpts, double *ans) {
    /* The three ints are pq, full and alternative, followed by tol and abseps as two doubles. Both
       runs convert silently when swapped, so check the order against the declaration. */
    typedef void (*fun_t)(const double *, const double *, const double *, int, int, int, double,
                          double, int, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_maximum_test");
    /* An invalid argument raises an R error that jumps out of this call. In a C++ client the jump
       skips destructors, so hold no resources here that rely on them. This applies to every call,
       so fetching the pointer beforehand does not make the tests usable from other threads. */
    fun(t, mu, Sigma, pq, full, alternative, tol, abseps, maxpts, ans);
}

/* There is no full flag, because the quadratic form needs the covariances: Sigma must be the whole
   pq x pq matrix. A record made by the variance-only functions cannot be used here. */
static inline void linsplit_C_quadratic_test(const double *t, const double *mu, const double *Sigma,
                                             int pq, double tol, double *ans) {
    typedef void (*fun_t)(const double *, const double *, const double *, int, double, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_quadratic_test");
    fun(t, mu, Sigma, pq, tol, ans);
}

/* Pass x with codes null and p = 1 for a numeric variable, or codes with x null for a factor. The
   quadratic statistic (statistic = 1) also requires full to be non-zero. */
static inline void linsplit_C_permutation_test(const double *x, const int *codes, int p,
                                               const double *y, int q, const int *weights, int n,
                                               const double *t, const double *mu,
                                               const double *Sigma, int full, int statistic,
                                               int alternative, double tol, int B, double *ans) {
    typedef void (*fun_t)(const double *, const int *, int, const double *, int, const int *, int,
                          const double *, const double *, const double *, int, int, int, double,
                          int, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_permutation_test");
    /* If 50 of B = 1000 permutations reach the observed statistic, the p-value is 0.05 and its
       error sqrt(0.05 * 0.95 / 1000), about 0.0069. Since weights count replications, {2, 1, 3}
       stands for 6 units to permute. An interrupt by the user can leave this call without
       returning. */
    fun(x, codes, p, y, q, weights, n, t, mu, Sigma, full, statistic, alternative, tol, B, ans);
}

/* The same with log p: ans[0..4] (API version 5). */
static inline void linsplit_C_maximum_test_logp(const double *t, const double *mu,
                                                const double *Sigma, int pq, int full,
                                                int alternative, double tol, double abseps,
                                                int maxpts, double *ans) {
    /* This is the same type as for C_maximum_test, yet ans must have room for five doubles and not
       four. A buffer sized for the plain test would be overrun without any warning. */
    typedef void (*fun_t)(const double *, const double *, const double *, int, int, int, double,
                          double, int, double *);
    static fun_t fun = NULL;
    /* An installed library below API version 5 does not register this name, and the lookup then
       stops with an R error. A client that supports older libraries should test
       linsplit_api_version() >= 5 before calling. */
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_maximum_test_logp");
    fun(t, mu, Sigma, pq, full, alternative, tol, abseps, maxpts, ans);
}

/* The logarithm stays usable where p itself does not: a p-value of exp(-800) is below the smallest
   positive double and is stored as 0, while its log is still -800. Compare the fifth element when
   ranking very strong associations. */
static inline void linsplit_C_quadratic_test_logp(const double *t, const double *mu,
                                                  const double *Sigma, int pq, double tol,
                                                  double *ans) {
    typedef void (*fun_t)(const double *, const double *, const double *, int, double, double *);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_quadratic_test_logp");
    fun(t, mu, Sigma, pq, tol, ans);
}

static inline void linsplit_C_permutation_test_logp(const double *x, const int *codes, int p,
                                                    const double *y, int q, const int *weights,
                                                    int n, const double *t, const double *mu,
                                                    const double *Sigma, int full, int statistic,
                                                    int alternative, double tol, int B,
                                                    double *ans) {
    /* The types of x and codes differ, so the compiler does catch these two being swapped. It does
       not catch p, q and n, or full, statistic, alternative and B, being mixed up. */
    typedef void (*fun_t)(const double *, const int *, int, const double *, int, const int *, int,
                          const double *, const double *, const double *, int, int, int, double,
                          int, double *);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_permutation_test_logp");
    fun(x, codes, p, y, q, weights, n, t, mu, Sigma, full, statistic, alternative, tol, B, ans);
}

/* The order is that of linsplit_R_LinstatTest_subset with alpha and adjust appended. The answer is
   a decision for the node and not a list of tests, so use the other wrapper when every p-value is
   wanted. */
static inline SEXP linsplit_R_LinstatTest_decide(SEXP x, SEXP select, SEXP y, SEXP weights,
                                                 SEXP subset, SEXP statistic, SEXP alternative,
                                                 SEXP distribution, SEXP B, SEXP abseps,
                                                 SEXP maxpts, SEXP alpha, SEXP adjust) {
    typedef SEXP (*fun_t)(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                          SEXP);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "R_LinstatTest_decide");
    return fun(x, select, y, weights, subset, statistic, alternative, distribution, B, abseps,
               maxpts, alpha, adjust);
}

/* Split searches. */
static inline void linsplit_C_split_numeric(SEXP x, SEXP y, const int *weights, int minweight,
                                            double *expInf, double *covInf, double *cutpoint) {
    /* weights is a raw int array although x and y are R objects, and it must already be masked by
       x's missing values. expInf and covInf are not const: they are memory for the moments of y, q
       and q * q doubles, and not inputs as in linsplit_C_ExpCovLinstat. */
    typedef void (*fun_t)(SEXP, SEXP, const int *, int, double *, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_split_numeric");
    fun(x, y, weights, minweight, expInf, covInf, cutpoint);
}

/* The result arrives in an int array describing the levels, where the numeric search writes one
   double. Mask the weights with linsplit_NA_weights_factor beforehand. */
static inline void linsplit_C_split_factor(SEXP x, SEXP y, const int *weights, int minweight,
                                           double *expInf, double *covInf, int *levelsplit) {
    typedef void (*fun_t)(SEXP, SEXP, const int *, int, double *, double *, int *);
    static fun_t fun = NULL;
    if (fun == NULL) fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_split_factor");
    fun(x, y, weights, minweight, expInf, covInf, levelsplit);
}

/* Node subsets, on raw arrays (see <linsplit_kernels.h>, which also defines
 * the status codes they return).  Once fetched (the first call of each
 * goes through R's API, on R's main thread), these touch no R object and
 * may run on any thread. */
static inline int linsplit_C_LinstatExpCov_numeric_subset(const double *x, int n, const double *y,
                                                          int q, const int *weights,
                                                          const int *subset, int m, double *linstat,
                                                          double *expect, double *cov) {
    /* n is the number of rows of the whole data and m the number of entries in subset. For a node
       of 30 cases out of 100, pass n = 100 and m = 30: n is also the column stride of y, so
       passing 30 would read the wrong cells. */
    typedef int (*fun_t)(const double *, int, const double *, int, const int *, const int *, int,
                         double *, double *, double *);
    /* Before worker threads use this wrapper, call it once on R's main thread from the same source
       file. Neither a call of another wrapper nor one made in another source file fills this
       pointer, and the test and assignment below are not synchronised. */
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_LinstatExpCov_numeric_subset");
    /* Compare the returned status with LINSPLIT_OK before reading linstat, expect or cov. Failures
       are reported through this value, so a dropped status would go unnoticed. */
    return fun(x, n, y, q, weights, subset, m, linstat, expect, cov);
}

/* One function serves both kinds of variable through x and codes, where the subset kernels come in
   pairs. The weights are doubles here, so an int weight vector must be converted first. There is
   no subset argument. */
static inline int linsplit_C_LinstatExpCov_design(const double *x, const int *codes, int p, int n,
                                                  const double *y, int q, const double *weights,
                                                  const int *blocks, int nblocks, double *linstat,
                                                  double *expect, double *cov) {
    typedef int (*fun_t)(const double *, const int *, int, int, const double *, int,
                         const double *, const int *, int, double *, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_LinstatExpCov_design");
    return fun(x, codes, p, n, y, q, weights, blocks, nblocks, linstat, expect, cov);
}

/* The number of levels p comes before n, both being plain ints. The outputs need p q, p q and (p
   q) squared doubles, against q, q and q squared in the numeric version. */
static inline int linsplit_C_LinstatExpCov_factor_subset(const int *x, int p, int n,
                                                         const double *y, int q, const int *weights,
                                                         const int *subset, int m, double *linstat,
                                                         double *expect, double *cov) {
    typedef int (*fun_t)(const int *, int, int, const double *, int, const int *, const int *, int,
                         double *, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_LinstatExpCov_factor_subset");
    return fun(x, p, n, y, q, weights, subset, m, linstat, expect, cov);
}

static inline int linsplit_C_split_numeric_subset(const double *x, int n, const double *y, int q,
                                                  const int *weights, int minweight,
                                                  const int *subset, int m, int threads,
                                                  double *expInf, double *covInf,
                                                  double *cutpoint) {
    /* Four ints have to be told apart by position: n, q, minweight, and then m directly before
       threads. Swapping the last two would change the node's size as well as the number of
       threads. */
    typedef int (*fun_t)(const double *, int, const double *, int, const int *, int, const int *,
                         int, int, double *, double *, double *);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_split_numeric_subset");
    /* threads applies inside this one call. A client that already searches several variables in
       parallel multiplies the two numbers: 4 workers with threads = 8 may ask for 32 threads. */
    return fun(x, n, y, q, weights, minweight, subset, m, threads, expInf, covInf, cutpoint);
}

/* K is the number of levels of x and takes the place of p in the other factor kernels. As in the
   numeric search, the status is returned and the split itself goes to the last argument, here ints
   in place of a double. */
static inline int linsplit_C_split_factor_subset(const int *x, int K, int n, const double *y, int q,
                                                 const int *weights, int minweight,
                                                 const int *subset, int m, int threads,
                                                 double *expInf, double *covInf, int *levelsplit) {
    typedef int (*fun_t)(const int *, int, int, const double *, int, const int *, int, const int *,
                         int, int, double *, double *, int *);
    static fun_t fun = NULL;
    if (fun == NULL)
        fun = (fun_t)(void (*)(void))R_GetCCallable("linsplit", "C_split_factor_subset");
    return fun(x, K, n, y, q, weights, minweight, subset, m, threads, expInf, covInf, levelsplit);
}

#ifdef __cplusplus
}
#endif

#endif /* LINSPLIT_API_H */
