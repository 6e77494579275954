// The header also serves C++ clients.
#include <Rinternals.h>

#include <linsplit_api.h>

extern "C" SEXP client_max_double_c(SEXP x) {
    if (!Rf_isReal(x)) Rf_error("client_max_double: x must be double");
    return Rf_ScalarReal(linsplit_C_max_double(REAL(x), LENGTH(x)));
}
