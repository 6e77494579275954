/*
 * The labels of the records that linstat_expcov() returns, made in one
 * call: the positional records of R_LinstatExpCov and its siblings become
 * the classed, named lists of the R function.
 *
 *   R_label_records(raw, names, kinds, dims, moment)
 *
 *   raw     the list of k records list(c(p, q), T, E(T), V) of an entry point
 *   names   the k variables' names, kinds their kinds (character vectors)
 *   dims    k lists list(list(rows, columns), list(components, components)):
 *           the dimnames of the p x q matrices and of the pq x pq covariance
 *   moment  "covariance" (V holds (pq)^2 numbers) or "variance" (pq)
 *
 * returns list(<name> = list(variable, kind, p, q, statistic, expectation,
 * <moment>)) with classes "linstat_list" and "linstat"; or, when a record
 * holds a number that is not finite (its sums left the range of doubles),
 * the number of the first such record, as an integer, for the caller to
 * refuse in its own words.  At a node of a
 * tree the records cost the kernels less than R would spend setting their
 * attributes one call at a time.  Every argument is checked (types,
 * lengths, the shapes of the records against their dimnames) before
 * anything is allocated, each error naming R_label_records.
 */
#include "errors.h"
#include "shapes.h"

#include <Rinternals.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using namespace linsplit;

namespace {

const char *const fn = "R_label_records";

bool is_list_of(SEXP v, R_xlen_t k) {
    return TYPEOF(v) == VECSXP && XLENGTH(v) == k;
}

// The dimnames list(rows, columns) of a p x q matrix: NULL or a
// character vector of the extent for each.
bool dimnames_fit(SEXP dn, std::int64_t rows, std::int64_t cols) {
    if (!is_list_of(dn, 2)) return false;
    SEXP r = VECTOR_ELT(dn, 0), c = VECTOR_ELT(dn, 1);
    return (r == R_NilValue || (TYPEOF(r) == STRSXP && XLENGTH(r) == rows)) &&
           (c == R_NilValue || (TYPEOF(c) == STRSXP && XLENGTH(c) == cols));
}

bool finite_record(SEXP rec) {
    for (int k = 1; k < 4; k++) {
        SEXP e = VECTOR_ELT(rec, k);
        const double *v = REAL(e);
        for (R_xlen_t j = 0, n = XLENGTH(e); j < n; j++)
            if (!std::isfinite(v[j])) return false;
    }
    return true;
}

void check_record(SEXP rec, SEXP dims, R_xlen_t i, bool full) {
    if (!is_list_of(rec, 4))
        fail("%s: record %lld is not a list of four elements", fn, static_cast<long long>(i + 1));
    SEXP pq = VECTOR_ELT(rec, 0);
    if (TYPEOF(pq) != INTSXP || XLENGTH(pq) != 2 || INTEGER(pq)[0] < 0 || INTEGER(pq)[1] < 0)
        fail("%s: record %lld does not start with its p and q", fn, static_cast<long long>(i + 1));
    const std::int64_t p = INTEGER(pq)[0], q = INTEGER(pq)[1], d = p * q;
    for (int k = 1; k < 4; k++) {
        SEXP e = VECTOR_ELT(rec, k);
        const std::int64_t want = k == 3 && full ? d * d : d;
        if (TYPEOF(e) != REALSXP || XLENGTH(e) != want)
            fail("%s: element %d of record %lld is not %lld doubles", fn, k + 1,
                 static_cast<long long>(i + 1), static_cast<long long>(want));
    }
    const bool fits = is_list_of(dims, 2) && dimnames_fit(VECTOR_ELT(dims, 0), p, q) &&
                      (!full || dimnames_fit(VECTOR_ELT(dims, 1), d, d));
    if (!fits)
        fail("%s: the dimnames of record %lld do not fit its p = %lld and q = %lld", fn,
             static_cast<long long>(i + 1), static_cast<long long>(p), static_cast<long long>(q));
}

// e with the dimensions rows x cols and the dimnames dn; e itself where
// nothing else holds it (a record fresh from an entry point), else a copy.
SEXP as_matrix(SEXP e, int rows, int cols, SEXP dn) {
    SEXP m = PROTECT(MAYBE_SHARED(e) ? Rf_duplicate(e) : e);
    SEXP dim = PROTECT(Rf_allocVector(INTSXP, 2));
    INTEGER(dim)[0] = rows;
    INTEGER(dim)[1] = cols;
    Rf_setAttrib(m, R_DimSymbol, dim);
    Rf_setAttrib(m, R_DimNamesSymbol, dn);
    UNPROTECT(2);
    return m;
}

} // namespace

