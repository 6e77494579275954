/*
 * Argument checks shared by the entry points, each worded with the name of
 * the function that was called.
 */
#include "entry.h"

#include <cmath>

namespace linsplit {

const int *first_weights(SEXP weights, int n) {
    // A plain vector, or one of exactly n elements, is read in place, so the result may point into
    // the R object and must not be written to. The length is not checked here: the caller must
    // pass at least n elements.
    if (!ALTREP(weights) || XLENGTH(weights) == n) return INTEGER(weights);
    int *w = scratch_unset<int>(n);
    INTEGER_GET_REGION(weights, 0, n, w);
    return w;
}

void fail_bad_code(const char *fn, const char *who, int code, int i, int K) {
    // NA_INTEGER is the smallest int, so a range test alone would report it as code -2147483648. i
    // counts from 0, hence the + 1.
    if (code == NA_INTEGER)
        fail("%s: %s has a missing level code at case %d, which has a positive weight", fn, who,
             i + 1);
    fail("%s: %s has level code %d at case %d, outside the %d declared levels", fn, who, code,
         i + 1, K);
}

int search_response(SEXP y, int n, const char *fn) {
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double matrix, not of type '%s'", fn, Rf_type2char(TYPEOF(y)));
    if (NROW(y) != n) fail("%s: y does not have %d rows", fn, n);
    const int q = NCOL(y);
    if (q > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, q, max_components);
    return q;
}

int search_sumweights(std::int64_t total, const char *fn) {
    // The total is tested before it is narrowed: two weights of 2000000000 make 4000000000, which
    // an int cannot hold.
    if (!fits_int(total))
        fail("%s: the case weights sum to %lld, outside the range of a 32-bit integer", fn,
             static_cast<long long>(total));
    return static_cast<int>(total);
}

// The searches use at most two threads: R's, and one beside it.
constexpr int most_threads = 2;

int threads_option(const char *fn) {
    SEXP opt = Rf_GetOption1(Rf_install("linsplit.threads"));
    if (opt == R_NilValue) return most_threads;
    if ((TYPEOF(opt) == INTSXP || TYPEOF(opt) == REALSXP) && XLENGTH(opt) == 1 &&
        !Rf_isObject(opt)) {
        const double v = Rf_asReal(opt);
        // The cap is applied while v is still a double, so 1e10 gives 2 without an out-of-range
        // cast; 1.5, 0 and NA fall through to the error.
        if (std::isfinite(v) && v >= 1 && v == std::floor(v))
            return v < most_threads ? static_cast<int>(v) : most_threads;
    }
    fail("%s: options(linsplit.threads) must be unset or a single whole number of at least 1, "
         "the most threads a search may use",
         fn);
}

} // namespace linsplit
