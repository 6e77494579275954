/*
 * Shape queries on R objects (shapes.cpp): the kind of an explanatory
 * variable, rows and columns, and a factor's declared levels.  NROW, NCOL
 * and C_nlevels are exported (<linsplit.h>).
 */
#ifndef LINSPLIT_ENTRY_SHAPES_H
#define LINSPLIT_ENTRY_SHAPES_H

#include <linsplit.h>

#include <cstdint>

namespace linsplit {

// The kinds of explanatory variable; they exclude each other.
enum class Kind { numeric, unordered, integer_or_ordered, other };

inline Kind kind_of(SEXP x) {
    if (Rf_isReal(x)) return Kind::numeric;
    if (Rf_isFactor(x) && !Rf_isOrdered(x)) return Kind::unordered;
    if (Rf_isInteger(x) || Rf_isOrdered(x)) return Kind::integer_or_ordered;
    return Kind::other;
}

inline const char *type_name(SEXP x) {
    return Rf_type2char(TYPEOF(x));
}

// NROW reads the length of a vector without `dim` as an int, and R refuses
// a longer one there with a message that names no argument.  (A compact
// sequence such as 1:2^31 is that long without taking any memory.)
inline bool too_long(SEXP x) {
    return XLENGTH(x) > INT32_MAX && Rf_getAttrib(x, R_DimSymbol) == R_NilValue;
}

// The number of declared levels of x, its levels attribute checked on the
// way; an error names fn and calls x `who`.
int levels_of(SEXP x, const char *fn, const char *who);

} // namespace linsplit

#endif
