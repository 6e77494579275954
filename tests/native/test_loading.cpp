// The library that these tests call is the one R loads for the package.
#include "harness.h"

#include <R_ext/Parse.h>
#include <core/limits.h>

namespace {

SEXP eval_string(const char *code) {
    ParseStatus status;
    SEXP text = PROTECT(Rf_mkString(code));
    SEXP exprs = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
    if (status != PARSE_OK) Rf_error("cannot parse: %s", code);
    SEXP value = R_NilValue;
    for (R_xlen_t i = 0; i < XLENGTH(exprs); i++)
        value = Rf_eval(VECTOR_ELT(exprs, i), R_GlobalEnv);
    UNPROTECT(2);
    return value;
}

// Loads the package, then evaluates each expression into values (kept in
// r); false, the failure reported, when that raised an error.
bool load_and_eval(RObjects &r, std::initializer_list<const char *> exprs, SEXP *values) {
    Outcome o = guarded([&] {
        eval_string("suppressPackageStartupMessages(library(linsplit))");
        int i = 0;
        for (const char *e : exprs)
            values[i++] = r.keep(eval_string(e));
    });
    EXPECT_RETURNS(o);
    return !o.raised;
}

} // namespace

TEST(Loading, RLoadsThePackageAndRegistersTheSameEntryPoints) {
    RObjects r;
    SEXP v[2];
    ASSERT_TRUE(load_and_eval(r,
                              {"getNativeSymbolInfo('R_split', 'linsplit')$address",
                               "getNativeSymbolInfo('R_LinstatExpCov', 'linsplit')$address"},
                              v));
    SEXP split_addr = v[0], linstat_addr = v[1];
    // The registered routines are the ones found by name in the file under
    // test: R has loaded that very file.
    ASSERT_EQ(TYPEOF(split_addr), EXTPTRSXP);
    EXPECT_EQ(R_ExternalPtrAddr(split_addr), reinterpret_cast<void *>(lib.R_split));
    EXPECT_EQ(R_ExternalPtrAddr(linstat_addr), reinterpret_cast<void *>(lib.R_LinstatExpCov));
}

TEST(Loading, DynamicLookupIsOffSoUnregisteredKernelsAreNotCallableByName) {
    Outcome o = guarded([] { eval_string("getNativeSymbolInfo('C_ExpInf', 'linsplit')"); });
    EXPECT_TRUE(o.raised);
    EXPECT_TRUE(o.balanced);
}

// The R functions refuse what the library cannot take before they call it,
// by limits of their own (R/checks.R) that must be the library's.
TEST(Loading, TheRFunctionsLimitsAreTheLibrarys) {
    RObjects r;
    SEXP v[2];
    ASSERT_TRUE(load_and_eval(r, {"linsplit:::max_components", "linsplit:::max_factor_levels"}, v));
    SEXP components = v[0], levels = v[1];
    ASSERT_EQ(TYPEOF(components), INTSXP);
    ASSERT_EQ(TYPEOF(levels), INTSXP);
    EXPECT_EQ(INTEGER(components)[0], linsplit::max_components);
    EXPECT_EQ(INTEGER(levels)[0], linsplit::max_factor_levels);
}
