/*
 * The decision mode of the node tests:
 *
 *   R_LinstatTest_decide(x, select, y, weights, subset, statistic,
 *                        alternative, distribution, B, abseps, maxpts,
 *                        alpha, adjust)
 *
 * tests the selected variables on the node's cases as R_LinstatTest_subset
 * does, but leaves each asymptotic maximum test's p-value to the node's
 * decision (teststat/node_decision.h), which forms it only where the
 * bounds do not settle which variable has the smallest p-value and whether
 * its adjusted p-value is below alpha.  It returns a list of two:
 *
 *   [[1]] an 8 x length(x) double matrix, one column per variable (NA for
 *         those not selected): rows 1 to 5 as R_LinstatTest's (the
 *         statistic, df, p-value, error and log p, NA where the p-value was
 *         not formed), 6 and 7 the logs of the lower and upper bounds of
 *         the p-value (log p itself, both, where it was formed), 8 what is
 *         known of it: 0 the p-value, 1 bounds from c and k, 2 bounds from
 *         the correlations too;
 *   [[2]] a double vector of 9: the chosen variable's position in x (NA
 *         when none), whether the node splits (0 or 1), whether the choice
 *         is settled (1: always here), the chosen variable's adjusted
 *         p-value and its log (NA where not formed), the logs of the
 *         adjusted bounds, and the counts of p-values formed and
 *         integrated.
 *
 * The variables' p-values that are formed are R_LinstatTest_subset's bit
 * for bit.  Adjustment and alpha: "bonferroni" over the variables tested
 * (the selected ones) or "none"; alpha in (0, 1], 1 splitting always.
 */
#include "decision_entry.h"
#include "errors.h"
#include "mvnorm.h"
#include "r_host.h"
#include "scratch.h"
#include "test_entry.h"

#include <cmath>
#include <new>

using namespace linsplit;

namespace {

// The outcome of a variable into rows 3 to 8 of its column.
void write_outcome(const NodeTestOutcome &o, double *col) {
    const bool f = o.known == PvalueKnown::formed;
    col[2] = f ? o.p : NA_REAL;
    col[3] = f ? o.error : NA_REAL;
    col[4] = f ? o.log_p : NA_REAL;
    col[row_log_lower] = o.log_lower;
    col[row_log_upper] = o.log_upper;
    col[row_known] = static_cast<double>(static_cast<int>(o.known));
}

double or_na(double v) {
    return std::isnan(v) ? NA_REAL : v;
}

} // namespace

extern "C" SEXP R_LinstatTest_decide(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset,
                                     SEXP statistic, SEXP alternative, SEXP distribution, SEXP B,
                                     SEXP abseps, SEXP maxpts, SEXP alpha, SEXP adjust) {
    const char *fn = "R_LinstatTest_decide";
    const TestRequest asked =
        read_request(fn, statistic, alternative, distribution, B, abseps, maxpts);
    const DecisionRule rule = read_rule(fn, alpha, adjust);
    check_list(fn, x, select);
    const void *vmax = vmaxget();
    const R_xlen_t nvar = XLENGTH(x);
    SEXP tests = PROTECT(new_tests(nvar, decision_rows));
    SEXP store = PROTECT(Rf_allocVector(VECSXP, nvar));
    NodeTest *nt = scratch_unset<NodeTest>(nvar);
    const NodeDeferrals defer{store, nt, 0};
    test_node(fn, x, select, y, weights, subset, asked, REAL(tests), decision_rows, &defer);
    const int m = defer.count;

    // The positions of the selected variables, and the most components an
    // integration may have.
    int *position = scratch_unset<int>(m);
    const int *sel = LOGICAL(select);
    int most_k = 1;
    for (R_xlen_t i = 0, j = 0; i < nvar; i++)
        if (sel[i] != 0) position[j++] = static_cast<int>(i);
    for (int j = 0; j < m; j++)
        if (nt[j].pending && nt[j].df > most_k) most_k = nt[j].df;
    double *work =
        scratch_unset<double>(static_cast<std::int64_t>(node_decision_work_doubles(nt, m)));
    NodeTestOutcome *out = scratch_unset<NodeTestOutcome>(m);

    // The stream of the integrations is set up only where one may run; it
    // is put back before anything can raise.
    bool pending = false;
    for (int j = 0; j < m; j++)
        pending = pending || nt[j].pending;
    NodeDecision dec;
    RHost host;
    host.begin();
    const Host h = host.host();
    SeededIntegration seeded;
    PvalueSettings settings{asked.tol, asked.abseps, asked.maxpts, MaximumIntegrator()};
    if (pending) {
        seeded.begin(most_k);
        settings.integrate = seeded.integrator();
    }
    const Status status = decide_node(nt, m, rule, settings, &h, work, out, &dec);
    if (pending) seeded.end();
    host.end(status, fn, 0);

    double *cols = REAL(tests);
    for (int j = 0; j < m; j++)
        write_outcome(out[j], cols + static_cast<std::size_t>(decision_rows) * position[j]);
    SEXP d = PROTECT(Rf_allocVector(REALSXP, decision_length));
    double *dv = REAL(d);
    dv[at_variable] = dec.best >= 0 ? position[dec.best] + 1 : NA_REAL;
    dv[at_split] = dec.split ? 1 : 0;
    dv[at_settled] = dec.choice_settled ? 1 : 0;
    dv[at_p] = or_na(dec.p);
    dv[at_log_p] = or_na(dec.log_p);
    dv[at_log_lower] = or_na(dec.log_lower);
    dv[at_log_upper] = or_na(dec.log_upper);
    dv[at_formed] = dec.formed;
    dv[at_integrated] = dec.integrated;
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(ans, 0, tests);
    SET_VECTOR_ELT(ans, 1, d);
    UNPROTECT(4);
    vmaxset(vmax);
    return ans;
}
