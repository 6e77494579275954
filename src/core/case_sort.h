/*
 * The case numbers of a node put in increasing order (case_sort.cpp), for
 * a subset that a caller gives in another order.
 */
#ifndef LINSPLIT_CORE_CASE_SORT_H
#define LINSPLIT_CORE_CASE_SORT_H

#include <cstddef>

namespace linsplit {

// The ints of scratch that sort_cases needs for m case numbers within 1..n
// (0 for a small node).
std::size_t case_sort_scratch(int m, int n);

// Sorts the m case numbers at a (all within 1..n) in increasing order, with
// case_sort_scratch(m, n) ints of the caller's scratch.
void sort_cases(int *a, int m, int n, int *scratch);

} // namespace linsplit

#endif
