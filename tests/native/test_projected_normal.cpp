// The p-value kernels of the negative-product correlation form, on their
// raw arrays (compiled into this program from src/teststat/): the exact
// rank-2 case against an independent integral, the quadrature's convergence
// as its step halves, the degenerate inputs, the recogniser, Owen's T and
// the bivariate tail, and the bounds.
#include "harness.h"

#include <teststat/bivariate_normal.h>
#include <teststat/collinear_halves.h>
#include <teststat/faddeeva.h>
#include <teststat/far_part.h>
#include <teststat/fourier_parts.h>
#include <teststat/gauss_legendre.h>
#include <teststat/negative_product_form.h>
#include <teststat/projected_fourier.h>
#include <teststat/projected_normal.h>
#include <teststat/tail_bounds.h>

#include <algorithm>
#include <random>

using namespace linsplit;

namespace {

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

double Phi(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
double phi(double x) {
    return std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI);
}
// log Q(c), by erfc or, beyond 25, by the asymptotic series (independent of
// R's pnorm; relative error below 1e-11 there).
double log_q(double c) {
    if (c < 25) return std::log(0.5 * std::erfc(c / std::sqrt(2.0)));
    return -0.5 * c * c - std::log(c) - 0.5 * std::log(2 * M_PI) +
           std::log1p(-1 / (c * c) + 3 / std::pow(c, 4) - 15 / std::pow(c, 6) +
                      105 / std::pow(c, 8));
}

// Gauss-Legendre nodes on [-1, 1] for the independent integrals (the rule
// itself is checked below, on polynomials and e^x).
template <int N> void legendre(std::vector<double> &x, std::vector<double> &w) {
    static const GaussLegendre<N> rule;
    x.assign(rule.x, rule.x + N);
    w.assign(rule.w, rule.w + N);
}

// P(max_k s(Z_k) < c) for three components of the form with these weights,
// by integrating over the plane directly: an orthonormal basis (e1, e2) of
// the plane orthogonal to s (Gram-Schmidt), a_k = (e1_k, e2_k) / r_k, and
// for each x the interval of y with every s(a_k . (x, y)) < c, integrated
// in x by composite Gauss-Legendre between the vertices.  Nothing here
// uses angles, Owen's T or the Fourier transform.
double plane_inside(const double *w, double c, bool two_sided) {
    const double W = w[0] + w[1] + w[2];
    double s[3], r[3], e1[3], e2[3];
    for (int k = 0; k < 3; k++) {
        s[k] = std::sqrt(w[k] / W);
        r[k] = std::sqrt(1 - w[k] / W);
    }
    auto orth = [&](double *v, const double *u) {
        double d = 0;
        for (int k = 0; k < 3; k++)
            d += v[k] * u[k];
        for (int k = 0; k < 3; k++)
            v[k] -= d * u[k];
        double n = 0;
        for (int k = 0; k < 3; k++)
            n += v[k] * v[k];
        for (int k = 0; k < 3; k++)
            v[k] /= std::sqrt(n);
    };
    e1[0] = 1, e1[1] = 0, e1[2] = 0;
    orth(e1, s);
    e2[0] = 0, e2[1] = 1, e2[2] = 0;
    orth(e2, s);
    orth(e2, e1);
    // The frame turned so that no edge is steep in x (every |a_k2| as large
    // as it can be): the integrand in x then has no narrow features.
    double a1[3], a2[3], best = -1, turn = 0;
    for (int i = 0; i < 180; i++) {
        const double th = M_PI * i / 180, cs = std::cos(th), sn = std::sin(th);
        double worst = Inf;
        for (int k = 0; k < 3; k++)
            worst = std::min(worst, std::fabs(-sn * e1[k] + cs * e2[k]) / r[k]);
        if (worst > best) best = worst, turn = th;
    }
    for (int k = 0; k < 3; k++) {
        const double cs = std::cos(turn), sn = std::sin(turn);
        a1[k] = (cs * e1[k] + sn * e2[k]) / r[k];
        a2[k] = (-sn * e1[k] + cs * e2[k]) / r[k];
    }
    // The y-interval at x.
    auto interval = [&](double x, double *lo, double *hi) {
        *lo = -Inf, *hi = Inf;
        for (int k = 0; k < 3; k++) {
            // a1 x + a2 y < c (and > -c two-sided); a row along the x axis
            // bounds x alone.
            if (std::fabs(a2[k]) < 1e-12) {
                const double v = a1[k] * x;
                if (v >= c || (two_sided && v <= -c)) *lo = Inf, *hi = -Inf;
                continue;
            }
            const double up = (c - a1[k] * x) / a2[k], dn = (-c - a1[k] * x) / a2[k];
            if (a2[k] > 0) {
                *hi = std::min(*hi, up);
                if (two_sided) *lo = std::max(*lo, dn);
            } else {
                *lo = std::max(*lo, up);
                if (two_sided) *hi = std::min(*hi, dn);
            }
        }
    };
    // Breakpoints: x of every intersection of two edge lines.
    std::vector<double> br{-14, 14};
    const int signs = two_sided ? 2 : 1;
    for (int j = 0; j < 3; j++)
        for (int k = j + 1; k < 3; k++)
            for (int sj = 0; sj < signs; sj++)
                for (int sk = 0; sk < signs; sk++) {
                    const double cj = sj ? -c : c, ck = sk ? -c : c;
                    const double det = a1[j] * a2[k] - a1[k] * a2[j];
                    const double x = (cj * a2[k] - ck * a2[j]) / det;
                    if (std::fabs(x) < 14) br.push_back(x);
                }
    std::sort(br.begin(), br.end());
    std::vector<double> gx, gw;
    legendre<20>(gx, gw);
    double total = 0;
    for (std::size_t i = 0; i + 1 < br.size(); i++) {
        const int pieces = 40;
        for (int p = 0; p < pieces; p++) {
            const double a = br[i] + (br[i + 1] - br[i]) * p / pieces;
            const double b = br[i] + (br[i + 1] - br[i]) * (p + 1) / pieces;
            for (int g = 0; g < 20; g++) {
                const double x = 0.5 * (a + b) + 0.5 * (b - a) * gx[g];
                double lo, hi;
                interval(x, &lo, &hi);
                if (hi > lo) total += 0.5 * (b - a) * gw[g] * phi(x) * (Phi(hi) - Phi(lo));
            }
        }
    }
    return total;
}

// Sorted s and r of a weight vector, as the quadrature takes them.
void shares(std::vector<double> w, std::vector<double> &s, std::vector<double> &r) {
    std::sort(w.begin(), w.end(), std::greater<double>());
    double W = 0;
    for (double v : w)
        W += v;
    s.clear(), r.clear();
    for (double v : w) {
        s.push_back(std::sqrt(v / W));
        r.push_back(std::sqrt((W - v) / W));
    }
}

} // namespace

