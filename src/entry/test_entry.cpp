/*
 * Node tests: the p-values of the maximum and the quadratic statistic of
 * each variable's record, asymptotic or by permutation.
 *
 *   R_LinstatTest(x, select, y, weights, statistic, alternative,
 *                 distribution, B, abseps, maxpts)
 *   R_LinstatTest_subset(x, select, y, weights, subset, statistic, ...)
 *
 * forms the record of every selected variable (its variances, and the
 * covariance of the components taking part where a test needs it) and
 * returns a 5 x length(x) double matrix, one column per variable (NA for
 * those not selected): the statistic, its degrees of freedom (the number of
 * components taking part, or the rank), the p-value and its error (the
 * integration's error estimate, a bound of the deterministic evaluation's,
 * or the Monte Carlo standard error; 0 where a formula gives the p-value,
 * NA for a bound), and log p.  A record whose sums leave the range of
 * doubles gives a column of NaN.  On a node's cases
 * (R_LinstatTest_subset, subset as for R_LinstatExpCov_subset) the tests
 * are those of the node's cases alone, bit for bit those of R_LinstatTest
 * with weight 0 outside the node (under the same seed, for permutations).
 * The exported kernels C_maximum_test, C_quadratic_test and
 * C_permutation_test test one record each (their _logp siblings add log p).
 * All of them run on R's thread: R's random numbers, mvtnorm and R's
 * errors.  The decision mode (decision_entry.cpp) runs the same tests.
 *
 * The p-values' rules are the kernels' (teststat/maximum_pvalue.h,
 * teststat/quadratic.h); here are the multivariate normal integration that
 * the maximum's asks for (on a stream seeded from its inputs, mvnorm.h),
 * and the errors.
 */
#include "test_entry.h"

#include "mvnorm.h"
#include "r_host.h"

#include "../core/zero_variance.h"
#include "../teststat/components.h"
#include "../teststat/maximum.h"
#include "../teststat/maximum_pvalue.h"
#include "../teststat/permutation.h"
#include "../teststat/quadratic.h"

#include <R_ext/Random.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

using namespace linsplit;

namespace {

const double nan_value = std::numeric_limits<double>::quiet_NaN();

// A record as the tests read it: T, mu and the variances of its d
// components; the k that take part (variance above floor), their
// positions, and their k x k covariance when it has been formed.
struct TestRecord {
    const double *t, *mu;
    Variances var;
    int d;
    double floor;
    int k;
    const int *index;
    const double *block; // null when not formed
};

// The components taking part, from a record's variances (scratch from
// R_alloc).
TestRecord taking_part(const double *t, const double *mu, Variances var, int d, double tol) {
    TestRecord r{t, mu,      var,    d, positive_variance_floor(var.v, d, var.stride, tol),
                 0, nullptr, nullptr};
    int *index = scratch_unset<int>(d);
    r.k = components_taking_part(var, d, r.floor, index);
    r.index = index;
    return r;
}

// A variance at or below tol times the first of the two terms it is the
// difference of is their rounding noise (zero_variance.h): it is set to 0,
// so that it neither takes part nor sets the record's scale.
void cancelled_to_zero(double *V, const double *scale, std::int64_t d, double tol) {
    for (std::int64_t k = 0; k < d; k++)
        if (V[k] <= tol * scale[k]) V[k] = 0.0;
}

bool finite_values(const double *v, std::int64_t n) {
    for (std::int64_t k = 0; k < n; k++)
        if (!std::isfinite(v[k])) return false;
    return true;
}

// A bound of the log of p from p's own error (0 for a formula, NA for a
// bound).
double relative_error(double p, double error) {
    if (!(error > 0)) return error;
    return error / p;
}

void not_a_number(double *ans) {
    for (int k = 0; k < test_rows; k++)
        ans[k] = nan_value;
}

// The maximum test of one record into ans (statistic, df, p, error, log
// p): the p-value step (teststat/maximum_pvalue.h), given the correlations
// when it asks for them, and the seeded integration when it asks for that.
// With a deferral, a p-value that needs the correlations is left to the
// decision: the test is handed over with them (p, error and log p NA).
void maximum_test(const TestRecord &r, Alternative alt, double tol, double abseps, int maxpts,
                  const char *fn, double *ans, Deferral *defer) {
    int k = 0;
    const double c = maximum_statistic(r.t, r.mu, r.var, r.d, r.floor, alt, &k);
    MaximumPvalue pv = maximum_pvalue(c, k, nullptr, alt, tol, nullptr);
    ans[0] = c;
    ans[1] = k;
    if (pv.status == PvalueStatus::needs_correlations) {
        if (r.block == nullptr)
            fail("%s: the asymptotic p-value of the maximum of %d components needs their "
                 "correlations, which a record of variances does not hold",
                 fn, k);
        const std::int64_t pairs = static_cast<std::int64_t>(k) * (k - 1) / 2;
        if (defer != nullptr) {
            SEXP held = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(pairs));
            SET_VECTOR_ELT(defer->store, defer->slot, held);
            correlation_packed(r.block, k, REAL(held));
            *defer->test = pending_maximum(c, k, REAL(held), alt);
            defer->deferred = true;
            ans[2] = ans[3] = ans[4] = NA_REAL;
            return;
        }
        double *corr = scratch_unset<double>(pairs);
        correlation_packed(r.block, k, corr);
        double *work =
            scratch_unset<double>(static_cast<std::int64_t>(maximum_pvalue_work_doubles(k)));
        pv = maximum_pvalue(c, k, corr, alt, tol, work);
    }
    if (pv.status == PvalueStatus::needs_integration) {
        SeededIntegration seeded;
        seeded.begin(pv.k);
        const MaximumIntegrator in = seeded.integrator();
        double p = 1, error = 0;
        const bool ok = in.maximum(in.ctx, c, pv.k, pv.corr, pv.alt, abseps, maxpts, &p, &error);
        seeded.end();
        integrated_pvalue(&pv, c, ok, p, error);
    }
    ans[2] = pv.p;
    ans[3] = pv.error;
    ans[4] = pv.log_p;
}

