/*
 * The n-point Gauss-Legendre rule on [-1, 1]: nodes the roots of the
 * Legendre polynomial P_n (by Newton's method from Tricomi's start
 * cos(pi (i + 3/4) / (n + 1/2))), weights 2 / ((1 - x^2) P_n'(x)^2).  Exact
 * for polynomials of degree 2n - 1.  Formed on construction; the kernels
 * keep one rule each in a function-local static.
 */
#ifndef LINSPLIT_TESTSTAT_GAUSS_LEGENDRE_H
#define LINSPLIT_TESTSTAT_GAUSS_LEGENDRE_H

#include <cmath>

namespace linsplit {

template <int N> struct GaussLegendre {
    static constexpr int n = N;
    double x[N], w[N];
    GaussLegendre() {
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < (N + 1) / 2; i++) {
            double z = std::cos(pi * (i + 0.75) / (N + 0.5)), dp = 1;
            for (int it = 0; it < 100; it++) {
                double p0 = 1, p1 = 0;
                for (int j = 1; j <= N; j++) {
                    const double p2 = p1;
                    p1 = p0;
                    p0 = ((2 * j - 1) * z * p1 - (j - 1) * p2) / j;
                }
                dp = N * (z * p0 - p1) / (z * z - 1);
                const double dz = p0 / dp;
                z -= dz;
                if (std::fabs(dz) < 1e-16) break;
            }
            x[i] = -z;
            x[N - 1 - i] = z;
            w[i] = w[N - 1 - i] = 2 / ((1 - z * z) * dp * dp);
        }
    }
};

} // namespace linsplit

#endif