TEST(GaussLegendreRule, IntegratesWhatItMust) {
    // Degree 2n - 1 exactly, and e^x on [-1, 1] to the last digits.
    std::vector<double> x, w;
    legendre<20>(x, w);
    for (int d = 0; d <= 39; d++) {
        double s = 0;
        for (int i = 0; i < 20; i++)
            s += w[i] * std::pow(x[i], d);
        EXPECT_NEAR(d % 2 ? 0.0 : 2.0 / (d + 1), s, 1e-14) << "degree " << d;
    }
    legendre<40>(x, w);
    double e = 0;
    for (int i = 0; i < 40; i++)
        e += w[i] * std::exp(x[i]);
    EXPECT_NEAR(std::exp(1.0) - std::exp(-1.0), e, 1e-14);
}

TEST(RotateTo, StepsOnlyFromTheNodeBeforeAndElseStartsAfresh) {
    // Rotations e^{i n delta b_j} taken to node n in order, with a jump
    // back and a skip: node 0 exactly 1, each fresh start (every
    // fresh_rotation nodes, and after a jump or a skip) exactly
    // unit(n delta b_j), the stepped ones within their drift of it.
    using fourier::Cx;
    const double b[3] = {-0.83, 0.0, 2.71}, delta = 0.37;
    Cx step[3], rot[3];
    for (int j = 0; j < 3; j++)
        step[j] = fourier::unit(delta * b[j]);
    int last = -2;
    std::vector<int> order;
    for (int n = 0; n <= 200; n++)
        order.push_back(n);
    order.insert(order.end(), {5, 6, 7, 9, 10});
    int previous = -2;
    for (int n : order) {
        const double u = n * delta;
        fourier::rotate_to(n, u, &last, 3, b, step, rot);
        const bool fresh = n != previous + 1 || n % fourier::fresh_rotation == 0;
        previous = n;
        for (int j = 0; j < 3; j++) {
            const Cx exact = n == 0 ? Cx{1, 0} : fourier::unit(u * b[j]);
            SCOPED_TRACE(testing::Message() << "n = " << n << ", j = " << j);
            if (fresh) {
                EXPECT_EQ(exact.re, rot[j].re);
                EXPECT_EQ(exact.im, rot[j].im);
            } else {
                // At most 63 steps of a few ulps each, and the afresh
                // value's own argument u b_j rounded (an ulp of it).
                const double drift = 2e-14 + 1e-16 * std::fabs(u * b[j]);
                EXPECT_NEAR(exact.re, rot[j].re, drift);
                EXPECT_NEAR(exact.im, rot[j].im, drift);
            }
        }
    }
    EXPECT_EQ(10, last);
}

