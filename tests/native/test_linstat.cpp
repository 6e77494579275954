// Shape queries, masking of case weights, weighted sums, linear statistics.
#include "harness.h"

namespace {

constexpr double junk = -777.25; // fills outputs, to see what a kernel writes

std::vector<double> junk_doubles(std::size_t n) {
    return std::vector<double>(n, junk);
}

} // namespace

TEST(Shapes, RowsColumnsAndDeclaredLevels) {
    RObjects r;
    SEXP plain = r.dbl(std::vector<double>(7, 1.0));
    SEXP mat = r.matrix(std::vector<double>(21, 0.0), 7, 3);
    SEXP array1d = r.dbl(std::vector<double>(5, 0.0));
    SEXP dim = PROTECT(Rf_ScalarInteger(5));
    Rf_setAttrib(array1d, R_DimSymbol, dim);
    UNPROTECT(1);
    SEXP two_of_four = r.factor({1, 3, 3, 1, NA_INTEGER}, 4);
    SEXP empty = r.ints({});

    struct Case {
        const char *what;
        SEXP x;
        int rows, cols, levels;
    } cases[] = {
        {"plain vector of 7", plain, 7, 1, 0},
        {"7 x 3 matrix", mat, 7, 3, 0},
        {"one-dimensional array", array1d, 5, 1, 0},
        {"factor, 4 declared levels, 2 taken", two_of_four, 5, 1, 4},
        {"empty integer vector", empty, 0, 1, 0},
    };
    for (const Case &c : cases) {
        int rows = -1, cols = -1, levels = -1;
        Outcome o = guarded([&] {
            rows = lib.NROW(c.x);
            cols = lib.NCOL(c.x);
            levels = lib.C_nlevels(c.x);
        });
        EXPECT_RETURNS(o);
        EXPECT_EQ(c.rows, rows) << c.what;
        EXPECT_EQ(c.cols, cols) << c.what;
        EXPECT_EQ(c.levels, levels) << c.what;
    }
}

