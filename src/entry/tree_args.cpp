/*
 * The arguments of the tree engine's entry points: everything is checked
 * before the engine runs, so that it never meets a value it cannot take.
 */
#include "tree_args.h"

#include "errors.h"
#include "scratch.h"

#include "../core/limits.h"

#include <Rinternals.h>

#include <cmath>
#include <cstdint>

namespace linsplit {

using namespace tree;

namespace {

// The settings' positions in control.
enum Setting {
    set_statistic,
    set_permute,
    set_B,
    set_abseps,
    set_maxpts,
    set_bonferroni,
    set_alpha,
    set_minsplit,
    set_minbucket,
    set_maxdepth,
    set_mtry,
    set_maxsurrogate,
    set_maxcompete,
    settings_count
};

int whole_setting(const double *c, int k, double lo, double hi, const char *what, const char *fn) {
    const double v = c[k];
    if (!(v >= lo && v <= hi) || v != std::floor(v))
        fail("%s: %s must be a whole number in [%g, %g], not %g", fn, what, lo, hi, v);
    return static_cast<int>(v);
}

} // namespace

tree::TreeSettings read_tree_settings(SEXP control, int nvar, const char *fn) {
    if (TYPEOF(control) != REALSXP || XLENGTH(control) != settings_count)
        fail("%s: control must be a double vector of %d settings", fn, settings_count);
    const double *c = REAL(control);
    TreeSettings s;
    s.statistic =
        static_cast<TestStatistic>(whole_setting(c, set_statistic, 0, 1, "statistic", fn));
    s.permute = whole_setting(c, set_permute, 0, 1, "permute", fn) == 1;
    s.B = whole_setting(c, set_B, 1, INT32_MAX, "B", fn);
    s.abseps = c[set_abseps];
    if (!(s.abseps > 0 && std::isfinite(s.abseps)))
        fail("%s: abseps must be a positive number, not %g", fn, s.abseps);
    s.maxpts = whole_setting(c, set_maxpts, 1, INT32_MAX, "maxpts", fn);
    s.bonferroni = whole_setting(c, set_bonferroni, 0, 1, "bonferroni", fn) == 1;
    s.alpha = c[set_alpha];
    if (!(s.alpha > 0 && s.alpha <= 1)) fail("%s: alpha must be in (0, 1], not %g", fn, s.alpha);
    s.minsplit = whole_setting(c, set_minsplit, 0, INT32_MAX, "minsplit", fn);
    s.minbucket = whole_setting(c, set_minbucket, 1, INT32_MAX, "minbucket", fn);
    s.maxdepth = whole_setting(c, set_maxdepth, 0, INT32_MAX, "maxdepth", fn);
    s.mtry = whole_setting(c, set_mtry, 0, nvar, "mtry", fn);
    s.maxsurrogate = whole_setting(c, set_maxsurrogate, 0, INT32_MAX, "maxsurrogate", fn);
    s.maxcompete = whole_setting(c, set_maxcompete, 0, INT32_MAX, "maxcompete", fn);
    return s;
}

// The variables of x as the engine reads them, into vars (nvar, from
// R_alloc); every value is checked where it can reach the engine.
template <class Wt>
void read_tree_variables(SEXP x, SEXP levels, int n, const Wt *w, TreeVariable *vars,
                         const char *fn) {
    const R_xlen_t nvar = XLENGTH(x);
    for (R_xlen_t v = 0; v < nvar; v++) {
        SEXP xv = VECTOR_ELT(x, v);
        const int K = INTEGER(levels)[v];
        const int at = static_cast<int>(v + 1);
        if (XLENGTH(xv) != n)
            fail("%s: variable %d has %lld values, not %d", fn, at,
                 static_cast<long long>(XLENGTH(xv)), n);
        TreeVariable &tv = vars[v];
        if (K == 0) {
            if (TYPEOF(xv) == INTSXP || TYPEOF(xv) == LGLSXP) {
                tv = TreeVariable{nullptr, nullptr, 0,
                                  TYPEOF(xv) == INTSXP ? INTEGER(xv) : LOGICAL(xv)};
                continue;
            }
            if (TYPEOF(xv) != REALSXP)
                fail("%s: variable %d must be a double, integer or logical vector", fn, at);
            tv = TreeVariable{REAL(xv), nullptr, 0};
            for (int i = 0; i < n; i++) {
                const double d = tv.values[i];
                if (std::isinf(d) && (w == nullptr || w[i] > 0))
                    fail("%s: variable %d has an infinite value at case %d", fn, at, i + 1);
                look_at_interrupt(i);
            }
        } else {
            if (TYPEOF(xv) != INTSXP)
                fail("%s: variable %d must be an integer vector of level codes", fn, at);
            if (K < 1 || K > max_factor_levels)
                fail("%s: variable %d has %d levels; 1 to %d are supported", fn, at, K,
                     max_factor_levels);
            tv = TreeVariable{nullptr, INTEGER(xv), K};
            for (int i = 0; i < n; i++) {
                const int c = tv.codes[i];
                if (c != NA_INTEGER && (c < 1 || c > K))
                    fail("%s: variable %d has code %d at case %d, outside 1..%d", fn, at, c, i + 1,
                         K);
                look_at_interrupt(i);
            }
        }
    }
}

tree::TreeData read_tree_data(SEXP x, SEXP levels, SEXP y, SEXP weights, const char *fn) {
    if (TYPEOF(x) != VECSXP || XLENGTH(x) < 1) fail("%s: x must be a list of variables", fn);
    if (TYPEOF(levels) != INTSXP || XLENGTH(levels) != XLENGTH(x))
        fail("%s: levels must be an integer vector, one per variable", fn);
    if (XLENGTH(x) > INT32_MAX) fail("%s: too many variables", fn);
    if (TYPEOF(y) != REALSXP) fail("%s: y must be a double matrix or vector", fn);
    TreeData d;
    if (!Rf_isMatrix(y) && XLENGTH(y) > INT32_MAX) fail("%s: y is too long", fn);
    d.n = Rf_isMatrix(y) ? Rf_nrows(y) : static_cast<int>(XLENGTH(y));
    d.q = Rf_isMatrix(y) ? Rf_ncols(y) : 1;
    if (d.n < 1 || d.q < 1) fail("%s: y must have at least one row and one column", fn);
    if ((TYPEOF(weights) != INTSXP && TYPEOF(weights) != REALSXP) ||
        (XLENGTH(weights) != 0 && XLENGTH(weights) != d.n))
        fail("%s: weights must be an integer or double vector of length 0 or %d", fn, d.n);
    const int *w = XLENGTH(weights) && TYPEOF(weights) == INTSXP ? INTEGER(weights) : nullptr;
    const double *dw = XLENGTH(weights) && TYPEOF(weights) == REALSXP ? REAL(weights) : nullptr;
    std::int64_t total = 0;
    for (int i = 0; w && i < d.n; i++) {
        if (w[i] == NA_INTEGER || w[i] < 0)
            fail("%s: weights must not be missing or negative (case %d)", fn, i + 1);
        total += w[i];
    }
    if (total > INT32_MAX) fail("%s: the weights sum to more than %d", fn, INT32_MAX);
    // Double weights: finite and not negative, their sum (in case order,
    // as the engine sums them) finite.
    double dtotal = 0;
    for (int i = 0; dw && i < d.n; i++) {
        if (!(dw[i] >= 0) || !std::isfinite(dw[i]))
            fail("%s: weights must be finite and not negative (case %d)", fn, i + 1);
        dtotal += dw[i];
    }
    if (!std::isfinite(dtotal)) fail("%s: the weights sum beyond the range of doubles", fn);
    const double *yv = REAL(y);
    for (int j = 0; j < d.q; j++)
        for (int i = 0; i < d.n; i++)
            if ((w    ? w[i] > 0
                 : dw ? dw[i] > 0
                      : true) &&
                !std::isfinite(yv[static_cast<std::size_t>(j) * d.n + i]))
                fail("%s: y has a non-finite value at case %d in column %d", fn, i + 1, j + 1);
    d.nvar = static_cast<int>(XLENGTH(x));
    TreeVariable *vars = scratch_unset<TreeVariable>(d.nvar);
    if (dw)
        read_tree_variables(x, levels, d.n, dw, vars, fn);
    else
        read_tree_variables(x, levels, d.n, w, vars, fn);
    d.vars = vars;
    d.y = yv;
    d.weights = w;
    d.double_weights = dw;
    return d;
}

template void read_tree_variables(SEXP, SEXP, int, const int *, TreeVariable *, const char *);
template void read_tree_variables(SEXP, SEXP, int, const double *, TreeVariable *, const char *);

} // namespace linsplit