TEST(FarPart, AgreesWithLibcerfAndWithADirectIntegral) {
    // F(u; v) = int_v^Inf e^{iux} phi(x) dx along nodes u = n delta, as the
    // quadratures step through them: against libcerf's w over a dense grid
    // (both sides of the switch to w at small v, the rotations' fresh
    // starts included), and against composite Gauss-Legendre on
    // [v, v + 12] at a few points (nothing there uses w or erfc).
    using fourier::Cx;
    auto by_w = [](double u, double v) {
        double wr, wi;
        linsplit_faddeeva_w(u / std::sqrt(2.0), v / std::sqrt(2.0), &wr, &wi);
        const double half = 0.5 * std::exp(-0.5 * v * v), c = std::cos(u * v), s = std::sin(u * v);
        return Cx{half * (c * wr - s * wi), half * (c * wi + s * wr)};
    };
    // The worst difference for v >= 0.1 and for v in [0.05, 0.1).
    double worst[2] = {0, 0}, worst_v[2] = {0, 0}, worst_u[2] = {0, 0};
    for (int iv = 0; iv < 400; iv++) {
        const double v = iv < 100 ? 0.001 * std::pow(100.0, iv / 100.0) : 0.1 + (iv - 100) * 0.13;
        const int band = v >= 0.1 ? 0 : 1;
        for (double delta : {0.0137, 0.31}) {
            fourier::FarPart part;
            part.form(v, delta);
            for (int n = 0; n * delta <= 60; n++) {
                const double u = part.u(n);
                const Cx f = part.at(n, std::exp(-0.5 * u * u)), g = by_w(u, v);
                const double d = std::fabs(f.re - g.re) + std::fabs(f.im - g.im);
                if (d > worst[band]) worst[band] = d, worst_v[band] = v, worst_u[band] = u;
            }
        }
    }
    EXPECT_LE(worst[0], 5e-15) << "at u = " << worst_u[0] << ", v = " << worst_v[0];
    EXPECT_LE(worst[1], 2e-14) << "at u = " << worst_u[1] << ", v = " << worst_v[1];

    std::vector<double> x, w;
    legendre<20>(x, w);
    for (double v : {0.05, 0.3, 1.0, 2.5, 6.0})
        for (double u : {0.0, 0.4, 1.7, 5.0, 12.0, 20.0}) {
            double re = 0, im = 0;
            for (int panel = 0; panel < 48; panel++) {
                const double a = v + 0.25 * panel;
                for (int i = 0; i < 20; i++) {
                    const double t = a + 0.125 * (1 + x[i]), f = 0.125 * w[i] * phi(t);
                    re += f * std::cos(u * t);
                    im += f * std::sin(u * t);
                }
            }
            fourier::FarPart part;
            part.form(v, u / 3);
            const Cx f = part.at(3, std::exp(-0.5 * u * u));
            EXPECT_NEAR(re, f.re, 2e-15) << "u = " << u << ", v = " << v;
            EXPECT_NEAR(im, f.im, 2e-15) << "u = " << u << ", v = " << v;
        }
}

