/*
 * best_split()'s split from a search's bare result (split_labels.cpp).
 */
#ifndef LINSPLIT_ENTRY_SPLIT_LABELS_H
#define LINSPLIT_ENTRY_SPLIT_LABELS_H

#include <Rinternals.h>

// The split of class "linsplit_split"; its arguments are described in
// split_labels.cpp.
extern "C" SEXP R_label_split(SEXP raw, SEXP name, SEXP kind, SEXP levels, SEXP classes, SEXP xs,
                              SEXP ws, SEXP minweight);

#endif
