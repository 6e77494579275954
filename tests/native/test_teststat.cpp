// Standardisation and the maximum absolute standardised statistic.
#include "harness.h"

#include <limits>

namespace {

// Marks slots that must stay unwritten, such as the extra one behind each output.
constexpr double junk = -777.25;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A pq x pq covariance with this diagonal; every off-diagonal entry is NaN,
// so that reading one would show in the result.
std::vector<double> diagonal(std::initializer_list<double> d) {
    const std::size_t pq = d.size();
    std::vector<double> S(pq * pq, NaN);
    std::size_t k = 0;
    for (double v : d)
        S[k * (pq + 1)] = v, k++;
    return S;
}

// t, mu, z and absz have one entry per component, Sigma the square of that. A component counts
// where its variance is greater than tol; otherwise its standardised value is 0.
struct Case {
    const char *what;
    std::vector<double> t, mu;
    std::vector<double> Sigma;
    double tol;
    std::vector<double> z;    // C_standardize
    std::vector<double> absz; // C_absstandardize
    double max;               // C_maxabsTestStatistic
};

} // namespace

TEST(TestStatistics, StandardisedValuesAndTheirMaximum) {
    // A counting component is (t - mu) / sqrt(variance): in the first row (3 - 1) / 2 = 1, in the
    // second (-6 - 0) / 3 = -2. Comparisons with NaN are false, so a NaN variance or a NaN tol
    // makes a component drop out. With tol -2 even variances 0 and -1 count, which gives 1 / 0 =
    // Inf, 0 / 0 = NaN and the root of -1 = NaN.
    const Case cases[] = {
        {"a zero difference and a variance of 4",
         {3, 1},
         {1, 1},
         diagonal({4, 1}),
         0.0,
         {1, 0},
         {1, 0},
         1},
        {"a zero variance does not count at tol 0",
         {-6, 0.5},
         {0, 0},
         diagonal({9, 0}),
         0.0,
         {-2, 0},
         {2, 0},
         2},
        {"a NaN variance does not count",
         {5, 3},
         {0, 1},
         diagonal({NaN, 4}),
         0.0,
         {0, 1},
         {0, 1},
         1},
        {"a variance equal to tol does not count",
         {3, 10},
         {1, 0},
         diagonal({4, 1}),
         1.0,
         {1, 0},
         {1, 0},
         1},
        {"every variance at or below tol",
         {3, 10},
         {1, 0},
         diagonal({1, 0.5}),
         1.0,
         {0, 0},
         {0, 0},
         0},
        {"a NaN tol lets nothing count", {3, 10}, {1, 0}, diagonal({4, 1}), NaN, {0, 0}, {0, 0}, 0},
        {"negative tol: zero variance gives infinities, negative variance NaN",
         {1, -1, 2, 0},
         {0, 0, 0, 0},
         diagonal({0, 0, -1, 0}),
         -2.0,
         {Inf, -Inf, NaN, NaN},
         {Inf, Inf, NaN, NaN},
         Inf},
        {"a NaN statistic is written but never the maximum",
         {NaN, 4},
         {0, 0},
         diagonal({1, 4}),
         0.0,
         {NaN, 2},
         {NaN, 2},
         2},
        {"an infinite difference",
         {Inf, 1},
         {0, 0},
         diagonal({4, 1}),
         0.0,
         {Inf, 1},
         {Inf, 1},
         Inf},
        {"the first of equal maxima, and the sign of the difference",
         {-2, 2},
         {0, 0},
         diagonal({1, 1}),
         0.0,
         {-2, 2},
         {2, 2},
         2},
    };
    for (const Case &c : cases) {
        const int pq = static_cast<int>(c.t.size());
        // One slot more than the kernels may write, checked after the loop to catch a write past
        // component pq - 1.
        std::vector<double> z(pq + 1, junk), absz(pq + 1, junk);
        lib.C_standardize(c.t.data(), c.mu.data(), c.Sigma.data(), pq, c.tol, z.data());
        lib.C_absstandardize(c.t.data(), c.mu.data(), c.Sigma.data(), pq, c.tol, absz.data());
        const double max =
            lib.C_maxabsTestStatistic(c.t.data(), c.mu.data(), c.Sigma.data(), pq, c.tol);
        for (int k = 0; k < pq; k++) {
            // same_double is used because the expected values include NaN, which EXPECT_EQ would
            // find unequal to itself.
            EXPECT_TRUE(same_double(c.z[k], z[k])) << c.what << ", component " << k;
            EXPECT_TRUE(same_double(c.absz[k], absz[k])) << c.what << ", component " << k;
            // A NaN carries a sign bit as well, so the sign is checked separately from the value.
            EXPECT_FALSE(std::signbit(absz[k])) << c.what << ", component " << k;
        }
        EXPECT_EQ(junk, z[pq]) << c.what;
        EXPECT_EQ(junk, absz[pq]) << c.what;
        EXPECT_TRUE(same_double(c.max, max)) << c.what;
        // The one-pass maximum is the maximum of the absolute values.
        EXPECT_TRUE(same_double(lib.C_max_double(absz.data(), pq), max)) << c.what;
    }
}

