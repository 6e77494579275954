/*
 * Owen's T function and the bivariate normal upper orthant at equal
 * thresholds, on the linear and on the log scale.
 *
 *   T(h, a) = (1 / 2 pi) int_0^a e^{-h^2 (1 + x^2) / 2} / (1 + x^2) dx
 *           = (e^{-h^2/2} / 2 pi) I(h, a),  I(h, a) = int_0^a g_h,
 *   g_h(x) = e^{-h^2 x^2 / 2} / (1 + x^2).
 *
 *   L(c; rho) = P(X > c, Y > c) = Q(c) - 2 T(c, alpha),
 *   alpha = sqrt((1 - rho) / (1 + rho))     (Owen 1956, h = k = c >= 0).
 *
 * Since T(c, Inf) = Q(c) / 2, the difference is an integral of a positive
 * function, with no cancellation (L can be far below Q(c) when rho < 0):
 *
 *   L(c; rho) = (1 / pi) int_alpha^Inf e^{-c^2 (1 + x^2) / 2} / (1 + x^2) dx
 *             = (e^{-c^2/2} / pi) J(c, alpha),   J(c, alpha) = int_alpha^Inf g_c.
 *
 * T on the linear scale is Boost.Math's owens_t (Patefield and Tandy's
 * algorithms, a few ulps; errors are turned into NaN rather than thrown),
 * for a > 1 through T(h, a) = (Phi(h) Q(ah) + Phi(ah) Q(h)) / 2 - T(ah, 1/a).
 * The logs, and L, come from I and J by one quadrature: g_h is positive and
 * decreasing on [0, Inf), so with x0 the lower end, g_h(x0 + y) =
 * e^{-h^2 x0^2 / 2} e^{-h^2 (2 x0 y + y^2) / 2} / (1 + (x0 + y)^2): the
 * first factor is kept on the log scale, the rest (at most 1) is
 * integrated by 16-point Gauss-Legendre rules on panels that start at the
 * integrand's own scale, 1 / (h^2 x0 + h + 1), and double in width.  The
 * integrand is entire but for the poles at +-i, at least a panel's
 * half-width away from every panel, so each panel's relative error is below
 * 1e-12; the panels stop at the upper end or where the rest of the
 * integral is below 1e-17 of what has been summed (it is at most
 * e^{-h^2 (x^2 - x0^2) / 2} / x beyond x).
 */
#include "bivariate_normal.h"

#include "gauss_legendre.h"

#include <boost/math/special_functions/owens_t.hpp>

#include <cmath>
#include <limits>

namespace linsplit {

namespace {

constexpr double pi = 3.14159265358979323846;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

using quiet = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::pole_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;

const GaussLegendre<16> &gauss_legendre() {
    static const GaussLegendre<16> rule;
    return rule;
}

// int_{x0}^{x1} g_h(x) dx / e^{-h^2 x0^2 / 2} (x1 may be Inf), x0 >= 0.
double scaled_integral(double h, double x0, double x1) {
    const GaussLegendre<16> &gl = gauss_legendre();
    const double h2 = h * h;
    double width = 1 / (h2 * x0 + h + 1);
    double y = 0, sum = 0;
    for (int panel = 0; panel < 200; panel++) {
        double hi = y + width;
        const bool last = x0 + hi >= x1;
        if (last) hi = x1 - x0;
        const double mid = 0.5 * (y + hi), half = 0.5 * (hi - y);
        double part = 0;
        for (int i = 0; i < GaussLegendre<16>::n; i++) {
            const double yy = mid + half * gl.x[i], x = x0 + yy;
            part += gl.w[i] * std::exp(-0.5 * h2 * yy * (2 * x0 + yy)) / (1 + x * x);
        }
        sum += half * part;
        if (last) break;
        y = hi;
        const double x = x0 + y;
        // What is left is at most e^{-h^2 (x^2 - x0^2) / 2} / x.
        if (std::exp(-0.5 * h2 * y * (2 * x0 + y)) / x < 1e-17 * sum) break;
        width *= 2;
    }
    return sum;
}

// Q(h) for h >= 0, as T(h, a) for a > 1 takes it.
double tail_of(double h) {
    return 0.5 * std::erfc(h / std::sqrt(2.0));
}

// T(h, a) given q = tail_of(|h|), read only for |a| > 1.
double owens_t_given(double h, double a, double q) {
    if (std::isnan(h) || std::isnan(a)) return nan_value;
    if (a < 0) return -owens_t_given(h, -a, q);
    h = std::fabs(h);
    if (a <= 1) return boost::math::owens_t(h, a, quiet());
    if (std::isinf(a)) return 0.5 * q;
    // Boost is several times slower past a = 1; the identity
    // T(h, a) = (Phi(h) Q(ah) + Phi(ah) Q(h)) / 2 - T(ah, 1 / a) (h >= 0)
    // brings it below 1, with no cancellation to speak of (the first term
    // is at least Q(h) / 4, the second at most T(ah, 1) <= Q(ah) / 2).
    const double ah = a * h, qa = tail_of(ah);
    return 0.5 * ((1 - q) * qa + (1 - qa) * q) - boost::math::owens_t(ah, 1 / a, quiet());
}

} // namespace

double owens_t(double h, double a) {
    const bool steep = std::fabs(a) > 1 && !std::isnan(h);
    return owens_t_given(h, a, steep ? tail_of(std::fabs(h)) : 0.0);
}

double owens_t_sum(double h, const double *a, int n) {
    // Q(h) once for all the slopes past 1 (none, two-sided).
    bool steep = false;
    for (int i = 0; i < n; i++)
        steep |= std::fabs(a[i]) > 1;
    const double q = steep && !std::isnan(h) ? tail_of(std::fabs(h)) : 0.0;
    double sum = 0;
    for (int i = 0; i < n; i++)
        sum += owens_t_given(h, a[i], q);
    return sum;
}

double log_owens_t(double h, double a) {
    if (std::isnan(h) || std::isnan(a)) return nan_value;
    h = std::fabs(h);
    if (!(a > 0)) return -std::numeric_limits<double>::infinity();
    const double t = owens_t(h, a);
    // Boost's value keeps its relative accuracy while it is a normal number.
    if (t > 1e-300) return std::log(t);
    if (std::isinf(h)) return -std::numeric_limits<double>::infinity();
    return -0.5 * h * h - std::log(2 * pi) + std::log(scaled_integral(h, 0, a));
}

double bivariate_upper_equal(double c, double rho) {
    const double l = log_bivariate_upper_equal(c, rho);
    return std::isnan(l) ? l : std::exp(l);
}

double log_bivariate_upper_equal(double c, double rho) {
    if (std::isnan(c) || std::isnan(rho)) return nan_value;
    if (rho <= -1) return -std::numeric_limits<double>::infinity();
    if (std::isinf(c)) return -std::numeric_limits<double>::infinity();
    if (rho > 1) rho = 1;
    const double alpha = std::sqrt((1 - rho) / (1 + rho));
    // J(c, alpha) = e^{-c^2 alpha^2 / 2} scaled_integral(c, alpha, Inf).
    const double inf = std::numeric_limits<double>::infinity();
    return -0.5 * c * c * (1 + alpha * alpha) - std::log(pi) +
           std::log(scaled_integral(c, alpha, inf));
}

} // namespace linsplit
