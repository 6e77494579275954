// Weighted mean and covariance of y, Kronecker products, and the
// conditional expectation and covariance of a linear statistic.
#include "harness.h"

namespace {

constexpr double junk = -777.25;

} // namespace

TEST(Moments, MeanAndCovarianceSkipZeroWeightCases) {
    // The zero-weight case never enters: expInf = 20 / 4 = 5 and covInf =
    // (1 (2 - 5)^2 + 3 (6 - 5)^2) / 4 = 3.  It is not even read: its NA
    // would turn both into NA.
    const double y[] = {2, NA_REAL, 6};
    const int w[] = {1, 0, 3};
    double e[2] = {junk, junk}, c[2] = {junk, junk};
    Outcome o = guarded([&] {
        lib.C_ExpInf(y, 1, w, 4, 3, e);
        lib.C_CovInf(y, 1, w, 4, 3, e, c);
    });
    EXPECT_RETURNS(o);
    EXPECT_EQ(5.0, e[0]);
    EXPECT_EQ(3.0, c[0]);
    EXPECT_EQ(junk, e[1]);
    EXPECT_EQ(junk, c[1]);
}

TEST(Moments, CovarianceHasDivisorWAndBothTriangles) {
    // Columns (1, 2, 3) and (2, 0, 1): means 2 and 1, variances 2/3, and
    // covariance ((-1)(1) + 0 (-1) + 1 (0)) / 3 = -1/3 on both sides.
    const double y[] = {1, 2, 3, 2, 0, 1};
    const int w[] = {1, 1, 1};
    double e[2], c[4] = {junk, junk, junk, junk};
    Outcome o = guarded([&] {
        lib.C_ExpInf(y, 2, w, 3, 3, e);
        lib.C_CovInf(y, 2, w, 3, 3, e, c);
    });
    EXPECT_RETURNS(o);
    EXPECT_EQ(2.0, e[0]);
    EXPECT_EQ(1.0, e[1]);
    EXPECT_EQ(2.0 / 3, c[0]);
    EXPECT_EQ(-1.0 / 3, c[1]);
    EXPECT_EQ(-1.0 / 3, c[2]);
    EXPECT_EQ(2.0 / 3, c[3]);
}

TEST(Moments, WeightSumOfOneOrLessIsRefusedAfterClearingTheOutput) {
    const double y[] = {2, 100, 6};
    const int w[] = {1, 0, 0};
    for (int W : {1, 0, -4}) {
        double e[1] = {junk}, c[1] = {junk};
        EXPECT_R_ERROR(guarded([&] { lib.C_ExpInf(y, 1, w, W, 3, e); }),
                       "C_ExpInf: sum of weights is less than one");
        EXPECT_TRUE(same_double(0.0, e[0])) << "W = " << W;
        const double centre[] = {2.0};
        EXPECT_R_ERROR(guarded([&] { lib.C_CovInf(y, 1, w, W, 3, centre, c); }),
                       "C_CovInf: sum of weights is less than one");
        EXPECT_TRUE(same_double(0.0, c[0])) << "W = " << W;
    }
    // Two is enough.
    const int w2[] = {1, 0, 1};
    double e[1], c[1];
    EXPECT_RETURNS(guarded([&] {
        lib.C_ExpInf(y, 1, w2, 2, 3, e);
        lib.C_CovInf(y, 1, w2, 2, 3, e, c);
    }));
    EXPECT_EQ(4.0, e[0]);
    EXPECT_EQ(4.0, c[0]);
}

TEST(Kronecker, BlocksOfTheLeftOperandTimesTheRightOne) {
    // A = [1 2; 3 4], B = [0 5; 6 7]:
    // A (x) B = [0 5 0 10; 6 7 12 14; 0 15 0 20; 18 21 24 28].
    const double A[] = {1, 3, 2, 4}, B[] = {0, 6, 5, 7};
    double ans[17];
    std::fill(ans, ans + 17, junk);
    lib.C_kronecker(A, 2, 2, B, 2, 2, ans);
    const double expected[] = {0, 6, 0, 18, 5, 7, 15, 21, 0, 12, 0, 24, 10, 14, 20, 28};
    for (int u = 0; u < 16; u++)
        EXPECT_EQ(expected[u], ans[u]) << "index " << u;
    EXPECT_EQ(junk, ans[16]);

    // A column (1, 2) times a row (3, 4): the 2 x 2 outer product.
    const double col[] = {1, 2}, row[] = {3, 4};
    lib.C_kronecker(col, 2, 1, row, 1, 2, ans);
    EXPECT_EQ(3.0, ans[0]);
    EXPECT_EQ(6.0, ans[1]);
    EXPECT_EQ(4.0, ans[2]);
    EXPECT_EQ(8.0, ans[3]);
}

