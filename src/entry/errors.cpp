/*
 * The errors of the entry layer (see errors.h).
 */
#include "errors.h"

#include <Rinternals.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace linsplit {

void fail(const char *fmt, ...) {
    char msg[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, args);
    va_end(args);
    fail_with(msg);
}

void fail_with(const char *message) {
    Rf_error("%s", message);
}

// stop() of a condition object of the library's own class.  Making it
// allocates a few small objects; should even that fail, R raises its own
// error, which is no worse.
void fail_no_memory(const char *fn, std::size_t bytes) {
    char msg[256];
    std::snprintf(msg, sizeof msg, "%s: cannot allocate %.1f MB of working memory", fn,
                  static_cast<double>(bytes) / (1 << 20));
    SEXP cond = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(cond, 0, Rf_mkString(msg));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("message"));
    SET_STRING_ELT(names, 1, Rf_mkChar("call"));
    Rf_setAttrib(cond, R_NamesSymbol, names);
    SEXP cls = PROTECT(Rf_allocVector(STRSXP, 3));
    SET_STRING_ELT(cls, 0, Rf_mkChar("linsplit_no_memory"));
    SET_STRING_ELT(cls, 1, Rf_mkChar("error"));
    SET_STRING_ELT(cls, 2, Rf_mkChar("condition"));
    Rf_setAttrib(cond, R_ClassSymbol, cls);
    SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), cond));
    Rf_eval(call, R_BaseEnv);
    UNPROTECT(4); // not reached: stop() does not return
    fail_with(msg);
}

void fail_light_weights(const char *fn, double *ans, std::size_t count) {
    if (count > 0) std::memset(ans, 0, count * sizeof(double));
    fail("%s: sum of weights is less than one", fn);
}

void fail_light_weights(double *expInf, int q) {
    fail_light_weights("C_ExpInf", expInf, q > 0 ? static_cast<std::size_t>(q) : 0);
}

void fail_record_rows(int rows) {
    fail("R_ExpCovLinstat: y does not have %d rows", rows);
}

void fail_record_weights(int n) {
    fail("R_ExpCovLinstat: vector of case weights does not have %d elements", n);
}

void fail_scores() {
    fail_with("incorrect scores attribute");
}

void fail_bad_code(const char *fn, const char *who, int code, int at, int K) {
    if (code == NA_INTEGER)
        fail("%s: %s has a missing level code at case %d, which has a positive weight", fn, who,
             at);
    fail("%s: %s has level code %d at case %d, outside the %d declared levels", fn, who, code, at,
         K);
}

} // namespace linsplit
