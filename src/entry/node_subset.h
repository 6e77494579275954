/*
 * The `subset` argument of the subset entry points, and the node's elements
 * of their other arguments (node_subset.cpp).
 */
#ifndef LINSPLIT_ENTRY_NODE_SUBSET_H
#define LINSPLIT_ENTRY_NODE_SUBSET_H

#include "argument_checks.h"

#include "../core/cases.h"

namespace linsplit {

// The cases of a node, from the `subset` argument of an entry point: m
// case numbers, 1-based and strictly increasing, within 1..n.
struct Cases {
    const int *at;
    int m;
    int n;
    // The cases are first, first + 1, ... (the whole data among them), so
    // that a vector's elements for them can be read in place.
    bool run;
};

// What is wrong with a `subset` argument, if anything: not an integer
// vector, more numbers than cases, a missing number, one outside 1..n, or
// one that repeats.
enum class SubsetFault { none, type, length, missing, outside, repeated };
// Where a fault lies: the position (from 0) of the number, and the number
// (for a repeat, the case that repeats, its position among the sorted ones).
struct SubsetPlace {
    int position;
    int value;
};

// The rules of read_subset, without raising: the cases into out when there
// is no fault (out untouched otherwise), the fault's place into where for a
// missing, outside or repeated number.  Takes only scratch.
SubsetFault classify_subset(SEXP subset, int n, Cases *out, SubsetPlace *where);

// Reads and checks `subset`: an integer vector of case numbers within 1..n,
// without a repeat, in any order (put in increasing order in scratch when
// it is not).  Fails, naming fn and the argument, before anything else is
// taken but that scratch.
Cases read_subset(SEXP subset, int n, const char *fn);

// The node's elements of an R vector (its first n elements are the data's
// cases), read in place when the node is one run and the vector's data are
// at hand, else gathered into scratch.  An ALTREP vector whose data are not
// at hand (a compact sequence) is read element by element: asking for its
// data would expand all of it.
const double *subset_doubles(SEXP v, const Cases &c);
const int *subset_ints(SEXP v, const Cases &c);
// An integer vector's elements as doubles, NA as NA, as coerceVector gives
// them.
const double *subset_ints_as_doubles(SEXP v, const Cases &c);
// m ints as doubles so, in scratch.
const double *ints_as_doubles(const int *v, int m);
// The node's rows of the n x q double matrix y, an m x q matrix.
const double *subset_rows(SEXP y, int q, const Cases &c);
// The node's weights; an empty vector stands for a weight of 1 at every case.
const int *subset_weights(SEXP weights, const Cases &c);
// Whether the node's rows of y are read in place (see subset_rows).
inline bool rows_in_place(SEXP y, int q, const Cases &c) {
    return c.run && (q == 1 || c.m == c.n) && REAL_OR_NULL(y) != nullptr;
}

// The node's data, read from R vectors whose data are at hand (not ALTREP
// vectors that would have to be expanded): x, indexed by case number - 1,
// and the weights, likewise or, where `compact`, already the node's own
// (weights[k] for its k-th case); null weights are a weight of 1 each.
template <class T> struct NodeSource {
    const T *x;
    const int *weights;
    bool compact;
    const int *cases;
    int m;
};

// What masking a node's weights by x's missing values found: the total of
// the masked weights, and the first position (or -1) of a weight that is
// missing where it matters and of a level code outside 1..K where it
// counts.
struct Masking {
    std::int64_t total = 0;
    int missing_weight = -1;
    int bad_code = -1;
};

template <bool Compact, class T, class IsMissing, class Rules>
inline Masking gather_masked_loop(const NodeSource<T> &src, int K, T *xs, int *masked,
                                  IsMissing is_missing, Rules rules) {
    Masking r;
    const T *x = src.x - 1;
    const int *w = src.weights;
    for (int k = 0; k < src.m; k++) {
        const int c = src.cases[k];
        if (k + gather_ahead < src.m) {
            const int ahead = src.cases[k + gather_ahead];
            ask_for(x + ahead);
            if (!Compact && w != nullptr) ask_for(w + ahead - 1);
        }
        const T v = x[c];
        const int wi = w == nullptr ? 1 : Compact ? w[k] : w[c - 1];
        const bool missing = is_missing(v);
        xs[k] = v;
        masked[k] = missing ? 0 : wi;
        r.total += missing ? 0 : wi;
        if (wi == NA_INTEGER && r.missing_weight < 0 && rules.weight_matters(missing))
            r.missing_weight = k;
        if (K >= 0 && r.bad_code < 0 && !missing && rules.code_counts(wi) && (v < 1 || v > K))
            r.bad_code = k;
    }
    return r;
}

// One pass over the node's cases that gathers x's elements into xs and
// masks their weights into masked (0 where x is missing), so that the
// node's scattered elements are read once and every check the entry points
// make of them is made on the way.  Rules says where a missing weight
// matters (rules.weight_matters(missing)) and where a code must be a level
// (rules.code_counts(weight)); K is the number of levels of codes, or -1
// for values that are not codes.
template <class T, class IsMissing, class Rules>
inline Masking gather_masked(const NodeSource<T> &src, int K, T *xs, int *masked,
                             IsMissing is_missing, Rules rules) {
    return src.compact ? gather_masked_loop<true>(src, K, xs, masked, is_missing, rules)
                       : gather_masked_loop<false>(src, K, xs, masked, is_missing, rules);
}

// The moments of y that the records of one call share: those of the
// node's own weights, which every variable present at each of the node's
// cases of non-zero weight masks to nothing (see Moments).
struct SharedMoments {
    double *expInf = nullptr, *covInf = nullptr;
    bool have = false;
};

// A node's data for the records and tests of its variables: y's rows and
// the weights, gathered once for all variables, and x's values at the
// node's cases.  Only those cases are read, scores and codes included.
//
// y's rows and the weights are gathered at the first variable, once its
// checks have passed: R_LinstatExpCov too checks y and the weights against
// its first selected variable, and refuses what it finds in that order.
struct NodeData {
    SEXP y, weights;
    int q;
    const double *rows = nullptr;
    const int *weights_node = nullptr;
    int *masked = nullptr;
    SharedMoments shared;

    NodeData(SEXP y_, SEXP weights_) : y(y_), weights(weights_), q(NCOL(y_)) {}

    // Column by column: gathered with a variable, case by case, the rows
    // measured slower (each case's columns lie on pages of their own).  The
    // shared moments (q^2 doubles) only for the full records, which use
    // them.
    void gather(const Cases &c, bool with_moments = true);
};

// The list, select, y and subset of a call on a node's cases, checked as
// `fn` (y's rows named as R_LinstatExpCov names them where
// fixed_messages); returns the node's cases.
Cases node_of(const char *fn, SEXP x, SEXP select, SEXP y, SEXP subset, bool fixed_messages);

} // namespace linsplit

#endif