TEST(ProjectedNormal, RankTwoIsExactAgainstTheIntegralOverThePlane) {
    std::mt19937 gen(21);
    std::uniform_real_distribution<double> U(0.02, 1);
    std::vector<std::vector<double>> weights{{1, 1, 1}, {1, 2, 3}, {1, 1, 1e-6}, {50, 1, 1}};
    for (int i = 0; i < 6; i++)
        weights.push_back({U(gen), U(gen), U(gen)});
    for (const auto &w : weights)
        for (double c : {0.2, 0.8, 1.5, 2.5, 4.0, 6.0})
            for (bool two : {true, false}) {
                const ProjectedPvalue r = projected_normal_pvalue(w.data(), 3, c, two);
                const double truth = 1 - plane_inside(w.data(), c, two);
                SCOPED_TRACE(testing::Message() << "w = (" << w[0] << ", " << w[1] << ", " << w[2]
                                                << "), c = " << c << ", two-sided " << two);
                EXPECT_EQ(ProjectedMethod::polygon, r.method);
                EXPECT_NEAR(truth, r.p, 2e-12);
                // The quadrature at K = 3, both routes, within its bound.
                std::vector<double> s, rr;
                shares(w, s, rr);
                for (FourierRoute route : {FourierRoute::orthants, FourierRoute::box}) {
                    const ProjectedQuadrature q =
                        projected_fourier(s.data(), rr.data(), 3, c, two, route, 1e-11, 20000);
                    if (!q.converged) continue; // the box route at tiny shares
                    EXPECT_LE(std::fabs(1 - q.inside - truth), q.error + 2e-12);
                    EXPECT_LE(q.error, 1e-8);
                }
            }
}

TEST(ProjectedNormal, QuadratureConvergesAsItsStepHalves) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> U(0.05, 1);
    for (int K : {4, 5, 6, 8, 12, 20, 31})
        for (int rep = 0; rep < 2; rep++) {
            std::vector<double> w(K);
            for (double &v : w)
                v = U(gen);
            std::vector<double> s, r;
            shares(w, s, r);
            for (double c : {0.0001, 0.5, 1.0, 2.0, 3.0, 5.0, 10.0})
                for (bool two : {true, false})
                    for (FourierRoute route : {FourierRoute::orthants, FourierRoute::box}) {
                        if (two && route == FourierRoute::orthants && K > 8) continue;
                        SCOPED_TRACE(testing::Message()
                                     << "K = " << K << ", c = " << c << ", two-sided " << two
                                     << ", route " << static_cast<int>(route));
                        ProjectedQuadrature q[3];
                        for (int halv = 0; halv < 3; halv++)
                            q[halv] = projected_fourier(s.data(), r.data(), K, c, two, route, 1e-11,
                                                        4096, halv);
                        if (!q[0].converged) continue;
                        for (int halv = 1; halv < 3; halv++) {
                            EXPECT_TRUE(q[halv].converged);
                            EXPECT_LE(std::fabs(q[halv].inside - q[0].inside),
                                      q[halv].error + q[0].error);
                            EXPECT_NEAR(q[0].inside, q[halv].inside, 1e-9);
                        }
                        EXPECT_LE(q[0].error, 1e-8);
                    }
        }
}

