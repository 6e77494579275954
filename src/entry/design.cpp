/*
 * The design of a call of the _design entry points (design.h): weights of
 * either type, blocks and a subset, read at the call's cases only.
 *
 * Every argument is checked, and every bad one refused with an R error
 * naming the entry point, before a result is written; scratch comes from
 * R_alloc, so an error loses no memory.
 */
#include "design.h"

#include <cmath>

namespace linsplit {

namespace {

// The weights at the call's cases, checked: ints as they are (ones for an
// empty vector), doubles as doubles.
void read_weights(const char *fn, SEXP weights, int n, Design &d) {
    if (TYPEOF(weights) != INTSXP && TYPEOF(weights) != REALSXP)
        fail("%s: weights must be an integer or double vector, not of type '%s'", fn,
             type_name(weights));
    if (XLENGTH(weights) != 0 && XLENGTH(weights) != n)
        fail("%s: the vector of case weights has %lld elements, but y has %d rows", fn,
             static_cast<long long>(XLENGTH(weights)), n);
    const int m = d.n;
    d.masked_ints = scratch_unset<int>(m);
    if (XLENGTH(weights) == 0) {
        int *ones = scratch_unset<int>(m);
        for (int k = 0; k < m; k++)
            ones[k] = 1;
        d.int_weights = ones;
        return;
    }
    double total = 0.0;
    if (TYPEOF(weights) == INTSXP) {
        const int *wi = d.subset ? subset_ints(weights, d.c) : INTEGER(weights);
        for (int k = 0; k < m; k++) {
            if (wi[k] == NA_INTEGER)
                fail("%s: the case weights are missing at case %d", fn, case_number(d.cases, k));
            if (wi[k] < 0)
                fail("%s: the case weights must not be negative, but case %d has weight %d", fn,
                     case_number(d.cases, k), wi[k]);
            total += wi[k];
        }
        d.int_weights = wi;
    } else {
        const double *wd = d.subset ? subset_doubles(weights, d.c) : REAL(weights);
        for (int k = 0; k < m; k++) {
            const double v = wd[k];
            if (std::isnan(v))
                fail("%s: the case weights are missing (NA or NaN) at case %d", fn,
                     case_number(d.cases, k));
            if (!std::isfinite(v))
                fail("%s: the case weights must be finite, but case %d has weight %g", fn,
                     case_number(d.cases, k), v);
            if (v < 0)
                fail("%s: the case weights must not be negative, but case %d has weight %g", fn,
                     case_number(d.cases, k), v);
            d.whole = d.whole && v == std::floor(v);
            total += v;
        }
        d.weights = wd;
    }
    if (!(total > 0))
        fail("%s: the case weights sum to zero%s", fn, d.subset ? " over the cases of subset" : "");
    if (!std::isfinite(total)) fail("%s: the case weights sum beyond the range of doubles", fn);
}

void read_block(const char *fn, SEXP block, int n, Design &d) {
    if (block == R_NilValue) return;
    if (TYPEOF(block) != INTSXP)
        fail("%s: block must be a factor or an integer vector of block codes, not of type '%s'", fn,
             type_name(block));
    if (XLENGTH(block) != n)
        fail("%s: block has %lld elements for %d cases", fn, static_cast<long long>(XLENGTH(block)),
             n);
    const bool factor = Rf_isFactor(block) != 0;
    const int levels = factor ? static_cast<int>(XLENGTH(Rf_getAttrib(block, R_LevelsSymbol))) : 0;
    const int *codes = d.subset ? subset_ints(block, d.c) : INTEGER(block);
    int largest = 0;
    for (int k = 0; k < d.n; k++) {
        const int v = codes[k];
        if (v == NA_INTEGER)
            fail("%s: block has a missing value at case %d", fn, case_number(d.cases, k));
        if (v < 1 || (factor && v > levels))
            fail("%s: block has code %d at case %d; codes run from 1 to the number of levels", fn,
                 v, case_number(d.cases, k));
        if (v > largest) largest = v;
    }
    d.nblocks = factor ? levels : largest;
    // On a node's cases one block may remain; on all cases a single level
    // is no design of blocks.
    if (!d.subset && d.nblocks < 2)
        fail("%s: block has a single level; leave it NULL for an unblocked record", fn);
    if (d.nblocks > n) fail("%s: block has %d levels, more than the %d cases", fn, d.nblocks, n);
    d.codes = codes;
}

} // namespace

SEXP no_weights() {
    static SEXP empty = nullptr;
    if (empty == nullptr) {
        empty = Rf_allocVector(INTSXP, 0);
        R_PreserveObject(empty);
    }
    return empty;
}

Design read_design(const char *fn, SEXP y, SEXP weights, SEXP subset, SEXP block) {
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", fn, type_name(y));
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    Design d;
    const int n = NROW(y);
    d.q = NCOL(y);
    if (subset != R_NilValue) {
        d.c = read_subset(subset, n, fn);
        d.subset = true;
        d.cases = d.c.at;
        d.n = d.c.m;
    } else {
        d.n = n;
    }
    read_weights(fn, weights, n, d);
    read_block(fn, block, n, d);
    d.y = d.subset ? subset_rows(y, d.q, d.c) : REAL(y);
    return d;
}

namespace {

// Masks the weights w (ints or doubles) by x's missing values, and checks
// that a factor's codes are levels where the weight counts; returns the
// total, summed in case order.  Where no weight that counts is masked, the
// weights themselves are the masked ones (*masked = w, nothing written);
// else they are written into buffer.
template <class Wt, class Total>
Total mask_design(const Variable &x, const Wt *w, int n, Wt *buffer, const Wt **masked,
                  const Names &nm, const int *cases) {
    Total total = 0;
    const bool factor = x.codes != nullptr;
    int first_masked = -1;
    for (int k = 0; k < n; k++) {
        const bool missing = factor ? code_missing(x.codes[k]) : double_missing(x.values[k]);
        if (missing) {
            if (first_masked < 0 && w[k] != 0) first_masked = k;
            continue;
        }
        if (factor && w[k] != 0 && (x.codes[k] < 1 || x.codes[k] > x.p))
            fail_bad_code(nm.fn, nm.who, x.codes[k], case_number(cases, k), x.p);
        total += w[k];
    }
    *masked = w;
    if (first_masked < 0) return total;
    for (int k = 0; k < n; k++) {
        const bool missing = factor ? code_missing(x.codes[k]) : double_missing(x.values[k]);
        buffer[k] = missing ? Wt(0) : w[k];
    }
    *masked = buffer;
    return total;
}

} // namespace

DesignVariable design_variable(SEXP x, SEXP y, const Design &d, const Names &nm,
                               std::int64_t most_components) {
    const Shape sh = check_variable(x, y, no_weights(), nm, true, most_components);
    DesignVariable dv;
    Prepared &v = dv.v;
    v.n = d.n;
    v.q = sh.q;
    v.x = d.subset ? node_values_of(x, sh, d.c, nm) : values_of(x, sh, d.n, nm, &v.protected_count);
    const double *w = d.weights;
    if (d.int_weights != nullptr) {
        const std::int64_t total = mask_design<int, std::int64_t>(
            v.x, d.int_weights, d.n, d.masked_ints, &dv.masked_ints, nm, d.cases);
        dv.total = static_cast<double>(total);
        if (fits_int(total)) return dv;
        // A total beyond an int: the double kernels take the weights.
        dv.masked_ints = nullptr;
        double *wd = scratch_unset<double>(d.n);
        for (int k = 0; k < d.n; k++)
            wd[k] = d.int_weights[k];
        w = wd;
    }
    dv.total = mask_design<double, double>(v.x, w, d.n, scratch_unset<double>(d.n), &dv.masked, nm,
                                           d.cases);
    return dv;
}

const int *permutation_units(const DesignVariable &dv, const Design &d, const char *fn) {
    if (!d.whole)
        fail("%s: permutation p-values permute units of whole case weights; these weights are "
             "not all whole numbers (use the asymptotic distribution)",
             fn);
    if (!(dv.total <= INT32_MAX))
        fail("%s: the case weights sum to %g; permutations take at most %d units", fn, dv.total,
             INT32_MAX);
    if (dv.masked_ints != nullptr) return dv.masked_ints;
    int *units = scratch_unset<int>(d.n);
    for (int k = 0; k < d.n; k++)
        units[k] = static_cast<int>(dv.masked[k]);
    return units;
}

void check_design_responses(const Design &d, const char *fn) {
    for (int j = 0; j < d.q; j++)
        for (int k = 0; k < d.n; k++)
            if (d.weight(k) > 0 && !std::isfinite(d.y[static_cast<std::size_t>(j) * d.n + k]))
                fail("%s: y has a non-finite value at case %d in column %d, which has a "
                     "positive weight",
                     fn, case_number(d.cases, k), j + 1);
}

void check_design_variable(const DesignVariable &dv, const Design &d, const Names &nm) {
    const double *x = dv.v.x.values;
    if (x == nullptr) return;
    for (int k = 0; k < d.n; k++)
        if (dv.weight(k) != 0 && !std::isfinite(x[k]))
            fail("%s: %s has a non-finite value at case %d, which has a positive weight", nm.fn,
                 nm.who, case_number(d.cases, k));
}

} // namespace linsplit
