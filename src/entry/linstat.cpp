/*
 * Statistics records
 *
 * For every selected variable x of a list, with masked case weights w~
 * (0 where x is missing) and W = sum_i w~_i, the record
 *
 *   list((p, q), T, E(T), Cov(T)),   T = vec(sum_i w~_i g(x_i) y_i^T),
 *
 * where g(x) is x itself (double), its double copy (integer, or ordered
 * factor through its `scores` when it has them) or the indicator vector of
 * the level (unordered factor, p = number of levels).  A variable with
 * W <= 1 gets a record of zeros: the permutation moments need W >= 2.
 *
 * Here every argument is checked, and every bad one refused with an R
 * error, before a record element is written; the record itself is formed
 * on raw arrays (linstat/record.h).  Scratch comes from R_alloc, so an
 * error (ours, or an allocation failure inside R) loses no memory.
 */
#include "subset.h"

#include "../linstat/node_sums.h"
#include "../linstat/record.h"

using namespace linsplit;

namespace {

// Messages name the variable by its position when an entry point drives
// the call, and simply "x" when native code calls the driver directly.
struct Names {
    const char *fn;
    char who[40];
};

Names names_for(const char *fn, int position) {
    Names nm;
    nm.fn = fn;
    if (position > 0)
        std::snprintf(nm.who, sizeof nm.who, "variable %d", position);
    else
        std::snprintf(nm.who, sizeof nm.who, "x");
    return nm;
}

// An ordered factor's `scores`, as doubles; R_NilValue when it has none.
// Integer and logical scores are coerced; anything else is refused.
SEXP scores_of(SEXP x, const Names &nm) {
    SEXP scores = Rf_getAttrib(x, Rf_install("scores"));
    if (scores == R_NilValue || TYPEOF(scores) == REALSXP) return scores;
    if (TYPEOF(scores) == INTSXP || TYPEOF(scores) == LGLSXP)
        return Rf_coerceVector(scores, REALSXP);
    fail("%s: the scores attribute of %s is of type '%s', not numeric", nm.fn, nm.who,
         type_name(scores));
}

// Replaces each case's value of the double copy by the score of its level
// code.  A missing code stays missing (no score is defined for it) and so
// gets weight 0 in the masking that follows.
//
// An ALTREP `scores` (a compact sequence such as 1:(2^31 - 1)) is read one
// element at a time: REAL() would expand it in full, 16 GB for that one.
void map_scores(const int *codes, SEXP scores, double *copy, int n, const Names &nm,
                const int *cases) {
    const bool by_element = ALTREP(scores) != 0;
    const double *sc = by_element ? nullptr : REAL(scores);
    const R_xlen_t nscores = XLENGTH(scores);
    for (int i = 0; i < n; i++) {
        int k = codes[i];
        if (k == NA_INTEGER) continue;
        if (k > nscores) Rf_error("incorrect scores attribute");
        if (k < 1)
            fail("%s: %s has level code %d at case %d, below 1", nm.fn, nm.who, k,
                 case_number(cases, i));
        copy[i] = by_element ? REAL_ELT(scores, k - 1) : sc[k - 1];
    }
}

SEXP new_element(SEXP ans, int index, SEXPTYPE type, int length) {
    SET_VECTOR_ELT(ans, index, Rf_allocVector(type, length));
    return VECTOR_ELT(ans, index);
}

struct Shape {
    Kind kind;
    int p, q;
};

// The checks of one variable, against y of n rows and the weights: n of
// them, or for a node subset (`subset`) none or at least n.
Shape check_variable(SEXP x, SEXP y, SEXP weights, SEXP ans, const Names &nm, bool subset) {
    if (TYPEOF(ans) != VECSXP || XLENGTH(ans) != 4)
        fail("%s: the statistics record must be a list of four elements", nm.fn);

    const Kind kind = kind_of(x);
    if (kind == Kind::other)
        fail("%s: %s is of type '%s'; a variable must be a double or integer vector or a "
             "factor",
             nm.fn, nm.who, type_name(x));
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", nm.fn, type_name(y));

    if (too_long(x))
        fail("%s: %s has %lld elements; at most %d are supported", nm.fn, nm.who,
             static_cast<long long>(XLENGTH(x)), INT32_MAX);
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", nm.fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    const int nx = NROW(x);
    const int n = NROW(y);
    if (n != nx) Rf_error("R_ExpCovLinstat: y does not have %d rows", nx);
    if (TYPEOF(weights) != INTSXP)
        fail("%s: weights must be an integer vector, not of type '%s'", nm.fn, type_name(weights));
    const bool fits =
        subset ? XLENGTH(weights) == 0 || XLENGTH(weights) >= n : XLENGTH(weights) == n;
    if (!fits) Rf_error("R_ExpCovLinstat: vector of case weights does not have %d elements", n);

    const int q = NCOL(y);
    const int p = kind == Kind::unordered ? levels_of(x, nm.fn, nm.who) : 1;
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    if (p > max_components || q > max_components || pq > max_components)
        fail("%s: the statistic of %s has p = %d and q = %d columns; p, q and p * q must not "
             "exceed %d",
             nm.fn, nm.who, p, q, max_components);
    return Shape{kind, p, q};
}

// Masks the n weights by x's missing values and checks what the masking
// finds; returns the total weight.  cases numbers the cases in messages.
int mask_variable(const Variable &v, Kind kind, const int *w, int n, int *maskedweights,
                  const Names &nm, const int *cases) {
    std::int64_t total;
    bool missing_weight;
    if (kind == Kind::unordered) {
        total = mask_weights(w, v.codes, n, maskedweights, code_missing, &missing_weight);
        int bad = bad_code(v.codes, maskedweights, n, v.p, [](int wi) { return wi != 0; });
        if (bad >= 0) fail_bad_code(nm.fn, nm.who, v.codes[bad], case_number(cases, bad), v.p);
    } else {
        total = mask_weights(w, v.values, n, maskedweights, double_missing, &missing_weight);
    }
    if (missing_weight) {
        if (cases == nullptr)
            fail("%s: the case weights of %s are missing at a case where it is present", nm.fn,
                 nm.who);
        int i = 0;
        while (maskedweights[i] != NA_INTEGER)
            i++;
        fail("%s: the case weights of %s are missing at case %d, where it is present", nm.fn,
             nm.who, cases[i]);
    }
    if (!fits_int(total))
        fail("%s: the case weights of %s sum to %lld, outside the range of a 32-bit integer", nm.fn,
             nm.who, static_cast<long long>(total));
    return static_cast<int>(total);
}

// Writes the record's elements into ans and forms them.  Elements are
// stored into the record as soon as they exist; the record hangs in a
// protected list, which keeps them alive.
// The record's four elements, stored into ans as soon as they exist; the
// record hangs in a protected list, which keeps them alive.
struct RecordArrays {
    double *T, *E, *Cov;
};

RecordArrays new_record(SEXP ans, int p, int q) {
    const int pq = p * q;
    SEXP linstat = new_element(ans, 1, REALSXP, pq);
    int *dims = INTEGER(new_element(ans, 0, INTSXP, 2));
    dims[0] = p;
    dims[1] = q;
    SEXP expect = new_element(ans, 2, REALSXP, pq);
    SEXP cov = new_element(ans, 3, REALSXP, pq * pq);
    return RecordArrays{REAL(linstat), REAL(expect), REAL(cov)};
}

// Writes the record's elements into ans and forms them.
void write_record(const Variable &v, const double *y, int q, const int *maskedweights,
                  int sumweights, int n, SEXP ans) {
    const int p = v.p;
    const RecordArrays r = new_record(ans, p, q);
    double *work =
        sumweights > 1
            ? scratch_unset<double>(static_cast<std::int64_t>(record_work_doubles(p, q, n)))
            : nullptr;
    linstat_record(v, y, q, maskedweights, sumweights, n, r.T, r.E, r.Cov, work);
}

void record(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans, const Names &nm) {
    const Shape sh = check_variable(x, y, weights, ans, nm, false);
    const int n = NROW(y);
    const void *vmax = vmaxget();
    const int *w = INTEGER(weights);

    // Form the values of g(x).
    Variable v{nullptr, nullptr, sh.p};
    SEXP copy = R_NilValue;
    if (sh.kind == Kind::unordered) {
        v.codes = INTEGER(x);
    } else if (sh.kind == Kind::integer_or_ordered) {
        copy = PROTECT(Rf_coerceVector(x, REALSXP));
        if (Rf_isOrdered(x)) {
            SEXP scores = PROTECT(scores_of(x, nm));
            if (scores != R_NilValue) map_scores(INTEGER(x), scores, REAL(copy), n, nm, nullptr);
            UNPROTECT(1);
        }
        v.values = REAL(copy);
    } else {
        v.values = REAL(x);
    }
    const int sumweights = mask_variable(v, sh.kind, w, n, maskedweights, nm, nullptr);
    write_record(v, REAL(y), sh.q, maskedweights, sumweights, n, ans);
    if (copy != R_NilValue) UNPROTECT(1);
    vmaxset(vmax);
}

// What a node's scan found, checked in mask_variable's order; codes are
// the data's (indexed by case number - 1), or null for values.
int checked_total(const NodeScan &r, const int *codes, int p, const Names &nm, const int *cases) {
    if (r.bad_code >= 0) {
        const int at = cases[r.bad_code];
        fail_bad_code(nm.fn, nm.who, codes[at - 1], at, p);
    }
    if (r.missing_weight >= 0)
        fail("%s: the case weights of %s are missing at case %d, where it is present", nm.fn,
             nm.who, cases[r.missing_weight]);
    if (!fits_int(r.total))
        fail("%s: the case weights of %s sum to %lld, outside the range of a 32-bit integer", nm.fn,
             nm.who, static_cast<long long>(r.total));
    return static_cast<int>(r.total);
}

// The moments of y that the records of one call share: those of the
// node's own weights, which every variable present at each of the node's
// cases of non-zero weight masks to nothing (see Moments).
struct SharedMoments {
    double *expInf, *covInf;
    bool have = false;
};

// The node's elements of x at hand: a double or unordered x whose data
// can be read without expanding an ALTREP vector.
bool scannable(SEXP x, Kind kind) {
    if (kind == Kind::numeric) return REAL_OR_NULL(x) != nullptr;
    return kind == Kind::unordered && INTEGER_OR_NULL(x) != nullptr;
}

// The record of a double or unordered x on a node, its sums formed in the
// pass that reads x at the node's cases and masks their weights
// (linstat/node_sums.h).
void scanned_record(SEXP x, const Shape &sh, const double *ynode, const int *wnode,
                    int *maskedweights, SEXP ans, const Names &nm, const Cases &c,
                    SharedMoments &shared) {
    const int p = sh.p, q = sh.q, m = c.m;
    const std::size_t pq = static_cast<std::size_t>(p) * q;
    double *work = scratch_unset<double>(static_cast<std::int64_t>(record_work_doubles(p, q, m)));
    RecordSums sums = record_sums_in(work, p, q);
    sums.T = scratch_unset<double>(static_cast<std::int64_t>(pq));
    const int *codes = sh.kind == Kind::unordered ? INTEGER_OR_NULL(x) : nullptr;
    const NodeScan r =
        codes != nullptr
            ? factor_node_sums(codes, p, c.at, m, wnode, ynode, q, maskedweights, sums)
            : numeric_node_sums(REAL_OR_NULL(x), c.at, m, wnode, ynode, q, maskedweights, sums);
    const int sumweights = checked_total(r, codes, p, nm, c.at);
    const RecordArrays out = new_record(ans, p, q);
    if (sumweights <= 1) {
        if (pq > 0) {
            std::memset(out.T, 0, pq * sizeof(double));
            std::memset(out.E, 0, pq * sizeof(double));
            std::memset(out.Cov, 0, pq * pq * sizeof(double));
        }
        return;
    }
    if (pq > 0) std::memcpy(out.T, sums.T, pq * sizeof(double));
    const bool share = !r.masked_any;
    record_from_sums(sums, p, ynode, q, maskedweights, sumweights, m,
                     Moments{shared.expInf, shared.covInf, share && shared.have}, out.E, out.Cov,
                     work);
    shared.have = shared.have || share;
}

// The record of one variable on the cases of a node: y's rows and the
// weights, gathered once for all variables, and x's values at the node's
// cases.  Only those cases are read, scores and codes included.
//
// y's rows and the weights are gathered at the first variable, once its
// checks have passed: R_LinstatExpCov too checks y and the weights against
// its first selected variable, and refuses what it finds in that order.
struct NodeData {
    SEXP y = R_NilValue, weights = R_NilValue;
    int q = 0;
    const double *rows = nullptr;
    const int *weights_node = nullptr;
    int *masked = nullptr;
    SharedMoments shared;

