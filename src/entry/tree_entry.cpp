/*
 * The tree engine's entry points
 *
 *   R_grow_tree(x, levels, y, weights, control)
 *   R_predict_tree(tree, x, levels)
 *
 * R_grow_tree reads the variables prepared by grow_tree() (x: a list of
 * double vectors, the ordered variables, and integer vectors of level
 * codes, the unordered factors, with levels[v] = K for those and 0 for
 * the others), the n x q response scores y, the integer case weights
 * (integer(0) for a weight of 1 each) and the settings (control, a double
 * vector in the order of tree_control_codes in R/tree.R), checks all of
 * them before anything is taken, and grows the tree with the engine
 * (src/tree/) under an RHost: R's interrupt, memory, R's random numbers
 * (mtry draws, permutations) between GetRNGstate() and PutRNGstate(), and
 * mvtnorm's integration, seeded from its inputs (mvnorm.h) so that it
 * neither draws from nor disturbs the engine's stream.  It returns the node table as a list of
 * vectors (1-based rows, NA for none), its pools, and each case's leaf.
 *
 * R_predict_tree routes the cases of x down such a table, checked first
 * so that no table, however it was changed, sends a case outside it.
 */
#include "errors.h"
#include "mvnorm.h"
#include "r_host.h"
#include "r_lists.h"
#include "scratch.h"
#include "tree_args.h"

#include "../core/limits.h"
#include "../tree/node_table.h"
#include "../tree/trainer.h"
#include "../tree/tree_predict.h"

#include <R_ext/Random.h>
#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

using namespace linsplit;
using namespace linsplit::tree;

namespace {

// 0-based row or index to R's 1-based, -1 to NA.
int one_based(int i) {
    return i < 0 ? NA_INTEGER : i + 1;
}

// Column `col` of list `ans`: a new vector of n ints (or doubles), filled
// by at(i).
template <class T, class At> void column(SEXP ans, int col, std::size_t n, At at) {
    constexpr bool ints = std::is_same<T, int>::value;
    SEXP v = Rf_allocVector(ints ? INTSXP : REALSXP, static_cast<R_xlen_t>(n));
    SET_VECTOR_ELT(ans, col, v);
    T *p = reinterpret_cast<T *>(ints ? static_cast<void *>(INTEGER(v))
                                      : static_cast<void *>(REAL(v)));
    for (std::size_t i = 0; i < n; i++)
        p[i] = at(i);
}
template <class At> void int_column(SEXP ans, int col, std::size_t n, At at) {
    column<int>(ans, col, n, at);
}
template <class At> void real_column(SEXP ans, int col, std::size_t n, At at) {
    column<double>(ans, col, n, at);
}

SEXP node_columns(const NodeTable &t) {
    static const char *const names[] = {"parent",
                                        "depth",
                                        "left",
                                        "right",
                                        "cases",
                                        "weight",
                                        "variable",
                                        "tested",
                                        "statistic",
                                        "p.value",
                                        "log.p",
                                        "cut",
                                        "sides",
                                        "majority",
                                        "surrogate.first",
                                        "surrogate.count",
                                        "competitor.first",
                                        "competitor.count",
                                        "rows"};
    SEXP ans = PROTECT(named_list(names, 19));
    const NodeRow *r = t.nodes.data();
    const std::size_t n = t.nodes.size();
    int_column(ans, 0, n, [&](std::size_t i) { return one_based(r[i].parent); });
    int_column(ans, 1, n, [&](std::size_t i) { return r[i].depth; });
    int_column(ans, 2, n, [&](std::size_t i) { return one_based(r[i].left); });
    int_column(ans, 3, n, [&](std::size_t i) { return one_based(r[i].right); });
    int_column(ans, 4, n, [&](std::size_t i) { return r[i].cases; });
    real_column(ans, 5, n, [&](std::size_t i) { return r[i].weight; });
    int_column(ans, 6, n, [&](std::size_t i) { return one_based(r[i].variable); });
    int_column(ans, 7, n, [&](std::size_t i) { return r[i].tested; });
    const bool tested = true;
    real_column(ans, 8, n, [&](std::size_t i) {
        return r[i].variable >= 0 && tested ? r[i].statistic : NA_REAL;
    });
    real_column(ans, 9, n, [&](std::size_t i) { return r[i].variable >= 0 ? r[i].p : NA_REAL; });
    real_column(ans, 10, n,
                [&](std::size_t i) { return r[i].variable >= 0 ? r[i].logp : NA_REAL; });
    real_column(ans, 11, n, [&](std::size_t i) {
        return r[i].left >= 0 && r[i].sides < 0 ? r[i].cut : NA_REAL;
    });
    int_column(ans, 12, n,
               [&](std::size_t i) { return r[i].left >= 0 ? one_based(r[i].sides) : NA_INTEGER; });
    int_column(ans, 13, n,
               [&](std::size_t i) { return r[i].left >= 0 ? r[i].majority : NA_INTEGER; });
    int_column(ans, 14, n, [&](std::size_t i) { return r[i].surrogates + 1; });
    int_column(ans, 15, n, [&](std::size_t i) { return r[i].surrogate_count; });
    int_column(ans, 16, n, [&](std::size_t i) { return r[i].competitors + 1; });
    int_column(ans, 17, n, [&](std::size_t i) { return r[i].competitor_count; });
    // The rows of each node's subtree: the node and the rows - 1 after it
    // (children follow their parents), summed from the last row up.
    int_column(ans, 18, n, [](std::size_t) { return 1; });
    int *rows = INTEGER(VECTOR_ELT(ans, 18));
    for (std::size_t i = n; i-- > 0;)
        if (r[i].left >= 0) rows[i] = 1 + rows[r[i].left] + rows[r[i].right];
    UNPROTECT(1);
    return ans;
}

SEXP surrogate_columns(const NodeTable &t) {
    static const char *const names[] = {"node",    "variable",  "cut", "sides",
                                        "flipped", "agreement", "gain"};
    SEXP ans = PROTECT(named_list(names, 7));
    const SurrogateRow *r = t.surrogates.data();
    const std::size_t n = t.surrogates.size();
    int_column(ans, 0, n, [&](std::size_t i) { return r[i].node + 1; });
    int_column(ans, 1, n, [&](std::size_t i) { return r[i].variable + 1; });
    real_column(ans, 2, n, [&](std::size_t i) { return r[i].sides < 0 ? r[i].cut : NA_REAL; });
    int_column(ans, 3, n, [&](std::size_t i) { return one_based(r[i].sides); });
    int_column(ans, 4, n, [&](std::size_t i) { return r[i].flipped; });
    real_column(ans, 5, n, [&](std::size_t i) { return r[i].agreement; });
    real_column(ans, 6, n, [&](std::size_t i) { return r[i].gain; });
    UNPROTECT(1);
    return ans;
}

SEXP competitor_columns(const NodeTable &t) {
    static const char *const names[] = {"node", "variable", "statistic", "p.value", "log.p"};
    SEXP ans = PROTECT(named_list(names, 5));
    const CompetitorRow *r = t.competitors.data();
    const std::size_t n = t.competitors.size();
    int_column(ans, 0, n, [&](std::size_t i) { return r[i].node + 1; });
    int_column(ans, 1, n, [&](std::size_t i) { return r[i].variable + 1; });
    real_column(ans, 2, n, [&](std::size_t i) { return r[i].statistic; });
    real_column(ans, 3, n, [&](std::size_t i) { return r[i].p; });
    real_column(ans, 4, n, [&](std::size_t i) { return r[i].logp(); });
    UNPROTECT(1);
    return ans;
}

struct Built {
    NodeTable *table;
    SEXP where;
};

SEXP build_tree(void *data) {
    const Built *b = static_cast<const Built *>(data);
    static const char *const names[] = {"nodes", "sides", "surrogates", "competitors", "where"};
    SEXP ans = PROTECT(named_list(names, 5));
    SET_VECTOR_ELT(ans, 0, node_columns(*b->table));
    const NodeTable &t = *b->table;
    int_column(ans, 1, t.sides.size(), [&](std::size_t i) { return t.sides[i]; });
    SET_VECTOR_ELT(ans, 2, surrogate_columns(t));
    SET_VECTOR_ELT(ans, 3, competitor_columns(t));
    SET_VECTOR_ELT(ans, 4, b->where);
    UNPROTECT(1);
    return ans;
}

// An R error while the table is turned into R objects releases it first.
void release_on_jump(void *data, Rboolean jump) {
    if (jump) static_cast<Built *>(data)->table->release();
}

} // namespace

