/*
 * The tests of one record as the entry points run them: the components
 * taking part, the maximum test with its p-value step and the seeded
 * integration, the quadratic test and the permutation test, each into
 * test_rows doubles (statistic, df, p-value, error, log p); and the
 * exported kernels on one record, C_maximum_test, C_quadratic_test and
 * C_permutation_test (four doubles) and their _logp siblings (five).
 *
 * The p-values' rules are the kernels' (teststat/maximum_pvalue.h,
 * teststat/quadratic.h); here are the multivariate normal integration that
 * the maximum's asks for (on a stream seeded from its inputs, mvnorm.h),
 * R's random numbers around the permutations, and the errors.
 */
#include "record_tests.h"

#include "argument_checks.h"
#include "errors.h"
#include "mvnorm.h"
#include "r_host.h"

#include "../core/limits.h"

#include "../core/zero_variance.h"
#include "../teststat/components.h"
#include "../teststat/maximum.h"
#include "../teststat/maximum_pvalue.h"
#include "../teststat/quadratic.h"

#include <R_ext/Random.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace linsplit {

namespace {

// Quiet NaN marks a record with no usable result; maximum_test writes NA_REAL instead for a
// p-value that is merely deferred, so the two stay distinct.
const double nan_value = std::numeric_limits<double>::quiet_NaN();

// The arguments that the three kernels share, checked as `fn`.
void check_tol(double tol, const char *fn) {
    // The condition is written as a negated range so that a NaN tol, for which both comparisons
    // are false, is refused too; 0 is accepted and 1 is not.
    if (!(tol >= 0 && tol < 1)) fail("%s: tol must be at least 0 and below 1, not %g", fn, tol);
}

Alternative alternative_of(int code, const char *fn) {
    // The range is checked before the cast, so that the enum can only hold one of its three codes.
    if (code < 0 || code > 2)
        fail("%s: alternative must be 0 (two-sided), 1 (greater) or 2 (less), not %d", fn, code);
    return static_cast<Alternative>(code);
}

void check_integration(double abseps, int maxpts, const char *fn) {
    // A NaN fails the comparison and an infinity fails isfinite, so both are refused along with
    // zero and negative values.
    if (!(abseps > 0 && std::isfinite(abseps)))
        fail("%s: abseps must be a positive number, not %g", fn, abseps);
    if (maxpts < 1) fail("%s: maxpts must be at least 1, not %d", fn, maxpts);
}

} // namespace

// The components taking part, from a record's variances (scratch from
// R_alloc).
TestRecord taking_part(const double *t, const double *mu, Variances var, int d, double tol) {
    // The floor is worked out from all d variances, read at var.stride, before any component is
    // chosen. The block starts as null; a caller that needs covariances has to form it from the
    // index set below.
    TestRecord r{t, mu,      var,    d, positive_variance_floor(var.v, d, var.stride, tol),
                 0, nullptr, nullptr};
    // There is room for all d positions, since every component may take part; only the first k
    // entries are meaningful afterwards. The array lives on R's transient stack, so the record
    // must not outlive the caller's vmaxset.
    int *index = scratch_unset<int>(d);
    r.k = components_taking_part(var, d, r.floor, index);
    r.index = index;
    return r;
}

void not_a_number(double *ans) {
    for (int k = 0; k < test_rows; k++)
        ans[k] = nan_value;
}

// The correlations are formed only when the step asks for them, the
// stream of the integration set up only when it asks for that.
void maximum_test(const TestRecord &r, Alternative alt, double tol, double abseps, int maxpts,
                  const char *fn, double *ans, Deferral *defer) {
    int k = 0;
    // The call also sets k, which is reported as the degrees of freedom and sizes the correlations
    // below.
    const double c = maximum_statistic(r.t, r.mu, r.var, r.d, r.floor, alt, &k);
    // The first attempt passes neither correlations nor work space. The returned status says
    // whether that was enough, so a record that needs no correlations never pays for them.
    MaximumPvalue pv = maximum_pvalue(c, k, nullptr, alt, tol, nullptr);
    ans[0] = c;
    ans[1] = k;
    if (pv.status == PvalueStatus::needs_correlations) {
        // The block is null for a record of variances alone, and correlation_packed would have
        // nothing to read.
        if (r.block == nullptr)
            fail("%s: the asymptotic p-value of the maximum of %d components needs their "
                 "correlations, which a record of variances does not hold",
                 fn, k);
        // One correlation is stored per pair of components, so k = 4 gives 4 * 3 / 2 = 6. The
        // product is taken in 64 bits because k * (k - 1) can pass the int range before it is
        // halved.
        const std::int64_t pairs = static_cast<std::int64_t>(k) * (k - 1) / 2;
        if (defer != nullptr) {
            // The new vector is unprotected until it is placed in the store, so nothing that
            // allocates may come between these two lines. From then on the store keeps it alive,
            // and with it the pointer that the pending test carries.
            SEXP held = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(pairs));
            SET_VECTOR_ELT(defer->store, defer->slot, held);
            correlation_packed(r.block, k, REAL(held));
            *defer->test = pending_maximum(c, k, REAL(held), alt);
            defer->deferred = true;
            // The statistic and k are already in ans; the other three rows stay NA until the
            // decision supplies them.
            ans[2] = ans[3] = ans[4] = NA_REAL;
            return;
        }
        double *corr = scratch_unset<double>(pairs);
        correlation_packed(r.block, k, corr);
        double *work =
            scratch_unset<double>(static_cast<std::int64_t>(maximum_pvalue_work_doubles(k)));
        // The second attempt starts afresh with the correlations and replaces pv entirely. It may
        // finish the p-value or ask for the integration.
        pv = maximum_pvalue(c, k, corr, alt, tol, work);
    }
    // The integral takes k, the correlations and the alternative from pv, as the step left them,
    // not from the local variables of the same meaning.
    if (pv.status == PvalueStatus::needs_integration) {
        SeededIntegration seeded;
        seeded.begin(pv.k);
        const MaximumIntegrator in = seeded.integrator();
        double p = 1, error = 0;
        // The outcome is kept in ok and handed on only after seeded.end(), so that a failed
        // integration also closes the seeded stream.
        const bool ok = in.maximum(in.ctx, c, pv.k, pv.corr, pv.alt, abseps, maxpts, &p, &error);
        seeded.end();
        integrated_pvalue(&pv, c, ok, p, error);
    }
    ans[2] = pv.p;
    ans[3] = pv.error;
    ans[4] = pv.log_p;
}

