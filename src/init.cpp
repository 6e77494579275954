/*
 * Registration with R: the .Call entry points, and every exported
 * function as a C callable for other packages (see <linsplit_api.h>).
 * Dynamic lookup is off, so R finds only what is registered here.
 */
#include <linsplit.h>

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

// The literal factor search, for the agreement tests only; not part of the
// exported interface.
extern "C" SEXP R_split_factor_literal(SEXP x, SEXP y, SEXP weights, SEXP minweight);
// The cut-point search in small groups, for the tests only; not part of the
// exported interface either.
extern "C" SEXP R_split_numeric_grouped(SEXP x, SEXP y, SEXP weights, SEXP minweight,
                                        SEXP group_bytes);
// The re-scoring's instructions, for the agreement tests only.
extern "C" SEXP R_split_factor_isa(SEXP isa);
// The scores of every split a search compares, for split_profile().
extern "C" SEXP R_split_profile(SEXP x, SEXP y, SEXP weights, SEXP minweight);
// The labelled records of linstat_expcov(), made from the entry points'.
extern "C" SEXP R_label_records(SEXP raw, SEXP names, SEXP kinds, SEXP dims, SEXP moment);
// best_split()'s split, made from a search's bare result.
extern "C" SEXP R_label_split(SEXP raw, SEXP name, SEXP kind, SEXP levels, SEXP classes, SEXP xs,
                              SEXP ws, SEXP minweight);
// split_left()'s answer on node data, a fast path of its R code.
extern "C" SEXP R_node_sides(SEXP split, SEXP data, SEXP subset);
// best_split()'s answer on node data for one variable, a fast path of its R
// code.
extern "C" SEXP R_node_split(SEXP data, SEXP subset, SEXP select, SEXP minweight);
// linstat_test()'s answer on node data for all its variables, a fast path
// of its R code.
extern "C" SEXP R_node_tests(SEXP data, SEXP subset, SEXP statistic, SEXP alternative,
                             SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts, SEXP adjust,
                             SEXP decide, SEXP alpha);
// linstat_test()'s data frame, made from the test entry points' matrix.
extern "C" SEXP R_label_tests(SEXP raw, SEXP decision, SEXP names, SEXP statistic, SEXP alternative,
                              SEXP distribution, SEXP B, SEXP abseps, SEXP maxpts, SEXP adjust,
                              SEXP blocks, SEXP alpha);
extern "C" SEXP R_projected_pvalue_probe(SEXP c, SEXP weights, SEXP alternative); // tests only

// The tree engine's entry points, for grow_tree() and predict().
extern "C" SEXP R_grow_tree(SEXP x, SEXP levels, SEXP y, SEXP weights, SEXP control);
extern "C" SEXP R_predict_tree(SEXP nodes, SEXP sides, SEXP surrogates, SEXP x, SEXP levels);
// The sums of the response over a grown tree's leaves, for its fits.
extern "C" SEXP R_leaf_sums(SEXP value, SEXP weights, SEXP leaf, SEXP nodes);
// A forest's predictions, for predict() of a forest.
extern "C" SEXP R_predict_forest(SEXP trees, SEXP x, SEXP levels, SEXP aggregate);

namespace {

// Through void (*)(void), the one function type GCC lets any other convert to
// without a warning; R casts back to the right type before calling.
template <class F> DL_FUNC as_dl_func(F *f) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(f));
}

const R_CallMethodDef call_methods[] = {
    {"R_LinstatExpCov", as_dl_func(&R_LinstatExpCov), 4},
    {"R_LinstatExpVar", as_dl_func(&R_LinstatExpVar), 4},
    {"R_split", as_dl_func(&R_split), 4},
    {"R_LinstatTest", as_dl_func(&R_LinstatTest), 10},
    {"R_LinstatExpCov_subset", as_dl_func(&R_LinstatExpCov_subset), 5},
    {"R_split_subset", as_dl_func(&R_split_subset), 5},
    {"R_LinstatExpVar_subset", as_dl_func(&R_LinstatExpVar_subset), 5},
    {"R_LinstatTest_subset", as_dl_func(&R_LinstatTest_subset), 11},
    {"R_LinstatExpCov_design", as_dl_func(&R_LinstatExpCov_design), 6},
    {"R_LinstatExpVar_design", as_dl_func(&R_LinstatExpVar_design), 6},
    {"R_LinstatTest_design", as_dl_func(&R_LinstatTest_design), 12},
    {"R_split_design", as_dl_func(&R_split_design), 6},
    {"R_LinstatTest_decide", as_dl_func(&R_LinstatTest_decide), 13},
    {"R_split_factor_literal", as_dl_func(&R_split_factor_literal), 4},
    {"R_grow_tree", as_dl_func(&R_grow_tree), 5},
    {"R_predict_tree", as_dl_func(&R_predict_tree), 5},
    {"R_leaf_sums", as_dl_func(&R_leaf_sums), 4},
    {"R_predict_forest", as_dl_func(&R_predict_forest), 4},
    {"R_split_numeric_grouped", as_dl_func(&R_split_numeric_grouped), 5},
    {"R_split_factor_isa", as_dl_func(&R_split_factor_isa), 1},
    {"R_split_profile", as_dl_func(&R_split_profile), 4},
    {"R_label_records", as_dl_func(&R_label_records), 5},
    {"R_label_tests", as_dl_func(&R_label_tests), 12},
    {"R_label_split", as_dl_func(&R_label_split), 8},
    {"R_node_sides", as_dl_func(&R_node_sides), 3},
    {"R_node_split", as_dl_func(&R_node_split), 4},
    {"R_node_tests", as_dl_func(&R_node_tests), 11},
    {"R_projected_pvalue_probe", as_dl_func(&R_projected_pvalue_probe), 3},
    {nullptr, nullptr, 0}};