extern "C" {

SEXP R_grow_tree(SEXP x, SEXP levels, SEXP y, SEXP weights, SEXP control) {
    const char *fn = "R_grow_tree";
    const void *vmax = vmaxget();
    const TreeData d = read_tree_data(x, levels, y, weights, fn);
    const TreeSettings s = read_tree_settings(control, d.nvar, fn);
    // Permutations shuffle units: whole-number weights, which come as ints.
    if (s.permute && d.double_weights)
        fail("%s: permutation p-values permute units of whole case weights; double weights "
             "need the asymptotic distribution",
             fn);
    SEXP where = PROTECT(Rf_allocVector(INTSXP, d.n));
    SEXP cont = PROTECT(R_MakeUnwindCont());
    NodeTable table;
    GetRNGstate();
    RHost host;
    host.begin();
    // The integration on streams of its own, while the engine's draws
    // (mtry, permutations) hold R's generator.
    SeededIntegration seeded;
    seeded.begin(integration_most_components, true);
    TreeHost th{host.host(), seeded.integrator()};
    const Status status = grow_tree(d, s, th, &table, INTEGER(where));
    seeded.end();
    PutRNGstate();
    host.end(status, fn, d.n);
    int *wv = INTEGER(where);
    for (int i = 0; i < d.n; i++)
        wv[i] += 1;
    Built b{&table, where};
    SEXP ans = R_UnwindProtect(build_tree, &b, release_on_jump, &b, cont);
    table.release();
    UNPROTECT(2);
    vmaxset(vmax);
    return ans;
}

SEXP R_predict_tree(SEXP nodes, SEXP sides, SEXP surrogates, SEXP x, SEXP levels) {
    const char *fn = "R_predict_tree";
    const void *vmax = vmaxget();
    const TreeData d = read_new_data(x, levels, fn);
    const TreeView t = read_view(nodes, sides, surrogates, d, fn);
    SEXP ans = PROTECT(Rf_allocVector(INTSXP, d.n));
    int *leaf = INTEGER(ans);
    for (int first = 0; first < d.n; first += entry_grain) {
        const int last = d.n - first > entry_grain ? first + entry_grain : d.n;
        route_cases(t, d, first, last, leaf + first);
        R_CheckUserInterrupt();
    }
    for (int i = 0; i < d.n; i++)
        leaf[i] += 1;
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
