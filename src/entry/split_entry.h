/*
 * The searches behind R_split and R_split_subset (split_entry.cpp), for
 * the other entry points that search a variable as they do.
 */
#ifndef LINSPLIT_ENTRY_SPLIT_ENTRY_H
#define LINSPLIT_ENTRY_SPLIT_ENTRY_H

#include <Rinternals.h>

namespace linsplit {

// R_split's result for its arguments, every error of it named fn.
SEXP split_search(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight);

// R_split_subset's result for its arguments, every error of it named fn.
SEXP split_subset_search(const char *fn, SEXP x, SEXP y, SEXP weights, SEXP minweight, SEXP subset);

} // namespace linsplit

#endif