// The asymptotic quadratic test of one record, whose block is formed, into
// ans.  Nothing that owns memory is alive when RHost::end raises.
void quadratic_test(const TestRecord &r, double tol, const char *fn, double *ans) {
    RHost host;
    host.begin();
    QuadraticForm form;
    const Status status = quadratic_form(r.block, r.index, r.k, tol, host.host(), &form);
    host.end(status, fn, 0);
    const double c = quadratic_statistic(form, r.t, r.mu);
    const int rank = form.rank;
    const bool finite = form.finite;
    release(&form);
    if (!finite) {
        not_a_number(ans);
        return;
    }
    ans[0] = rank == 0 ? 0 : c;
    ans[1] = rank;
    ans[2] = quadratic_pvalue(c, rank);
    ans[3] = 0;
    ans[4] = quadratic_log_pvalue(c, rank);
}

// The permutation test of one variable into ans: the record's quadratic
// form, when the statistic is quadratic, is factorised under the same host
// and given back before the host passes a failure on.
void permutation(PermutationProblem pb, const TestRecord &r, TestStatistic statistic,
                 const char *fn, double *ans) {
    GetRNGstate();
    RHost host;
    host.begin();
    QuadraticForm form;
    Status status = Status::ok;
    if (statistic == TestStatistic::quadratic) {
        status = quadratic_form(r.block, r.index, r.k, pb.tol, host.host(), &form);
        pb.form = &form;
    }
    TestResult res;
    if (status == Status::ok) {
        status = permutation_test(pb, host.host(), &res);
        release(&form);
    }
    PutRNGstate();
    host.end(status, fn, pb.n);
    ans[0] = res.statistic;
    ans[1] = res.degrees;
    ans[2] = res.p;
    ans[3] = res.error;
    ans[4] = std::log(res.p);
}

// The arguments that the three kernels share, checked as `fn`.
void check_tol(double tol, const char *fn) {
    if (!(tol >= 0 && tol < 1)) fail("%s: tol must be at least 0 and below 1, not %g", fn, tol);
}

Alternative alternative_of(int code, const char *fn) {
    if (code < 0 || code > 2)
        fail("%s: alternative must be 0 (two-sided), 1 (greater) or 2 (less), not %d", fn, code);
    return static_cast<Alternative>(code);
}

void check_integration(double abseps, int maxpts, const char *fn) {
    if (!(abseps > 0 && std::isfinite(abseps)))
        fail("%s: abseps must be a positive number, not %g", fn, abseps);
    if (maxpts < 1) fail("%s: maxpts must be at least 1, not %d", fn, maxpts);
}

} // namespace

