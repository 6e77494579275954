/*
 * The maximum of three components of the negative-product form, exactly:
 * their law has rank 2, and the event max_k s(Z_k) < c is a polygon in the
 * plane (the formula and its proof are at the head of projected_polygon.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_PROJECTED_POLYGON_H
#define LINSPLIT_TESTSTAT_PROJECTED_POLYGON_H

namespace linsplit {

// For the three pairs of components, x[i] = lambda_j lambda_k, one_minus[i]
// = 1 - lambda_j lambda_k formed without cancellation, and c >= 0 finite:
// p = P(max_k s(Z_k) >= c) and log p (no underflow).
struct PolygonPvalue {
    double p, log_p;
};
PolygonPvalue projected_polygon(const double *x, const double *one_minus, double c, bool two_sided);

} // namespace linsplit

#endif
