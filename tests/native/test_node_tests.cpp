// Records of variances only, and the tests of a record: the maximum and
// the quadratic statistic, their asymptotic p-values and permutations.
#include "harness.h"

#include <cmath>
#include <limits>

namespace {

// Fills output buffers before a call. A slot past the expected output that still holds it shows
// that the kernel wrote no further, and a slot that should have been written but was not fails its
// comparison.
constexpr double junk = -777.25;
// Serves both as an input and as an expected result. A NaN never equals itself, so expected values
// that may be NaN are compared with same_double rather than EXPECT_EQ.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// P(|Z| >= c) and P(Z >= c) for a standard normal Z.
double two_tail(double c) {
    // Holds for c >= 0 only: a negative c would give a value above 1. erfc keeps its relative
    // precision far out in the tail, where 1 minus the distribution function would cancel to 0.
    return std::erfc(c / std::sqrt(2.0));
}
double one_tail(double c) {
    // Unlike two_tail, this is right for either sign of c, since erfc runs from 2 down to 0.
    return 0.5 * std::erfc(c / std::sqrt(2.0));
}

std::vector<double> diagonal_matrix(const std::vector<double> &d) {
    const std::size_t k = d.size();
    std::vector<double> S(k * k, 0.0);
    // Stepping by k + 1 lands on the diagonal: for k = 3 the indices are 0, 4 and 8.
    for (std::size_t i = 0; i < k; i++)
        S[i * (k + 1)] = d[i];
    return S;
}

// The value of the code is dropped; callers want only its side effects, which are loading a
// namespace or setting R's random seed.
void eval(const char *code) {
    R_ParseEvalString(code, R_GlobalEnv);
}

} // namespace

// Computes each case twice, once through the covariance kernels and once through the variance-only
// ones, and requires identical doubles. Both routes must therefore round alike at every step, so a
// change to the order of operations in one has to be made in the other.
TEST(VarianceRecords, KernelsGiveTheCovarianceDiagonalsBitForBit) {
    // Values with long binary expansions, so that every rounding shows.
    const int n = 9;
    // Sized for the largest q below, 20 columns of n rows; smaller q use the leading columns of
    // the same data.
    std::vector<double> y(n * 20);
    for (std::size_t u = 0; u < y.size(); u++)
        y[u] = std::sin(0.7 * u + 1) * (u % 5 + 1) / 3;
    // Cases 3 and 7 have weight 0, so both routes must agree on leaving them out. The weights sum
    // to W = 13.
    const int w[] = {1, 3, 0, 2, 1, 1, 0, 4, 1};
    const double xv[] = {0.3, 1.7, -2, 0.1, 5.5, 1.7, 9, -0.4, 2.2};
    // Codes start at 1. With the weights above, levels 1 to 4 have weight sums 6, 2, 1 and 4, so
    // every diagonal element of swx2 is positive.
    const int codes[] = {1, 4, 2, 2, 1, 3, 4, 1, 4};
    int W = 0;
    for (int i = 0; i < n; i++)
        W += w[i];
    // p = 1 takes the numeric x and p = 4 the factor, so both ways of building swx and swx2 feed
    // the comparison.
    for (int q : {1, 3, 20})
        for (int p : {1, 4}) {
            const int d = p * q;
            // The covariances need d * d entries, 6400 for p = 4 and q = 20, where the variances
            // need d. E2 and V start as junk so that an element left unwritten cannot match.
            std::vector<double> swx(p), swx2(p * p), e(q), c(q * q), v(q), E(d), C(d * d),
                E2(d, junk), V(d, junk);
            Outcome o = guarded([&] {
                if (p == 1)
                    lib.C_swx_numeric(xv, w, n, swx.data(), swx2.data());
                else
                    lib.C_swx_factor(codes, p, w, n, swx.data(), swx2.data());
                lib.C_ExpInf(y.data(), q, w, W, n, e.data());
                lib.C_CovInf(y.data(), q, w, W, n, e.data(), c.data());
                lib.C_ExpCovLinstat(swx.data(), swx2.data(), p, q, W, e.data(), c.data(), E.data(),
                                    C.data());
            });
            EXPECT_RETURNS(o);
            // C_ExpVarLinstat takes only the p diagonal elements of swx2, not the matrix; for p =
            // 4 they sit at 0, 5, 10 and 15.
            std::vector<double> swx2_diag(p);
            for (int k = 0; k < p; k++)
                swx2_diag[k] = swx2[k * (p + 1)];
            // Centres on the same e that C_CovInf used. A separately computed mean could differ in
            // its last bit and spoil the exact comparison.
            lib.C_VarInf(y.data(), q, w, W, n, e.data(), v.data());
            lib.C_ExpVarLinstat(swx.data(), swx2_diag.data(), p, q, W, e.data(), v.data(),
                                E2.data(), V.data());
            for (int a = 0; a < q; a++)
                EXPECT_TRUE(same_double(c[a * (q + 1)], v[a])) << "q = " << q << ", column " << a;
            for (int k = 0; k < d; k++) {
                EXPECT_TRUE(same_double(E[k], E2[k])) << "p = " << p << ", q = " << q;
                EXPECT_TRUE(same_double(C[static_cast<std::size_t>(k) * (d + 1)], V[k]))
                    << "p = " << p << ", q = " << q << ", component " << k;
            }
        }
    // Weights summing to at most 1: zeros, and no error.
    const int one[] = {0, 1, 0};
    const double y3[] = {1, 2, 3}, e3[] = {2}, swx[] = {1}, swx2[] = {1};
    double v[1] = {junk}, E[1] = {junk}, V[1] = {junk};
    // C_CovInf and C_ExpCovLinstat raise an error for such a weight sum, whereas these two return
    // normally. The expectation is still formed, swx * e3 = 1 * 2 = 2; only the variances become
    // 0.
    EXPECT_RETURNS(guarded([&] {
        lib.C_VarInf(y3, 1, one, 1, 3, e3, v);
        lib.C_ExpVarLinstat(swx, swx2, 1, 1, 1, e3, v, E, V);
    }));
    EXPECT_TRUE(same_double(0.0, v[0]));
    EXPECT_EQ(2.0, E[0]);
    EXPECT_TRUE(same_double(0.0, V[0]));
}

