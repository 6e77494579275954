/*
 * The sums of the response over the leaves (leaf_sums.h for the formula).
 * A case's product is formed as R forms value * w (an int weight made a
 * double first), so that the sums are rowsum()'s, bit for bit.
 */
#include "leaf_sums.h"

namespace linsplit {
namespace tree {

template <class Wt>
void leaf_sums(const double *value, std::size_t n, int q, const Wt *w, const int *leaf, int nodes,
               double *sums) {
    const std::size_t nn = static_cast<std::size_t>(nodes);
    for (std::size_t k = 0; k < nn * static_cast<std::size_t>(q); k++)
        sums[k] = 0;
    for (int j = 0; j < q; j++) {
        const double *x = value + static_cast<std::size_t>(j) * n;
        double *s = sums + static_cast<std::size_t>(j) * nn - 1; // leaf rows are 1-based
        if (w)
            for (std::size_t i = 0; i < n; i++)
                s[leaf[i]] += x[i] * static_cast<double>(w[i]);
        else
            for (std::size_t i = 0; i < n; i++)
                s[leaf[i]] += x[i];
    }
}

template void leaf_sums(const double *, std::size_t, int, const int *, const int *, int, double *);
template void leaf_sums(const double *, std::size_t, int, const double *, const int *, int,
                        double *);

} // namespace tree
} // namespace linsplit
