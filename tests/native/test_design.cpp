// The records under double weights and blocks, called as native code calls
// them: C_LinstatExpCov_design against C_LinstatExpCov (whole-number
// weights, no blocks) and against the sum of the records of each block,
// bit for bit; its statuses; the _design entry points' errors and their
// balance of R's stacks.
#include "harness.h"

#include <random>

namespace {

// Outputs start from this value, so an element that a kernel leaves unwritten stays -777.25 and
// shows up as a difference when compared.
constexpr double junk = -777.25;

// Holds the outputs of one C_LinstatExpCov_design call for d = p q: statistic and expectation of
// length d, covariance of d x d. The kernel writes through the raw pointers, so these lengths must
// match the p and q passed to it.
struct Record {
    std::vector<double> t, e, c;
    // The cast comes before the multiplication, so that d * d is formed in std::size_t and not in
    // int.
    explicit Record(int d) : t(d, junk), e(d, junk), c(static_cast<std::size_t>(d) * d, junk) {}
};

::testing::AssertionResult same_all(const std::vector<double> &a, const std::vector<double> &b) {
    // Comparing the lengths first keeps b[u] within range below.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "lengths differ";
    for (std::size_t u = 0; u < a.size(); u++) {
        ::testing::AssertionResult r = same_double(a[u], b[u]);
        // Stops at the first difference; u counts from 0 and, for a covariance, runs through the d
        // * d entries.
        if (!r) return r << " at element " << u;
    }
    return ::testing::AssertionSuccess();
}

// Copies the elements out, so the result does not depend on v staying protected. v must be a
// double vector, as REAL() requires.
std::vector<double> as_vector(SEXP v) {
    return std::vector<double>(REAL(v), REAL(v) + XLENGTH(v));
}

} // namespace