// Runs the two record-filling drivers on the same data. In a record, element 1 is the statistic,
// element 2 its expectation and element 3 its covariance, or just the variances when
// C_LinstatExpVar filled it.
TEST(VarianceRecords, DriverGivesTheDiagonalAndNamesItself) {
    RObjects r;
    SEXP x = r.factor({1, 2, 2, 3, 1, 3}, 3);
    SEXP y = r.matrix({1.5, 2, 7, 1, 3, 0.25, 4, 4, 1, 2, 9, 8}, 6, 2);
    SEXP w = r.ints({1, 2, 1, 0, 3, 1});
    SEXP full = r.record(), var = r.record();
    std::vector<int> masked(6);
    EXPECT_RETURNS(guarded([&] {
        lib.C_LinstatExpCov(x, y, w, masked.data(), full);
        lib.C_LinstatExpVar(x, y, w, masked.data(), var);
    }));
    // Three levels times two columns of y give six components. Asserted rather than expected
    // because the loop below reads all six.
    ASSERT_EQ(6, XLENGTH(VECTOR_ELT(var, 3)));
    // The full covariance is 6 x 6, so its diagonal is at multiples of 7.
    for (int k = 0; k < 6; k++)
        EXPECT_TRUE(same_double(REAL(VECTOR_ELT(full, 3))[k * 7], REAL(VECTOR_ELT(var, 3))[k]));
    // x has 3 cases against the 6 rows of y. The message must carry the name of the variance
    // driver, not that of C_LinstatExpCov.
    EXPECT_R_ERROR(guarded([&] {
                       lib.C_LinstatExpVar(r.dbl({1, 2, 3}), y, w, masked.data(), r.record());
                   }),
                   "C_LinstatExpVar: y does not have 3 rows");
}