TEST(Kronecker, AnEmptyOrNegativeExtentWritesNothing) {
    const double A[] = {1, 2}, B[] = {3, 4};
    const int sizes[][4] = {{0, 1, 1, 2}, {2, 0, 1, 2},  {2, 1, 0, 2},
                            {2, 1, 1, 0}, {-1, 1, 1, 2}, {2, 1, 1, -2}};
    for (const auto &s : sizes) {
        double ans[4] = {junk, junk, junk, junk};
        lib.C_kronecker(A, s[0], s[1], B, s[2], s[3], ans);
        for (double v : ans)
            EXPECT_EQ(junk, v) << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    }
}

TEST(ExpCovLinstat, OneComponent) {
    // One case of weight 1 on the side, W = 4, expInf 5, covInf 3:
    // E = 5, V = (4/3) 3 - (1/3) 3 = 3 = covInf s (W - s) / (W - 1).
    const double s = 1, e = 5, c = 3;
    double ex = junk, cov = junk;
    EXPECT_RETURNS(guarded([&] { lib.C_ExpCovLinstat(&s, &s, 1, 1, 4, &e, &c, &ex, &cov); }));
    EXPECT_EQ(5.0, ex);
    EXPECT_DOUBLE_EQ(3.0, cov);

    // W = 2: alpha = 2 and beta = 1, so V = 2 * 3 * 1 - 1 * 3 * 1 = 3.
    EXPECT_RETURNS(guarded([&] { lib.C_ExpCovLinstat(&s, &s, 1, 1, 2, &e, &c, &ex, &cov); }));
    EXPECT_EQ(3.0, cov);
}

TEST(ExpCovLinstat, TwoComponentsOfXOneColumnOfY) {
    // swx = (2, 3), swx2 = diag(2, 3), covInf v = 1.5, W = 6, so alpha = 6/5
    // and beta = 1/5: diagonal alpha v s_k - beta v s_k^2 = (2.4, 2.7),
    // off the diagonal -beta v s_1 s_2 = -1.8.
    const double swx[] = {2, 3}, swx2[] = {2, 0, 0, 3}, e = 0.5, v = 1.5;
    double ex[3] = {junk, junk, junk}, cov[5] = {junk, junk, junk, junk, junk};
    EXPECT_RETURNS(guarded([&] { lib.C_ExpCovLinstat(swx, swx2, 2, 1, 6, &e, &v, ex, cov); }));
    EXPECT_EQ(1.0, ex[0]);
    EXPECT_EQ(1.5, ex[1]);
    EXPECT_EQ(junk, ex[2]);
    EXPECT_DOUBLE_EQ(2.4, cov[0]);
    EXPECT_DOUBLE_EQ(-1.8, cov[1]);
    EXPECT_DOUBLE_EQ(-1.8, cov[2]);
    EXPECT_DOUBLE_EQ(2.7, cov[3]);
    EXPECT_EQ(junk, cov[4]);
}

TEST(ExpCovLinstat, OneComponentOfXTwoColumnsOfY) {
    // p = 1 with swx = swx2 = s = 3 and W = 5 goes through the general path:
    // Cov = (alpha s - beta s^2) covInf = (15/4 - 9/4) covInf = 1.5 covInf.
    const double s = 3, e[] = {1, -2}, c[] = {2, 0.5, 0.5, 1};
    double ex[2], cov[4];
    EXPECT_RETURNS(guarded([&] { lib.C_ExpCovLinstat(&s, &s, 1, 2, 5, e, c, ex, cov); }));
    EXPECT_EQ(3.0, ex[0]);
    EXPECT_EQ(-6.0, ex[1]);
    const double expected[] = {3, 0.75, 0.75, 1.5};
    for (int u = 0; u < 4; u++)
        EXPECT_DOUBLE_EQ(expected[u], cov[u]) << "index " << u;
}