namespace linsplit {

// No test forms the full covariance: the variances tell which components
// take part, and the covariance of those alone is formed where it is
// needed (the quadratic form; the maximum's asymptotic p-value for 2 to
// 1000 of them), each element the full record's bit for bit.
void test_variable(const Prepared &v, const double *y, const int *masked, const Names &nm,
                   const TestRequest &asked, double *col, Deferral *defer) {
    const bool maximum = asked.statistic == TestStatistic::maximum;
    const std::int64_t d = static_cast<std::int64_t>(v.x.p) * v.q;
    const int di = static_cast<int>(d);
    double *T = scratch_unset<double>(d), *E = scratch_unset<double>(d);
    double *V = scratch_unset<double>(d), *scale = scratch_unset<double>(d);
    RecordMoments moments;
    // Only the moments give covariances, and they hold covInf, q x q: q is
    // bounded as for the full record.  Weights summing to at most 1 leave
    // nothing to test (and n = 0 any q).
    const bool variances_only = (maximum && asked.permute) || v.sumweights <= 1;
    if (!variances_only && v.q > max_components)
        fail("%s: y has %d columns; at most %d are supported for the %s test", nm.fn, v.q,
             max_components, maximum ? "asymptotic maximum" : "quadratic");
    if (variances_only) {
        double *work = scratch_unset<double>(
            static_cast<std::int64_t>(record_variances_work_doubles(v.x.p, v.q)));
        with_interrupts(nm.fn, [&](Pace *pace) {
            return linstat_record_variances(v.x, y, v.q, masked, v.sumweights, v.n, T, E, V, work,
                                            scale, pace);
        });
    } else {
        double *work = scratch_unset<double>(
            static_cast<std::int64_t>(record_moments_work_doubles(v.x.p, v.q, v.n)));
        with_interrupts(nm.fn, [&](Pace *pace) {
            return linstat_record_moments(v.x, y, v.q, masked, v.sumweights, v.n, T, E, V, work,
                                          &moments, scale, pace);
        });
    }
    if (!finite_values(T, d) || !finite_values(E, d) || !finite_values(V, d))
        return not_a_number(col);
    cancelled_to_zero(V, scale, d, asked.tol);
    TestRecord r = taking_part(T, E, Variances{V, 1}, di, asked.tol);
    const bool block =
        !maximum || (!asked.permute && r.k >= 2 && r.k <= integration_most_components);
    if (block) {
        if (r.k > max_components)
            fail("%s: the quadratic statistic of %s has %d components of positive variance; "
                 "at most %d are supported",
                 nm.fn, nm.who, r.k, max_components);
        const std::int64_t kk = static_cast<std::int64_t>(r.k) * r.k;
        double *S = scratch_unset<double>(kk);
        covariance_block(moments, r.index, r.k, S);
        if (!finite_values(S, kk)) return not_a_number(col);
        r.block = S;
    }
    if (asked.permute) {
        const PermutationProblem pb{v.x, y,     v.q,     masked,    v.n,       v.sumweights, T,
                                    E,   r.var, nullptr, asked.alt, asked.tol, asked.B};
        permutation(pb, r, asked.statistic, nm.fn, col);
    } else if (maximum) {
        maximum_test(r, asked.alt, asked.tol, asked.abseps, asked.maxpts, nm.fn, col, defer);
    } else {
        quadratic_test(r, asked.tol, nm.fn, col);
    }
}

SEXP new_tests(R_xlen_t nvar, int rows) {
    SEXP ans = Rf_allocMatrix(REALSXP, rows, static_cast<int>(nvar));
    double *out = REAL(ans);
    for (R_xlen_t i = 0; i < rows * nvar; i++)
        out[i] = NA_REAL;
    return ans;
}

void test_node(const char *fn, SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset,
               const TestRequest &asked, double *out, int rows, const NodeDeferrals *defer) {
    const Cases c = node_of(fn, x, select, y, subset, false);
    const R_xlen_t nvar = XLENGTH(x);
    const int *sel = LOGICAL(select);
    NodeData node(y, weights);
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        R_CheckUserInterrupt();
        // The first variable's scratch holds the node's data, and stays.
        const bool gathered = node.rows != nullptr;
        const void *vmax_i = vmaxget();
        const Names nm = names_for(fn, static_cast<int>(i + 1), false);
        const Prepared v = prepare_node_variable(VECTOR_ELT(x, i), node, nm, c, INT32_MAX);
        if (!gathered) check_node_responses(node, c, fn);
        check_test_variable(v, node.masked, nm, c.at);
        double *col = out + static_cast<std::size_t>(rows) * i;
        if (defer == nullptr) {
            test_variable(v, node.rows, node.masked, nm, asked, col, nullptr);
        } else {
            NodeTest *t = new (defer->tests + defer->count++) NodeTest();
            Deferral d{defer->store, i, t, false};
            test_variable(v, node.rows, node.masked, nm, asked, col, &d);
            if (!d.deferred)
                *t = settled_test(col[0], static_cast<int>(col[1]), col[2], col[3], col[4],
                                  relative_error(col[2], col[3]));
        }
        if (gathered) vmaxset(vmax_i);
    }
}

} // namespace linsplit

