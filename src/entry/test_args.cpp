/*
 * The arguments of R_LinstatTest and R_LinstatTest_subset (see test_entry.cpp)
 * and of the decision mode (decision_entry.cpp), each refused with an R error
 * that names the entry point; and the same strings read without raising,
 * for the frame of their tests (test_labels.cpp).
 */
#include "test_args.h"

#include "../core/zero_variance.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace linsplit {

namespace {

// The options of the tests' strings, in the order of their enums.
const char *const statistics[] = {"maximum", "quadratic"};
const char *const alternatives[] = {"two.sided", "greater", "less"};
const char *const distributions[] = {"asymptotic", "permutation"};
// Adjustment's order: none = 0, bonferroni = 1.
const char *const adjustments[] = {"none", "bonferroni"};

// The position of the single string s among options, or -1.
int option_of(SEXP s, const char *const *options, int count) {
    if (TYPEOF(s) == STRSXP && XLENGTH(s) == 1 && STRING_ELT(s, 0) != NA_STRING) {
        const char *v = CHAR(STRING_ELT(s, 0));
        for (int i = 0; i < count; i++)
            if (std::strcmp(v, options[i]) == 0) return i;
    }
    return -1;
}

int string_choice(SEXP s, const char *arg, const char *const *options, int count, const char *fn) {
    const int at = option_of(s, options, count);
    if (at >= 0) return at;
    char list[128] = "";
    for (int i = 0; i < count; i++) {
        std::strncat(list, i == 0 ? "\"" : (i + 1 == count ? "\" or \"" : "\", \""),
                     sizeof list - std::strlen(list) - 1);
        std::strncat(list, options[i], sizeof list - std::strlen(list) - 1);
    }
    fail("%s: %s must be one of %s\"", fn, arg, list);
}

// A single whole number in lo .. INT32_MAX.
int whole_number(SEXP s, const char *arg, int lo, const char *fn) {
    if ((TYPEOF(s) == INTSXP || TYPEOF(s) == REALSXP) && XLENGTH(s) == 1) {
        const double v = Rf_asReal(s);
        // The range is tested before the cast, which is undefined for a double outside int. NA,
        // NaN and infinities stop at isfinite, 2.5 at the floor.
        if (std::isfinite(v) && v == std::floor(v) && v >= lo && v <= INT32_MAX)
            return static_cast<int>(v);
    }
    fail("%s: %s must be a single whole number between %d and %d", fn, arg, lo, INT32_MAX);
}

double positive_number(SEXP s, const char *arg, const char *fn) {
    if ((TYPEOF(s) == INTSXP || TYPEOF(s) == REALSXP) && XLENGTH(s) == 1) {
        const double v = Rf_asReal(s);
        if (std::isfinite(v) && v > 0) return v;
    }
    fail("%s: %s must be a single positive number", fn, arg);
}

} // namespace

void check_responses(SEXP y, SEXP weights, const char *fn) {
    // Must precede NROW and REAL, which rely on the type; such arguments pass here without a
    // message.
    if (TYPEOF(y) != REALSXP || TYPEOF(weights) != INTSXP || too_long(y)) return;
    const int n = NROW(y), q = NCOL(y);
    if (XLENGTH(weights) != n) return; // refused with the records' message
    const int *w = first_weights(weights, n);
    const double *yv = REAL(y);
    // A missing or negative weight is below 1 as an int, so its case is skipped here.
    for (int j = 0; j < q; j++)
        for (int i = 0; i < n; i++)
            if (w[i] > 0 && !std::isfinite(yv[static_cast<std::size_t>(j) * n + i]))
                fail("%s: y has a non-finite value at case %d in column %d, which has a "
                     "positive weight",
                     fn, i + 1, j + 1);
}

