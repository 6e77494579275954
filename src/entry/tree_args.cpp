/*
 * The arguments of the tree engine's entry points: everything is checked
 * before the engine runs, so that it never meets a value it cannot take.
 */
#include "tree_args.h"

#include "errors.h"
#include "scratch.h"

#include "../core/limits.h"

#include <Rinternals.h>

#include <cstring>

#include <cmath>
#include <cstdint>
#include <limits>

namespace linsplit {

using namespace tree;

namespace {

// The settings' positions in control.
enum Setting {
    // The enumerators count up from 0 and index control directly, so a setting inserted in the
    // middle moves every later one, and the vector built in R must change with it.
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
    // Last on purpose: its value is the number of settings above it, 13, which is the length that
    // control must have.
    settings_count
};

// Returns setting k of c as an int once it is known to be whole and within [lo, hi], both ends
// allowed.
int whole_setting(const double *c, int k, double lo, double hi, const char *what, const char *fn) {
    const double v = c[k];
    // Written as a negated conjunction so that NaN, for which both comparisons are false, is
    // refused too. With bounds 0 and 1, the value 0.5 passes the range test and fails the floor
    // test. The bounds passed here fit an int, so the cast below cannot overflow.
    if (!(v >= lo && v <= hi) || v != std::floor(v))
        fail("%s: %s must be a whole number in [%g, %g], not %g", fn, what, lo, hi, v);
    return static_cast<int>(v);
}

} // namespace

// Needs nvar, the upper bound of mtry, so the data have to be read before the settings, as
// R_grow_tree does.
tree::TreeSettings read_tree_settings(SEXP control, int nvar, const char *fn) {
    // Type and length come first, because the reads below index c up to the last setting without
    // another check.
    if (TYPEOF(control) != REALSXP || XLENGTH(control) != settings_count)
        fail("%s: control must be a double vector of %d settings", fn, settings_count);
    const double *c = REAL(control);
    TreeSettings s;
    // The range 0 to 1 is enforced on the number before it becomes an enumerator.
    s.statistic =
        static_cast<TestStatistic>(whole_setting(c, set_statistic, 0, 1, "statistic", fn));
    s.permute = whole_setting(c, set_permute, 0, 1, "permute", fn) == 1;
    s.B = whole_setting(c, set_B, 1, INT32_MAX, "B", fn);
    s.abseps = c[set_abseps];
    // NaN fails the first comparison and infinity the second, so both are refused along with zero
    // and negative values.
    if (!(s.abseps > 0 && std::isfinite(s.abseps)))
        fail("%s: abseps must be a positive number, not %g", fn, s.abseps);
    s.maxpts = whole_setting(c, set_maxpts, 1, INT32_MAX, "maxpts", fn);
    s.bonferroni = whole_setting(c, set_bonferroni, 0, 1, "bonferroni", fn) == 1;
    s.alpha = c[set_alpha];
    // Here 1 is allowed and 0 is not; NaN is refused because the comparison is negated.
    if (!(s.alpha > 0 && s.alpha <= 1)) fail("%s: alpha must be in (0, 1], not %g", fn, s.alpha);
    s.minsplit = whole_setting(c, set_minsplit, 0, INT32_MAX, "minsplit", fn);
    s.minbucket = whole_setting(c, set_minbucket, 1, INT32_MAX, "minbucket", fn);
    s.maxdepth = whole_setting(c, set_maxdepth, 0, INT32_MAX, "maxdepth", fn);
    s.mtry = whole_setting(c, set_mtry, 0, nvar, "mtry", fn);
    s.maxsurrogate = whole_setting(c, set_maxsurrogate, 0, INT32_MAX, "maxsurrogate", fn);
    s.maxcompete = whole_setting(c, set_maxcompete, 0, INT32_MAX, "maxcompete", fn);
    return s;
}

namespace {

// The first case (0-based) of positive weight (w null: every case) whose x
// is infinite, or -1.  A grain of cases at a time without a branch per
// case, then the interrupt; only a grain that has one is searched.
template <class Wt> int first_infinite(const double *x, int n, const Wt *w) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int first = 0; first < n; first += entry_grain) {
        const int last = n - first > entry_grain ? first + entry_grain : n;
        // Gathered over all cases of the grain, whatever their weights. NaN never equals infinity,
        // so missing values do not set it.
        bool any = false;
        for (int i = first; i < last; i++)
            any |= std::fabs(x[i]) == inf;
        // A grain may be searched in vain: if its only infinite value is at a case of weight 0,
        // the search returns nothing and the scan goes on with the next grain.
        if (any)
            for (int i = first; i < last; i++)
                if (std::isinf(x[i]) && (w == nullptr || w[i] > 0)) return i;
        R_CheckUserInterrupt();
    }
    return -1;
}

} // namespace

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
        // Each variable must have exactly n values, since the loops below and the engine index all
        // of them by the same case numbers.
        if (XLENGTH(xv) != n)
            fail("%s: variable %d has %lld values, not %d", fn, at,
                 static_cast<long long>(XLENGTH(xv)), n);
        TreeVariable &tv = vars[v];
        if (K == 0) {
            // Integers and logicals have no infinity, so they need no scan of their values. The
            // engine is given R's own vector, not a copy, which must therefore stay alive as long
            // as vars is used.
            if (TYPEOF(xv) == INTSXP || TYPEOF(xv) == LGLSXP) {
                tv = TreeVariable{nullptr, nullptr, 0,
                                  TYPEOF(xv) == INTSXP ? INTEGER(xv) : LOGICAL(xv)};
                continue;
            }
            if (TYPEOF(xv) != REALSXP)
                fail("%s: variable %d must be a double, integer or logical vector", fn, at);
            tv = TreeVariable{REAL(xv), nullptr, 0};
            // Missing values pass; only an infinite value at a case that counts is refused.
            const int i = first_infinite(tv.values, n, w);
            if (i >= 0) fail("%s: variable %d has an infinite value at case %d", fn, at, i + 1);
        } else {
            if (TYPEOF(xv) != INTSXP)
                fail("%s: variable %d must be an integer vector of level codes", fn, at);
            // K is not 0 here, so the lower bound catches negative counts, NA_INTEGER among them.
            if (K < 1 || K > max_factor_levels)
                fail("%s: variable %d has %d levels; 1 to %d are supported", fn, at, K,
                     max_factor_levels);
            tv = TreeVariable{nullptr, INTEGER(xv), K};
            for (int i = 0; i < n; i++) {
                const int c = tv.codes[i];
                // Unlike infinite values, bad codes are refused at every case, even one of weight
                // 0. With K = 3 the codes 1, 2, 3 and NA pass, while 0 and 4 are refused.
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
    // A plain vector can be longer than an int can count, so its length is tested before the cast
    // on the next line. A matrix has int dimensions already.
    if (!Rf_isMatrix(y) && XLENGTH(y) > INT32_MAX) fail("%s: y is too long", fn);
    d.n = Rf_isMatrix(y) ? Rf_nrows(y) : static_cast<int>(XLENGTH(y));
    d.q = Rf_isMatrix(y) ? Rf_ncols(y) : 1;
    if (d.n < 1 || d.q < 1) fail("%s: y must have at least one row and one column", fn);
    // Length 0 stands for no weights and cannot be confused with a full vector, because n is at
    // least 1 by now.
    if ((TYPEOF(weights) != INTSXP && TYPEOF(weights) != REALSXP) ||
        (XLENGTH(weights) != 0 && XLENGTH(weights) != d.n))
        fail("%s: weights must be an integer or double vector of length 0 or %d", fn, d.n);
    // At most one of w and dw is not null. Both are null for an empty vector, and then each case
    // counts with weight 1.
    const int *w = XLENGTH(weights) && TYPEOF(weights) == INTSXP ? INTEGER(weights) : nullptr;
    const double *dw = XLENGTH(weights) && TYPEOF(weights) == REALSXP ? REAL(weights) : nullptr;
    // Summed in 64 bits, because the sum of valid ints can pass the int range: two weights of
    // 2000000000 give 4000000000, which is refused below rather than wrapped.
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
    // Finite weights can still add up to infinity, as two of 1e308 do.
    if (!std::isfinite(dtotal)) fail("%s: the weights sum beyond the range of doubles", fn);
    const double *yv = REAL(y);
    // The response is stored by columns, so case i of column j is at j * n + i: with n = 100, case
    // 4 of column 1 (both 0-based) is at 104. The product is formed in size_t, as it can exceed an
    // int. Non-finite responses are accepted at cases of weight 0.
    for (int j = 0; j < d.q; j++)
        for (int i = 0; i < d.n; i++)
            if ((w    ? w[i] > 0
                 : dw ? dw[i] > 0
                      : true) &&
                !std::isfinite(yv[static_cast<std::size_t>(j) * d.n + i]))
                fail("%s: y has a non-finite value at case %d in column %d", fn, i + 1, j + 1);
    d.nvar = static_cast<int>(XLENGTH(x));
    TreeVariable *vars = scratch_unset<TreeVariable>(d.nvar);
    // The branch picks the template for the weights' type. Without any weights, w is null and the
    // int version counts every case.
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

// The template is only declared in the header, so both weight types are instantiated here for
// callers in other source files.
template void read_tree_variables(SEXP, SEXP, int, const int *, TreeVariable *, const char *);
template void read_tree_variables(SEXP, SEXP, int, const double *, TreeVariable *, const char *);

tree::TreeData read_new_data(SEXP x, SEXP levels, const char *fn) {
    if (TYPEOF(x) != VECSXP || XLENGTH(x) < 1) fail("%s: x must be a list of variables", fn);
    if (TYPEOF(levels) != INTSXP || XLENGTH(levels) != XLENGTH(x))
        fail("%s: levels must be an integer vector, one per variable", fn);
    if (XLENGTH(x) > INT32_MAX) fail("%s: too many variables", fn);
    // The first variable sets the number of cases, and read_tree_variables refuses any other that
    // differs in length. Zero cases are accepted.
    const R_xlen_t n = XLENGTH(VECTOR_ELT(x, 0));
    if (n > INT32_MAX) fail("%s: too many cases", fn);
    TreeData d;
    d.n = static_cast<int>(n);
    d.nvar = static_cast<int>(XLENGTH(x));
    TreeVariable *vars = scratch_unset<TreeVariable>(d.nvar);
    // The cast gives the null pointer a type from which the template argument can be deduced. With
    // no weights, an infinite value is refused at any case.
    read_tree_variables(x, levels, d.n, static_cast<const int *>(nullptr), vars, fn);
    d.vars = vars;
    return d;
}

// Column `name` of the list `table`, of type `type` and length n.
static SEXP table_column(SEXP table, const char *name, SEXPTYPE type, R_xlen_t n, const char *fn) {
    SEXP names = Rf_getAttrib(table, R_NamesSymbol);
    // A table that is not a list never enters the loop and ends in the error below.
    for (R_xlen_t i = 0; TYPEOF(table) == VECSXP && i < XLENGTH(table); i++) {
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) != 0) continue;
        SEXP v = VECTOR_ELT(table, i);
        // A negative n accepts any length. The first column of the name decides: if it does not
        // fit, the search stops with the error and no later one is tried.
        if (TYPEOF(v) != type || (n >= 0 && XLENGTH(v) != n)) break;
        return v;
    }
    fail("%s: the tree's %s is missing or malformed", fn, name);
}

