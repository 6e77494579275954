/*
 * The two split searches on node subsets, for native callers
 *
 * The search of numeric/cut_search.h or factor/level_search.h on the cases of a
 * node: x's values and y's rows at those cases are gathered into working
 * memory (or read in place, for a node that is one run of the data), the
 * node's weights are masked by x's missing values, and the search runs on
 * the m cases.  It is then the search on the node's data alone, the same
 * bit for bit: the sort is stable and every sum runs in case order.
 *
 * What R_split refuses with an R error is a status here, checked in time
 * proportional to the node before the search starts.
 */
#include "factor/level_search.h"
#include "numeric/cut_search.h"

#include "../core/carver.h"
#include "../core/cases.h"
#include "../core/limits.h"
#include "../core/missing.h"

#include <linsplit_kernels.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

using namespace linsplit;

namespace {

static_assert(static_cast<int>(Status::too_light) == LINSPLIT_TOO_LIGHT &&
                  static_cast<int>(Status::bad_argument) == LINSPLIT_BAD_ARGUMENT &&
                  static_cast<int>(Status::no_memory) == LINSPLIT_NO_MEMORY,
              "the status codes of <linsplit_kernels.h> are those of Status");

// Gathers the node, masks its weights and hands the m cases to search(xv,
// yv, masked, sumweights).  x holds doubles or the level codes of K
// levels; a code outside 1..K at a case of positive weight is refused (the
// factor search never reads the codes of the others).  `needs_moments`
// tells from the total weight whether the search forms the moments of y,
// which need a total of 2.
template <class T, class IsMissing, class NeedsMoments, class Search>
Status on_subset(const T *x, int K, int n, const double *y, int q, const int *weights,
                 const int *subset, int m, IsMissing is_missing, NeedsMoments needs_moments,
                 Search search) {
    if (n < 0 || m < 0 || m > n || q < 0 || q > max_components || !increasing_within(subset, m, n))
        return Status::bad_argument;
    constexpr bool codes = std::is_same<T, int>::value;
    GatheredNode<T> g;
    if (!gather_node(
            x, n, y, q, weights, subset, m, codes ? K : -1, 0, Host(), is_missing,
            [](int w) { return w > 0; }, g))
        return Status::no_memory;
    const int total = static_cast<int>(g.total);
    Status status;
    if (g.bad_code)
        status = Status::bad_code;
    else if (!fits_int(g.total))
        status = Status::weight_range;
    else if (needs_moments(total) && total <= 1)
        status = Status::too_light;
    else
        status = search(g.x, g.y, g.masked, total);
    std::free(g.block);
    return status;
}

} // namespace

extern "C" {

int C_split_numeric_subset(const double *x, int n, const double *y, int q, const int *weights,
                           int minweight, const int *subset, int m, int threads, double *expInf,
                           double *covInf, double *cutpoint) {
    if (threads < 1) return LINSPLIT_BAD_ARGUMENT;
    const Status status = on_subset(
        x, 0, n, y, q, weights, subset, m, double_missing, [](int) { return true; },
        [=](const double *xv, const double *yv, const int *masked, int) {
            return split_numeric_search(xv, m, yv, q, masked, minweight, threads, Host(), expInf,
                                        covInf, cutpoint);
        });
    return static_cast<int>(status);
}

int C_split_factor_subset(const int *x, int K, int n, const double *y, int q, const int *weights,
                          int minweight, const int *subset, int m, int threads, double *expInf,
                          double *covInf, int *levelsplit) {
    if (K < 0 || K > max_factor_levels || threads < 1) return LINSPLIT_BAD_ARGUMENT;
    // Two levels, and a total below minweight, need no moments.
    const Status status = on_subset(
        x, K, n, y, q, weights, subset, m, code_missing,
        [=](int total) { return K != 2 && total >= minweight; },
        [=](const int *xv, const double *yv, const int *masked, int) {
            return split_factor_search(xv, m, K, yv, q, masked, minweight, threads, Host(), expInf,
                                       covInf, levelsplit);
        });
    return static_cast<int>(status);
}

} // extern "C"
