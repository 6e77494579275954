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

} // namespace

TEST(Loading, RLoadsThePackageAndRegistersTheSameEntryPoints) {
    RObjects r;
    SEXP split_addr = R_NilValue, linstat_addr = R_NilValue;
    Outcome o = guarded([&] {
        eval_string("suppressPackageStartupMessages(library(linsplit))");
        split_addr = r.keep(eval_string("getNativeSymbolInfo('R_split', 'linsplit')$address"));
        linstat_addr =
            r.keep(eval_string("getNativeSymbolInfo('R_LinstatExpCov', 'linsplit')$address"));
    });
    EXPECT_RETURNS(o);
    ASSERT_FALSE(o.raised);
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
    SEXP components = R_NilValue, levels = R_NilValue;
    Outcome o = guarded([&] {
        eval_string("suppressPackageStartupMessages(library(linsplit))");
        components = r.keep(eval_string("linsplit:::max_components"));
        levels = r.keep(eval_string("linsplit:::max_factor_levels"));
    });
    EXPECT_RETURNS(o);
    ASSERT_FALSE(o.raised);
    ASSERT_EQ(TYPEOF(components), INTSXP);
    ASSERT_EQ(TYPEOF(levels), INTSXP);
    EXPECT_EQ(INTEGER(components)[0], linsplit::max_components);
    EXPECT_EQ(INTEGER(levels)[0], linsplit::max_factor_levels);
}
