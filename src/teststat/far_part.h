/*
 * The far part of one component's transform along the trapezoid rule's
 * nodes (see far_part.cpp for the formula and its error):
 *
 *   F(u; v) = int_v^Inf e^{iux} phi(x) dx = (1/2) e^{-u^2/2} erfc((v - iu) / sqrt 2),
 *
 * v >= 0, at u_n = n delta.  F has modulus at most Q(v) <= 1/2 and is formed
 * with an absolute error below 1.2e-13 (the factor budget of
 * projected_fourier.cpp).
 */
#ifndef LINSPLIT_TESTSTAT_FAR_PART_H
#define LINSPLIT_TESTSTAT_FAR_PART_H

#include "fourier_parts.h"

namespace linsplit {
namespace fourier {

class FarPart {
  public:
    // The vertex v >= 0 and the spacing delta >= 0 of the nodes in u.
    void form(double v, double delta);
    // F(n delta; v), n >= 0; E = e^{-u^2/2} at that u.  The rotations are
    // stepped from the previous call's n when n follows it, else formed
    // afresh: any order of n is right, n = 0, 1, 2, ... is the cheap one.
    Cx at(int n, double E);
    // The node u_n itself, as at() forms it.
    double u(int n) const { return n * delta_; }

  private:
    // No default values: form() sets every member before at() or u() reads
    // it (rot_ is formed afresh after form()'s last_ = -2), and the scratch
    // of the quadratures holds 64 on the stack, which default values had
    // cost 150 ns to build on every call.
    double v_, delta_, half_, pole_mass_;
    bool direct_, zero_;
    // The rotations e^{iuv} and e^{i theta} (far_part.cpp), their rates in
    // u and their steps, stepped together.
    int last_;
    double rate_[2];
    Cx rot_[2], step_[2];
};

// The sum's accuracy is checked for v at least this (below it, w from
// libcerf), and F is 0 to double precision beyond the largest.
constexpr double far_smallest_v = 0.05;
constexpr double far_largest_v = 38;

} // namespace fourier
} // namespace linsplit

#endif