// Each case goes in twice, as a vector of variances and as a full matrix with those variances on
// its diagonal, and both forms must give the same statistic and the same count of components
// taking part.
TEST(MaximumStatistic, AlternativesAndTheZeroVarianceRule) {
    // 2^-26 is the square root of the double precision epsilon 2^-52. Being a power of two, it
    // makes products such as 4 * tol exact, so the cases can sit right on the threshold.
    const double tol = 0x1p-26;
    // The first three cases standardise to (1, 0, -5), giving 5 two-sided, 1 for greater and 5 for
    // less. In the tol case the largest variance is 4, so a variance must exceed 4 * tol: the
    // second component equals that and is left out, though it would have given 9 * 4096 = 36864,
    // while the third counts and gives about 2896, beating 9 / 2 = 4.5. df is the number of
    // components that count.
    const struct {
        const char *what;
        std::vector<double> t, mu, var;
        int alternative;
        double statistic;
        int df;
    } cases[] = {
        {"two-sided", {3, 1, -5}, {1, 1, 0}, {4, 1, 1}, 0, 5, 3},
        {"greater", {3, 1, -5}, {1, 1, 0}, {4, 1, 1}, 1, 1, 3},
        {"less", {3, 1, -5}, {1, 1, 0}, {4, 1, 1}, 2, 5, 3},
        {"greater may be negative", {-3, -1}, {0, 0}, {1, 1}, 1, -1, 2},
        {"tol times the largest does not count",
         {9, 9, 1},
         {0, 0, 0},
         {4, 4 * tol, 8 * tol},
         0,
         1 / std::sqrt(8 * tol),
         2},
        {"no positive variance", {9, 2}, {0, 0}, {0, -1e-20}, 0, 0, 0},
        {"a NaN variance: none counts", {9, 2}, {0, 0}, {NaN, 4}, 0, 0, 0},
        {"a NaN difference makes the statistic NaN", {NaN, 2}, {0, 0}, {1, 4}, 0, NaN, 2},
        {"an unknown alternative", {1}, {0}, {1}, 3, NaN, 0},
    };
    for (const auto &c : cases) {
        const int d = static_cast<int>(c.t.size());
        const std::vector<double> S = diagonal_matrix(c.var);
        // No case expects -1, so a count that the kernel fails to write is noticed, also where the
        // expected count is 0.
        int df_var = -1, df_full = -1;
        // The 0 after d says that the third array holds d variances; the 1 in the next call says
        // that it holds the d x d covariance.
        const double s_var = lib.C_maximum_statistic(c.t.data(), c.mu.data(), c.var.data(), d, 0,
                                                     c.alternative, tol, &df_var);
        const double s_full = lib.C_maximum_statistic(c.t.data(), c.mu.data(), S.data(), d, 1,
                                                      c.alternative, tol, &df_full);
        EXPECT_TRUE(same_double(c.statistic, s_var)) << c.what;
        EXPECT_TRUE(same_double(c.statistic, s_full)) << c.what;
        EXPECT_EQ(c.df, df_var) << c.what;
        EXPECT_EQ(c.df, df_full) << c.what;
    }
}