void check_test_variable(const Prepared &v, const int *masked, const Names &nm, const int *cases) {
    for (int i = 0; i < v.n; i++) {
        // Negative weights stop here, so the nonzero ones below are positive. Codes have null
        // values and skip the second check.
        if (masked[i] < 0)
            fail("%s: the case weights must not be negative, but case %d has weight %d", nm.fn,
                 case_number(cases, i), masked[i]);
        if (masked[i] != 0 && v.x.values != nullptr && !std::isfinite(v.x.values[i]))
            fail("%s: %s has a non-finite value at case %d, which has a positive weight", nm.fn,
                 nm.who, case_number(cases, i));
    }
}

void check_node_responses(const NodeData &node, const Cases &c, const char *fn) {
    // Every value is looked at first without regard to its weight and
    // without a branch: v * 0 is 0 for a finite v and NaN otherwise, summed
    // in four chains (at a small node a test per value cost as much as the
    // sums of its column).  Only a non-finite value sends the search, in
    // order, for the first one that has a positive weight.
    double zero[4] = {0, 0, 0, 0};
    const std::size_t all = static_cast<std::size_t>(node.q) * c.m;
    std::size_t i = 0;
    for (; i + 4 <= all; i += 4)
        for (int u = 0; u < 4; u++)
            zero[u] += node.rows[i + u] * 0.0;
    for (; i < all; i++)
        zero[0] += node.rows[i] * 0.0;
    const bool bad = !(zero[0] + zero[1] + zero[2] + zero[3] == 0);
    if (!bad) return;
    for (int j = 0; j < node.q; j++)
        for (int k = 0; k < c.m; k++)
            if (node.weights_node[k] > 0 &&
                !std::isfinite(node.rows[static_cast<std::size_t>(j) * c.m + k]))
                fail("%s: y has a non-finite value at case %d in column %d, which has a "
                     "positive weight",
                     fn, c.at[k], j + 1);
}

TestRequest read_request(const char *fn, SEXP statistic, SEXP alternative, SEXP distribution,
                         SEXP B, SEXP abseps, SEXP maxpts) {
    const auto stat =
        static_cast<TestStatistic>(string_choice(statistic, "statistic", statistics, 2, fn));
    const auto alt =
        static_cast<Alternative>(string_choice(alternative, "alternative", alternatives, 3, fn));
    const bool permute = string_choice(distribution, "distribution", distributions, 2, fn) == 1;
    const int nperm = permute ? whole_number(B, "B", 1, fn) : 0;
    const double eps = positive_number(abseps, "abseps", fn);
    const int pts = whole_number(maxpts, "maxpts", 1, fn);
    return TestRequest{stat, alt, permute, nperm, eps, pts, variance_tol};
}

DecisionRule read_rule(const char *fn, SEXP alpha, SEXP adjust) {
    DecisionRule rule;
    if (!((TYPEOF(alpha) == REALSXP || TYPEOF(alpha) == INTSXP) && XLENGTH(alpha) == 1))
        fail("%s: alpha must be a single number in (0, 1]", fn);
    rule.alpha = Rf_asReal(alpha);
    if (!(rule.alpha > 0 && rule.alpha <= 1))
        fail("%s: alpha must be a single number in (0, 1], not %g", fn, rule.alpha);
    const int a = option_of(adjust, adjustments, 2);
    if (a < 0) fail("%s: adjust must be one of \"bonferroni\" or \"none\"", fn);
    rule.adjust = static_cast<Adjustment>(a);
    return rule;
}

bool read_choices(SEXP statistic, SEXP alternative, SEXP distribution, SEXP adjust,
                  TestChoices *out) {
    const int stat = option_of(statistic, statistics, 2);
    const int alt = option_of(alternative, alternatives, 3);
    const int dist = option_of(distribution, distributions, 2);
    const int a = option_of(adjust, adjustments, 2);
    if (stat < 0 || alt < 0 || dist < 0 || a < 0) return false;
    *out = TestChoices{static_cast<TestStatistic>(stat), static_cast<Alternative>(alt), dist == 1,
                       static_cast<Adjustment>(a)};
    return true;
}

} // namespace linsplit
