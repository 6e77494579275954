// The two split searches, called directly with R objects built here.
#include "harness.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace {

constexpr double junk = -777.25;
const double NaN = std::nan("");

struct NumericSplit {
    Outcome outcome;
    double cut = junk;
    std::vector<double> expInf, covInf;
};

NumericSplit split_numeric(SEXP x, SEXP y, const std::vector<int> &w, int minweight) {
    NumericSplit r;
    const int q = lib.NCOL(y);
    // Room for the moments of y, unless y is too wide for the search to start.
    const bool fits = q <= 46340;
    r.expInf.assign(fits ? std::max(q, 1) : 1, junk);
    r.covInf.assign(fits ? std::max(q * q, 1) : 1, junk);
    r.outcome = guarded([&] {
        lib.C_split_numeric(x, y, w.data(), minweight, r.expInf.data(), r.covInf.data(), &r.cut);
    });
    return r;
}

struct FactorSplit {
    Outcome outcome;
    std::vector<int> levels; // K entries and one guard entry
    std::vector<double> expInf, covInf;
};

constexpr int guard = -12345;

FactorSplit split_factor(SEXP x, SEXP y, const std::vector<int> &w, int minweight) {
    FactorSplit r;
    const int q = lib.NCOL(y);
    r.levels.assign(lib.C_nlevels(x) + 1, guard);
    const bool fits = q <= 46340;
    r.expInf.assign(fits ? std::max(q, 1) : 1, junk);
    r.covInf.assign(fits ? std::max(q * q, 1) : 1, junk);
    r.outcome = guarded([&] {
        lib.C_split_factor(x, y, w.data(), minweight, r.expInf.data(), r.covInf.data(),
                           r.levels.data());
    });
    return r;
}

// R_NaInt is only set when R starts, after static initialisation.
constexpr int NA = INT32_MIN;

} // namespace