TEST(ProjectedNormal, TheTwoRoutesAndTheFrontDoorAgree) {
    // Fast route and box route on the same problems; the public function
    // reports a converged result within its error for K = 4..31.
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> U(0.01, 1);
    for (int K : {4, 6, 10, 31}) {
        std::vector<double> w(K);
        for (double &v : w)
            v = U(gen);
        std::vector<double> s, r;
        shares(w, s, r);
        for (double c : {0.7, 1.8, 3.5})
            for (bool two : {true, false}) {
                const ProjectedPvalue p = projected_normal_pvalue(w.data(), K, c, two);
                EXPECT_EQ(ProjectedStatus::ok, p.status);
                EXPECT_LE(p.error, 1e-8);
                const ProjectedQuadrature box = projected_fourier(s.data(), r.data(), K, c, two,
                                                                  FourierRoute::box, 1e-11, 20000);
                if (box.converged) {
                    EXPECT_LE(std::fabs(1 - box.inside - p.p), box.error + p.error);
                }
            }
    }
}

TEST(ProjectedNormal, DegenerateInputsHaveTheirDocumentedResults) {
    const std::vector<double> w{3, 1, 2, 5};
    struct Case {
        const char *what;
        std::vector<double> w;
        double c, p;
    };
    const Case cases[] = {
        {"c = +Inf", w, Inf, 0},
        {"c = 0", w, 0, 1},
        {"c < 0", w, -2, 1},
        {"one level holds all the weight", {0, 7, 0}, 2, 1},
        {"no weight at all", {0, 0}, 2, 1},
        {"two levels: one component up to sign", {1, 9}, 1.5, 2 * Phi(-1.5)},
        {"a weight of 0 is left out", {1, 0, 9}, 1.5, 2 * Phi(-1.5)},
    };
    for (const Case &k : cases)
        for (bool two : {true, false}) {
            SCOPED_TRACE(k.what);
            const ProjectedPvalue r =
                projected_normal_pvalue(k.w.data(), static_cast<int>(k.w.size()), k.c, two);
            EXPECT_EQ(ProjectedStatus::ok, r.status);
            EXPECT_NEAR(k.p, r.p, 1e-15);
            if (k.p == 0) {
                EXPECT_EQ(-Inf, r.log_p);
            } else {
                EXPECT_NEAR(std::log(k.p), r.log_p, 1e-14);
            }
        }
    const ProjectedPvalue nan_c = projected_normal_pvalue(w.data(), 4, NaN, true);
    EXPECT_TRUE(std::isnan(nan_c.p) && std::isnan(nan_c.log_p) && std::isnan(nan_c.error));
    for (double bad : {-1.0, NaN, Inf}) {
        const std::vector<double> wb{1, bad, 2, 3};
        const ProjectedPvalue r = projected_normal_pvalue(wb.data(), 4, 2, true);
        EXPECT_EQ(ProjectedStatus::invalid, r.status);
        EXPECT_TRUE(std::isnan(r.p));
    }
    // Extremes: 31 levels, weights 1e-12 against 1, c = 40: finite results
    // within [0, 1], log p below the log of the largest marginal tail.
    std::vector<double> many(31, 1.0), uneven{1, 1e-12, 1, 1e-12, 1};
    many[3] = 1e-12;
    for (const auto &v : {many, uneven})
        for (double c : {0.5, 3.0, 40.0})
            for (bool two : {true, false}) {
                const ProjectedPvalue r =
                    projected_normal_pvalue(v.data(), static_cast<int>(v.size()), c, two);
                EXPECT_TRUE(r.p >= 0 && r.p <= 1) << r.p;
                EXPECT_FALSE(std::isnan(r.log_p));
                EXPECT_LE(r.log_p, std::log(v.size() * 2.0) + log_q(c) + 1e-6);
                EXPECT_GE(r.log_p, log_q(c) - 1e-6);
            }
}

TEST(ProjectedNormal, LogPValueOfTinyPValuesAgainstBonferroniWhereItIsExact) {
    // At c >= 12 every pairwise intersection is below e^-40 of a marginal,
    // so log p = log(k a) to far better than 1e-3 (k a the Bonferroni sum).
    const std::vector<std::vector<double>> weights{
        {1, 2, 3}, {1, 1, 1, 1}, {1, 2, 3, 4, 5, 6}, std::vector<double>(31, 1.0)};
    for (const auto &w : weights)
        for (double c : {12.0, 20.0, 38.5, 40.0, 60.0})
            for (bool two : {true, false}) {
                const int k = static_cast<int>(w.size());
                const ProjectedPvalue r = projected_normal_pvalue(w.data(), k, c, two);
                const double truth = std::log(k * (two ? 2.0 : 1.0)) + log_q(c);
                SCOPED_TRACE(testing::Message() << "k = " << k << ", c = " << c);
                EXPECT_NEAR(truth, r.log_p, 1e-4);
                EXPECT_LE(r.log_error, 5e-4);
            }
}

