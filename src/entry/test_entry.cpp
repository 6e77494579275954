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
 * The tests of each record are those of record_tests.h, which also has the
 * exported kernels on one record.  All of them run on R's thread: R's
 * random numbers, mvtnorm and R's errors.  The decision mode
 * (decision_entry.cpp) runs the same tests.
 */
#include "test_entry.h"

#include "r_host.h"

#include "../core/zero_variance.h"

#include <cmath>
#include <limits>
#include <new>

using namespace linsplit;

namespace {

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

// The record of a prepared variable under int weights, as R_LinstatTest and
// R_LinstatTest_subset form it.
struct PreparedFormer final : RecordFormer {
    const Prepared &v;
    const double *y;
    const int *masked;
    const Names &nm;
    RecordMoments moments;
    PreparedFormer(const Prepared &v_, const double *y_, const int *masked_, const Names &nm_)
        : v(v_), y(y_), masked(masked_), nm(nm_) {}
    void form(bool variances_only, double *T, double *E, double *V, double *scale) override {
        if (variances_only) {
            double *work = scratch_unset<double>(
                static_cast<std::int64_t>(record_variances_work_doubles(v.x.p, v.q)));
            with_interrupts(nm.fn, [&](Pace *pace) {
                return linstat_record_variances(v.x, y, v.q, masked, v.sumweights, v.n, T, E, V,
                                                work, scale, pace);
            });
        } else {
            double *work = scratch_unset<double>(
                static_cast<std::int64_t>(record_moments_work_doubles(v.x.p, v.q, v.n)));
            with_interrupts(nm.fn, [&](Pace *pace) {
                return linstat_record_moments(v.x, y, v.q, masked, v.sumweights, v.n, T, E, V, work,
                                              &moments, scale, pace);
            });
        }
    }
    void covariance(const int *index, int k, double *S) override {
        covariance_block(moments, index, k, S);
    }
    PermutationProblem problem(const double *T, const double *E, Variances var) override {
        return PermutationProblem{v.x, y,       v.q, masked, v.n, v.sumweights, T, E,
                                  var, nullptr, {},  0,      0};
    }
};

} // namespace

namespace linsplit {

// No test forms the full covariance: the variances tell which components
// take part, and the covariance of those alone is formed where it is
// needed (the quadratic form; the maximum's asymptotic p-value for 2 to
// 1000 of them), each element the full record's bit for bit.
void test_formed(RecordFormer &former, int p, int q, double sumweights, const Names &nm,
                 const TestRequest &asked, double *col, Deferral *defer) {
    const bool maximum = asked.statistic == TestStatistic::maximum;
    const std::int64_t d = static_cast<std::int64_t>(p) * q;
    const int di = static_cast<int>(d);
    double *T = scratch_unset<double>(d), *E = scratch_unset<double>(d);
    double *V = scratch_unset<double>(d), *scale = scratch_unset<double>(d);
    // Only the moments give covariances, and they hold covInf, q x q: q is
    // bounded as for the full record.  Weights summing to at most 1 leave
    // nothing to test (and n = 0 any q).
    const bool variances_only = (maximum && asked.permute) || sumweights <= 1;
    if (!variances_only && q > max_components)
        fail("%s: y has %d columns; at most %d are supported for the %s test", nm.fn, q,
             max_components, maximum ? "asymptotic maximum" : "quadratic");
    former.form(variances_only, T, E, V, scale);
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
        former.covariance(r.index, r.k, S);
        if (!finite_values(S, kk)) return not_a_number(col);
        r.block = S;
    }
    if (asked.permute) {
        PermutationProblem pb = former.problem(T, E, r.var);
        pb.alt = asked.alt;
        pb.tol = asked.tol;
        pb.B = asked.B;
        permutation(pb, r, asked.statistic, nm.fn, col);
    } else if (maximum) {
        maximum_test(r, asked.alt, asked.tol, asked.abseps, asked.maxpts, nm.fn, col, defer);
    } else {
        quadratic_test(r, asked.tol, nm.fn, col);
    }
}

void test_variable(const Prepared &v, const double *y, const int *masked, const Names &nm,
                   const TestRequest &asked, double *col, Deferral *defer) {
    PreparedFormer former(v, y, masked, nm);
    test_formed(former, v.x.p, v.q, v.sumweights, nm, asked, col, defer);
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

extern "C" {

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
