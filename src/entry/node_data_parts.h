/*
 * The parts of node data (the environment that node_data() locks) as the
 * native fast paths of the R functions read them (node_data_parts.cpp).  Each
 * reader answers "not as expected" rather than raising: those paths hand
 * anything unusual back to the R code, which words the errors.
 */
#ifndef LINSPLIT_ENTRY_NODE_PARTS_H
#define LINSPLIT_ENTRY_NODE_PARTS_H

#include <Rinternals.h>

namespace linsplit {

// The binding of name in the node data env (R_UnboundValue when there is
// none, or when it is a promise, which node data never hold).
SEXP node_part(SEXP env, const char *name);

// Whether v is of the type and of length 1.
bool is_single(SEXP v, SEXPTYPE type);

// Whether v is a single logical TRUE (value true) or FALSE (value false).
bool is_flag(SEXP v, bool value);

// Whether the CHARSXP s holds only ASCII bytes.  R keeps one CHARSXP per
// ASCII byte string, without an encoding mark, so that for such strings
// R's equality (match(), anyDuplicated(), a symbol's name) is the identity
// of the CHARSXP.
bool is_ascii(SEXP s);

// The position (from 0) of the first element of the character vector
// names that is the CHARSXP name, as match() finds an ASCII name, read
// from the node data's table of positions (node_data()'s `positions`, built
// from the names that names holds) in time independent of their number; or
// -1 (names not a character vector, no table, no such element, or a name
// that is empty, not ASCII or too long to be a symbol).
R_xlen_t name_position(SEXP data, SEXP names, SEXP name);

} // namespace linsplit

#endif
