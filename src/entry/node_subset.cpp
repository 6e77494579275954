/*
 * The `subset` argument of the subset entry points, and the node's elements
 * of their other arguments.
 *
 * Everything here costs in proportion to the node's m cases, never to the
 * n cases of the data: no vector is read at a case outside the node, and
 * none is expanded.  (INTEGER() or REAL() on an ALTREP vector such as the
 * compact 1:n materialises all of it; such vectors are read through their
 * element or region methods instead.)  Scratch comes from R_alloc, so that
 * the errors raised here, and those that follow, lose nothing.
 */
#include "node_subset.h"
#include "r_host.h"
#include "variable.h"

#include "../core/case_sort.h"
#include "../core/cases.h"

#include <cstring>

namespace linsplit {

SubsetFault classify_subset(SEXP subset, int n, Cases *out, SubsetPlace *where) {
    if (TYPEOF(subset) != INTSXP) return SubsetFault::type;
    // More numbers than cases: one of them repeats, or is no case at all.
    if (XLENGTH(subset) > n) return SubsetFault::length;
    const int m = static_cast<int>(XLENGTH(subset));
    const int *at = INTEGER_OR_NULL(subset);
    int *copy = nullptr;
    if (at == nullptr) {
        copy = scratch_unset<int>(m);
        INTEGER_GET_REGION(subset, 0, m, copy);
        at = copy;
    }
    const bool increasing = rising(at, m);
    // Rising, the numbers lie within 1..n when the first and the last do
    // (NA_integer_ is the smallest int, so a missing first one shows, and
    // one further on breaks the rise); else every number is looked at.
    bool within = m == 0 || (at[0] >= 1 && at[m - 1] <= n);
    if (!increasing)
        for (int k = 0; k < m && within; k++)
            within = at[k] >= 1 && at[k] <= n;
    if (!within)
        for (int k = 0; k < m; k++) {
            const int v = at[k];
            if (v == NA_INTEGER || v < 1 || v > n) {
                *where = SubsetPlace{k, v};
                return v == NA_INTEGER ? SubsetFault::missing : SubsetFault::outside;
            }
        }
    if (!increasing) {
        if (copy == nullptr) {
            copy = scratch_unset<int>(m);
            std::memcpy(copy, at, static_cast<std::size_t>(m) * sizeof(int));
        }
        const std::size_t sort_ints = case_sort_scratch(m, n);
        sort_cases(copy, m, n, sort_ints > 0 ? scratch_unset<int>(sort_ints) : nullptr);
        for (int k = 1; k < m; k++)
            if (copy[k] == copy[k - 1]) {
                *where = SubsetPlace{k, copy[k]};
                return SubsetFault::repeated;
            }
        at = copy;
    }
    *out = Cases{at, m, n, one_run(at, m)};
    return SubsetFault::none;
}

Cases read_subset(SEXP subset, int n, const char *fn) {
    Cases c{nullptr, 0, n, false};
    SubsetPlace where{0, 0};
    switch (classify_subset(subset, n, &c, &where)) {
    case SubsetFault::none:
        break;
    case SubsetFault::type:
        fail("%s: subset must be an integer vector of case numbers, not of type '%s'", fn,
             type_name(subset));
    case SubsetFault::length:
        fail("%s: subset is longer (%lld) than the data have cases (%d)", fn,
             static_cast<long long>(XLENGTH(subset)), n);
    case SubsetFault::missing:
        fail("%s: subset has a missing value at position %d", fn, where.position + 1);
    case SubsetFault::outside:
        fail("%s: subset has case number %d at position %d; the cases are numbered 1 to %d", fn,
             where.value, where.position + 1, n);
    case SubsetFault::repeated:
        fail("%s: subset holds case %d more than once", fn, where.value);
    }
    return c;
}

namespace {

// R's accessors of a vector of doubles or of ints.
struct Doubles {
    typedef double T;
    static const T *data(SEXP v) { return REAL_OR_NULL(v); }
    static T element(SEXP v, R_xlen_t i) { return REAL_ELT(v, i); }
    static void region(SEXP v, R_xlen_t i, R_xlen_t n, T *out) { REAL_GET_REGION(v, i, n, out); }
};
struct Ints {
    typedef int T;
    static const T *data(SEXP v) { return INTEGER_OR_NULL(v); }
    static T element(SEXP v, R_xlen_t i) { return INTEGER_ELT(v, i); }
    static void region(SEXP v, R_xlen_t i, R_xlen_t n, T *out) { INTEGER_GET_REGION(v, i, n, out); }
};

template <class A> const typename A::T *node_elements(SEXP v, const Cases &c) {
    typedef typename A::T T;
    const T *data = A::data(v);
    if (data != nullptr && c.run) return data + (c.at[0] - 1);
    T *out = scratch_unset<T>(c.m);
    if (data != nullptr) {
        gather(data, c.at, c.m, out);
    } else if (c.run) {
        A::region(v, c.at[0] - 1, c.m, out);
    } else {
        for (int k = 0; k < c.m; k++)
            out[k] = A::element(v, c.at[k] - 1);
    }
    return out;
}

} // namespace

const double *subset_doubles(SEXP v, const Cases &c) {
    return node_elements<Doubles>(v, c);
}

const int *subset_ints(SEXP v, const Cases &c) {
    return node_elements<Ints>(v, c);
}

const double *ints_as_doubles(const int *v, int m) {
    double *out = scratch_unset<double>(m);
    for (int k = 0; k < m; k++) {
        out[k] = v[k] == NA_INTEGER ? NA_REAL : static_cast<double>(v[k]);
        look_at_interrupt(k);
    }
    return out;
}

const double *subset_ints_as_doubles(SEXP v, const Cases &c) {
    return ints_as_doubles(subset_ints(v, c), c.m);
}

const double *subset_rows(SEXP y, int q, const Cases &c) {
    const int n = c.n;
    const double *data = REAL_OR_NULL(y);
    // A run of rows is a block of y that the kernels can read in place
    // only where its columns lie at a stride of m: for one column, or for
    // the whole data.
    if (rows_in_place(y, q, c)) return data + (c.at[0] - 1);
    double *out = scratch_unset<double>(static_cast<std::int64_t>(c.m) * q);
    if (data != nullptr) {
        with_interrupts("subset",
                        [&](Pace *pace) { return gather_rows(data, n, q, c.at, c.m, out, pace); });
        return out;
    }
    for (int j = 0; j < q; j++) {
        const R_xlen_t col = static_cast<R_xlen_t>(j) * n;
        double *o = out + static_cast<std::size_t>(j) * c.m;
        if (c.run) {
            REAL_GET_REGION(y, col + c.at[0] - 1, c.m, o);
        } else {
            for (int k = 0; k < c.m; k++)
                o[k] = REAL_ELT(y, col + c.at[k] - 1);
        }
    }
    return out;
}

const int *subset_weights(SEXP weights, const Cases &c) {
    if (XLENGTH(weights) > 0) return subset_ints(weights, c);
    int *out = scratch_unset<int>(c.m);
    std::fill(out, out + c.m, 1);
    return out;
}

void NodeData::gather(const Cases &c, bool with_moments) {
    if (rows == nullptr) {
        rows = subset_rows(y, q, c);
        weights_node = subset_weights(weights, c);
        masked = scratch_unset<int>(c.m);
    }
    if (with_moments && shared.covInf == nullptr) {
        shared.expInf = scratch_unset<double>(q);
        shared.covInf = scratch_unset<double>(static_cast<std::int64_t>(q) * q);
    }
}

Cases node_of(const char *fn, SEXP x, SEXP select, SEXP y, SEXP subset, bool fixed_messages) {
    check_list(fn, x, select);
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", fn, type_name(y));
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    const int n = NROW(y);
    // The subset is read against y's rows: a first variable of another
    // length says that y is at fault, as R_LinstatExpCov would say.
    for (R_xlen_t i = 0; i < XLENGTH(x); i++) {
        if (LOGICAL_ELT(select, i) == 0) continue;
        SEXP v = VECTOR_ELT(x, i);
        if (kind_of(v) != Kind::other && !too_long(v) && NROW(v) != n) {
            if (fixed_messages) fail_record_rows(NROW(v));
            fail("%s: y does not have %d rows", fn, NROW(v));
        }
        break;
    }
    return read_subset(subset, n, fn);
}

} // namespace linsplit