TEST(NegativeProductForm, AcceptsRoundedFormsAndRefusesOthers) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> U(0.05, 1), noise(-1, 1);
    for (int k : {3, 4, 10, 31}) {
        std::vector<double> w(k), lam(k), corr(k * (k - 1) / 2), fitted(k), lfit(k);
        double W = 0;
        for (double &v : w)
            W += (v = U(gen));
        for (int i = 0; i < k; i++)
            lam[i] = std::sqrt(w[i] / (W - w[i]));
        auto fill = [&](double rel) {
            for (int j = 1; j < k; j++)
                for (int i = 0; i < j; i++)
                    corr[j * (j - 1) / 2 + i] = -lam[i] * lam[j] * (1 + rel * noise(gen));
        };
        // Rounded as sums round: relative 1e-13 on every correlation.
        fill(1e-13);
        NegativeProductFit fit = fit_negative_product(corr.data(), k, fitted.data(), lfit.data());
        EXPECT_TRUE(fit.accepted) << "k = " << k << ", E = " << fit.pvalue_error;
        for (int i = 0; i < k; i++)
            EXPECT_NEAR(w[i] / W, fitted[i], 1e-10);
        // Off the form by 1e-4: refused.
        fill(1e-4);
        EXPECT_FALSE(fit_negative_product(corr.data(), k, fitted.data(), lfit.data()).accepted);
        // A positive-product form.
        fill(0);
        for (double &v : corr)
            v = -v;
        EXPECT_FALSE(fit_negative_product(corr.data(), k, fitted.data(), lfit.data()).accepted);
        // A negative product of full rank (lambdas shrunk by 10%).
        fill(0);
        for (double &v : corr)
            v *= 0.81;
        EXPECT_FALSE(fit_negative_product(corr.data(), k, fitted.data(), lfit.data()).accepted);
        // A general correlation: an equicorrelated one.
        std::fill(corr.begin(), corr.end(), -0.5 / k);
        EXPECT_FALSE(fit_negative_product(corr.data(), k, fitted.data(), lfit.data()).accepted);
    }
    const double nan3[3] = {NaN, -0.5, -0.5};
    double out[3], lout[3];
    EXPECT_FALSE(fit_negative_product(nan3, 3, out, lout).accepted);
}

