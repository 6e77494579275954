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

bool is_flag(SEXP v, bool value) {
    return is_single(v, LGLSXP) && LOGICAL(v)[0] == (value ? 1 : 0);
}

bool is_ascii(SEXP s) {
    for (const char *c = CHAR(s); *c; c++)
        if (static_cast<unsigned char>(*c) >= 128) return false;
    return true;
}

R_xlen_t name_position(SEXP names, SEXP name) {
    if (TYPEOF(names) != STRSXP) return -1;
    for (R_xlen_t j = 0; j < XLENGTH(names); j++)
        if (STRING_ELT(names, j) == name) return j;
    return -1;
}

} // namespace linsplit