// Nothing that owns memory is alive when RHost::end raises.
void quadratic_test(const TestRecord &r, double tol, const char *fn, double *ans) {
    RHost host;
    host.begin();
    QuadraticForm form;
    const Status status = quadratic_form(r.block, r.index, r.k, tol, host.host(), &form);
    host.end(status, fn, 0);
    // The statistic reads the form, so it is computed, and the rank and finite flag copied out,
    // before the form is released.
    const double c = quadratic_statistic(form, r.t, r.mu);
    const int rank = form.rank;
    const bool finite = form.finite;
    release(&form);
    // A form that is not finite gives NaN in all five rows, including the rank, and c is dropped.
    if (!finite) {
        not_a_number(ans);
        return;
    }
    // With rank 0 no direction is left to test, and the statistic is reported as exactly 0
    // whatever c came out as.
    ans[0] = rank == 0 ? 0 : c;
    ans[1] = rank;
    ans[2] = quadratic_pvalue(c, rank);
    ans[3] = 0;
    ans[4] = quadratic_log_pvalue(c, rank);
}

// R's random numbers around the permutations (and the form's eigen
// decomposition, under the same host).
void permutation(PermutationProblem pb, const TestRecord &r, TestStatistic statistic,
                 const char *fn, double *ans) {
    // The generator's state is loaded here and written back by PutRNGstate before host.end. Since
    // host.end may leave by an R error, the reverse order would lose the advance of the random
    // stream on a failure.
    GetRNGstate();
    RHost host;
    host.begin();
    QuadraticForm form;
    Status status = Status::ok;
    if (statistic == TestStatistic::quadratic) {
        status = quadratic_form(r.block, r.index, r.k, pb.tol, host.host(), &form);
        // pb is a by-value copy, so pointing it at this local form does not touch the caller's
        // problem. Under the maximum statistic pb.form keeps the value it came with.
        pb.form = &form;
    }
    TestResult res;
    // A failed factorisation skips the permutations, and its status goes on to host.end unchanged.
    // Otherwise the form is released whether or not the permutations succeeded.
    if (status == Status::ok) {
        status = permutation_test(pb, host.host(), &res);
        release(&form);
    }
    PutRNGstate();
    host.end(status, fn, pb.n);
    // This is reached only when the status was ok, as host.end raises otherwise; res is therefore
    // filled in.
    ans[0] = res.statistic;
    ans[1] = res.degrees;
    ans[2] = res.p;
    ans[3] = res.error;
    // The log is taken of the finished p-value, so p = 0.05 gives about -2.996 and it carries no
    // more precision than p itself.
    ans[4] = std::log(res.p);
}

// The k x k covariance of the components of a full covariance that take
// part, for the quadratic form (scratch from R_alloc).
TestRecord full_record(const double *t, const double *mu, const double *Sigma, int pq, double tol) {
    const std::size_t ds = static_cast<std::size_t>(pq);
    // A stride of pq + 1 walks the diagonal of the pq x pq matrix: for pq = 3 the variances are at
    // 0, 4 and 8.
    TestRecord r = taking_part(t, mu, Variances{Sigma, ds + 1}, pq, tol);
    // With k = 0 the scratch still holds one element, so the block is never null for a record made
    // here.
    double *S = scratch_unset<double>(static_cast<std::int64_t>(r.k) * r.k);
    sub_covariance(Sigma, pq, r.index, r.k, S);
    r.block = S;
    return r;
}