TEST(Masking, OnlyRsNaMarkerMasksADoubleAndWeightsKeepTheirSign) {
    // R's NA is one particular NaN; the NaN of 0/0 and a negated NaN are
    // present values and keep their weights.
    const double nan = std::nan(""), neg_nan = -std::nan("");
    const double x[] = {1.5, NA_REAL, nan, 4.0, neg_nan, NA_REAL};
    const int w[] = {3, 5, 5, -2, 1, 0};
    int ans[6] = {99, 99, 99, 99, 99, 99}, sum = 99;
    lib.NA_weights_double(w, x, 6, ans, &sum);
    const int expected[] = {3, 0, 5, -2, 1, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(expected[i], ans[i]) << "case " << i;
    EXPECT_EQ(7, sum);
}

TEST(Masking, MissingCodesMaskAFactor) {
    const int codes[] = {1, NA_INTEGER, 2, 3, NA_INTEGER};
    const int w[] = {2, 9, 0, -1, 4};
    int ans[5] = {99, 99, 99, 99, 99}, sum = 99;
    lib.NA_weights_factor(w, codes, 5, ans, &sum);
    const int expected[] = {2, 0, 0, -1, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(expected[i], ans[i]) << "case " << i;
    EXPECT_EQ(1, sum);
}

TEST(Masking, NoCasesSetsTheSumAndWritesNothingElse) {
    const int w[] = {5};
    const double x[] = {1.0};
    const int codes[] = {1};
    for (int n : {0, -3}) {
        int ans[1] = {99}, sum = 99;
        lib.NA_weights_double(w, x, n, ans, &sum);
        EXPECT_EQ(0, sum);
        EXPECT_EQ(99, ans[0]);
        sum = 99;
        lib.NA_weights_factor(w, codes, n, ans, &sum);
        EXPECT_EQ(0, sum);
        EXPECT_EQ(99, ans[0]);
    }
}

TEST(WeightedSums, NumericSumsSkipZeroWeightsBeforeReadingX) {
    // The NA at the zero-weight case would turn both sums into NA if read.
    const double x[] = {2.0, NA_REAL, 3.0};
    const int w[] = {1, 0, 2};
    double swx = junk, swx2 = junk;
    lib.C_swx_numeric(x, w, 3, &swx, &swx2);
    EXPECT_EQ(8.0, swx);   // 1*2 + 2*3
    EXPECT_EQ(22.0, swx2); // 1*2*2 + 2*3*3

    swx = swx2 = junk;
    lib.C_swx_numeric(x, w, 0, &swx, &swx2);
    EXPECT_TRUE(same_double(0.0, swx));
    EXPECT_TRUE(same_double(0.0, swx2));
}

TEST(WeightedSums, SquaresAreFormedAsWeightTimesValueThenTimesValue) {
    // (w x) x and w (x x) round differently here; the library's sums are
    // defined as the former.
    const double x[] = {0.3};
    const int w[] = {3};
    double swx, swx2;
    lib.C_swx_numeric(x, w, 1, &swx, &swx2);
    EXPECT_EQ(0.26999999999999996, swx2); // w (x x) would give 0.27
}

TEST(WeightedSums, FactorSumsFillEveryLevelAndADiagonalMatrix) {
    // Level 2 and level 4 are taken by no case of non-zero weight; the
    // missing code has weight 0 and is never used as an index.
    const int codes[] = {1, 3, NA_INTEGER, 3, 2};
    const int w[] = {2, 1, 0, 5, 0};
    const int p = 4;
    std::vector<double> swx = junk_doubles(p), swx2 = junk_doubles(p * p);
    lib.C_swx_factor(codes, p, w, 5, swx.data(), swx2.data());
    const double level_sums[] = {2, 0, 6, 0};
    for (int k = 0; k < p; k++) {
        EXPECT_EQ(level_sums[k], swx[k]) << "level " << k + 1;
        for (int l = 0; l < p; l++)
            EXPECT_TRUE(same_double(k == l ? level_sums[k] : 0.0, swx2[k + l * p]))
                << "swx2(" << k << ", " << l << ")";
    }

    std::fill(swx.begin(), swx.end(), junk);
    std::fill(swx2.begin(), swx2.end(), junk);
    lib.C_swx_factor(codes, p, w, 0, swx.data(), swx2.data());
    for (double v : swx)
        EXPECT_TRUE(same_double(0.0, v));
    for (double v : swx2)
        EXPECT_TRUE(same_double(0.0, v));
}

TEST(LinearStatistic, NumericIsTheWeightedSumOfXTimesEachColumn) {
    const double x[] = {2.0, NA_REAL, 3.0};
    const double y[] = {1.0, 7.0, 2.0, /* column 2 */ 0.5, 9.0, -1.0};
    const int w[] = {1, 0, 2};
    double t[3] = {junk, junk, junk};
    lib.C_Linstat_numeric(x, y, 2, w, 3, t);
    EXPECT_EQ(14.0, t[0]); // 1*2*1 + 2*3*2
    EXPECT_EQ(-5.0, t[1]); // 1*2*0.5 + 2*3*(-1)
    EXPECT_EQ(junk, t[2]); // q entries, no more

    t[0] = t[1] = junk;
    lib.C_Linstat_numeric(x, y, 2, w, 0, t);
    EXPECT_TRUE(same_double(0.0, t[0]));
    EXPECT_TRUE(same_double(0.0, t[1]));
}

TEST(LinearStatistic, FactorLayoutIsLevelPlusColumnTimesLevels) {
    // p = 3 levels, q = 2 columns: level code 3 with column 2 lies at index
    // 2 + 1 * 3 = 5.  Level 2 is taken by no case, and the missing code at the
    // zero-weight case would index far outside the statistic if it were read.
    const int codes[] = {3, 1, NA_INTEGER, 3};
    const int w[] = {1, 2, 0, 4};
    const double y[] = {1, 2, 100, 3, /* column 2 */ 10, 20, 1000, 30};
    std::vector<double> t = junk_doubles(7);
    lib.C_Linstat_factor(codes, 3, y, 2, w, 4, t.data());
    const double expected[] = {4, 0, 13, 40, 0, 130};
    for (int u = 0; u < 6; u++)
        EXPECT_TRUE(same_double(expected[u], t[u])) << "index " << u;
    EXPECT_EQ(junk, t[6]) << "wrote past p * q";

    std::fill(t.begin(), t.end(), junk);
    lib.C_Linstat_factor(codes, 3, y, 2, w, 0, t.data());
    for (int u = 0; u < 6; u++)
        EXPECT_TRUE(same_double(0.0, t[u]));
}

TEST(LinearStatistic, NoLevelsOrNoColumnsWriteNothing) {
    // A non-positive extent leaves nothing to clear: p q is no length then.
    const int codes[] = {1};
    const int w[] = {0};
    const double y[] = {1, 2};
    const int sizes[][2] = {{0, 2}, {-1, 2}, {3, 0}, {3, -2}};
    for (const auto &pq : sizes) {
        double t[4] = {junk, junk, junk, junk};
        lib.C_Linstat_factor(codes, pq[0], y, pq[1], w, 1, t);
        for (double v : t)
            EXPECT_EQ(junk, v) << "p = " << pq[0] << ", q = " << pq[1];
    }
}