TEST(NumericSearch, CutPointsOfSmallExamples) {
    RObjects r;
    const struct Case {
        const char *what;
        SEXP x, y;
        std::vector<int> w;
        int minweight;
        double cut; // NA_REAL: no split
    } cases[] = {
        // Splits at 1 and at 2 (after the second 2) are evaluated; with
        // expInf 2.75 and equal variances, |6 - 8.25| beats |1 - 2.75|.
        {"missing x, ties and the last value",
         r.dbl({3, 1, 2, NA_REAL, 2}),
         r.dbl({5, 1, 2, 99, 3}),
         {1, 1, 1, 0, 1},
         1,
         2},
        {"the same as a one-column matrix",
         r.matrix({3, 1, 2, NA_REAL, 2}, 5, 1),
         r.dbl({5, 1, 2, 99, 3}),
         {1, 1, 1, 0, 1},
         1,
         2},
        // The split inside the tie of 1s would score above 0; the split after
        // it scores 0, and nothing else is admissible.
        {"no split between equal values",
         r.dbl({1, 1, 2}),
         r.dbl({0, 2, 1}),
         {1, 1, 1},
         1,
         NA_REAL},
        // Only the split at 2 scores; the tied case of weight 0 after the
        // first 2 does not block it.
        {"a tied zero-weight case does not block",
         r.dbl({1, 2, 2, 3}),
         r.dbl({1, 0, 50, 2}),
         {1, 1, 0, 1},
         1,
         2},
        {"the only split, both bounds at equality", r.dbl({1, 2}), r.dbl({0, 2}), {1, 1}, 1, 1},
        {"minimum weight above each side", r.dbl({1, 2}), r.dbl({0, 2}), {1, 1}, 2, NA_REAL},
        {"three tied cases then one", r.dbl({1, 1, 1, 2}), r.dbl({0, 0, 0, 4}), {1, 1, 1, 1}, 1, 1},
        {"all x equal", r.dbl({5, 5, 5}), r.dbl({1, 2, 3}), {1, 1, 1}, 1, NA_REAL},
        {"y all zero", r.dbl({1, 2, 3}), r.dbl({0, 0, 0}), {1, 1, 1}, 1, NA_REAL},
        {"y without columns", r.dbl({1, 2, 3}), r.matrix({}, 3, 0), {1, 1, 1}, 1, NA_REAL},
        {"total weight below the minimum",
         r.dbl({1, 2, 3}),
         r.dbl({1, 2, 6}),
         {1, 1, 1},
         4,
         NA_REAL},
        {"one case of weight 2", r.dbl({1}), r.dbl({1}), {2}, 1, NA_REAL},
        // expInf 8/7: the split at 1 (weight 2, T = 6) beats the one at 2
        // (weight 4, T = 8).
        {"weights larger than one", r.dbl({2, 1, 3, 1}), r.dbl({1, 4, 0, 2}), {2, 1, 3, 1}, 2, 1},
        // Inside the tie of 1s the left side already has the minimum weight
        // and would score; after it, and at 2, T equals its expectation 0.
        {"no split inside a tie of weighted cases",
         r.dbl({1, 1, 2, 3}),
         r.dbl({5, -5, 0, 0}),
         {2, 2, 1, 2},
         2,
         NA_REAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NumericSplit s = split_numeric(c.x, c.y, c.w, c.minweight);
        EXPECT_RETURNS(s.outcome);
        if (is_na(c.cut))
            EXPECT_TRUE(is_na(s.cut)) << s.cut;
        else
            EXPECT_EQ(c.cut, s.cut);
    }
}

TEST(NumericSearch, MomentsOfYAreLeftInTheCallersArrays) {
    // Also when the minimum weight stops the search before the scan.
    RObjects r;
    NumericSplit s = split_numeric(r.dbl({1, 2, 3}), r.dbl({1, 2, 6}), {1, 1, 1}, 4);
    EXPECT_RETURNS(s.outcome);
    EXPECT_EQ(3.0, s.expInf[0]);
    EXPECT_EQ(14.0 / 3, s.covInf[0]);
}

// options(linsplit.threads = threads), or unset it (threads 0).
void set_threads(int threads) {
    SEXP value = threads > 0 ? Rf_ScalarInteger(threads) : R_NilValue;
    SEXP call = PROTECT(Rf_lang2(Rf_install("options"), value));
    SET_TAG(CDR(call), Rf_install("linsplit.threads"));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(1);
}

TEST(NumericSearch, LargeSearchesLeaveTheMomentsOfTheKernelsBitForBit) {
    // Enough records times columns for the moments to be summed beside the
    // distribution, on a second thread, with every weight 1 (one triangle
    // summed) or with three in four weights non-zero; they must still be
    // C_ExpInf's and C_CovInf's own, and the cut point that of R's thread
    // alone.  A million cases of eight columns have more records than fit
    // one group: the scatter, sort and scan take two, one after the other.
    RObjects r;
    std::mt19937 gen(7);
    std::normal_distribution<double> normal;
    const int shapes[][2] = {{50000, 8}, {400000, 1}, {1000000, 8}};
    for (const auto &shape : shapes) {
        const int n = shape[0], q = shape[1];
        std::vector<double> xs(n), ys(static_cast<std::size_t>(n) * q);
        for (double &v : xs)
            v = std::round(normal(gen) * 100) / 100; // with ties
        for (double &v : ys)
            v = normal(gen) * 1e3;
        SEXP x = r.dbl(xs), y = r.matrix(ys, n, q);
        for (int unit = 0; unit < 2; unit++) {
            std::vector<int> w(n);
            for (int i = 0; i < n; i++)
                w[i] = unit ? 1 : static_cast<int>(gen() % 4);
            NumericSplit s = split_numeric(x, y, w, 20);
            EXPECT_RETURNS(s.outcome);
            set_threads(1);
            NumericSplit alone = split_numeric(x, y, w, 20);
            set_threads(0);
            EXPECT_RETURNS(alone.outcome);
            EXPECT_TRUE(same_double(alone.cut, s.cut)) << "q = " << q << ", unit = " << unit;
            EXPECT_EQ(0, std::memcmp(alone.covInf.data(), s.covInf.data(), sizeof(double) * q * q));
            const int W = std::accumulate(w.begin(), w.end(), 0);
            std::vector<double> e(q), c(q * q);
            lib.C_ExpInf(REAL(y), q, w.data(), W, n, e.data());
            lib.C_CovInf(REAL(y), q, w.data(), W, n, e.data(), c.data());
            EXPECT_EQ(0, std::memcmp(e.data(), s.expInf.data(), sizeof(double) * q))
                << "q = " << q << ", unit = " << unit;
            EXPECT_EQ(0, std::memcmp(c.data(), s.covInf.data(), sizeof(double) * q * q))
                << "q = " << q << ", unit = " << unit;
            EXPECT_FALSE(std::isnan(s.cut)) << "q = " << q << ", unit = " << unit;
        }
    }
}

TEST(NumericSearch, ANaNThatIsNotNaIsAValueAndCanBeTheCut) {
    // NaN sorts after every number and equals nothing: the split between
    // the two NaN cases is evaluated, and here it scores best.
    RObjects r;
    NumericSplit s = split_numeric(r.dbl({1, NaN, NaN}), r.dbl({2, 5, 0}), {1, 1, 1}, 1);
    EXPECT_RETURNS(s.outcome);
    EXPECT_TRUE(std::isnan(s.cut));
    EXPECT_FALSE(is_na(s.cut));
}

TEST(NumericSearch, TooLittleWeightEndsInTheMeanOfY) {
    RObjects r;
    const struct Case {
        const char *what;
        SEXP x, y;
        std::vector<int> w;
    } cases[] = {
        {"no cases", r.dbl({}), r.dbl({}), {}},
        {"all weights zero", r.dbl({1, 2}), r.dbl({1, 2}), {0, 0}},
        {"a total weight of 1", r.dbl({1, 2}), r.dbl({1, 2}), {1, 0}},
        {"every x missing", r.dbl({NA_REAL, NA_REAL}), r.dbl({1, 2}), {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NumericSplit s = split_numeric(c.x, c.y, c.w, 1);
        EXPECT_R_ERROR(s.outcome, "C_ExpInf: sum of weights is less than one");
        EXPECT_TRUE(is_na(s.cut)) << "the cut point is set to NA first";
    }
}

TEST(NumericSearch, RefusesWhatItCannotSearchBeforeWritingTheCut) {
    RObjects r;
    SEXP y2 = r.dbl({1, 2});
    // Not one column of doubles: the empty message.
    const struct Empty {
        const char *what;
        SEXP x;
    } empty[] = {
        {"integer x", r.ints({1, 2})},
        {"logical x", r.lgl({1, 0})},
        {"two-column double matrix", r.matrix({1, 2, 3, 4}, 2, 2)},
        {"factor", r.factor({1, 2}, 2)},
    };
    for (const Empty &c : empty) {
        SCOPED_TRACE(c.what);
        NumericSplit s = split_numeric(c.x, y2, {1, 1}, 1);
        EXPECT_R_ERROR(s.outcome, "");
        EXPECT_EQ(junk, s.cut);
    }
    // Shapes that the search steps through: a message that says what is wrong.
    const struct Added {
        const char *what;
        SEXP x, y;
        std::vector<int> w;
        const char *mentions;
    } added[] = {
        {"integer y", r.dbl({1, 2}), r.ints({1, 2}), {1, 1}, "'integer'"},
        {"y with another number of rows", r.dbl({1, 2, 3}), y2, {1, 1, 1}, "3 rows"},
        {"weights beyond 32 bits", r.dbl({1, 2}), y2, {2147483647, 2}, "2147483649"},
        {"too many columns of y",
         r.dbl({1}),
         r.matrix(std::vector<double>(46341, 0.0), 1, 46341),
         {2},
         "46341"},
    };
    for (const Added &c : added) {
        SCOPED_TRACE(c.what);
        NumericSplit s = split_numeric(c.x, c.y, c.w, 1);
        EXPECT_R_ERROR_MENTIONING(s.outcome, "C_split_numeric", c.mentions);
        EXPECT_TRUE(s.cut == junk || is_na(s.cut)) << s.cut;
    }
}

TEST(NumericSearch, EntryPointNamesWhatIsWrongWhereTheKernelSaysNothing) {
    RObjects r;
    Outcome o = guarded([&] {
        lib.R_split(r.matrix({1, 2, 3, 4}, 2, 2), r.dbl({1, 2}), r.ints({1, 1}), r.ints({1}));
    });
    EXPECT_TRUE(o.raised);
    EXPECT_TRUE(starts_with(o.message, "R_split: ")) << o.message;
}

// Every distinct value v of x among the cases of positive weight is a
// candidate cut: the left side is every such case with x <= v, its
// statistic summed in ascending order of x (ties in case order), and it is
// admissible when both sides carry at least minweight.  The first strictly
// best score wins.  Run under guarded(): the kernels called can raise.
double brute_force_cut(const double *x, const double *y, int n, int q, const int *w, int W,
                       int minweight, const double *expInf, const double *covInf, int *order,
                       double *t, double *e, double *cov) {
    int m = 0;
    for (int i = 0; i < n; i++)
        if (w[i] > 0 && !R_IsNA(x[i])) order[m++] = i;
    std::stable_sort(order, order + m, [&](int a, int b) { return x[a] < x[b]; });
    double best = 0.0, cut = NA_REAL;
    for (int a = 0; a < m; a++) {
        const double v = x[order[a]];
        if (a + 1 < m && x[order[a + 1]] == v) continue; // not the last of its value
        double s = 0.0;
        for (int j = 0; j < q; j++)
            t[j] = 0.0;
        for (int b = 0; b <= a; b++) {
            const int k = order[b];
            s += w[k];
            for (int j = 0; j < q; j++)
                t[j] += y[k + j * n] * static_cast<double>(w[k]);
        }
        if (s < minweight || s > W - minweight) continue;
        lib.C_ExpCovLinstat(&s, &s, 1, q, W, expInf, covInf, e, cov);
        const double score = lib.C_maxabsTestStatistic(t, e, cov, q, 0.0);
        if (score > best) best = score, cut = v;
    }
    return cut;
}

TEST(NumericSearch, AgreesExactlyWithABruteForceOverEveryCutPoint) {
    std::mt19937_64 rng(20261221);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::normal_distribution<double> normal;
    int compared = 0, found = 0;
    for (int draw = 0; draw < 3000; draw++) {
        const int n = uniform(2, 14), q = uniform(1, 4), minweight = uniform(1, 4);
        const int distinct = uniform(1, 6);
        std::vector<double> x(n), y(static_cast<std::size_t>(n) * q);
        std::vector<int> w(n);
        for (int i = 0; i < n; i++) {
            x[i] = uniform(1, distinct) * 0.5;
            w[i] = uniform(0, 3);
            if (uniform(0, 9) == 0) x[i] = NA_REAL, w[i] = 0; // masked
        }
        for (double &v : y)
            v = draw % 3 == 0 ? uniform(-2, 2) : normal(rng);
        int W = 0;
        for (int i = 0; i < n; i++)
            W += w[i];
        if (W < 2) continue;

        RObjects r;
        SEXP xs = r.dbl(x), ys = r.matrix(y, n, q);
        NumericSplit s = split_numeric(xs, ys, w, minweight);
        ASSERT_FALSE(s.outcome.raised) << s.outcome.message;
        std::vector<int> order(n);
        std::vector<double> t(q), e(q), cov(static_cast<std::size_t>(q) * q);
        double expected = junk;
        Outcome o = guarded([&] {
            expected =
                brute_force_cut(x.data(), y.data(), n, q, w.data(), W, minweight, s.expInf.data(),
                                s.covInf.data(), order.data(), t.data(), e.data(), cov.data());
        });
        ASSERT_FALSE(o.raised) << o.message;
        if (is_na(expected))
            ASSERT_TRUE(is_na(s.cut)) << "draw " << draw << ": got " << s.cut;
        else
            ASSERT_EQ(expected, s.cut) << "draw " << draw;
        compared++;
        found += !is_na(expected);
    }
    EXPECT_GT(found, compared / 3) << "the draws rarely admit a split";
}

TEST(FactorSearch, CandidatesInOrderAndTheFirstBestWins) {
    // Three levels, one case each, y = level means.  The candidates are
    // (1,2,1), (1,1,2), (1,2,2); expInf is 1 or 2 and every side has the
    // same variance, so the scores are |T - s expInf| up to one factor.
    RObjects r;
    SEXP x = r.factor({1, 2, 3}, 3);
    const struct Case {
        const char *what;
        std::vector<double> y;
        std::vector<int> split;
    } cases[] = {
        {"level 2 and level 3 tie exactly: the first candidate", {1, 0, 2}, {1, 2, 1}},
        {"level 3 alone", {0, 0, 3}, {1, 1, 2}},
        {"levels 2 and 3 together", {0, 3, 3}, {1, 2, 2}},
        {"y zero: no score above 0", {0, 0, 0}, {NA, NA, NA}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FactorSplit s = split_factor(x, r.dbl(c.y), {1, 1, 1}, 1);
        EXPECT_RETURNS(s.outcome);
        EXPECT_EQ(c.split, std::vector<int>(s.levels.begin(), s.levels.end() - 1));
        EXPECT_EQ(guard, s.levels.back());
    }
}

TEST(FactorSearch, EmptyLevelsStayOnTheFirstSideAndMissingCodesTakeNoPart) {
    // Level 3 holds no case; the missing code carries weight 0 and its y
    // would dominate any side it entered.
    RObjects r;
    SEXP x = r.factor({1, 2, 4, 2, 4, 1, NA_INTEGER}, 4);
    FactorSplit s = split_factor(x, r.dbl({0, 5, 1, 5, 1, 0, 1e6}), {1, 1, 1, 1, 1, 1, 0}, 1);
    EXPECT_RETURNS(s.outcome);
    EXPECT_EQ(std::vector<int>({1, 2, 1, 1, guard}), s.levels);
    EXPECT_EQ(2.0, s.expInf[0]);
}

TEST(FactorSearch, TwoLevelsAreDecidedByWeightAlone) {
    RObjects r;
    SEXP x = r.factor({1, 1, 2, 2, 2}, 2);
    SEXP constant = r.dbl({4, 4, 4, 4, 4});
    const struct Case {
        const char *what;
        std::vector<int> w;
        int minweight;
        std::vector<int> split;
    } cases[] = {
        {"level 1 weight at the upper bound", {1, 2, 1, 1, 0}, 2, {1, 2, guard}},
        {"level 1 weight above the upper bound", {1, 2, 1, 1, 0}, 3, {NA, NA, guard}},
        {"level 1 weight at the lower bound", {1, 2, 1, 1, 1}, 3, {1, 2, guard}},
        {"level 1 weight below the lower bound", {1, 0, 2, 2, 2}, 2, {NA, NA, guard}},
        {"every weight zero, minimum 0: no moments, no error", {0, 0, 0, 0, 0}, 0, {1, 2, guard}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FactorSplit s = split_factor(x, constant, c.w, c.minweight);
        EXPECT_RETURNS(s.outcome);
        EXPECT_EQ(c.split, s.levels);
        EXPECT_EQ(junk, s.expInf[0]) << "the moments of y are not computed";
    }
}

// The literal definition from the library's own kernels: every candidate's
// side weight and statistic summed case by case in case order, scored by
// C_ExpCovLinstat and C_maxabsTestStatistic; the first strictly largest
// positive score wins.
std::vector<int> literal_split(const std::vector<int> &codes, int K, const std::vector<double> &y,
                               int q, const std::vector<int> &w, int minweight) {
    const int n = static_cast<int>(codes.size());
    int W = 0;
    for (int v : w)
        W += v;
    std::vector<double> e(q), c(q * q), se(q), sc(q * q), t(q);
    lib.C_ExpInf(y.data(), q, w.data(), W, n, e.data());
    lib.C_CovInf(y.data(), q, w.data(), W, n, e.data(), c.data());
    std::vector<int> best(K, NA);
    double top = 0.0;
    for (int cand = 1; cand < 1 << (K - 1); cand++) {
        double s = 0.0;
        std::fill(t.begin(), t.end(), 0.0);
        for (int j = 0; j < n; j++) {
            if (w[j] <= 0 || codes[j] == 1 || !((cand >> (codes[j] - 2)) & 1)) continue;
            s += w[j];
            for (int k = 0; k < q; k++)
                t[k] = y[j + static_cast<std::size_t>(k) * n] * w[j] + t[k];
        }
        if (s < minweight || s > W - minweight) continue;
        lib.C_ExpCovLinstat(&s, &s, 1, q, W, e.data(), c.data(), se.data(), sc.data());
        const double score = lib.C_maxabsTestStatistic(t.data(), se.data(), sc.data(), q, 0.0);
        if (score > top) {
            top = score;
            best[0] = 1;
            for (int l = 1; l < K; l++)
                best[l] = ((cand >> (l - 1)) & 1) + 1;
        }
    }
    return best;
}

TEST(FactorSearch, ResponsesFarFromZeroGiveTheLiteralSplitOnEitherNumberOfThreads) {
    // y = c + noise: with c large against the spread the level sums cannot
    // tell the candidates apart, and the re-scoring in case order decides;
    // with 2^12 candidates and 3000 cases a second thread takes part.
    RObjects r;
    std::mt19937_64 rng(4242);
    std::normal_distribution<double> normal;
    const struct Case {
        const char *what;
        int n, K, q;
        double offset;
        bool exact, weighted;
    } cases[] = {
        {"exact products (multiples of 2^-6)", 400, 8, 1, 1048576.0, true, false},
        {"offset 1e8, weights 0 to 3", 400, 8, 1, 1e8, false, true},
        {"offset 1e12, two columns", 300, 7, 2, 1e12, false, true},
        {"offset -1e13, 13 levels", 3000, 13, 1, -1e13, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> codes(c.n), w(c.n, 1);
        std::vector<double> y(static_cast<std::size_t>(c.n) * c.q);
        for (int j = 0; j < c.n; j++) {
            codes[j] = 1 + static_cast<int>(rng() % c.K);
            if (c.weighted) w[j] = static_cast<int>(rng() % 4);
        }
        for (double &v : y)
            v = c.offset + (c.exact ? std::round(normal(rng) * 64) / 64 : normal(rng));
        const std::vector<int> want = literal_split(codes, c.K, y, c.q, w, 1);
        SEXP x = r.factor(codes, c.K);
        SEXP ym = r.matrix(y, c.n, c.q);
        for (int threads : {1, 2}) {
            set_threads(threads);
            FactorSplit s = split_factor(x, ym, w, 1);
            EXPECT_RETURNS(s.outcome);
            EXPECT_EQ(want, std::vector<int>(s.levels.begin(), s.levels.end() - 1))
                << "threads " << threads;
        }
        set_threads(2);
    }
}

TEST(FactorSearch, FewLevelsOrTooLittleWeight) {
    RObjects r;
    SEXP y3 = r.dbl({1, 2, 6});
    // One level: nothing to divide.
    FactorSplit one = split_factor(r.factor({1, 1, 1}, 1), y3, {1, 1, 1}, 1);
    EXPECT_RETURNS(one.outcome);
    EXPECT_EQ(std::vector<int>({NA, guard}), one.levels);
    EXPECT_EQ(3.0, one.expInf[0]);
    // ... but with a total weight of 1 that reaches the minimum, the moments
    // of y are refused.
    FactorSplit one_light = split_factor(r.factor({1, 1, 1}, 1), y3, {1, 0, 0}, 1);
    EXPECT_R_ERROR(one_light.outcome, "C_ExpInf: sum of weights is less than one");
    EXPECT_EQ(std::vector<int>({NA, guard}), one_light.levels);

    // No levels and no cases: nothing written, unless the minimum lets the
    // search go on to the moments.
    FactorSplit none = split_factor(r.factor({}, 0), r.dbl({}), {}, 1);
    EXPECT_RETURNS(none.outcome);
    EXPECT_EQ(std::vector<int>({guard}), none.levels);
    FactorSplit none0 = split_factor(r.factor({}, 0), r.dbl({}), {}, 0);
    EXPECT_R_ERROR(none0.outcome, "C_ExpInf: sum of weights is less than one");

    // Three levels and a total below the minimum: all NA, moments untouched.
    FactorSplit light = split_factor(r.factor({1, 2, 3}, 3), y3, {1, 1, 1}, 4);
    EXPECT_RETURNS(light.outcome);
    EXPECT_EQ(std::vector<int>({NA, NA, NA, guard}), light.levels);
    EXPECT_EQ(junk, light.expInf[0]);
    EXPECT_EQ(junk, light.covInf[0]);
}

TEST(FactorSearch, RefusesCodesOutsideItsLevelsAndTooManyLevels) {
    RObjects r;
    SEXP y3 = r.dbl({1, 2, 3});
    std::vector<int> codes32(3, 1);
    SEXP dbl_with_levels = r.keep(Rf_duplicate(y3));
    Rf_setAttrib(dbl_with_levels, R_LevelsSymbol, Rf_mkString("a"));
    const struct Case {
        const char *what;
        SEXP x, y;
        std::vector<int> w;
        const char *mentions;
    } cases[] = {
        {"code above the levels at a positive weight",
         r.factor({1, 4, 2}, 3),
         y3,
         {1, 1, 1},
         "level code 4 at case 2"},
        {"code 0 at a positive weight",
         r.factor({1, 2, 0}, 3),
         y3,
         {1, 1, 1},
         "level code 0 at case 3"},
        {"missing code at a positive weight",
         r.factor({NA_INTEGER, 2, 3}, 3),
         y3,
         {1, 1, 1},
         "missing level code at case 1"},
        {"32 levels", r.factor(codes32, 32), y3, {1, 1, 1}, "32 levels"},
        {"integer y", r.factor({1, 2, 3}, 3), r.ints({1, 2, 3}), {1, 1, 1}, "'integer'"},
        {"y with another number of rows",
         r.factor({1, 2, 3}, 3),
         r.dbl({1, 2}),
         {1, 1, 1},
         "3 rows"},
        {"a double with levels", dbl_with_levels, y3, {1, 1, 1}, "'double'"},
        {"weights beyond 32 bits", r.factor({1, 2, 3}, 3), y3, {2147483647, 1, 0}, "2147483648"},
        {"too many columns of y",
         r.factor({1}, 3),
         r.matrix(std::vector<double>(46341, 0.0), 1, 46341),
         {2},
         "46341"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FactorSplit s = split_factor(c.x, c.y, c.w, 1);
        EXPECT_R_ERROR_MENTIONING(s.outcome, "C_split_factor", c.mentions);
        for (int v : s.levels)
            EXPECT_TRUE(v == guard || v == NA) << v;
    }
    // A code outside the levels is harmless where its weight is 0.
    FactorSplit s =
        split_factor(r.factor({1, 1000000, 2, 3}, 3), r.dbl({1, 9, 2, 3}), {1, 0, 1, 1}, 1);
    EXPECT_RETURNS(s.outcome);
    EXPECT_EQ(2.0, s.expInf[0]);
}

// Every division of the levels with level 1 on side 1, in the order of the
// candidate numbers; side 2 is given to C_Linstat_numeric and C_swx_numeric
// as a 0/1 variable.  Run under guarded().
void brute_force_levels(const int *codes, const double *y, int n, int q, int K, const int *w, int W,
                        int minweight, const double *expInf, const double *covInf, double *x01,
                        int *w01, double *t, double *e, double *cov, int *result) {
    for (int k = 0; k < K; k++)
        result[k] = NA_INTEGER;
    double best = 0.0;
    for (int i = 1; i < (1 << (K - 1)); i++) {
        for (int j = 0; j < n; j++) {
            const bool side2 = w[j] > 0 && codes[j] > 1 && ((i >> (codes[j] - 2)) & 1);
            x01[j] = side2 ? 1.0 : 0.0;
            w01[j] = side2 ? w[j] : 0;
        }
        double s, s2;
        lib.C_swx_numeric(x01, w01, n, &s, &s2);
        if (s < minweight || s > W - minweight) continue;
        lib.C_Linstat_numeric(x01, y, q, w01, n, t);
        lib.C_ExpCovLinstat(&s, &s2, 1, q, W, expInf, covInf, e, cov);
        const double score = lib.C_maxabsTestStatistic(t, e, cov, q, 0.0);
        if (score > best) {
            best = score;
            for (int k = 0; k < K; k++)
                result[k] = k > 0 && ((i >> (k - 1)) & 1) ? 2 : 1;
        }
    }
}

TEST(FactorSearch, AgreesExactlyWithABruteForceOverEveryDivision) {
    std::mt19937_64 rng(1221);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::normal_distribution<double> normal;
    int found = 0, compared = 0;
    for (int draw = 0; draw < 1500; draw++) {
        const int K = uniform(3, 6), n = uniform(2, 16), q = uniform(1, 3);
        const int minweight = uniform(0, 4);
        std::vector<int> codes(n), w(n);
        std::vector<double> y(static_cast<std::size_t>(n) * q);
        for (int i = 0; i < n; i++) {
            codes[i] = uniform(1, K);
            w[i] = uniform(0, 3);
            if (uniform(0, 9) == 0) codes[i] = NA_INTEGER, w[i] = 0;
        }
        for (double &v : y)
            v = draw % 3 == 0 ? uniform(-1, 2) : normal(rng);
        int W = 0;
        for (int i = 0; i < n; i++)
            W += w[i];
        if (W < 2) continue;

        RObjects r;
        FactorSplit s = split_factor(r.factor(codes, K), r.matrix(y, n, q), w, minweight);
        ASSERT_FALSE(s.outcome.raised) << s.outcome.message;
        std::vector<double> x01(n), t(q), e(q), cov(static_cast<std::size_t>(q) * q);
        std::vector<int> w01(n), expected(K + 1, guard);
        if (W >= minweight) {
            Outcome o = guarded([&] {
                brute_force_levels(codes.data(), y.data(), n, q, K, w.data(), W, minweight,
                                   s.expInf.data(), s.covInf.data(), x01.data(), w01.data(),
                                   t.data(), e.data(), cov.data(), expected.data());
            });
            ASSERT_FALSE(o.raised) << o.message;
        } else {
            std::fill(expected.begin(), expected.end() - 1, NA_INTEGER);
        }
        ASSERT_EQ(expected, s.levels) << "draw " << draw;
        compared++;
        found += expected[0] != NA_INTEGER;
    }
    EXPECT_GT(found, compared / 3) << "the draws rarely admit a split";
}