TEST(ExpCovLinstat, CovarianceLayoutFollowsTheStatistic) {
    // p = 2, q = 2: index k + a p.  Element (u, v) with u = k + a p and
    // v = l + b p is alpha covInf(a, b) swx2(k, l) - beta covInf(a, b) swx_k swx_l.
    const double swx[] = {1, 2}, swx2[] = {1, 0, 0, 2};
    const double e[] = {10, 20}, c[] = {4, 1, 1, 9};
    const int W = 3; // alpha = 3/2, beta = 1/2
    double ex[4], cov[16];
    EXPECT_RETURNS(guarded([&] { lib.C_ExpCovLinstat(swx, swx2, 2, 2, W, e, c, ex, cov); }));
    const double expected_exp[] = {10, 20, 20, 40};
    for (int u = 0; u < 4; u++)
        EXPECT_EQ(expected_exp[u], ex[u]);
    // Written out by hand, rows (k, a) = (0,0) (1,0) (0,1) (1,1):
    const double expected[4][4] = {
        {1.5 * 4 - 0.5 * 4, -0.5 * 4 * 2, 1.5 * 1 - 0.5 * 1, -0.5 * 1 * 2},
        {-0.5 * 4 * 2, 1.5 * 4 * 2 - 0.5 * 4 * 4, -0.5 * 1 * 2, 1.5 * 2 - 0.5 * 4},
        {1.5 * 1 - 0.5 * 1, -0.5 * 1 * 2, 1.5 * 9 - 0.5 * 9, -0.5 * 9 * 2},
        {-0.5 * 1 * 2, 1.5 * 2 - 0.5 * 4, -0.5 * 9 * 2, 1.5 * 9 * 2 - 0.5 * 9 * 4},
    };
    for (int u = 0; u < 4; u++)
        for (int v = 0; v < 4; v++)
            EXPECT_DOUBLE_EQ(expected[u][v], cov[u + 4 * v]) << "(" << u << ", " << v << ")";
}

TEST(ExpCovLinstat, WeightSumOfOneOrLessWritesTheExpectationOnly) {
    const double s = 1, e[] = {5, 7}, c[] = {3, 0, 0, 3};
    for (int q : {1, 2})
        for (int W : {1, 0, -2}) {
            double ex[2] = {junk, junk}, cov[4] = {junk, junk, junk, junk};
            EXPECT_R_ERROR(guarded([&] { lib.C_ExpCovLinstat(&s, &s, 1, q, W, e, c, ex, cov); }),
                           "C_ExpCovLinstat: sum of weights is less than one");
            for (int j = 0; j < q; j++)
                EXPECT_EQ(e[j], ex[j]) << "q = " << q << ", W = " << W;
            for (double v : cov)
                EXPECT_EQ(junk, v) << "q = " << q << ", W = " << W;
        }
}

TEST(ExpCovLinstat, TooManyComponentsAreRefusedBeforeAnythingIsWritten) {
    // p q = 46341 would need (p q)^2 > 2^31 - 1 covariance entries.
    const double s[] = {1}, e[] = {0}, c[] = {1};
    double ex[1] = {junk}, cov[1] = {junk};
    Outcome o = guarded([&] { lib.C_ExpCovLinstat(s, s, 46341, 1, 10, e, c, ex, cov); });
    EXPECT_TRUE(o.raised);
    EXPECT_TRUE(o.balanced);
    EXPECT_EQ(0u, o.message.rfind("C_ExpCovLinstat:", 0)) << o.message;
    EXPECT_EQ(junk, ex[0]);
    EXPECT_EQ(junk, cov[0]);
}

TEST(ExpCovLinstat, NonPositiveExtentsWriteNoCovariance) {
    // p q is positive for two negative extents, but there is nothing to
    // compute; the covariance must not be built from unallocated scratch.
    const double swx[] = {1, 1, 1}, e[] = {1, 1, 1}, c[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int sizes[][2] = {{-2, -3}, {0, 3}, {3, 0}, {-1, 2}};
    for (const auto &pq : sizes) {
        double ex[1] = {junk}, cov[36];
        std::fill(cov, cov + 36, junk);
        EXPECT_RETURNS(
            guarded([&] { lib.C_ExpCovLinstat(swx, swx, pq[0], pq[1], 5, e, c, ex, cov); }));
        EXPECT_EQ(junk, ex[0]) << "p = " << pq[0] << ", q = " << pq[1];
        for (double v : cov)
            EXPECT_EQ(junk, v) << "p = " << pq[0] << ", q = " << pq[1];
    }
}
