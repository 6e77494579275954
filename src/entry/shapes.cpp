/*
 * Shape queries on R objects: rows and columns from the `dim` attribute
 * (a plain vector is one column of LENGTH(x) rows), and the number of
 * declared levels of a factor.
 */
#include "shapes.h"

#include "errors.h"

namespace linsplit {

// Declared levels, whether or not every level occurs in x.  LENGTH refuses
// a non-vector, or one longer than an int can count, with a message that
// does not say which object is at fault, and a hand-made factor can carry
// any object as its levels.
int levels_of(SEXP x, const char *fn, const char *who) {
    SEXP levels = Rf_getAttrib(x, R_LevelsSymbol);
    if (levels == R_NilValue) return 0;
    if (!Rf_isVector(levels))
        fail("%s: the levels attribute of %s is of type '%s', not a vector", fn, who,
             type_name(levels));
    if (XLENGTH(levels) > INT32_MAX)
        fail("%s: the levels attribute of %s has %lld elements, more than an int can count", fn,
             who, static_cast<long long>(XLENGTH(levels)));
    return LENGTH(levels);
}

} // namespace linsplit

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

int C_nlevels(SEXP x) {
    return linsplit::levels_of(x, "C_nlevels", "x");
}

} // extern "C"