// 0-based copies of a 1-based column (NA to -1), each checked to lie in
// [lo, hi] (1-based) unless NA is allowed.
static int *zero_based(SEXP v, int lo, int hi, bool na, const char *what, const char *fn) {
    const R_xlen_t n = XLENGTH(v);
    int *out = scratch_unset<int>(n);
    const int *p = INTEGER(v);
    for (R_xlen_t i = 0; i < n; i++) {
        // Tested before the range, since NA_INTEGER is the smallest int and would otherwise be
        // refused as below lo.
        if (p[i] == NA_INTEGER && na) {
            out[i] = -1;
        } else if (p[i] == NA_INTEGER || p[i] < lo || p[i] > hi) {
            fail("%s: the tree's %s is out of range at %lld", fn, what,
                 static_cast<long long>(i + 1));
        } else {
            out[i] = p[i] - 1;
        }
    }
    return out;
}

// The tree's table, checked so that every case's route stays inside it and
// ends: a child's row lies after its parent's, and every split reads a
// variable of data d and sides within the pool.
tree::TreeView read_view(SEXP nodes, SEXP sides, SEXP surrogates, const TreeData &d,
                         const char *fn) {
    TreeView t;
    // Taken with any length, which becomes the node count that the other node columns must match.
    SEXP left = table_column(nodes, "left", INTSXP, -1, fn);
    const R_xlen_t nn = XLENGTH(left);
    if (nn < 1 || nn > INT32_MAX) fail("%s: the tree has no nodes", fn);
    t.nodes = static_cast<int>(nn);
    // The lower bound is 2 because row 1 is the root and can be nobody's child. Row 2 becomes 1,
    // and NA, for no child, becomes -1.
    t.left = zero_based(left, 2, t.nodes, true, "left", fn);
    t.right =
        zero_based(table_column(nodes, "right", INTSXP, nn, fn), 2, t.nodes, true, "right", fn);
    t.variable = zero_based(table_column(nodes, "variable", INTSXP, nn, fn), 1, d.nvar, true,
                            "variable", fn);
    t.cut = REAL(table_column(nodes, "cut", REALSXP, nn, fn));
    if (TYPEOF(sides) != INTSXP) fail("%s: the tree's level sides are malformed", fn);
    const int pool = static_cast<int>(XLENGTH(sides));
    t.sides = INTEGER(sides);
    for (int i = 0; i < pool; i++)
        if (t.sides[i] < 0 || t.sides[i] > 2) fail("%s: the tree's level sides are malformed", fn);
    t.sides_at =
        zero_based(table_column(nodes, "sides", INTSXP, nn, fn), 1, pool, true, "sides", fn);
    t.majority =
        zero_based(table_column(nodes, "majority", INTSXP, nn, fn), 1, 2, true, "majority", fn);
    SEXP sv = table_column(surrogates, "variable", INTSXP, -1, fn);
    const R_xlen_t ns = XLENGTH(sv);
    // One past the last surrogate is allowed, as a node without surrogates may point there. With
    // ns = 0 the only valid entry is 1, stored as 0.
    t.surrogate_first = zero_based(table_column(nodes, "surrogate.first", INTSXP, nn, fn), 1,
                                   static_cast<int>(ns) + 1, false, "surrogate.first", fn);
    t.surrogate_count = INTEGER(table_column(nodes, "surrogate.count", INTSXP, nn, fn));
    t.surrogate_variable = zero_based(sv, 1, d.nvar, false, "surrogate variable", fn);
    t.surrogate_cut = REAL(table_column(surrogates, "cut", REALSXP, ns, fn));
    t.surrogate_sides = zero_based(table_column(surrogates, "sides", INTSXP, ns, fn), 1, pool, true,
                                   "surrogate sides", fn);
    t.surrogate_flipped = INTEGER(table_column(surrogates, "flipped", INTSXP, ns, fn));
    // Casting const away is allowed because majority is the copy made by zero_based, not R's own
    // vector.
    int *maj = const_cast<int *>(t.majority);
    for (int i = 0; i < t.nodes; i++) {
        const bool inner = t.left[i] >= 0;
        // A node has both children or neither. Each child lies on a later row than its parent, so
        // the row number grows with every step of a route, which cannot loop and must end at a
        // leaf.
        if (inner != (t.right[i] >= 0) || (inner && (t.left[i] <= i || t.right[i] <= i ||
                                                     t.variable[i] < 0 || t.majority[i] < 0)))
            fail("%s: the tree's node %d is malformed", fn, i + 1);
        if (!inner) continue;
        // zero_based turned the codes 1 and 2 into 0 and 1, with -1 for NA, so this waits until
        // the test above has refused a negative one.
        maj[i] += 1; // back to side_left / side_right
        const TreeVariable &v = d.vars[t.variable[i]];
        // An ordered variable must have no sides, and a factor needs one entry per level inside
        // the pool. With a pool of 10 and 4 levels, an offset of 6 fits exactly and 7 is refused.
        if (v.ordered() != (t.sides_at[i] < 0) || (!v.ordered() && t.sides_at[i] + v.levels > pool))
            fail("%s: the split of node %d does not fit the data's variable %d", fn, i + 1,
                 t.variable[i] + 1);
        const int c = t.surrogate_count[i];
        // The first index is between 0 and ns, so the difference is not negative and the loop
        // below stays inside the surrogate columns. A missing count is negative as an int and is
        // refused here.
        if (c < 0 || c > ns - t.surrogate_first[i])
            fail("%s: the tree's node %d is malformed", fn, i + 1);
        for (int k = t.surrogate_first[i]; k < t.surrogate_first[i] + c; k++) {
            const TreeVariable &u = d.vars[t.surrogate_variable[k]];
            // The same rule as for the main split, applied to the surrogate's own variable, whose
            // index zero_based has already held to the range of d.
            if (u.ordered() != (t.surrogate_sides[k] < 0) ||
                (!u.ordered() && t.surrogate_sides[k] + u.levels > pool))
                fail("%s: a surrogate of node %d does not fit the data's variable %d", fn, i + 1,
                     t.surrogate_variable[k] + 1);
        }
    }
    // The view was checked against the types and level counts of d, so it holds for those data
    // only. It points partly into R's vectors and partly into R_alloc memory, and both must
    // outlive it.
    return t;
}

} // namespace linsplit
