/*
 * Reading node data's parts for the native fast paths (see node_data_parts.h).
 */
#include "node_data_parts.h"

namespace linsplit {

SEXP node_part(SEXP env, const char *name) {
    SEXP v = Rf_findVarInFrame3(env, Rf_install(name), TRUE);
    return TYPEOF(v) == PROMSXP ? R_UnboundValue : v;
}

bool is_single(SEXP v, SEXPTYPE type) {
    return TYPEOF(v) == type && XLENGTH(v) == 1;
}

int flag_of(SEXP v) {
    return is_single(v, LGLSXP) && LOGICAL(v)[0] != NA_LOGICAL ? LOGICAL(v)[0] != 0 : -1;
}

bool is_flag(SEXP v, bool value) {
    return flag_of(v) == (value ? 1 : 0);
}

bool read_ordinary_node(SEXP data, SEXP subset, OrdinaryNode *node) {
    if (TYPEOF(data) != ENVSXP || !is_flag(node_part(data, "ordinary"), true) ||
        !is_flag(node_part(data, "design"), false))
        return false;
    if (subset != R_NilValue && (TYPEOF(subset) != INTSXP || ATTRIB(subset) != R_NilValue))
        return false;
    SEXP weights = node_part(data, "weights");
    const int unit = flag_of(node_part(data, "unit_weights"));
    if (TYPEOF(weights) != INTSXP || unit < 0) return false;
    *node = OrdinaryNode{weights, unit == 1};
    return true;
}

SEXP entry_weights(const OrdinaryNode &node) {
    // An empty vector stands for a weight of 1 at every case.
    return node.unit ? Rf_allocVector(INTSXP, 0) : node.weights;
}

bool is_ascii(SEXP s) {
    for (const char *c = CHAR(s); *c; c++)
        if (static_cast<unsigned char>(*c) >= 128) return false;
    return true;
}

R_xlen_t name_position(SEXP data, SEXP names, SEXP name) {
    // Rf_installChar raises on an empty name and on one longer than R's
    // longest symbol (10000 bytes); such names go to the R code, as do
    // names that are not ASCII (whose symbol is their translation).
    if (TYPEOF(names) != STRSXP || name == NA_STRING || LENGTH(name) == 0 ||
        LENGTH(name) >= 10000 || !is_ascii(name))
        return -1;
    SEXP positions = node_part(data, "positions");
    if (TYPEOF(positions) != ENVSXP) return -1;
    SEXP at = Rf_findVarInFrame3(positions, Rf_installChar(name), TRUE);
    if (!is_single(at, INTSXP)) return -1;
    const int j = INTEGER(at)[0];
    if (j == NA_INTEGER || j < 1 || j > XLENGTH(names)) return -1;
    // The table is node_data()'s, of the first position of each name; the
    // identity of the CHARSXP there confirms it is this name's (a name not
    // ASCII may share a symbol with an ASCII one).
    return STRING_ELT(names, j - 1) == name ? j - 1 : -1;
}

} // namespace linsplit