TEST(DesignRecords, WholeWeightsAndBlocksAgreeWithTheRecordsOfToday) {
    RObjects r;
    // The fixed seed makes the draws the same from run to run with a given standard library.
    std::mt19937 gen(24);
    std::normal_distribution<double> normal;
    const int n = 300, q = 3, K = 4, B = 5;
    std::vector<double> x(n), y(static_cast<std::size_t>(n) * q), w(n);
    std::vector<int> codes(n), wi(n), blocks(n);
    for (int i = 0; i < n; i++) {
        // Rounding to tenths produces ties, and about one value in 17 is missing, so masking takes
        // part in the comparison.
        x[i] = gen() % 17 == 0 ? NA_REAL : std::round(normal(gen) * 10) / 10;
        codes[i] = gen() % 23 == 0 ? NA_INTEGER : static_cast<int>(gen() % K) + 1;
        wi[i] = static_cast<int>(gen() % 4);
        // The same weight, 0 to 3, is kept as int for C_LinstatExpCov and as double for the design
        // kernel. The conversion is exact, so differing bits cannot come from the weights.
        w[i] = wi[i];
        blocks[i] = static_cast<int>(gen() % B) + 1;
    }
    // Values with long binary fractions make the sums round, so a change in the order of additions
    // can show in the last bits.
    for (double &v : y)
        v = std::sin(3.1 * normal(gen)) * 7 + 0.1;
    SEXP ys = r.matrix(y, n, q);
    // p = 1 runs the numeric variable (d = 3, 9 covariance entries), p = K the factor (d = 12, 144
    // entries).
    for (int p : {1, K}) {
        SCOPED_TRACE(::testing::Message() << "p = " << p);
        const int d = p * q;
        // Exactly one of xv and cv is non-null; the kernel answers LINSPLIT_BAD_ARGUMENT to both
        // or neither.
        const double *xv = p == 1 ? x.data() : nullptr;
        const int *cv = p == 1 ? nullptr : codes.data();
        SEXP xs = p == 1 ? r.dbl(x) : r.factor(codes, K);
        // No blocks, whole weights: C_LinstatExpCov's record.
        Record got(d);
        ASSERT_EQ(LINSPLIT_OK,
                  lib.C_LinstatExpCov_design(xv, cv, p, n, y.data(), q, w.data(), nullptr, 0,
                                             got.t.data(), got.e.data(), got.c.data()));
        SEXP rec = r.record();
        std::vector<int> masked(n);
        EXPECT_RETURNS(
            guarded([&] { lib.C_LinstatExpCov(xs, ys, r.ints(wi), masked.data(), rec); }));
        // Elements 1 to 3 of the record are statistic, expectation and covariance; element 0 holds
        // the dimensions.
        EXPECT_TRUE(same_all(as_vector(VECTOR_ELT(rec, 1)), got.t));
        EXPECT_TRUE(same_all(as_vector(VECTOR_ELT(rec, 2)), got.e));
        EXPECT_TRUE(same_all(as_vector(VECTOR_ELT(rec, 3)), got.c));
        // Blocks: the sums, block after block from 0, of the block's records.
        Record blocked(d);
        ASSERT_EQ(LINSPLIT_OK,
                  lib.C_LinstatExpCov_design(xv, cv, p, n, y.data(), q, w.data(), blocks.data(), B,
                                             blocked.t.data(), blocked.e.data(), blocked.c.data()));
        // Floating-point addition is not associative, so the expected sums must start at 0 and add
        // the blocks in the order 1 to B to match bit for bit.
        std::vector<double> e(d, 0.0), c(static_cast<std::size_t>(d) * d, 0.0);
        for (int b = 1; b <= B; b++) {
            // Cases outside block b get weight 0 instead of being dropped, so xs and ys serve each
            // block unchanged. With wi = (2, 3) and blocks = (1, 2), block 1 has weights (2, 0).
            std::vector<int> wb(n);
            for (int i = 0; i < n; i++)
                wb[i] = blocks[i] == b ? wi[i] : 0;
            SEXP one = r.record();
            EXPECT_RETURNS(
                guarded([&] { lib.C_LinstatExpCov(xs, ys, r.ints(wb), masked.data(), one); }));
            for (int u = 0; u < d; u++)
                e[u] += REAL(VECTOR_ELT(one, 2))[u];
            for (std::size_t u = 0; u < c.size(); u++)
                c[u] += REAL(VECTOR_ELT(one, 3))[u];
        }
        // Blocks leave the statistic as it is, so it is compared with the run without blocks; only
        // expectation and covariance are summed over blocks.
        EXPECT_TRUE(same_all(got.t, blocked.t));
        EXPECT_TRUE(same_all(e, blocked.e));
        EXPECT_TRUE(same_all(c, blocked.c));
        // The entry point gives the kernel's record, and balances R's stacks.
        SEXP ans = R_NilValue;
        Outcome o = guarded([&] {
            ans = lib.R_LinstatExpCov_design(r.list({xs}), r.lgl({1}), ys, r.dbl(w), R_NilValue,
                                             r.ints(blocks));
            // Kept at once, because a later R allocation could collect an unprotected result.
            r.keep(ans);
        });
        EXPECT_RETURNS(o);
        // The answer has one record per variable, so the first index picks the only variable and
        // the second its covariance.
        EXPECT_TRUE(same_all(as_vector(VECTOR_ELT(VECTOR_ELT(ans, 0), 3)), blocked.c));
    }
}

