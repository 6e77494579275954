/*
 * Statistics records, in full or with variances only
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
 * R_LinstatExpVar, R_LinstatExpVar_subset and C_LinstatExpVar write
 * diag(Cov(T)), p q doubles, as the fourth element, bit for bit the
 * diagonal that the full record holds, in memory O(p q) rather than
 * O((p q)^2).  Each variable is checked and read by variable.h, for the
 * tests (test_entry.cpp) too.
 *
 * Here every argument is checked, and every bad one refused with an R
 * error, before a record element is written; the record itself is formed
 * on raw arrays (linstat/record.h).  Scratch comes from R_alloc, so an
 * error (ours, or an allocation failure inside R) loses no memory.
 */
#include "design.h"
#include "r_host.h"
#include "variable.h"

#include "../linstat/node_sums.h"
#include "../linstat/record.h"

using namespace linsplit;

namespace {

SEXP new_element(SEXP ans, int index, SEXPTYPE type, std::int64_t length) {
    SET_VECTOR_ELT(ans, index, Rf_allocVector(type, static_cast<R_xlen_t>(length)));
    return VECTOR_ELT(ans, index);
}

void check_record(SEXP ans, const Names &nm) {
    if (TYPEOF(ans) != VECSXP || XLENGTH(ans) != 4)
        fail("%s: the statistics record must be a list of four elements", nm.fn);
}

// The record's four elements, stored into ans as soon as they exist; the
// record hangs in a protected list, which keeps them alive.  The fourth
// holds the covariance, or (full false) the variances.
struct RecordArrays {
    double *T, *E, *Cov;
};

RecordArrays new_record(SEXP ans, int p, int q, bool full = true) {
    const std::int64_t pq = static_cast<std::int64_t>(p) * q;
    SEXP linstat = new_element(ans, 1, REALSXP, pq);
    int *dims = INTEGER(new_element(ans, 0, INTSXP, 2));
    dims[0] = p;
    dims[1] = q;
    SEXP expect = new_element(ans, 2, REALSXP, pq);
    SEXP cov = new_element(ans, 3, REALSXP, full ? pq * pq : pq);
    return RecordArrays{REAL(linstat), REAL(expect), REAL(cov)};
}

// Writes the record's elements into ans and forms them.
void form_record(const Prepared &v, const double *y, const int *maskedweights, bool full, double *T,
                 double *E, double *C) {
    const int p = v.x.p, q = v.q, n = v.n;
    if (full) {
        double *work =
            v.sumweights > 1
                ? scratch_unset<double>(static_cast<std::int64_t>(record_work_doubles(p, q, n)))
                : nullptr;
        with_interrupts("R_LinstatExpCov", [&](Pace *pace) {
            return linstat_record(v.x, y, q, maskedweights, v.sumweights, n, T, E, C, work, pace);
        });
    } else {
        double *work =
            scratch_unset<double>(static_cast<std::int64_t>(record_variances_work_doubles(p, q)));
        with_interrupts("R_LinstatExpVar", [&](Pace *pace) {
            return linstat_record_variances(v.x, y, q, maskedweights, v.sumweights, n, T, E, C,
                                            work, nullptr, pace);
        });
    }
}

void write_record(const Variable &v, const double *y, int q, const int *maskedweights,
                  int sumweights, int n, SEXP ans, bool full) {
    const RecordArrays r = new_record(ans, v.p, q, full);
    const Prepared prepared{v, n, q, sumweights, 0};
    form_record(prepared, y, maskedweights, full, r.T, r.E, r.Cov);
}

void record(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans, const Names &nm,
            bool full) {
    check_record(ans, nm);
    const void *vmax = vmaxget();
    const Prepared v =
        prepare_variable(x, y, weights, maskedweights, nm, full ? max_components : INT32_MAX);
    write_record(v.x, REAL(y), v.q, maskedweights, v.sumweights, v.n, ans, full);
    UNPROTECT(v.protected_count);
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
    NodeScan r;
    with_interrupts(nm.fn, [&](Pace *pace) {
        r = codes != nullptr
                ? factor_node_sums(codes, p, c.at, m, wnode, ynode, q, maskedweights, sums, pace)
                : numeric_node_sums(REAL_OR_NULL(x), c.at, m, wnode, ynode, q, maskedweights, sums,
                                    pace);
        return !r.stopped;
    });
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
    with_interrupts(nm.fn, [&](Pace *pace) {
        return record_from_sums(sums, p, ynode, q, maskedweights, sumweights, m,
                                Moments{shared.expInf, shared.covInf, share && shared.have}, out.E,
                                out.Cov, work, pace);
    });
    shared.have = shared.have || share;
}

// The record of one variable on the node's cases: its sums formed in the
// scan of the node (a full record of a double or unordered variable), or
// from its values gathered at the node's cases.
void record_subset(SEXP x, NodeData &node, SEXP ans, const Names &nm, const Cases &c, bool full) {
    check_record(ans, nm);
    const Shape sh =
        check_variable(x, node.y, node.weights, nm, true, full ? max_components : INT32_MAX);
    node.gather(c, full);
    const void *vmax = vmaxget();
    if (full && scannable(x, sh.kind)) {
        scanned_record(x, sh, node.rows, node.weights_node, node.masked, ans, nm, c, node.shared);
        vmaxset(vmax);
        return;
    }
    const Variable v = node_values_of(x, sh, c, nm);
    const int sumweights = mask_variable(v, sh.kind, node.weights_node, c.m, node.masked, nm, c.at);
    write_record(v, node.rows, sh.q, node.masked, sumweights, c.m, ans, full);
    vmaxset(vmax);
}

} // namespace