namespace {

// The k x k covariance of the components of a full covariance that take
// part, for the quadratic form (scratch from R_alloc).
TestRecord full_record(const double *t, const double *mu, const double *Sigma, int pq, double tol) {
    const std::size_t ds = static_cast<std::size_t>(pq);
    TestRecord r = taking_part(t, mu, Variances{Sigma, ds + 1}, pq, tol);
    double *S = scratch_unset<double>(static_cast<std::int64_t>(r.k) * r.k);
    sub_covariance(Sigma, pq, r.index, r.k, S);
    r.block = S;
    return r;
}

// The kernels of one record, each into ans (test_rows doubles), with its
// errors named fn.
void record_maximum_test(const char *fn, const double *t, const double *mu, const double *Sigma,
                         int pq, int full, int alternative, double tol, double abseps, int maxpts,
                         double *ans) {
    if (pq < 0) fail("%s: pq must not be negative, not %d", fn, pq);
    check_tol(tol, fn);
    const Alternative alt = alternative_of(alternative, fn);
    check_integration(abseps, maxpts, fn);
    const void *vmax = vmaxget();
    const std::size_t ds = static_cast<std::size_t>(pq);
    TestRecord r = taking_part(t, mu, Variances{Sigma, full ? ds + 1 : 1}, pq, tol);
    if (full && r.k >= 2 && r.k <= integration_most_components) {
        double *S = scratch_unset<double>(static_cast<std::int64_t>(r.k) * r.k);
        sub_covariance(Sigma, pq, r.index, r.k, S);
        r.block = S;
    }
    maximum_test(r, alt, tol, abseps, maxpts, fn, ans, nullptr);
    vmaxset(vmax);
}

void record_quadratic_test(const char *fn, const double *t, const double *mu, const double *Sigma,
                           int pq, double tol, double *ans) {
    if (pq < 0 || pq > max_components)
        fail("%s: pq must be between 0 and %d, not %d", fn, max_components, pq);
    check_tol(tol, fn);
    const void *vmax = vmaxget();
    quadratic_test(full_record(t, mu, Sigma, pq, tol), tol, fn, ans);
    vmaxset(vmax);
}

void record_permutation_test(const char *fn, const double *x, const int *codes, int p,
                             const double *y, int q, const int *weights, int n, const double *t,
                             const double *mu, const double *Sigma, int full, int statistic,
                             int alternative, double tol, int B, double *ans) {
    if ((x == nullptr) == (codes == nullptr))
        fail("%s: give either the values x or the level codes, not both or neither", fn);
    if (p < 1 || q < 1 || n < 0)
        fail("%s: p and q must be at least 1 and n not negative (p = %d, q = %d, n = %d)", fn, p, q,
             n);
    if (x != nullptr && p != 1) fail("%s: a variable of values has p = 1, not %d", fn, p);
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    if (statistic != 0 && statistic != 1)
        fail("%s: statistic must be 0 (maximum) or 1 (quadratic), not %d", fn, statistic);
    if (pq > (statistic == 1 || full ? max_components : INT32_MAX))
        fail("%s: p * q = %lld exceeds %d", fn, static_cast<long long>(pq),
             statistic == 1 || full ? max_components : INT32_MAX);
    if (statistic == 1 && !full) fail("%s: the quadratic statistic needs the full covariance", fn);
    check_tol(tol, fn);
    const Alternative alt = alternative_of(alternative, fn);
    if (B < 1) fail("%s: B must be at least 1, not %d", fn, B);
    std::int64_t total = 0;
    for (int i = 0; i < n; i++) {
        if (weights[i] < 0)
            fail("%s: the case weights must not be negative, but case %d has weight %d", fn, i + 1,
                 weights[i]);
        total += weights[i];
    }
    if (!fits_int(total))
        fail("%s: the case weights sum to %lld, outside the range of a 32-bit integer", fn,
             static_cast<long long>(total));
    if (codes != nullptr) {
        const int bad = bad_code(codes, weights, n, p, [](int w) { return w != 0; });
        if (bad >= 0) fail_bad_code(fn, "codes", codes[bad], case_number(nullptr, bad), p);
    }
    const void *vmax = vmaxget();
    const int d = static_cast<int>(pq);
    const TestStatistic stat = static_cast<TestStatistic>(statistic);
    const TestRecord r =
        stat == TestStatistic::quadratic
            ? full_record(t, mu, Sigma, d, tol)
            : TestRecord{
                  t,       mu,     Variances{Sigma, full ? static_cast<std::size_t>(d) + 1 : 1},
                  d,       0,      0,
                  nullptr, nullptr};
    const PermutationProblem pb{Variable{x, codes, p},
                                y,
                                q,
                                weights,
                                n,
                                static_cast<int>(total),
                                t,
                                mu,
                                r.var,
                                nullptr,
                                alt,
                                tol,
                                B};
    permutation(pb, r, stat, fn, ans);
    vmaxset(vmax);
}

} // namespace