// Takes the p-value through each way of getting it: closed forms for one component or a perfectly
// opposed pair, numerical integration, and bounds when there are too many components. ans receives
// the statistic, the number of components, the p-value and the error estimate, in that order.
TEST(MaximumTest, FormulasIntegrationBoundsAndErrors) {
    eval("invisible(loadNamespace('mvtnorm'))");
    const double tol = 0x1p-26;
    // One longer than the four results, so that ans[4] can show a write past the end.
    double ans[5];
    std::fill(ans, ans + 5, junk);
    // One component: the normal tail.
    const double t1[] = {2.5}, mu1[] = {0.5}, S1[] = {1};
    // The statistic is (2.5 - 0.5) / 1 = 2. The p-value comes from a formula, hence an error
    // estimate of exactly 0.
    EXPECT_RETURNS(guarded([&] { lib.C_maximum_test(t1, mu1, S1, 1, 1, 0, tol, 1e-3, 100, ans); }));
    EXPECT_EQ(2.0, ans[0]);
    EXPECT_EQ(1.0, ans[1]);
    EXPECT_NEAR(two_tail(2), ans[2], 1e-16);
    EXPECT_EQ(0.0, ans[3]);
    EXPECT_EQ(junk, ans[4]);
    // Two opposite components are one |z|, whatever the alternative.
    const double t2[] = {3, -3}, mu2[] = {0, 0}, S2[] = {4, -4, -4, 4};
    // The correlation is -1 and z = (1.5, -1.5). The larger of Z and -Z is |Z|, so even a
    // one-sided alternative has the two-sided tail as its p-value.
    for (int alt : {0, 1, 2}) {
        EXPECT_RETURNS(
            guarded([&] { lib.C_maximum_test(t2, mu2, S2, 2, 1, alt, tol, 1e-3, 100, ans); }));
        EXPECT_EQ(1.5, ans[0]);
        EXPECT_NEAR(two_tail(1.5), ans[2], 1e-16) << "alternative " << alt;
        EXPECT_EQ(0.0, ans[3]);
    }
    // Three independent components, integrated.
    const double t3[] = {2, -1, 0.5}, mu3[] = {0, 0, 0};
    const std::vector<double> S3 = diagonal_matrix({1, 1, 1});
    // The integration draws on R's random numbers, so the seed fixes its result.
    eval("set.seed(1)");
    EXPECT_RETURNS(
        guarded([&] { lib.C_maximum_test(t3, mu3, S3.data(), 3, 1, 0, tol, 1e-6, 100000, ans); }));
    EXPECT_EQ(3.0, ans[1]);
    // Independence gives the exact value, 1 - (1 - 0.0455)^3, about 0.130. The allowed gap is the
    // error that the kernel itself reports, with a floor of 1e-12 for rounding in case that error
    // is smaller.
    EXPECT_NEAR(1 - std::pow(1 - two_tail(2), 3), ans[2], std::fmax(ans[3], 1e-12));
    // Beyond 1000 components, from the variances alone: Sidak's bound.
    std::vector<double> t(1001, 0.0), mu(1001, 0.0), var(1001, 1.0);
    // The one nonzero component sets the statistic to 3; the other 1000 matter only through their
    // number.
    t[7] = 3;
    EXPECT_RETURNS(guarded([&] {
        lib.C_maximum_test(t.data(), mu.data(), var.data(), 1001, 0, 0, tol, 1e-3, 100, ans);
    }));
    EXPECT_EQ(3.0, ans[0]);
    EXPECT_NEAR(1 - std::pow(1 - two_tail(3), 1001), ans[2], 1e-12);
    // A bound has no integration error to report, so the element is NA and not 0, which the closed
    // forms use.
    EXPECT_TRUE(is_na(ans[3]));
    EXPECT_RETURNS(guarded([&] {
        lib.C_maximum_test(t.data(), mu.data(), var.data(), 1001, 0, 1, tol, 1e-3, 100, ans);
    }));
    // One-sided, the bound is the tail times the number of components, capped at 1. Here 1001 *
    // 0.00135 is about 1.35, so the cap applies and the expected value is 1.
    EXPECT_NEAR(std::fmin(1, 1001 * one_tail(3)), ans[2], 1e-12);

    // From here on each call has a single bad argument, so the message can only come from the
    // check of that argument.
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.C_maximum_test(t3, mu3, S3.data(), 3, 1, 5, tol, 1e-3, 100, ans); }),
        "C_maximum_test", "alternative must be 0");
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.C_maximum_test(t3, mu3, S3.data(), 3, 1, 0, tol, 0, 100, ans); }),
        "C_maximum_test", "abseps must be a positive number");
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.C_maximum_test(t3, mu3, S3.data(), 3, 1, 0, tol, 1e-3, 0, ans); }),
        "C_maximum_test", "maxpts must be at least 1");
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.C_maximum_test(t3, mu3, S3.data(), 3, 1, 0, -1, 1e-3, 10, ans); }),
        "C_maximum_test", "tol must be at least 0");
    // Three components are few enough to integrate, which takes correlations. Variances alone are
    // therefore refused here, though they were accepted for 1001 components.
    const double var3[] = {1, 1, 1};
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.C_maximum_test(t3, mu3, var3, 3, 0, 0, tol, 1e-3, 10, ans); }),
        "C_maximum_test", "needs their correlations");
}

