/*
 * The exported kernels whose interface has them raise R errors or read R
 * objects: thin shims over the implementation on raw arrays, each checking
 * what its callers may get wrong and wording its errors with its own name.
 */
#include "argument_checks.h"
#include "r_host.h"

#include <R_ext/RS.h>

#include "../linstat/response_moments.h"
#include "../linstat/statistic_moments.h"
#include "../split/factor/level_search.h"
#include "../split/numeric/cut_search.h"

using namespace linsplit;

extern "C" {

void C_ExpInf(const double *y, int q, const int *weights, int sumweights, int n, double *ans) {
    if (sumweights <= 1) fail_light_weights(ans, q);
    exp_inf_sums(y, q, weights, sumweights, n, ans);
}

void C_CovInf(const double *y, int q, const int *weights, int sumweights, int n,
              const double *expInf, double *ans) {
    if (sumweights <= 1)
        fail_light_weights("C_CovInf", ans, q > 0 ? static_cast<std::size_t>(q) * q : 0);
    const void *vmax = vmaxget();
    double *block =
        scratch_unset<double>(static_cast<std::int64_t>(cov_workspace_doubles(q, n, false)));
    cov_inf_sums(y, q, weights, sumweights, n, expInf, ans, nullptr, nullptr,
                 cov_workspace(block, q, n, false));
    vmaxset(vmax);
}

void C_ExpCovLinstat(const double *swx, const double *swx2, int p, int q, int sumweights,
                     const double *expInf, const double *covInf, double *ans_exp, double *ans_cov) {
    // Two negative extents make a positive product, but there is still
    // nothing to compute (and the scratch size d * q below would be negative).
    const std::int64_t d = p > 0 && q > 0 ? static_cast<std::int64_t>(p) * q : 0;
    if (d > max_components)
        fail("C_ExpCovLinstat: p * q = %lld exceeds %d, the largest size whose covariance "
             "length fits a 32-bit integer",
             static_cast<long long>(d), max_components);
    exp_linstat(swx, p, q, expInf, ans_exp);
    if (static_cast<double>(sumweights) <= 1) fail_light_weights("C_ExpCovLinstat", nullptr, 0);
    if (d <= 0) return;
    // The Kronecker products' scratch in one block, so that no allocation
    // can fail while another is held.  Nothing between here and the free
    // can raise.
    const std::size_t work = cov_linstat_doubles(p, q);
    double *H = work > 0 ? static_cast<double *>(R_chk_calloc(work, sizeof(double))) : nullptr;
    cov_linstat(swx, swx2, p, q, sumweights, covInf, ans_cov, H);
    if (H) R_chk_free(H);
}

void C_split_numeric(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                     double *covInf, double *cutpoint) {
    const char *fn = "C_split_numeric";
    const int n = NROW(x);
    if (NCOL(x) != 1 || !Rf_isReal(x)) fail_with("");
    const int q = search_response(y, n, fn);
    const double *xv = REAL(x);
    *cutpoint = R_NaReal;
    std::int64_t total = 0;
    for (int i = 0; i < n; i++)
        if (weights[i] != 0 && !double_missing(xv[i])) total += weights[i];
    const int sumweights = search_sumweights(total, fn);
    if (sumweights <= 1) fail_light_weights(expInf, q);
    const int threads = threads_option(fn);
    RHost host;
    host.begin();
    const Status status = split_numeric_search(xv, n, REAL(y), q, weights, minweight, threads,
                                               host.host(), expInf, covInf, cutpoint);
    host.end(status, fn, n);
}

void C_split_factor(SEXP x, SEXP y, const int *weights, int minweight, double *expInf,
                    double *covInf, int *levelsplit) {
    const char *fn = "C_split_factor";
    const int n = NROW(x);
    const int K = levels_of(x, fn, "x");
    if (TYPEOF(x) != INTSXP) fail("%s: x must be a factor, not of type '%s'", fn, type_name(x));
    if (K > max_factor_levels)
        fail("%s: x has %d levels; at most %d are supported for an unordered factor", fn, K,
             max_factor_levels);
    const int q = search_response(y, n, fn);
    const int *codes = INTEGER(x);
    const int bad = bad_code(codes, weights, n, K, [](int w) { return w > 0; });
    if (bad >= 0) fail_bad_code(fn, "x", codes[bad], bad + 1, K);
    std::int64_t total = 0;
    for (int j = 0; j < n; j++)
        if (codes[j] != NA_INTEGER) total += weights[j];
    const int sumweights = search_sumweights(total, fn);
    if (K != 2 && sumweights >= minweight && sumweights <= 1) {
        for (int k = 0; k < K; k++)
            levelsplit[k] = NA_INTEGER;
        fail_light_weights(expInf, q);
    }
    const int threads = threads_option(fn);
    RHost host;
    host.begin();
    const Status status = split_factor_search(codes, n, K, REAL(y), q, weights, minweight, threads,
                                              host.host(), expInf, covInf, levelsplit);
    host.end(status, fn, n);
}

} // extern "C"