extern "C" {

// The kernels without log p write the first four of its doubles.
void C_maximum_test(const double *t, const double *mu, const double *Sigma, int pq, int full,
                    int alternative, double tol, double abseps, int maxpts, double *ans) {
    double all[test_rows];
    record_maximum_test("C_maximum_test", t, mu, Sigma, pq, full, alternative, tol, abseps, maxpts,
                        all);
    std::copy(all, all + 4, ans);
}

void C_maximum_test_logp(const double *t, const double *mu, const double *Sigma, int pq, int full,
                         int alternative, double tol, double abseps, int maxpts, double *ans) {
    record_maximum_test("C_maximum_test_logp", t, mu, Sigma, pq, full, alternative, tol, abseps,
                        maxpts, ans);
}

void C_quadratic_test(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                      double *ans) {
    double all[test_rows];
    record_quadratic_test("C_quadratic_test", t, mu, Sigma, pq, tol, all);
    std::copy(all, all + 4, ans);
}

void C_quadratic_test_logp(const double *t, const double *mu, const double *Sigma, int pq,
                           double tol, double *ans) {
    record_quadratic_test("C_quadratic_test_logp", t, mu, Sigma, pq, tol, ans);
}

void C_permutation_test(const double *x, const int *codes, int p, const double *y, int q,
                        const int *weights, int n, const double *t, const double *mu,
                        const double *Sigma, int full, int statistic, int alternative, double tol,
                        int B, double *ans) {
    double all[test_rows];
    record_permutation_test("C_permutation_test", x, codes, p, y, q, weights, n, t, mu, Sigma, full,
                            statistic, alternative, tol, B, all);
    std::copy(all, all + 4, ans);
}

void C_permutation_test_logp(const double *x, const int *codes, int p, const double *y, int q,
                             const int *weights, int n, const double *t, const double *mu,
                             const double *Sigma, int full, int statistic, int alternative,
                             double tol, int B, double *ans) {
    record_permutation_test("C_permutation_test_logp", x, codes, p, y, q, weights, n, t, mu, Sigma,
                            full, statistic, alternative, tol, B, ans);
}

SEXP R_LinstatTest(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP statistic, SEXP alternative,
                   SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts) {
    const char *fn = "R_LinstatTest";
    check_list(fn, x, select);
    const R_xlen_t nvar = XLENGTH(x);
    const TestRequest asked =
        read_request(fn, statistic, alternative, distribution, B, abseps, maxpts);
    check_responses(y, weights, fn);
    const void *vmax = vmaxget();
    int *masked = nullptr;
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(new_tests(nvar, test_rows));
    double *out = REAL(ans);
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        R_CheckUserInterrupt();
        if (masked == nullptr) masked = masked_weights_scratch(y, weights);
        const void *vmax_i = vmaxget();
        const Names nm = names_for(fn, static_cast<int>(i + 1), false);
        const Prepared v = prepare_variable(VECTOR_ELT(x, i), y, weights, masked, nm, INT32_MAX);
        check_test_variable(v, masked, nm);
        test_variable(v, REAL(y), masked, nm, asked, out + test_rows * i, nullptr);
        UNPROTECT(v.protected_count);
        vmaxset(vmax_i);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

// The tests on the cases of a node.
SEXP R_LinstatTest_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP statistic,
                          SEXP alternative, SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts) {
    const char *fn = "R_LinstatTest_subset";
    const TestRequest asked =
        read_request(fn, statistic, alternative, distribution, B, abseps, maxpts);
    const void *vmax = vmaxget();
    SEXP ans = PROTECT(new_tests(XLENGTH(x), test_rows));
    test_node(fn, x, select, y, weights, subset, asked, REAL(ans), test_rows, nullptr);
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