// The statistic is (t - mu)' S+ (t - mu) with S+ the Moore-Penrose inverse, referred to a
// chi-squared distribution whose degrees of freedom are the rank of S.
TEST(QuadraticTest, MoorePenroseFormAndItsRank) {
    const double tol = 0x1p-26;
    double ans[4];
    // Diagonal: the sum of the squared standardised differences.
    const double t[] = {3, 4}, mu[] = {1, 1};
    const std::vector<double> S = diagonal_matrix({4, 1});
    // 2^2 / 4 + 3^2 / 1 = 10 on 2 degrees of freedom, whose upper tail is exp(-10 / 2).
    EXPECT_RETURNS(guarded([&] { lib.C_quadratic_test(t, mu, S.data(), 2, tol, ans); }));
    EXPECT_NEAR(10.0, ans[0], 1e-13);
    EXPECT_EQ(2.0, ans[1]);
    EXPECT_NEAR(std::exp(-5.0), ans[2], 1e-15);
    EXPECT_EQ(0.0, ans[3]);
    // Singular: [1 -1; -1 1] has the Moore-Penrose inverse itself / 4.
    const double t2[] = {1, -1}, mu2[] = {0, 0}, S2[] = {1, -1, -1, 1};
    // S2 (1, -1)' = (2, -2)', so the form is 4 / 4 = 1 with rank 1. Chi-squared on 1 degree of
    // freedom is a squared normal, hence two_tail(1).
    EXPECT_RETURNS(guarded([&] { lib.C_quadratic_test(t2, mu2, S2, 2, tol, ans); }));
    EXPECT_NEAR(1.0, ans[0], 1e-14);
    EXPECT_EQ(1.0, ans[1]);
    EXPECT_NEAR(two_tail(1), ans[2], 1e-14);
    // Nothing of positive variance.
    const double Z[] = {0, 0, 0, 0};
    // With rank 0 the result is a statistic of 0 and a p-value of 1, not an error.
    EXPECT_RETURNS(guarded([&] { lib.C_quadratic_test(t2, mu2, Z, 2, tol, ans); }));
    EXPECT_EQ(0.0, ans[0]);
    EXPECT_EQ(0.0, ans[1]);
    EXPECT_EQ(1.0, ans[2]);
    // 46340 is the largest integer whose square fits in a 32-bit int. S2 has only four elements,
    // so the size has to be refused before the arrays are read.
    EXPECT_R_ERROR_MENTIONING(guarded([&] { lib.C_quadratic_test(t2, mu2, S2, 46341, tol, ans); }),
                              "C_quadratic_test", "pq must be between 0 and 46340");
    // NaN is neither below nor above 0, yet it has to be refused just like a negative tol.
    EXPECT_R_ERROR_MENTIONING(guarded([&] { lib.C_quadratic_test(t2, mu2, S2, 2, NaN, ans); }),
                              "C_quadratic_test", "tol must be at least 0");
}

TEST(PermutationTest, SharesOfPermutationsAndErrors) {
    const double tol = 0x1p-26;
    // x = y = 1..6: only the identity and the reversal reach |z| = c, 2 of
    // the 720 permutations.
    const double x[] = {1, 2, 3, 4, 5, 6}, y[] = {1, 2, 3, 4, 5, 6};
    const int w[] = {1, 1, 1, 1, 1, 1};
    // T = 91, mu = 21 * 21 / 6 = 73.5, Var = 17.5^2 / 5 = 61.25.
    const double t[] = {91}, mu[] = {73.5}, var[] = {61.25};
    double a[4], b[4];
    eval("set.seed(7)");
    EXPECT_RETURNS(guarded([&] {
        lib.C_permutation_test(x, nullptr, 1, y, 1, w, 6, t, mu, var, 0, 0, 0, tol, 20000, a);
    }));
    // 17.5 / sqrt(17.5^2 / 5) is the square root of 5, about 2.236.
    EXPECT_NEAR(17.5 / std::sqrt(61.25), a[0], 1e-14);
    EXPECT_EQ(1.0, a[1]);
    const double exact = 2.0 / 720;
    // Four standard errors of a share estimated from 20000 draws, about 0.0015 around 0.0028. The
    // reversal has T = 56, so its difference from mu is -17.5, as far out as the observed 17.5;
    // losing that tie to rounding would halve the share.
    EXPECT_LE(std::fabs(a[2] - exact), 4 * std::sqrt(exact * (1 - exact) / 20000));
    // The fourth element is the standard error of the estimated share, computed from that share
    // and not from the exact probability.
    EXPECT_NEAR(std::sqrt(a[2] * (1 - a[2]) / 20000), a[3], 1e-15);
    // The same seed gives the same permutations.
    eval("set.seed(7)");
    EXPECT_RETURNS(guarded([&] {
        lib.C_permutation_test(x, nullptr, 1, y, 1, w, 6, t, mu, var, 0, 0, 0, tol, 20000, b);
    }));
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(same_double(a[k], b[k]));

    // Bad inputs for the calls below: code 9 where there are 2 levels, a negative weight at case
    // 3, and weights that each fit in an int while their sum does not.
    const int codes[] = {1, 2, 1, 2, 1, 9};
    const int neg[] = {1, 1, -1, 1, 1, 1};
    const int huge[] = {INT32_MAX, 1, 0, 0, 0, 0};
#define fn "C_permutation_test"
    // x and codes are two ways of giving the same variable, so passing both is an error; the valid
    // calls pass a null pointer for one of them.
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.C_permutation_test(x, codes, 1, y, 1, w, 6, t, mu, var, 0, 0,
                                                         0, tol, 10, a);
                              }),
                              fn, "either the values x or the level codes");
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.C_permutation_test(x, nullptr, 1, y, 1, neg, 6, t, mu, var, 0,
                                                         0, 0, tol, 10, a);
                              }),
                              fn, "case 3 has weight -1");
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.C_permutation_test(x, nullptr, 1, y, 1, huge, 6, t, mu, var,
                                                         0, 0, 0, tol, 10, a);
                              }),
                              fn, "outside the range of a 32-bit integer");
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.C_permutation_test(nullptr, codes, 2, y, 1, w, 6, t, mu, var,
                                                         0, 0, 0, tol, 10, a);
                              }),
                              fn, "level code 9 at case 6");
    // The 1 selects the quadratic statistic while the 0 before it says that var holds variances
    // only. That statistic needs the covariances too, which the maximum above did without.
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.C_permutation_test(x, nullptr, 1, y, 1, w, 6, t, mu, var, 0,
                                                         1, 0, tol, 10, a);
                              }),
                              fn, "needs the full covariance");
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.C_permutation_test(x, nullptr, 1, y, 1, w, 6, t, mu, var, 0,
                                                         0, 0, tol, 0, a);
                              }),
                              fn, "B must be at least 1");
