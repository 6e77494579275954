/*
 * best_split()'s split from a search's bare result (split_labels.cpp), and
 * the form of that split, which the fast path of split_left()
 * (node_data_sides.cpp) reads: one definition of its fields and kinds, so
 * that a field added here is read there too.
 */
#ifndef LINSPLIT_ENTRY_SPLIT_LABELS_H
#define LINSPLIT_ENTRY_SPLIT_LABELS_H

#include <Rinternals.h>

namespace linsplit {

// The kinds of a split's variable, as its field "kind" names them.
enum class SplitKind { numeric, integer, logical, ordered, factor, unknown };

// The kind named by the CHARSXP s; unknown for NA and any other string.
SplitKind split_kind_named(SEXP s);

// The kind named by kind, a single string; unknown for anything else.
SplitKind split_kind_of(SEXP kind);

// Whether a split of this kind divides the levels of a factor (ordered or
// not), rather than the values of a number.
inline bool divides_levels(SplitKind k) {
    return k == SplitKind::ordered || k == SplitKind::factor;
}

// The fields of a split, in its order, and their names.
enum class SplitField { variable, kind, found, cutpoint, left, right, absent, minweight };
constexpr int split_field_count = 8;
extern const char *const split_field_names[split_field_count];

// The field f of the split s (a list of split_field_count).
inline SEXP split_field(SEXP s, SplitField f) {
    return VECTOR_ELT(s, static_cast<int>(f));
}

} // namespace linsplit

// The split of class "linsplit_split"; its arguments are described in
// split_labels.cpp.
extern "C" SEXP R_label_split(SEXP raw, SEXP name, SEXP kind, SEXP levels, SEXP classes, SEXP xs,
                              SEXP ws, SEXP minweight);

#endif
