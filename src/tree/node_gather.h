/*
 * A node's elements of the data, by 0-based case numbers (no .cpp).
 */
#ifndef LINSPLIT_TREE_NODE_GATHER_H
#define LINSPLIT_TREE_NODE_GATHER_H

#include "../core/cases.h"

#include <cstddef>

namespace linsplit {
namespace tree {

// out[k] = v[cases[k]], each case's line asked for ahead (see core/cases.h).
template <class T> inline void gather_at(const T *v, const int *cases, int m, T *out) {
    int k = 0;
    for (; k + gather_ahead < m; k++) {
        ask_for(v + cases[k + gather_ahead]);
        out[k] = v[cases[k]];
    }
    for (; k < m; k++)
        out[k] = v[cases[k]];
}

// The node's rows of the n x q column-major y, as an m x q matrix.
inline void gather_rows_at(const double *y, int n, int q, const int *cases, int m, double *out) {
    for (int j = 0; j < q; j++)
        gather_at(y + static_cast<std::size_t>(j) * n, cases, m,
                  out + static_cast<std::size_t>(j) * m);
}

} // namespace tree
} // namespace linsplit

#endif
