/*
 * Statistics records on node subsets, for native callers
 *
 * The record of linstat/record.h on the cases of a node: x's values and
 * y's rows at those cases are gathered into working memory (or read in
 * place, for a node that is one run of the data), the node's weights are
 * masked by x's missing values, and linstat_record runs on the m cases.
 * Its sums thus add the node's terms in increasing case order, as it does
 * on the node's data alone, and the record is that one bit for bit.
 */
#include "record.h"

#include "../core/carver.h"
#include "../core/cases.h"
#include "../core/host.h"
#include "../core/limits.h"
#include "../core/missing.h"

#include <linsplit_kernels.h>

#include <cstdint>
#include <cstdlib>
#include <type_traits>

using namespace linsplit;

namespace {

// x holds doubles (p = 1) or level codes, which must lie in 1..p where the
// weight is not 0: C_swx_factor and the statistic index by them.
template <class T, class IsMissing>
Status record_on_subset(const T *x, int p, int n, const double *y, int q, const int *weights,
                        const int *subset, int m, double *linstat, double *expect, double *cov,
                        IsMissing is_missing) {
    if (n < 0 || m < 0 || m > n || q < 0 || p < 0 ||
        static_cast<std::int64_t>(p) * q > max_components || !increasing_within(subset, m, n))
        return Status::bad_argument;
    constexpr bool codes = std::is_same<T, int>::value;
    GatheredNode<T> g;
    if (!gather_node(
            x, n, y, q, weights, subset, m, codes ? p : -1, record_work_doubles(p, q, m), Host(),
            is_missing, [](int w) { return w != 0; }, g))
        return Status::no_memory;
    Status status = Status::ok;
    if (g.bad_code) {
        status = Status::bad_code;
    } else if (!fits_int(g.total)) {
        status = Status::weight_range;
    } else {
        Variable v{nullptr, nullptr, p};
        if constexpr (codes)
            v.codes = g.x;
        else
            v.values = g.x;
        linstat_record(v, g.y, q, g.masked, static_cast<int>(g.total), m, linstat, expect, cov,
                       g.extra);
    }
    std::free(g.block);
    return status;
}

} // namespace

extern "C" {

int C_LinstatExpCov_numeric_subset(const double *x, int n, const double *y, int q,
                                   const int *weights, const int *subset, int m, double *linstat,
                                   double *expect, double *cov) {
    return static_cast<int>(
        record_on_subset(x, 1, n, y, q, weights, subset, m, linstat, expect, cov, double_missing));
}

int C_LinstatExpCov_factor_subset(const int *x, int p, int n, const double *y, int q,
                                  const int *weights, const int *subset, int m, double *linstat,
                                  double *expect, double *cov) {
    return static_cast<int>(
        record_on_subset(x, p, n, y, q, weights, subset, m, linstat, expect, cov, code_missing));
}

} // extern "C"
