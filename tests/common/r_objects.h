// R objects that the native test programs build for the library: the
// attributes that make a vector a matrix or a factor.  Each program keeps
// its objects protected its own way; these only set attributes, and leave
// R's protection stack as they found it.
#ifndef LINSPLIT_TESTS_R_OBJECTS_H
#define LINSPLIT_TESTS_R_OBJECTS_H

#include <Rinternals.h>

#include <cstdio>

namespace test_objects {

// s becomes an nrow x ncol matrix.
inline void set_dim(SEXP s, int nrow, int ncol) {
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = nrow;
    INTEGER(dim)[1] = ncol;
    Rf_setAttrib(s, R_DimSymbol, dim);
    UNPROTECT(1);
}

// The integer vector s becomes a factor of the K levels "L1" .. "LK",
// ordered or not.
inline void set_factor(SEXP s, int K, bool ordered) {
    SEXP levels = PROTECT(Rf_allocVector(STRSXP, K));
    for (int k = 0; k < K; k++) {
        char label[16];
        std::snprintf(label, sizeof label, "L%d", k + 1);
        SET_STRING_ELT(levels, k, Rf_mkChar(label));
    }
    Rf_setAttrib(s, R_LevelsSymbol, levels);
    SEXP cls = PROTECT(Rf_allocVector(STRSXP, ordered ? 2 : 1));
    if (ordered) SET_STRING_ELT(cls, 0, Rf_mkChar("ordered"));
    SET_STRING_ELT(cls, ordered ? 1 : 0, Rf_mkChar("factor"));
    Rf_setAttrib(s, R_ClassSymbol, cls);
    UNPROTECT(2);
}

} // namespace test_objects

#endif