TEST(BivariateNormal, OwensTAndTheUpperOrthantAgainstIndependentIntegrals) {
    // L(c; rho) = int_c^Inf phi(x) Q((c - rho x) / sqrt(1 - rho^2)) dx, and
    // its log on the log scale (log-sum-exp over a fine grid), against the
    // kernels; T(h, a) against its defining integral.
    std::vector<double> gx, gw;
    legendre<40>(gx, gw);
    for (double c : {0.0, 0.7, 2.0, 5.0, 12.0, 40.0})
        for (double rho : {-0.99, -0.6, 0.0, 0.3, 0.9, 0.999}) {
            // Integrate over x in [c, c + 40 / (c + 1)] in 200 panels, on the log scale.
            const double span = 40.0 / (c + 1) + 10;
            double top = -Inf;
            std::vector<double> terms;
            for (int p = 0; p < 400; p++) {
                const double a = c + span * p / 400, b = c + span * (p + 1) / 400;
                for (int g = 0; g < 40; g++) {
                    const double x = 0.5 * (a + b) + 0.5 * (b - a) * gx[g];
                    const double z = (c - rho * x) / std::sqrt(1 - rho * rho);
                    const double lQ = log_q(z);
                    const double t = std::log(0.5 * (b - a) * gw[g]) - 0.5 * x * x -
                                     0.5 * std::log(2 * M_PI) + lQ;
                    terms.push_back(t);
                    top = std::max(top, t);
                }
            }
            double sum = 0;
            for (double t : terms)
                sum += std::exp(t - top);
            const double truth = top + std::log(sum);
            SCOPED_TRACE(testing::Message() << "c = " << c << ", rho = " << rho);
            EXPECT_NEAR(truth, log_bivariate_upper_equal(c, rho), 1e-8);
            if (truth > -700) {
                EXPECT_NEAR(1, bivariate_upper_equal(c, rho) / std::exp(truth), 1e-8);
            }
        }
    for (double h : {0.0, 0.5, 3.0, 10.0, 39.0})
        for (double a : {0.05, 0.7, 1.0, 4.0}) {
            double sum = 0;
            for (int p = 0; p < 50; p++) {
                const double lo = a * p / 50, hi = a * (p + 1) / 50;
                for (int g = 0; g < 40; g++) {
                    const double x = 0.5 * (lo + hi) + 0.5 * (hi - lo) * gx[g];
                    sum += 0.5 * (hi - lo) * gw[g] * std::exp(-0.5 * h * h * x * x) / (1 + x * x);
                }
            }
            const double log_truth = -0.5 * h * h - std::log(2 * M_PI) + std::log(sum);
            EXPECT_NEAR(log_truth, log_owens_t(h, a), 1e-10) << "h = " << h << ", a = " << a;
            if (log_truth > -700) {
                EXPECT_NEAR(1, owens_t(h, a) / std::exp(log_truth), 1e-12);
            }
        }
}

TEST(TailBounds, BoundsHoldAndTheSecondOrderOnesMeetInTheTail) {
    // Equicorrelated components with correlation r >= 0: P(max Z < c) =
    // int phi(u) Phi((c - sqrt(r) u) / sqrt(1 - r))^k du (one-sided), and
    // with Phi(.) - Phi(.) of -c two-sided; its complement p, relative, by
    // the same integral of 1 - the product (a sum of positive terms).
    std::vector<double> gx, gw;
    legendre<40>(gx, gw);
    auto truth = [&](int k, double r, double c, bool two) {
        double p = 0;
        for (int panel = 0; panel < 60; panel++) {
            const double a = -12 + 24.0 * panel / 60, b = a + 0.4;
            for (int g = 0; g < 40; g++) {
                const double u = 0.5 * (a + b) + 0.5 * (b - a) * gx[g];
                const double m = std::sqrt(r) * u, sd = std::sqrt(1 - r);
                const double out_hi = 0.5 * std::erfc((c - m) / sd / std::sqrt(2.0));
                const double out_lo = two ? 0.5 * std::erfc((c + m) / sd / std::sqrt(2.0)) : 0;
                const double out = out_hi + out_lo; // P(|Z_k| >= c | u)
                p += 0.5 * (b - a) * gw[g] * phi(u) * -std::expm1(k * std::log1p(-out));
            }
        }
        return p;
    };
    for (int k : {2, 5, 12})
        for (double r : {0.0, 0.3, 0.8})
            for (double c : {0.5, 2.0, 4.0, 8.0})
                for (bool two : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "k = " << k << ", r = " << r << ", c = " << c
                                                    << ", two-sided " << two);
                    const double p = truth(k, r, c, two);
                    const PvalueBounds cheap = cheap_pvalue_bounds(k, c, two, r == 0);
                    EXPECT_LE(cheap.lower, p * (1 + 1e-9));
                    EXPECT_GE(cheap.upper, p * (1 - 1e-9));
                    EXPECT_LE(cheap.log_lower, std::log(p) + 1e-9);
                    EXPECT_GE(cheap.log_upper, std::log(p) - 1e-9);
                    std::vector<double> corr(k * (k - 1) / 2, r);
                    PvalueBounds second;
                    ASSERT_TRUE(second_order_pvalue_bounds(k, c, corr.data(), two, &second));
                    EXPECT_LE(second.log_lower, std::log(p) + 1e-9);
                    EXPECT_GE(second.log_upper, std::log(p) - 1e-9);
                    EXPECT_GE(second.log_lower, cheap.log_lower - 1e-12);
                    EXPECT_LE(second.log_upper, cheap.log_upper + 1e-12);
                    // They meet once the pairwise overlaps are small next to a
                    // marginal: at c = 8 for r <= 0.3 (not at r = 0.8, where
                    // P_ij / a is still about 4e-3).
                    if (c >= 8 && r <= 0.3) {
                        EXPECT_LE(second.log_upper - second.log_lower, 1e-3);
                    }
                }
    // At independence the cheap bounds are exact: Sidak two-sided, Slepian
    // one-sided.
    const PvalueBounds b = cheap_pvalue_bounds(6, 2.5, true, true);
    EXPECT_NEAR(b.upper, truth(6, 0.0, 2.5, true), 1e-12);
    const PvalueBounds o = cheap_pvalue_bounds(6, 2.5, false, true);
    EXPECT_NEAR(o.lower, truth(6, 0.0, 2.5, false), 1e-12);
}