#undef fn
}

TEST(MaximumTest, TheLogKernelsWriteLogPFifth) {
    // The _logp kernels write the four doubles of their siblings and log p,
    // and nothing past them; a tiny p keeps its log.
    const double tol = 0x1p-26;
    // Each buffer has one element more than its kernel writes, and that last element must still be
    // junk afterwards.
    double four[5], five[6];
    const double t[] = {40, -1, 0.5}, mu[] = {0, 0, 0};
    const std::vector<double> S = diagonal_matrix({1, 1, 1});
    std::fill(four, four + 5, junk);
    std::fill(five, five + 6, junk);
    EXPECT_RETURNS(guarded([&] {
        lib.C_maximum_test(t, mu, S.data(), 3, 1, 0, tol, 1e-3, 1000, four);
        lib.C_maximum_test_logp(t, mu, S.data(), 3, 1, 0, tol, 1e-3, 1000, five);
    }));
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(same_double(four[k], five[k])) << "element " << k;
    EXPECT_EQ(junk, four[4]);
    EXPECT_EQ(junk, five[5]);
    // Three independent components at c = 40: p = 3 * 2 Q(40) to 1e-3,
    // log Q(c) from its asymptotic series.
    const double log_q =
        -800 - std::log(40 * std::sqrt(2 * M_PI)) + std::log1p(-1.0 / 1600 + 3.0 / (1600.0 * 1600));
    // The expected log is about -802.8. exp of that is below the smallest positive double, so p
    // itself cannot be represented and the log cannot be obtained as log(p).
    EXPECT_NEAR(std::log(6.0) + log_q, five[4], 1e-3);
    std::fill(five, five + 6, junk);
    // The statistic is 1600 + 1 + 0.25 = 1601.25 on 3 degrees of freedom. Its log tail is near
    // -797, inside the loose bounds below, whereas the log of an underflowed p would be -Inf.
    EXPECT_RETURNS(guarded([&] { lib.C_quadratic_test_logp(t, mu, S.data(), 3, tol, five); }));
    EXPECT_EQ(3.0, five[1]);
    EXPECT_GT(five[4], -900.0);
    EXPECT_LT(five[4], -790.0);
    EXPECT_EQ(junk, five[5]);
    // An infinite statistic: p = 0 and log p = -Inf (two components, and
    // three of the negative-product form); -Inf one-sided: p = 1.  A NaN
    // variance lets no component take part: p = 1, log p = 0.
    const double inf = HUGE_VAL;
    const double ti[] = {inf, 0, 0}, mi[] = {0, 0, 0};
    // Each row sums to 0, so this correlation matrix is singular with rank 2.
    const std::vector<double> Sf = {1, -0.5, -0.5, -0.5, 1, -0.5, -0.5, -0.5, 1};
    const std::vector<double> S2 = diagonal_matrix({1, 1});
    for (int d : {2, 3}) {
        const double *Sd = d == 3 ? Sf.data() : S2.data();
        EXPECT_RETURNS(
            guarded([&] { lib.C_maximum_test_logp(ti, mi, Sd, d, 1, 0, tol, 1e-3, 1000, five); }));
        EXPECT_EQ(0.0, five[2]);
        EXPECT_EQ(-inf, five[4]);
    }
    // Under the alternative greater, every value is at least -Inf, so the p-value is 1.
    const double tm[] = {-inf, -inf, -inf};
    EXPECT_RETURNS(guarded(
        [&] { lib.C_maximum_test_logp(tm, mi, Sf.data(), 3, 1, 1, tol, 1e-3, 1000, five); }));
    EXPECT_EQ(1.0, five[2]);
    EXPECT_EQ(0.0, five[4]);
    const std::vector<double> Sn = diagonal_matrix({1, NAN, 1});
    EXPECT_RETURNS(guarded(
        [&] { lib.C_maximum_test_logp(t, mu, Sn.data(), 3, 1, 0, tol, 1e-3, 1000, five); }));
    EXPECT_EQ(0.0, five[1]);
    EXPECT_EQ(1.0, five[2]);
    EXPECT_EQ(0.0, five[4]);
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.C_maximum_test_logp(t, mu, S.data(), 3, 1, 5, tol, 1e-3, 100, five); }),
        "C_maximum_test_logp", "alternative must be 0");
}