extern "C" SEXP R_label_records(SEXP raw, SEXP names, SEXP kinds, SEXP dims, SEXP moment) {
    if (TYPEOF(raw) != VECSXP) fail("%s: raw must be a list of records", fn);
    const R_xlen_t k = XLENGTH(raw);
    if (TYPEOF(names) != STRSXP || XLENGTH(names) != k || TYPEOF(kinds) != STRSXP ||
        XLENGTH(kinds) != k)
        fail("%s: names and kinds must be character vectors of one entry per record", fn);
    for (R_xlen_t i = 0; i < k; i++)
        if (STRING_ELT(names, i) == NA_STRING || STRING_ELT(kinds, i) == NA_STRING)
            fail("%s: the name and the kind of record %lld must not be missing", fn,
                 static_cast<long long>(i + 1));
    if (!is_list_of(dims, k)) fail("%s: dims must be a list of one entry per record", fn);
    if (TYPEOF(moment) != STRSXP || XLENGTH(moment) != 1 || STRING_ELT(moment, 0) == NA_STRING)
        fail("%s: moment must be \"covariance\" or \"variance\"", fn);
    const char *what = CHAR(STRING_ELT(moment, 0));
    const bool full = std::strcmp(what, "covariance") == 0;
    if (!full && std::strcmp(what, "variance") != 0)
        fail("%s: moment must be \"covariance\" or \"variance\"", fn);
    for (R_xlen_t i = 0; i < k; i++)
        check_record(VECTOR_ELT(raw, i), VECTOR_ELT(dims, i), i, full);
    for (R_xlen_t i = 0; i < k; i++)
        if (!finite_record(VECTOR_ELT(raw, i))) return Rf_ScalarInteger(static_cast<int>(i + 1));

    SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
    SEXP fields = PROTECT(Rf_allocVector(STRSXP, 7));
    const char *const field_names[] = {"variable", "kind", "p", "q", "statistic", "expectation"};
    for (int f = 0; f < 6; f++)
        SET_STRING_ELT(fields, f, Rf_mkChar(field_names[f]));
    SET_STRING_ELT(fields, 6, STRING_ELT(moment, 0));
    SEXP record_class = PROTECT(Rf_mkString("linstat"));
    for (R_xlen_t i = 0; i < k; i++) {
        SEXP rec = VECTOR_ELT(raw, i), dn = VECTOR_ELT(dims, i);
        const int p = INTEGER(VECTOR_ELT(rec, 0))[0], q = INTEGER(VECTOR_ELT(rec, 0))[1];
        SEXP r = PROTECT(Rf_allocVector(VECSXP, 7));
        SET_VECTOR_ELT(r, 0, Rf_ScalarString(STRING_ELT(names, i)));
        SET_VECTOR_ELT(r, 1, Rf_ScalarString(STRING_ELT(kinds, i)));
        SET_VECTOR_ELT(r, 2, Rf_ScalarInteger(p));
        SET_VECTOR_ELT(r, 3, Rf_ScalarInteger(q));
        SEXP shape = VECTOR_ELT(dn, 0);
        SET_VECTOR_ELT(r, 4, as_matrix(VECTOR_ELT(rec, 1), p, q, shape));
        SET_VECTOR_ELT(r, 5, as_matrix(VECTOR_ELT(rec, 2), p, q, shape));
        SET_VECTOR_ELT(r, 6,
                       full ? as_matrix(VECTOR_ELT(rec, 3), p * q, p * q, VECTOR_ELT(dn, 1))
                            : as_matrix(VECTOR_ELT(rec, 3), p, q, shape));
        Rf_setAttrib(r, R_NamesSymbol, fields);
        Rf_setAttrib(r, R_ClassSymbol, record_class);
        SET_VECTOR_ELT(out, i, r);
        UNPROTECT(1);
    }
    Rf_setAttrib(out, R_NamesSymbol, names);
    SEXP list_class = PROTECT(Rf_mkString("linstat_list"));
    Rf_setAttrib(out, R_ClassSymbol, list_class);
    UNPROTECT(4);
    return out;
}
