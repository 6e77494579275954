/*
 * The box route of the projected-normal quadrature (projected_box.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_PROJECTED_BOX_H
#define LINSPLIT_TESTSTAT_PROJECTED_BOX_H

#include "projected_fourier.h"

namespace linsplit {

// P(X in prod_k [lo_k, hi_k] | s'X = 0) for s[k] = sqrt(pi_k): the trapezoid
// rule over the box's transform, its step 2 pi / L times step_scale, until
// the truncation bound is below target or after max_nodes nodes.
ProjectedQuadrature projected_box(const double *s, const double *lo, const double *hi, int K,
                                  double target, int max_nodes, double step_scale);

} // namespace linsplit

#endif