TEST(TestStatistics, ZerosArePositive) {
    // A component that does not count is +0; a counted -0 difference gives
    // -0 standardised and +0 once its sign bit is cleared.
    const double t[] = {-0.0, 5}, mu[] = {0.0, 1};
    // The second variance of 0 is not above tol 0, so that component drops out although its
    // difference is 4.
    const std::vector<double> S = diagonal({4, 0});
    double z[2], absz[2];
    lib.C_standardize(t, mu, S.data(), 2, 0.0, z);
    lib.C_absstandardize(t, mu, S.data(), 2, 0.0, absz);
    // -0.0 == 0.0 holds, so an ordinary comparison could not tell the two zeros apart.
    EXPECT_TRUE(std::signbit(z[0]));
    EXPECT_TRUE(same_double(0.0, z[1]));
    EXPECT_TRUE(same_double(0.0, absz[0]));
    EXPECT_TRUE(same_double(0.0, absz[1]));
    EXPECT_TRUE(same_double(0.0, lib.C_maxabsTestStatistic(t, mu, S.data(), 2, 0.0)));
}

TEST(TestStatistics, NoComponentsWritesNothing) {
    // The inputs do hold one usable component, (3 - 1) / 2 = 1, so a loop that ran once by mistake
    // would overwrite junk or return 1 in place of 0.
    const double t[] = {3}, mu[] = {1}, S[] = {4};
    for (int pq : {0, -1}) {
        double z[1] = {junk};
        lib.C_standardize(t, mu, S, pq, 0.0, z);
        EXPECT_EQ(junk, z[0]);
        lib.C_absstandardize(t, mu, S, pq, 0.0, z);
        EXPECT_EQ(junk, z[0]);
        EXPECT_TRUE(same_double(0.0, lib.C_maxabsTestStatistic(t, mu, S, pq, 0.0)));
    }
}

TEST(Reductions, AbsoluteValuesClearTheSignBit) {
    // Six elements but a length of 5 in the call, so the last one shows whether the kernel stays
    // within its length.
    double x[] = {-2, -0.0, 3, -NaN, -Inf, junk};
    lib.C_abs_double(x, 5);
    const double expected[] = {2, 0.0, 3, NaN, Inf};
    for (int k = 0; k < 5; k++) {
        EXPECT_TRUE(same_double(expected[k], x[k])) << "element " << k;
        EXPECT_FALSE(std::signbit(x[k])) << "element " << k;
    }
    EXPECT_EQ(junk, x[5]);

    // Both values would change if touched: -1 would become 1 and -0.0 would lose its sign, which
    // is why the second is checked by sign bit.
    double y[] = {-1, -0.0};
    for (int n : {0, -2}) {
        lib.C_abs_double(y, n);
        EXPECT_EQ(-1.0, y[0]);
        EXPECT_TRUE(std::signbit(y[1]));
    }
}

// The result is the greatest element or +0, whichever is larger: {-3, -1} gives 0, as does an
// empty vector. A NaN is passed over wherever it stands, so {NaN, 2} and {2, NaN} both give 2.
TEST(Reductions, MaximumIsFlooredAtPositiveZero) {
    const struct {
        std::vector<double> x;
        double max;
    } cases[] = {
        {{-3, -1}, 0.0}, {{NaN, 2}, 2},     {{2, NaN}, 2},      {{-0.0}, 0.0},
        {{}, 0.0},       {{1, 7, 7, 3}, 7}, {{-Inf, Inf}, Inf},
    };
    for (const auto &c : cases) {
        const double m = lib.C_max_double(c.x.data(), static_cast<int>(c.x.size()));
        EXPECT_TRUE(same_double(c.max, m)) << "n = " << c.x.size();
    }
    // A negative length counts as empty: the 5 is there to be read, and the result must still be
    // 0.
    const double x[] = {5};
    EXPECT_TRUE(same_double(0.0, lib.C_max_double(x, -1)));
}