    // Column by column: gathered with a variable, case by case, the rows
    // measured slower (each case's columns lie on pages of their own).
    void gather(const Cases &c) {
        if (rows != nullptr) return;
        rows = subset_rows(y, q, c);
        weights_node = subset_weights(weights, c);
        masked = scratch_unset<int>(c.m);
        shared.expInf = scratch_unset<double>(q);
        shared.covInf = scratch_unset<double>(static_cast<std::int64_t>(q) * q);
    }
};

void record_subset(SEXP x, NodeData &node, SEXP ans, const Names &nm, const Cases &c) {
    const Shape sh = check_variable(x, node.y, node.weights, ans, nm, true);
    node.gather(c);
    const double *ynode = node.rows;
    const int *wnode = node.weights_node;
    int *maskedweights = node.masked;
    SharedMoments &shared = node.shared;
    const int m = c.m;
    const void *vmax = vmaxget();
    if (scannable(x, sh.kind)) {
        scanned_record(x, sh, ynode, wnode, maskedweights, ans, nm, c, shared);
        vmaxset(vmax);
        return;
    }
    Variable v{nullptr, nullptr, sh.p};
    if (sh.kind == Kind::unordered) {
        v.codes = subset_ints(x, c);
    } else if (sh.kind == Kind::integer_or_ordered) {
        SEXP scores = PROTECT(Rf_isOrdered(x) ? scores_of(x, nm) : R_NilValue);
        if (scores != R_NilValue) {
            const int *codes = subset_ints(x, c);
            double *values = scratch_unset<double>(m);
            map_scores(codes, scores, values, m, nm, c.at);
            // A missing code has no score and stays missing.
            for (int k = 0; k < m; k++)
                if (codes[k] == NA_INTEGER) values[k] = NA_REAL;
            v.values = values;
        } else {
            v.values = subset_ints_as_doubles(x, c);
        }
        UNPROTECT(1);
    } else {
        v.values = subset_doubles(x, c);
    }
    const int sumweights = mask_variable(v, sh.kind, wnode, m, maskedweights, nm, c.at);
    write_record(v, ynode, sh.q, maskedweights, sumweights, m, ans);
    vmaxset(vmax);
}

// The checks of the arguments that every variable shares.
void check_list(const char *fn, SEXP x, SEXP select) {
    if (TYPEOF(x) != VECSXP)
        fail("%s: x must be a list of variables, not of type '%s'", fn, type_name(x));
    if (TYPEOF(select) != LGLSXP)
        fail("%s: select must be a logical vector, not of type '%s'", fn, type_name(select));
    if (XLENGTH(select) < XLENGTH(x))
        fail("%s: select has %lld entries for %lld variables", fn,
             static_cast<long long>(XLENGTH(select)), static_cast<long long>(XLENGTH(x)));
}

} // namespace