// Calls the entry points with R objects, as R code would. Every combination of statistic and
// distribution must return normally, and bad option strings or an alpha out of range must raise an
// error naming the entry point.
TEST(NodeTests, EntryPointKeepsTheStacksBalanced) {
    RObjects r;
    SEXP x = r.list({r.dbl({1, 2, 3, 4, 5}), r.factor({1, 2, 1, 3, 2}, 3)});
    SEXP y = r.matrix({2, 1, 5, 3, 4}, 5, 1);
    SEXP w = r.ints({1, 2, 1, 1, 1});
    for (const char *stat : {"maximum", "quadratic"})
        for (const char *dist : {"asymptotic", "permutation"}) {
            SEXP ans = R_NilValue;
            Outcome o = guarded([&] {
                // The arguments are allocated one after another, so each is kept in r: an
                // unprotected one could be collected while the next is being made.
                ans = lib.R_LinstatTest(x, r.lgl({1, 1}), y, w, r.keep(Rf_mkString(stat)),
                                        r.keep(Rf_mkString("two.sided")), r.keep(Rf_mkString(dist)),
                                        r.ints({50}), r.dbl({1e-3}), r.ints({1000}));
                r.keep(ans);
            });
            EXPECT_RETURNS(o);
            // Five numbers for each of the two variables: statistic, number of components,
            // p-value, error and log p. Variable i starts at 5 * i, so its p-value is at 5 * i +
            // 2.
            ASSERT_EQ(10, XLENGTH(ans));
            for (int i = 0; i < 2; i++) {
                const double p = REAL(ans)[5 * i + 2];
                EXPECT_TRUE(p >= 0 && p <= 1) << stat << " " << dist;
                // Up to p = 0.5 the stored log must be exactly log(p); above that it may differ
                // from it in the last bits.
                EXPECT_TRUE(same_double(std::log(p), REAL(ans)[5 * i + 4]) || p > 0.5)
                    << stat << " " << dist;
            }
            // The decision mode on every case: the same tests, decided.
            SEXP all = r.ints({1, 2, 3, 4, 5});
            SEXP dec = R_NilValue;
            o = guarded([&] {
                dec = lib.R_LinstatTest_decide(
                    x, r.lgl({1, 1}), y, w, all, r.keep(Rf_mkString(stat)),
                    r.keep(Rf_mkString("two.sided")), r.keep(Rf_mkString(dist)), r.ints({50}),
                    r.dbl({1e-3}), r.ints({1000}), r.dbl({0.05}), r.keep(Rf_mkString("none")));
                r.keep(dec);
            });
            EXPECT_RETURNS(o);
            ASSERT_EQ(VECSXP, TYPEOF(dec));
            EXPECT_EQ(16, XLENGTH(VECTOR_ELT(dec, 0)));
            EXPECT_EQ(9, XLENGTH(VECTOR_ELT(dec, 1)));
        }
    // The decision mode on the first two cases, under a rule (alpha, adjust).
    const auto decide_under = [&](double alpha, const char *adjust) {
        // Hands back the outcome without judging it, so that each caller can state the error it
        // expects from its rule.
        return guarded([&] {
            lib.R_LinstatTest_decide(
                x, r.lgl({1, 1}), y, w, r.ints({1, 2}), r.keep(Rf_mkString("maximum")),
                r.keep(Rf_mkString("two.sided")), r.keep(Rf_mkString("asymptotic")), r.ints({50}),
                r.dbl({1e-3}), r.ints({1000}), r.dbl({alpha}), r.keep(Rf_mkString(adjust)));
        });
    };
    // The interval is open at 0, so 0 itself is refused. The next call has a valid alpha, which
    // leaves the adjustment as the only thing to refuse.
    EXPECT_R_ERROR(decide_under(0, "none"),
                   "R_LinstatTest_decide: alpha must be a single number in (0, 1], not 0");
    EXPECT_R_ERROR(decide_under(0.05, "holm"),
                   "R_LinstatTest_decide: adjust must be one of \"bonferroni\" or \"none\"");
    EXPECT_R_ERROR(guarded([&] {
                       lib.R_LinstatTest(x, r.lgl({1, 1}), y, w, r.keep(Rf_mkString("mean")),
                                         r.keep(Rf_mkString("two.sided")),
                                         r.keep(Rf_mkString("asymptotic")), r.ints({50}),
                                         r.dbl({1e-3}), r.ints({1000}));
                   }),
                   "R_LinstatTest: statistic must be one of \"maximum\" or \"quadratic\"");
}

