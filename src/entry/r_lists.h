/*
 * Named lists for the entry points' results (r_lists.cpp).
 */
#ifndef LINSPLIT_ENTRY_R_LISTS_H
#define LINSPLIT_ENTRY_R_LISTS_H

#include <Rinternals.h>

namespace linsplit {

// A new list of n elements (NULL each) named by names[0..n); the caller
// protects it.
SEXP named_list(const char *const *names, int n);

} // namespace linsplit

#endif