extern "C" {

void C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans) {
    record(x, y, weights, maskedweights, ans, names_for("C_LinstatExpCov", 0));
}

SEXP R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights) {
    const char *fn = "R_LinstatExpCov";
    check_list(fn, x, select);
    const R_xlen_t nvar = XLENGTH(x);

    const void *vmax = vmaxget();
    // One masked-weights array serves every variable; the driver checks the
    // length of weights against y before anything is written into it.  Sized
    // by y, so that weights of the wrong length (a compact 1:(2^31 - 1) takes
    // no memory) cannot make it huge before that check refuses them.
    int *maskedweights = nullptr;
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        // Many or wide variables can take long; between two records nothing
        // is held that R's unwinding would not release.
        R_CheckUserInterrupt();
        if (maskedweights == nullptr) {
            const bool sized = TYPEOF(weights) == INTSXP && TYPEOF(y) == REALSXP && !too_long(y) &&
                               XLENGTH(weights) == NROW(y);
            maskedweights = scratch<int>(sized ? XLENGTH(weights) : 0);
        }
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        record(VECTOR_ELT(x, i), y, weights, maskedweights, VECTOR_ELT(ans, i),
               names_for(fn, static_cast<int>(i + 1)));
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

// The records of R_LinstatExpCov on the cases of a node.  y and the subset
// are checked before anything is allocated, whether or not a variable is
// selected; the node's rows of y and its weights are gathered once for
// every variable.
SEXP R_LinstatExpCov_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset) {
    const char *fn = "R_LinstatExpCov_subset";
    check_list(fn, x, select);
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double vector or matrix, not of type '%s'", fn, type_name(y));
    if (too_long(y))
        fail("%s: y has %lld elements; at most %d are supported", fn,
             static_cast<long long>(XLENGTH(y)), INT32_MAX);
    const int n = NROW(y);
    const int q = NCOL(y);
    // The subset is read against y's rows: a first variable of another
    // length says that y is at fault, as R_LinstatExpCov would say.
    for (R_xlen_t i = 0; i < XLENGTH(x); i++) {
        if (LOGICAL_ELT(select, i) == 0) continue;
        SEXP v = VECTOR_ELT(x, i);
        if (kind_of(v) != Kind::other && !too_long(v) && NROW(v) != n)
            Rf_error("R_ExpCovLinstat: y does not have %d rows", NROW(v));
        break;
    }

    const void *vmax = vmaxget();
    const Cases c = read_subset(subset, n, fn);
    const R_xlen_t nvar = XLENGTH(x);
    const int *sel = LOGICAL(select);
    NodeData node;
    node.y = y;
    node.weights = weights;
    node.q = q;
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        R_CheckUserInterrupt();
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        record_subset(VECTOR_ELT(x, i), node, VECTOR_ELT(ans, i),
                      names_for(fn, static_cast<int>(i + 1)), c);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