TEST(CollinearHalves, AKroneckerWithTwoClassesIsHalved) {
    // R_A (x) [[1, -1], [-1, 1]]: a factor of 4 levels against a binary
    // class response, each correlation rounded as sums round.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> U(0.1, 1), noise(-1, 1);
    const int K = 4, k = 2 * K;
    std::vector<double> w(K), lam(K);
    double W = 0;
    for (double &v : w)
        W += (v = U(gen));
    for (int i = 0; i < K; i++)
        lam[i] = std::sqrt(w[i] / (W - w[i]));
    auto RA = [&](int i, int j) { return i == j ? 1.0 : -lam[i] * lam[j]; };
    std::vector<double> corr(k * (k - 1) / 2);
    auto fill = [&](double rel, double off) {
        for (int b = 1; b < k; b++)
            for (int a = 0; a < b; a++) {
                // Component 2 i + c: level i, class c.
                const double r = RA(a / 2, b / 2) * ((a % 2) == (b % 2) ? 1 : -1);
                corr[b * (b - 1) / 2 + a] =
                    r * (1 + rel * noise(gen)) + (a == 0 && b == 3 ? off : 0);
            }
    };
    std::vector<int> partner(k), kept(k / 2);
    std::vector<double> kept_corr(K * (K - 1) / 2);
    fill(1e-16, 0);
    CollinearHalves h =
        halve_collinear_pairs(corr.data(), k, partner.data(), kept.data(), kept_corr.data());
    ASSERT_TRUE(h.halved) << h.pvalue_error;
    EXPECT_EQ(K, h.kept);
    for (int i = 0; i < K; i++)
        EXPECT_EQ(2 * i, kept[i]);
    for (int b = 1; b < K; b++)
        for (int a = 0; a < b; a++)
            EXPECT_NEAR(RA(a, b), kept_corr[b * (b - 1) / 2 + a], 1e-15);
    // The halved matrix is the factor's own form: its two-sided p-value is
    // the p-value of all eight components, either alternative.
    std::vector<double> shares(K), lfit(K);
    EXPECT_TRUE(fit_negative_product(kept_corr.data(), K, shares.data(), lfit.data()).accepted);
    // A partner's correlation with another component off by 1e-4: refused.
    fill(1e-16, 1e-4);
    EXPECT_FALSE(
        halve_collinear_pairs(corr.data(), k, partner.data(), kept.data(), kept_corr.data())
            .halved);
    // No partners at -1 (the factor's form itself), or an odd count: refused.
    std::vector<double> own(K * (K - 1) / 2);
    for (int b = 1; b < K; b++)
        for (int a = 0; a < b; a++)
            own[b * (b - 1) / 2 + a] = RA(a, b);
    EXPECT_FALSE(
        halve_collinear_pairs(own.data(), K, partner.data(), kept.data(), kept_corr.data()).halved);
    EXPECT_FALSE(
        halve_collinear_pairs(corr.data(), 7, partner.data(), kept.data(), kept_corr.data())
            .halved);
}