TEST(DesignRecords, WhatANativeCallerGetsWrongIsAStatus) {
    const double x[] = {1, 2, 3, 4, 5, 6};
    const double y[] = {1, 0, 2, 5, 3, 1};
    const int codes[] = {1, 2, 3, 1, 2, 2};
    const double w[] = {1, 0.5, 2, 1, 1, 1};
    const double negative[] = {1, -1, 1, 1, 1, 1};
    const double nan[] = {1, NAN, 1, 1, 1, 1};
    // Each weight is finite, but 1e308 + 1e308 exceeds the largest double, about 1.8e308. The sum
    // is what fails, hence a status other than that of a negative or NaN weight.
    const double huge[] = {1e308, 1e308, 1, 1, 1, 1};
    const int blocks[] = {1, 1, 2, 2, 3, 3}, bad_block[] = {1, 1, 2, 2, 3, 4};
    // Sized for the largest p q among the cases, 3 * 1: three entries each for statistic and
    // expectation, nine for the covariance.
    double t[3], e[3], c[9];
    // The calls run while the array is initialised, one after another and into the same t, e and
    // c, so only the statuses can be checked afterwards.
    const struct Case {
        const char *what;
        int expected;
        int got;
    } cases[] = {
        {"fractional weights", LINSPLIT_OK,
         lib.C_LinstatExpCov_design(x, nullptr, 1, 6, y, 1, w, blocks, 3, t, e, c)},
        {"both x and codes", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_design(x, codes, 3, 6, y, 1, w, nullptr, 0, t, e, c)},
        {"neither x nor codes", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_design(nullptr, nullptr, 3, 6, y, 1, w, nullptr, 0, t, e, c)},
        {"values with p = 3", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_design(x, nullptr, 3, 6, y, 1, w, nullptr, 0, t, e, c)},
        {"a negative weight", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_design(x, nullptr, 1, 6, y, 1, negative, nullptr, 0, t, e, c)},
        {"a NaN weight", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_design(x, nullptr, 1, 6, y, 1, nan, nullptr, 0, t, e, c)},
        {"weights summing to infinity", LINSPLIT_WEIGHT_RANGE,
         lib.C_LinstatExpCov_design(x, nullptr, 1, 6, y, 1, huge, nullptr, 0, t, e, c)},
        {"a block code beyond nblocks", LINSPLIT_BAD_CODE,
         lib.C_LinstatExpCov_design(x, nullptr, 1, 6, y, 1, w, bad_block, 3, t, e, c)},
        {"more blocks than cases", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_design(x, nullptr, 1, 6, y, 1, w, blocks, 7, t, e, c)},
        {"a level code beyond p", LINSPLIT_BAD_CODE,
         lib.C_LinstatExpCov_design(nullptr, codes, 2, 6, y, 1, w, nullptr, 0, t, e, c)},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.expected, k.got) << k.what;
}

TEST(DesignRecords, EntryPointsNameThemselvesAndBalanceTheStacks) {
    RObjects r;
    SEXP x = r.list({r.dbl({1, 2, 3, 4, 5, 6})});
    SEXP y = r.dbl({1, 0, 2, 5, 3, 1});
    SEXP sel = r.lgl({1});
    // The weight 0.5 is accepted by R_LinstatExpCov_design but is what makes the permutation test
    // below fail.
    SEXP w = r.dbl({1, 0.5, 2, 1, 1, 1});
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] {
            lib.R_LinstatExpCov_design(x, sel, y, w, R_NilValue, r.ints({1, 1, 1}));
        }),
        "R_LinstatExpCov_design", "block has 3 elements for 6 cases");
    // The kernel reports a negative weight as a status; through the entry point it must arrive as
    // an R error that carries the entry point's name.
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.R_LinstatExpCov_design(x, sel, y, r.dbl({1, 1, 1, -1, 1, 1}),
                                                             R_NilValue, R_NilValue);
                              }),
                              "R_LinstatExpCov_design", "must not be negative");
    SEXP s = r.keep(Rf_mkString("maximum")), a = r.keep(Rf_mkString("two.sided"));
    SEXP perm = r.keep(Rf_mkString("permutation"));
    // Weights, variable and response are those used above, so the refusal comes from asking for a
    // permutation test with a fractional weight.
    EXPECT_R_ERROR_MENTIONING(guarded([&] {
                                  lib.R_LinstatTest_design(x, sel, y, w, R_NilValue, R_NilValue, s,
                                                           a, perm, r.ints({9}), r.dbl({1e-3}),
                                                           r.ints({1000}));
                              }),
                              "R_LinstatTest_design", "whole case weights");
}