// What linsplit_api_version() in <linsplit_api.h> reports: the version of
// the headers the library was built with, so that a client compiled
// against a newer header can tell that the installed library lacks what it
// expects.
int linsplit_api_version() {
    return LINSPLIT_API_VERSION;
}

#define LINSPLIT_CALLABLE(name)                                                                    \
    { #name, as_dl_func(&name) }

struct Callable {
    const char *name;
    DL_FUNC fun;
};

const Callable callables[] = {
    LINSPLIT_CALLABLE(linsplit_api_version),
    LINSPLIT_CALLABLE(R_LinstatExpCov),
    LINSPLIT_CALLABLE(R_LinstatExpVar),
    LINSPLIT_CALLABLE(R_split),
    LINSPLIT_CALLABLE(R_LinstatTest),
    LINSPLIT_CALLABLE(R_LinstatExpCov_subset),
    LINSPLIT_CALLABLE(R_split_subset),
    LINSPLIT_CALLABLE(R_LinstatExpVar_subset),
    LINSPLIT_CALLABLE(R_LinstatTest_subset),
    LINSPLIT_CALLABLE(R_LinstatExpCov_design),
    LINSPLIT_CALLABLE(R_LinstatExpVar_design),
    LINSPLIT_CALLABLE(R_LinstatTest_design),
    LINSPLIT_CALLABLE(R_split_design),
    LINSPLIT_CALLABLE(R_LinstatTest_decide),
    LINSPLIT_CALLABLE(C_LinstatExpCov),
    LINSPLIT_CALLABLE(C_LinstatExpVar),
    LINSPLIT_CALLABLE(NROW),
    LINSPLIT_CALLABLE(NCOL),
    LINSPLIT_CALLABLE(C_nlevels),
    LINSPLIT_CALLABLE(NA_weights_double),
    LINSPLIT_CALLABLE(NA_weights_factor),
    LINSPLIT_CALLABLE(C_swx_numeric),
    LINSPLIT_CALLABLE(C_swx_factor),
    LINSPLIT_CALLABLE(C_Linstat_numeric),
    LINSPLIT_CALLABLE(C_Linstat_factor),
    LINSPLIT_CALLABLE(C_ExpInf),
    LINSPLIT_CALLABLE(C_CovInf),
    LINSPLIT_CALLABLE(C_kronecker),
    LINSPLIT_CALLABLE(C_ExpCovLinstat),
    LINSPLIT_CALLABLE(C_VarInf),
    LINSPLIT_CALLABLE(C_ExpVarLinstat),
    LINSPLIT_CALLABLE(C_standardize),
    LINSPLIT_CALLABLE(C_absstandardize),
    LINSPLIT_CALLABLE(C_maxabsTestStatistic),
    LINSPLIT_CALLABLE(C_abs_double),
    LINSPLIT_CALLABLE(C_max_double),
    LINSPLIT_CALLABLE(C_maximum_statistic),
    LINSPLIT_CALLABLE(C_maximum_test),
    LINSPLIT_CALLABLE(C_quadratic_test),
    LINSPLIT_CALLABLE(C_permutation_test),
    LINSPLIT_CALLABLE(C_maximum_test_logp),
    LINSPLIT_CALLABLE(C_quadratic_test_logp),
    LINSPLIT_CALLABLE(C_permutation_test_logp),
    LINSPLIT_CALLABLE(C_split_numeric),
    LINSPLIT_CALLABLE(C_split_factor),
    LINSPLIT_CALLABLE(C_LinstatExpCov_numeric_subset),
    LINSPLIT_CALLABLE(C_LinstatExpCov_factor_subset),
    LINSPLIT_CALLABLE(C_LinstatExpCov_design),
    LINSPLIT_CALLABLE(C_split_numeric_subset),
    LINSPLIT_CALLABLE(C_split_factor_subset),
};

} // namespace

extern "C" attribute_visible void R_init_linsplit(DllInfo *dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
    for (const Callable &c : callables)
        R_RegisterCCallable("linsplit", c.name, c.fun);
}