TEST(NodeTests, TheEntryPointsCovariancesAreTheFullRecordsBitForBit) {
    // R_LinstatTest forms only the covariance of the components taking
    // part; the kernels read it from the full record.  The same seed, the
    // same answers.
    eval("invisible(loadNamespace('mvtnorm'))");
    RObjects r;
    const int n = 12;
    std::vector<double> yv(n * 3);
    for (int u = 0; u < n * 3; u++)
        yv[u] = std::cos(1.3 * u) * (u % 4 + 1);
    SEXP y = r.matrix(yv, n, 3);
    // Cases 3 and 11 have weight 0 and must drop out of both routes.
    SEXP w = r.ints({1, 2, 0, 1, 3, 1, 1, 2, 1, 1, 0, 2});
    // Level 3 of the factor never occurs, so its three components, one per column of y, have
    // variance 0. The full record covers all 12 components while only 9 take part, which is where
    // the two routes differ in the covariance they form.
    SEXP vars[] = {r.factor({1, 2, 4, 1, 2, 4, 4, 1, 2, 1, 4, 2}, 4),
                   r.dbl({0.1, 3, 2.5, -1, 7, 0.3, 2, 2, 5.5, -4, 1, 0.7})};
    for (SEXP x : vars)
        for (const char *stat : {"maximum", "quadratic"}) {
            SEXP rec = r.record();
            std::vector<int> masked(n);
            SEXP entry = R_NilValue;
            double ans[4];
            Outcome o = guarded([&] {
                lib.C_LinstatExpCov(x, y, w, masked.data(), rec);
                const int pq = LENGTH(VECTOR_ELT(rec, 1));
                const double *t = REAL(VECTOR_ELT(rec, 1)), *mu = REAL(VECTOR_ELT(rec, 2));
                const double *S = REAL(VECTOR_ELT(rec, 3));
                // Seeded again before the entry point below, so that a randomised integration
                // starts from the same state in both routes.
                eval("set.seed(4)");
                if (stat[0] == 'm')
                    lib.C_maximum_test(t, mu, S, pq, 1, 0, 0x1p-26, 1e-3, 25000, ans);
                else
                    lib.C_quadratic_test(t, mu, S, pq, 0x1p-26, ans);
                eval("set.seed(4)");
                // The precision 1e-3 and the limit of 25000 points must equal those given to the
                // kernel, or the integrated p-values could differ. The tolerance goes to the
                // kernels alone, as the entry point has no argument for it.
                entry = r.keep(lib.R_LinstatTest(
                    r.list({x}), r.lgl({1}), y, w, r.keep(Rf_mkString(stat)),
                    r.keep(Rf_mkString("two.sided")), r.keep(Rf_mkString("asymptotic")),
                    r.ints({1}), r.dbl({1e-3}), r.ints({25000})));
            });
            EXPECT_RETURNS(o);
            // Only the first four elements are compared, because these kernels do not write the
            // log p that the entry point returns fifth.
            for (int k = 0; k < 4; k++)
                EXPECT_TRUE(same_double(ans[k], REAL(entry)[k])) << stat << ", element " << k;
        }
}