namespace {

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
    // With full set, Sigma is a matrix and its diagonal is read; without it, Sigma holds just the
    // pq variances side by side, hence stride 1.
    TestRecord r = taking_part(t, mu, Variances{Sigma, full ? ds + 1 : 1}, pq, tol);
    // A single component has no pairs, and above the limit the k x k copy is not made. In both
    // cases the block stays null, and maximum_test raises an error if the step asks for
    // correlations after all.
    if (full && r.k >= 2 && r.k <= integration_most_components) {
        double *S = scratch_unset<double>(static_cast<std::int64_t>(r.k) * r.k);
        sub_covariance(Sigma, pq, r.index, r.k, S);
        r.block = S;
    }
    // Without a deferral the p-value is completed in this call.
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
    // Comparing the two null tests for equality catches both mistakes at once: both given and both
    // missing.
    if ((x == nullptr) == (codes == nullptr))
        fail("%s: give either the values x or the level codes, not both or neither", fn);
    if (p < 1 || q < 1 || n < 0)
        fail("%s: p and q must be at least 1 and n not negative (p = %d, q = %d, n = %d)", fn, p, q,
             n);
    if (x != nullptr && p != 1) fail("%s: a variable of values has p = 1, not %d", fn, p);
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    if (statistic != 0 && statistic != 1)
        fail("%s: statistic must be 0 (maximum) or 1 (quadratic), not %d", fn, statistic);
    // A full covariance is limited to max_components; variances alone only need p * q to fit an
    // int. With p = q = 50000 the product is 2500000000, which the 64-bit pq holds and this check
    // refuses, so the later cast to int is exact.
    if (pq > (statistic == 1 || full ? max_components : INT32_MAX))
        fail("%s: p * q = %lld exceeds %d", fn, static_cast<long long>(pq),
             statistic == 1 || full ? max_components : INT32_MAX);
    if (statistic == 1 && !full) fail("%s: the quadratic statistic needs the full covariance", fn);
    check_tol(tol, fn);
    const Alternative alt = alternative_of(alternative, fn);
    if (B < 1) fail("%s: B must be at least 1, not %d", fn, B);
    std::int64_t total = 0;
    for (int i = 0; i < n; i++) {
        // NA_INTEGER is the smallest int, so a missing weight is refused here as negative.
        if (weights[i] < 0)
            fail("%s: the case weights must not be negative, but case %d has weight %d", fn, i + 1,
                 weights[i]);
        total += weights[i];
    }
    // The sum is kept in 64 bits and checked once at the end: two weights of 2000000000 are each
    // valid but together are refused.
    if (!fits_int(total))
        fail("%s: the case weights sum to %lld, outside the range of a 32-bit integer", fn,
             static_cast<long long>(total));
    if (codes != nullptr) {
        // The predicate selects the cases whose weight is not 0, so a code that is out of range
        // matters only where its case counts.
        const int bad = bad_code(codes, weights, n, p, [](int w) { return w != 0; });
        if (bad >= 0) fail_bad_code(fn, "codes", codes[bad], case_number(nullptr, bad), p);
    }
    const void *vmax = vmaxget();
    const int d = static_cast<int>(pq);
    const TestStatistic stat = static_cast<TestStatistic>(statistic);
    // The maximum needs no component list here: permutation reads k, index and block only for the
    // quadratic statistic, and the problem below takes just the variances from this record.
    const TestRecord r =
        stat == TestStatistic::quadratic
            ? full_record(t, mu, Sigma, d, tol)
            : TestRecord{
                  t,       mu,     Variances{Sigma, full ? static_cast<std::size_t>(d) + 1 : 1},
                  d,       0,      0,
                  nullptr, nullptr};
    // The null in the middle is the quadratic form, which permutation fills in once it has been
    // factorised.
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

} // namespace linsplit

using namespace linsplit;

extern "C" {

// The kernels without log p write the first four of its doubles.
void C_maximum_test(const double *t, const double *mu, const double *Sigma, int pq, int full,
                    int alternative, double tol, double abseps, int maxpts, double *ans) {
    // The test writes five doubles, but callers of this kernel provide room for four, so it runs
    // into a local array and log p is dropped in the copy.
    double all[test_rows];
    record_maximum_test("C_maximum_test", t, mu, Sigma, pq, full, alternative, tol, abseps, maxpts,
                        all);
    std::copy(all, all + 4, ans);
}

void C_maximum_test_logp(const double *t, const double *mu, const double *Sigma, int pq, int full,
                         int alternative, double tol, double abseps, int maxpts, double *ans) {
    // The result goes straight into ans, which must have room for test_rows doubles.
    record_maximum_test("C_maximum_test_logp", t, mu, Sigma, pq, full, alternative, tol, abseps,
                        maxpts, ans);
}

void C_quadratic_test(const double *t, const double *mu, const double *Sigma, int pq, double tol,
                      double *ans) {
    double all[test_rows];
    // Each exported kernel passes its own name, so an R error names the function that was called.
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
    // If an R error is raised, the copy below is not reached and the caller's ans is left as it
    // was.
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

} // extern "C"
