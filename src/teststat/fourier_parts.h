/*
 * What the two routes of the projected-normal quadrature share
 * (projected_fourier.cpp, projected_box.cpp): the error budgets, the
 * discretisation step, complex numbers by hand, scratch, and the trapezoid
 * rule with its stopping test.  The derivation and the error bounds are at
 * the head of projected_fourier.cpp.
 */
#ifndef LINSPLIT_TESTSTAT_FOURIER_PARTS_H
#define LINSPLIT_TESTSTAT_FOURIER_PARTS_H

#include "projected_fourier.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

namespace linsplit {
namespace fourier {

constexpr double pi = 3.14159265358979323846;
constexpr double inv_sqrt_2pi = 0.39894228040143267794; // phi(0)
constexpr double sqrt_2pi = 2.50662827463100050242;
constexpr double inv_sqrt2 = 0.70710678118654752440;
// Per-factor absolute error budget (see 3. above), and that of one complex
// product of two numbers of modulus at most 1.
constexpr double factor_error = 1.2e-13;
constexpr double product_error = 4.5e-16;
// The L of the discretisation whose bound, 2.0001 e^{-L^2/2} for each of
// `count` orthants, is a tenth of the target.
inline double discretisation_L(double target, int count) {
    const double L = std::sqrt(2 * std::log(2.0001 * 10 * count / target));
    return L < 6 ? 6 : L;
}
inline double discretisation_error(double L, int count) {
    return 2.0001 * std::exp(-0.5 * L * L) * count;
}
// The rotation e^{i u b} is stepped from node to node and formed afresh
// every this many nodes, so that its drift (a few ulps a step) stays
// within the factor budget.
constexpr int fresh_rotation = 64;

// Complex numbers by hand: std::complex's product goes through a library
// routine that checks for infinities, several times slower here.
struct Cx {
    double re, im;
};
inline Cx operator*(Cx a, Cx b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cx operator*(double a, Cx b) {
    return {a * b.re, a * b.im};
}
inline Cx operator+(Cx a, Cx b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cx operator-(Cx a) {
    return {-a.re, -a.im};
}
// e^{i angle}, formed afresh.
inline Cx unit(double angle) {
    return {std::cos(angle), std::sin(angle)};
}

// The `count` rotations rot_j = e^{i u b_j} of one part, taken to node n
// (u = n delta, step_j = e^{i delta b_j}): by one product each from node
// *last's when n follows it, else, and every fresh_rotation nodes, afresh;
// node 0's are exactly 1.  *last becomes n.  Any order of n is right; n =
// 0, 1, 2, ... is the cheap one.
inline void rotate_to(int n, double u, int *last, int count, const double *b, const Cx *step,
                      Cx *rot) {
    const bool stepped = n == *last + 1 && n % fresh_rotation != 0;
    *last = n;
    // One test per call, not per rotation: the far parts call this K times
    // a node.
    if (n == 0) {
        for (int j = 0; j < count; j++)
            rot[j] = {1, 0};
    } else if (stepped) {
        for (int j = 0; j < count; j++)
            rot[j] = rot[j] * step[j];
    } else {
        for (int j = 0; j < count; j++)
            rot[j] = unit(u * b[j]);
    }
}

// A bound of the modulus of a transform of a sub-probability (at most 1),
// or of a number known to be at most `cap` in modulus.
inline double modulus(Cx a, double cap = 1) {
    const double m = std::fabs(a.re) + std::fabs(a.im);
    return m < cap ? m : cap;
}

inline double normal_density(double x) {
    return inv_sqrt_2pi * std::exp(-0.5 * x * x);
}
inline double upper_tail(double x) {
    return 0.5 * std::erfc(x * inv_sqrt2);
}
// An upper bound of Q(x), cheaper than erfc (Q(x) <= phi(x) / x, x > 0).
inline double upper_tail_bound(double x) {
    return x > 0.8 ? std::min(0.5, normal_density(x) / x) : (x > 0 ? 0.5 : 1.0);
}

// Scratch for n values: on the stack up to Local, else from the heap
// (nothrow; the caller reports no_memory).
template <class T, std::size_t Local = 64> struct Scratch {
    T local[Local];
    std::unique_ptr<T[]> heap;
    T *p = nullptr;
    explicit Scratch(std::size_t n) {
        if (n <= Local) {
            p = local;
        } else {
            heap.reset(new (std::nothrow) T[n]);
            p = heap.get();
        }
    }
};

// The trapezoid rule over nodes n h, n = 0, 1, ..., until the truncation
// bound is below target; at(n, &err) gives the real part of the integrand
// at n h and a bound of its rounding error.
template <class At, class Tail>
inline ProjectedQuadrature trapezoid(double h, double alias, double target, int max_nodes, At at,
                                     Tail tail) {
    ProjectedQuadrature q;
    double err0;
    double sum = at(0, &err0);
    double rounding = err0;
    double trunc = HUGE_VAL, last = std::fabs(sum);
    bool checking = false;
    int n = 1;
    for (; n <= max_nodes; n++) {
        double err;
        const double value = at(n, &err);
        sum += 2 * value;
        rounding += 2 * err;
        // The bound is formed only once the integrand has become small
        // (it cannot be met before), then at every node; the last node
        // always forms it.
        checking = checking || std::fabs(value) + last < 10 * target || n == max_nodes;
        last = std::fabs(value);
        if (!checking) continue;
        trunc = 2 * tail(n * h) / sqrt_2pi;
        if (trunc <= target) break;
    }
    const double scale = h / sqrt_2pi;
    q.nodes = n > max_nodes ? max_nodes : n;
    q.converged = trunc <= target;
    const double inside = scale * sum;
    q.error = alias + trunc + scale * rounding + 2.3e-16 * (q.nodes + 1);
    q.inside = inside < 0 ? 0 : (inside > 1 ? 1 : inside);
    return q;
}

} // namespace fourier
} // namespace linsplit

#endif
