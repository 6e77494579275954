/*
 * Argument checks shared by the entry points (argument_checks.cpp): the
 * case weights, level codes, and the arguments of the split searches, each
 * refused in the words of the function that was called.
 *
 * The layer that reads R objects is this folder: every function that takes
 * a SEXP, every R error of the library's own (errors.h), every read of an R
 * option and every look at the user's interrupt lives here; the kernels
 * beneath work on raw arrays with explicit sizes and report what they
 * cannot know in advance through a Status (r_host.h turns it into R's
 * behaviour).
 */
#ifndef LINSPLIT_ENTRY_ARGUMENT_CHECKS_H
#define LINSPLIT_ENTRY_ARGUMENT_CHECKS_H

#include "errors.h"
#include "scratch.h"
#include "shapes.h"

#include "../core/limits.h"
#include "../core/missing.h"

#include <cstdint>

namespace linsplit {

// The first n case weights.  INTEGER() expands an ALTREP vector (a compact
// sequence) in full, however much longer than n it is: 1:(2^31 - 1) would
// take 8 GB.
const int *first_weights(SEXP weights, int n);

// The first case that `counts` by its weight and whose level code is not in
// 1..K (a missing code included), or -1.  A hand-made factor can hold such a
// code, and the per-level arrays must never be indexed by it.
template <class Counts>
inline int bad_code(const int *codes, const int *weights, int n, int K, Counts counts) {
    for (int i = 0; i < n; i++)
        if (counts(weights[i]) && (codes[i] < 1 || codes[i] > K)) return i;
    return -1;
}

// The case number that messages give the i-th case of a computation: its
// number in the full data, cases[i], for a node subset, else i + 1.
inline int case_number(const int *cases, int i) {
    return cases != nullptr ? cases[i] : i + 1;
}

// Refuses a missing weight among the n weights, naming its case.
void check_weights_present(const int *w, int n, const char *fn, const int *cases = nullptr);

// The response of a split search called as `fn`: a double matrix with n
// rows and at most max_components columns.  Returns q.
int search_response(SEXP y, int n, const char *fn);

// A search's sum of weights, refused where a 32-bit sum would have wrapped.
int search_sumweights(std::int64_t total, const char *fn);

// The arguments of a split search called as `fn`, all but the values of
// the weights (see first_weights): x of a kind the searches take, with n
// cases, y a double matrix of n rows and at least one column, weights an
// integer vector of at least n elements (or, where unit_if_empty, of none:
// a weight of 1 at every case), minweight an integer with a first element.
void check_split_arguments(const char *fn, SEXP x, Kind kind, int n, SEXP y, SEXP weights,
                           SEXP minweight, bool unit_if_empty = false);

// The masked weights of a search (0 where x is missing) and their sum,
// refused when it leaves the 32-bit range; for a factor also the first
// case of positive weight whose code is not one of the K levels.  cases
// numbers the cases in messages (see case_number).
int mask_factor_weights(const int *w, const int *codes, int n, int K, int *masked, const char *fn,
                        const int *cases = nullptr);
int mask_numeric_weights(const int *w, const double *x, int n, int *masked, const char *fn);

// Refuses a response that is not finite at a case that counts for a
// search (masked weight above 0): its side statistics would not be
// finite, and the search would report "no split" for what is a fault of
// its input.  y holds n rows of q columns, column-major; cases numbers the
// cases in messages (see case_number).
void check_search_responses(const double *y, int n, int q, const int *masked, const char *fn,
                            const int *cases = nullptr);

// The most threads a search may use, from options(linsplit.threads): unset
// gives the most the searches use, else a single whole number of at least
// 1; anything else is an error of `fn`.
int threads_option(const char *fn);

} // namespace linsplit

#endif