namespace {

// The records of the selected variables of the list x, in full or with
// variances only.
SEXP records(SEXP x, SEXP select, SEXP y, SEXP weights, bool full) {
    const char *fn = full ? "R_LinstatExpCov" : "R_LinstatExpVar";
    check_list(fn, x, select);
    const R_xlen_t nvar = XLENGTH(x);

    const void *vmax = vmaxget();
    // Taken at the first selected variable (see masked_weights_scratch).
    int *maskedweights = nullptr;
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        // Many or wide variables can take long; between two records nothing
        // is held that R's unwinding would not release.
        R_CheckUserInterrupt();
        if (maskedweights == nullptr) maskedweights = masked_weights_scratch(y, weights);
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        record(VECTOR_ELT(x, i), y, weights, maskedweights, VECTOR_ELT(ans, i),
               names_for(fn, static_cast<int>(i + 1), full), full);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

// The records on the cases of a node.  y and the subset are checked before
// anything is allocated, whether or not a variable is selected; the node's
// rows of y and its weights are gathered once for every variable.
SEXP records_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, bool full) {
    const char *fn = full ? "R_LinstatExpCov_subset" : "R_LinstatExpVar_subset";
    const void *vmax = vmaxget();
    const Cases c = node_of(fn, x, select, y, subset, full);
    const R_xlen_t nvar = XLENGTH(x);
    const int *sel = LOGICAL(select);
    NodeData node(y, weights);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        R_CheckUserInterrupt();
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        record_subset(VECTOR_ELT(x, i), node, VECTOR_ELT(ans, i),
                      names_for(fn, static_cast<int>(i + 1), full), c, full);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

// The records of the selected variables under a design: weights of either
// type, blocks, a subset (design.h).  Without blocks each record is that
// of linstat_record on the call's cases, with blocks the blocked record
// (linstat/block_record.h).
SEXP design_records(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block, bool full) {
    const char *fn = full ? "R_LinstatExpCov_design" : "R_LinstatExpVar_design";
    check_list(fn, x, select);
    const void *vmax = vmaxget();
    const Design d = read_design(fn, y, weights, subset, block);
    const R_xlen_t nvar = XLENGTH(x);
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(Rf_allocVector(VECSXP, nvar));
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        R_CheckUserInterrupt();
        const void *vmax_i = vmaxget();
        const Names nm = names_for(fn, static_cast<int>(i + 1), false);
        const DesignVariable dv =
            design_variable(VECTOR_ELT(x, i), y, d, nm, full ? max_components : INT32_MAX);
        const Prepared &v = dv.v;
        SET_VECTOR_ELT(ans, i, Rf_allocVector(VECSXP, 4));
        const RecordArrays r = new_record(VECTOR_ELT(ans, i), v.x.p, v.q, full);
        const Blocks b{d.codes, d.nblocks};
        const std::size_t doubles = d.codes != nullptr
                                        ? block_record_work_doubles(v.x.p, v.q, d.nblocks, full)
                                    : full ? record_work_doubles(v.x.p, v.q, v.n)
                                           : record_variances_work_doubles(v.x.p, v.q);
        double *work = scratch_unset<double>(static_cast<std::int64_t>(doubles));
        dv.with_weights([&](const auto *w, auto total) {
            with_interrupts(fn, [&](Pace *pace) {
                if (d.codes != nullptr)
                    return full
                               ? blocked_record(v.x, d.y, v.q, w, dv.total, b, v.n, r.T, r.E, r.Cov,
                                                work, pace)
                               : blocked_record_variances(v.x, d.y, v.q, w, dv.total, b, v.n, r.T,
                                                          r.E, r.Cov, work, nullptr, nullptr, pace);
                return full ? linstat_record(v.x, d.y, v.q, w, total, v.n, r.T, r.E, r.Cov, work,
                                             pace)
                            : linstat_record_variances(v.x, d.y, v.q, w, total, v.n, r.T, r.E,
                                                       r.Cov, work, nullptr, pace);
            });
        });
        UNPROTECT(v.protected_count);
        vmaxset(vmax_i);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // namespace

extern "C" {

SEXP R_LinstatExpCov_design(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block) {
    return design_records(x, select, y, weights, subset, block, true);
}

SEXP R_LinstatExpVar_design(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block) {
    return design_records(x, select, y, weights, subset, block, false);
}

void C_LinstatExpCov(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans) {
    record(x, y, weights, maskedweights, ans, names_for("C_LinstatExpCov", 0, true), true);
}

void C_LinstatExpVar(SEXP x, SEXP y, SEXP weights, int *maskedweights, SEXP ans) {
    record(x, y, weights, maskedweights, ans, names_for("C_LinstatExpVar", 0, false), false);
}

SEXP R_LinstatExpCov(SEXP x, SEXP select, SEXP y, SEXP weights) {
    return records(x, select, y, weights, true);
}

SEXP R_LinstatExpVar(SEXP x, SEXP select, SEXP y, SEXP weights) {
    return records(x, select, y, weights, false);
}

SEXP R_LinstatExpCov_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset) {
    return records_subset(x, select, y, weights, subset, true);
}

SEXP R_LinstatExpVar_subset(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset) {
    return records_subset(x, select, y, weights, subset, false);
}

} // extern "C"
