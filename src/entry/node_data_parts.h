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

// A single logical TRUE as 1, FALSE as 0; -1 for anything else (NA too).
int flag_of(SEXP v);

// Whether v is a single logical TRUE (value true) or FALSE (value false).
bool is_flag(SEXP v, bool value);

// The weights of node data whose nodes need no check.
struct OrdinaryNode {
    SEXP weights; // the data's integer weights, one per case
    bool unit;    // whether every one is 1
};

// Whether data is node data that no node must check ("ordinary"), without
// blocks or fractional weights ("design"), with integer weights and a
// unit_weights flag, and subset NULL or an integer vector without
// attributes (its numbers are the entry points' to check); the weights into
// node when so.
bool read_ordinary_node(SEXP data, SEXP subset, OrdinaryNode *node);

// The weights that the subset entry points take for the node: an empty
// vector for unit weights, else the data's.  The caller protects it.
SEXP entry_weights(const OrdinaryNode &node);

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
