/*
 * Shape queries on R objects: rows and columns from the `dim` attribute
 * (a plain vector is one column of LENGTH(x) rows), and the number of
 * declared levels of a factor.
 */
#include "../internal.h"

extern "C" {

int NROW(SEXP x) {
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (dim == R_NilValue) return LENGTH(x);
    return INTEGER(dim)[0];
}

// A one-dimensional array has a single extent, its length: one column.
int NCOL(SEXP x) {
    SEXP dim = Rf_getAttrib(x, R_DimSymbol);
    if (dim == R_NilValue || LENGTH(dim) < 2) return 1;
    return INTEGER(dim)[1];
}

// Declared levels, whether or not every level occurs in x.
int C_nlevels(SEXP x) { return LENGTH(Rf_getAttrib(x, R_LevelsSymbol)); }

} // extern "C"
