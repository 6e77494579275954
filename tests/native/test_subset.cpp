// The kernels and entry points on node subsets, against the same kernels on
// the node's cases alone: bit for bit, and a status for every argument a
// native caller can get wrong.
#include "harness.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <type_traits>

namespace {

// Both sides of a comparison start from this filler: the ordinary kernel gets the node's cases
// copied out, the subset kernel gets the whole data and the case numbers. An entry that only one
// of them writes shows up as a difference, while an entry that neither writes still compares
// equal.
constexpr double junk = -777.25;

// One case is the same index in x, codes, w and in each column of y, which is stored column by
// column: case i (from 0) of column j is y[j * n + i]. Codes run from 1 to K.
struct Data {
    int n, q, K;
    std::vector<double> x, y;
    std::vector<int> codes, w;
};

// x with ties and missing values, codes of K levels with missing ones,
// weights 0 to 3.
Data make_data(int n, int q, int K, std::mt19937 &gen) {
    // The weights are drawn independently of the missing values, so a case with a missing x or
    // code can still weigh 1 to 3. Whoever calls a kernel that expects masked weights has to zero
    // these first.
    std::normal_distribution<double> normal;
    Data d{n,
           q,
           K,
           std::vector<double>(n),
           std::vector<double>(static_cast<std::size_t>(n) * q),
           std::vector<int>(n),
           std::vector<int>(n)};
    for (int i = 0; i < n; i++) {
        // About one case in twenty is missing. Rounding to multiples of 0.05 makes the ties: a
        // draw of 0.512 becomes 10.24, then 10, then 0.5.
        d.x[i] = gen() % 20 == 0 ? NA_REAL : std::round(normal(gen) * 20) / 20;
        d.codes[i] = gen() % 25 == 0 ? NA_INTEGER : static_cast<int>(gen() % K) + 1;
        d.w[i] = static_cast<int>(gen() % 4);
    }
    for (double &v : d.y)
        v = normal(gen) + (gen() % 7 == 0 ? 3.0 : 0.0);
    return d;
}

// m case numbers of 1..n, increasing.
std::vector<int> sample_cases(int n, int m, std::mt19937 &gen) {
    // Shuffling 1..n and keeping the first m draws without replacement, and the sort puts the
    // numbers in the strictly increasing order that the subset kernels demand. m must not exceed
    // n, because resize would then append zeros, which are not case numbers.
    std::vector<int> all(n);
    std::iota(all.begin(), all.end(), 1);
    std::shuffle(all.begin(), all.end(), gen);
    all.resize(m);
    std::sort(all.begin(), all.end());
    return all;
}

// The m consecutive case numbers from first on: run_of(3, 4) gives 3, 4, 5, 6.
std::vector<int> run_of(int first, int m) {
    std::vector<int> s(m);
    std::iota(s.begin(), s.end(), first);
    return s;
}

// Case numbers count from 1 and vector positions from 0, hence the c - 1. The values come out in
// the order of s, so vectors picked with the same s stay aligned case by case.
template <class T> std::vector<T> pick(const std::vector<T> &v, const std::vector<int> &s) {
    std::vector<T> out;
    for (int c : s)
        out.push_back(v[c - 1]);
    return out;
}

// The result is again stored column by column, now with s.size() rows, so the loop over columns
// has to be the outer one. With n = 5, q = 2 and s = {2, 4} it reads y at 1, 3, 6 and 8.
std::vector<double> pick_rows(const Data &d, const std::vector<int> &s) {
    std::vector<double> out;
    for (int j = 0; j < d.q; j++)
        for (int c : s)
            out.push_back(d.y[static_cast<std::size_t>(j) * d.n + c - 1]);
    return out;
}

// The nodes every comparison runs on: one case, a run, the whole data,
// scattered nodes small and large, and one whose cases all weigh 0.
std::vector<std::vector<int>> nodes_of(const Data &d, std::mt19937 &gen) {
    // The data needs at least 40 cases for the fourth node. With n = 3000 the nodes are case 1500,
    // cases 750 to 1749, all cases, 40 scattered ones and 2000 scattered ones.
    std::vector<std::vector<int>> nodes = {{d.n / 2},
                                           run_of(d.n / 4, d.n / 3),
                                           run_of(1, d.n),
                                           sample_cases(d.n, 40, gen),
                                           sample_cases(d.n, d.n * 2 / 3, gen)};
    // Takes the first cases of weight 0, at most 30. With the data's own weights this node has no
    // weight at all; where a test passes unit weights instead, it is an ordinary node.
    std::vector<int> zero;
    for (int i = 0; i < d.n && zero.size() < 30; i++)
        if (d.w[i] == 0) zero.push_back(i + 1);
    nodes.push_back(zero);
    return nodes;
}

// The node's weights, masked by x's missing values as R_split masks them
// before its kernels run.
template <class T>
std::vector<int> masked_weights(const std::vector<int> &w, const std::vector<T> &x) {
    // w and x must describe the same cases, since x's length bounds the writes into the copy.
    // Integer codes are compared with NA_INTEGER and doubles go through is_na. Weights {2, 3} with
    // x = {NA, 1} become {0, 3}.
    std::vector<int> out(w);
    for (std::size_t i = 0; i < x.size(); i++)
        if constexpr (std::is_same<T, int>::value) {
            if (x[i] == NA_INTEGER) out[i] = 0;
        } else if (is_na(x[i])) {
            out[i] = 0;
        }
    return out;
}

// Compares bytes, not values: 0.0 and -0.0 differ, and a NaN equals only a NaN of the same bits.
// The test for empty vectors keeps memcmp away from data() pointers that may be null.
bool same_doubles(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

} // namespace

TEST(Subsets, CutPointSearchIsTheSearchOnTheNodesCases) {
    RObjects r;
    std::mt19937 gen(11);
    for (int q : {1, 3}) {
        const Data d = make_data(3000, q, 5, gen);
        for (const std::vector<int> &s : nodes_of(d, gen)) {
            const int m = static_cast<int>(s.size());
            // Unit weights reach the subset kernel as a null pointer and the ordinary kernel as a
            // vector of ones, so this also checks that null means weight 1 for each case.
            for (bool unit : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "q = " << q << ", m = " << m << (unit ? ", unit weights" : ""));
                // C_split_numeric is called directly here, without R_split's masking, so the mask
                // is applied by hand. The subset kernel below gets the raw x and w and has to
                // arrive at the same effective weights itself.
                const std::vector<int> ws =
                    masked_weights(unit ? std::vector<int>(m, 1) : pick(d.w, s), pick(d.x, s));
                std::vector<double> e0(q, junk), c0(q * q, junk), e1(q, junk), c1(q * q, junk);
                double cut0 = junk, cut1 = junk;
                SEXP xs = r.dbl(pick(d.x, s)), ys = r.matrix(pick_rows(d, s), m, q);
                Outcome o = guarded([&] {
                    lib.C_split_numeric(xs, ys, ws.data(), 7, e0.data(), c0.data(), &cut0);
                });
                const int status = lib.C_split_numeric_subset(
                    d.x.data(), d.n, d.y.data(), q, unit ? nullptr : d.w.data(), 7, s.data(), m, 2,
                    e1.data(), c1.data(), &cut1);
                // The ordinary kernel reports by an R error what the subset kernel reports by its
                // status. After an error there is no finished result to compare, so the node ends
                // here.
                if (o.raised) {
                    // Too little weight for the moments of y.
                    EXPECT_EQ(LINSPLIT_TOO_LIGHT, status) << o.message;
                    continue;
                }
                ASSERT_EQ(LINSPLIT_OK, status);
                // The cut is NA when no split is admissible, and NA is a NaN, which EXPECT_EQ
                // would find unequal to itself.
                EXPECT_TRUE(same_double(cut0, cut1));
                EXPECT_TRUE(same_doubles(e0, e1));
                EXPECT_TRUE(same_doubles(c0, c1));
            }
        }
    }
}

TEST(Subsets, LargeCutPointSearchesAgreeOnOneAndTwoThreads) {
    // Records times columns past 2^18: the search takes its second thread.
    std::mt19937 gen(12);
    // The subset of 150000 cases times 2 columns gives 300000, above 2^18 = 262144; shrinking
    // either number can drop the search below that threshold.
    const Data d = make_data(160000, 2, 3, gen);
    const std::vector<int> s = sample_cases(d.n, 150000, gen);
    // Index 0 holds the run on one thread and index 1 the run on two.
    double cut[2];
    std::vector<double> e[2], c[2];
    for (int threads : {1, 2}) {
        e[threads - 1].assign(2, junk);
        c[threads - 1].assign(4, junk);
        ASSERT_EQ(LINSPLIT_OK, lib.C_split_numeric_subset(
                                   d.x.data(), d.n, d.y.data(), 2, d.w.data(), 20, s.data(),
                                   static_cast<int>(s.size()), threads, e[threads - 1].data(),
                                   c[threads - 1].data(), &cut[threads - 1]));
    }
    EXPECT_TRUE(same_double(cut[0], cut[1]));
    // Without this, two searches that both found nothing would agree and the test would show
    // little.
    EXPECT_FALSE(std::isnan(cut[0]));
    EXPECT_TRUE(same_doubles(e[0], e[1]));
    EXPECT_TRUE(same_doubles(c[0], c[1]));
}

TEST(Subsets, LevelDivisionSearchIsTheSearchOnTheNodesCases) {
    RObjects r;
    std::mt19937 gen(13);
    // Two levels are decided by weight alone, without computing the moments of y, so for K = 2 the
    // comparison of e and c is between fillers. K = 6 runs the search over divisions.
    for (int K : {2, 6}) {
        const Data d = make_data(2000, 2, K, gen);
        for (const std::vector<int> &s : nodes_of(d, gen)) {
            const int m = static_cast<int>(s.size());
            SCOPED_TRACE(::testing::Message() << "K = " << K << ", m = " << m);
            const std::vector<int> ws = masked_weights(pick(d.w, s), pick(d.codes, s));
            std::vector<double> e0(2, junk), c0(4, junk), e1(2, junk), c1(4, junk);
            // The filler -1 is neither side 1, side 2 nor NA, so a level that only one kernel
            // fills in cannot pass as a result.
            std::vector<int> l0(K, -1), l1(K, -1);
            SEXP xs = r.factor(pick(d.codes, s), K), ys = r.matrix(pick_rows(d, s), m, 2);
            Outcome o = guarded(
                [&] { lib.C_split_factor(xs, ys, ws.data(), 3, e0.data(), c0.data(), l0.data()); });
            const int status =
                lib.C_split_factor_subset(d.codes.data(), K, d.n, d.y.data(), 2, d.w.data(), 3,
                                          s.data(), m, 2, e1.data(), c1.data(), l1.data());
            if (o.raised) {
                EXPECT_EQ(LINSPLIT_TOO_LIGHT, status) << o.message;
                continue;
            }
            ASSERT_EQ(LINSPLIT_OK, status);
            EXPECT_EQ(l0, l1);
            EXPECT_TRUE(same_doubles(e0, e1));
            EXPECT_TRUE(same_doubles(c0, c1));
        }
    }
}

TEST(Subsets, StatisticsRecordsAreTheRecordsOfTheNodesCases) {
    RObjects r;
    std::mt19937 gen(14);
    const Data d = make_data(2500, 3, 4, gen);
    for (const std::vector<int> &s : nodes_of(d, gen)) {
        const int m = static_cast<int>(s.size());
        for (int p : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "p = " << p << ", m = " << m);
            // The covariance is pq by pq: with p = 4 and q = 3 the statistic has 12 entries and
            // the covariance 144.
            const int pq = p * d.q;
            SEXP xs = p == 1 ? r.dbl(pick(d.x, s)) : r.factor(pick(d.codes, s), p);
            SEXP ys = r.matrix(pick_rows(d, s), m, d.q), ws = r.ints(pick(d.w, s));
            SEXP rec = r.record();
            // C_LinstatExpCov receives the unmasked weights together with this work array, so
            // masked_weights is not needed here. At least one element keeps data() usable for a
            // node without cases.
            std::vector<int> masked(std::max(m, 1));
            Outcome o = guarded([&] { lib.C_LinstatExpCov(xs, ys, ws, masked.data(), rec); });
            // Unlike the searches, the record must succeed on light nodes too, including the one
            // whose cases all weigh 0.
            ASSERT_FALSE(o.raised) << o.message;
            std::vector<double> t(pq, junk), e(pq, junk), c(pq * pq, junk);
            const int status =
                p == 1 ? lib.C_LinstatExpCov_numeric_subset(d.x.data(), d.n, d.y.data(), d.q,
                                                            d.w.data(), s.data(), m, t.data(),
                                                            e.data(), c.data())
                       : lib.C_LinstatExpCov_factor_subset(d.codes.data(), p, d.n, d.y.data(), d.q,
                                                           d.w.data(), s.data(), m, t.data(),
                                                           e.data(), c.data());
            ASSERT_EQ(LINSPLIT_OK, status);
            auto as_vector = [](SEXP v) {
                return std::vector<double>(REAL(v), REAL(v) + XLENGTH(v));
            };
            // Elements 1, 2 and 3 of the record are the statistic, its expectation and its
            // covariance. same_doubles also compares lengths, so a record of another shape fails.
            EXPECT_TRUE(same_doubles(as_vector(VECTOR_ELT(rec, 1)), t));
            EXPECT_TRUE(same_doubles(as_vector(VECTOR_ELT(rec, 2)), e));
            EXPECT_TRUE(same_doubles(as_vector(VECTOR_ELT(rec, 3)), c));
        }
    }
}

TEST(Subsets, WhatANativeCallerGetsWrongIsAStatus) {
    const double x[] = {1, 2, 3, 4, 5, 6};
    const double y[] = {1, 0, 2, 5, 3, 1};
    const int codes[] = {1, 2, 3, 1, 2, 9};
    const int w[] = {1, 1, 1, 1, 1, 0};
    // The first three cases sum to 2 * 2147483647 + 1 = 4294967295, more than a 32-bit int can
    // hold.
    const int big[] = {INT32_MAX, INT32_MAX, 1, 1, 1, 1};
    const int inc[] = {1, 2, 3, 4, 5}, dup[] = {1, 2, 2, 3}, down[] = {3, 2, 1};
    const int zero[] = {0, 1, 2}, past[] = {4, 5, 7}, six[] = {1, 2, 3, 4, 5, 6};
    // Sized for q = 1 and at most three levels. The calls with 32 levels or p = 46341 pass these
    // same small arrays, so they must be refused before anything is written.
    double e[1], c[1], cut, t[3], ex[3], cv[9];
    int levels[3];
    // The kernels run while this array is being initialised, one after the other into the shared
    // outputs. Only their statuses are kept, so nothing may be concluded from e, c or cut
    // afterwards.
    const struct Case {
        const char *what;
        int expected;
        int got;
    } cases[] = {
        {"a repeated case", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_numeric_subset(x, 6, y, 1, w, 1, dup, 4, 1, e, c, &cut)},
        {"decreasing cases", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_numeric_subset(x, 6, y, 1, w, 1, down, 3, 1, e, c, &cut)},
        {"case number 0", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_factor_subset(codes, 3, 6, y, 1, w, 1, zero, 3, 1, e, c, levels)},
        {"case number n + 1", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_numeric_subset(x, 6, y, 1, w, past, 3, t, ex, cv)},
        {"more cases than n", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_numeric_subset(x, 4, y, 1, w, 1, inc, 5, 1, e, c, &cut)},
        {"negative m", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_numeric_subset(x, 6, y, 1, w, 1, inc, -1, 1, e, c, &cut)},
        {"negative q", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_numeric_subset(x, 6, y, -1, w, 1, inc, 5, 1, e, c, &cut)},
        {"no thread", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_numeric_subset(x, 6, y, 1, w, 1, inc, 5, 0, e, c, &cut)},
        {"32 levels", LINSPLIT_BAD_ARGUMENT,
         lib.C_split_factor_subset(codes, 32, 6, y, 1, w, 1, inc, 5, 1, e, c, levels)},
        {"p q past 46340", LINSPLIT_BAD_ARGUMENT,
         lib.C_LinstatExpCov_factor_subset(codes, 46341, 6, y, 1, w, inc, 5, t, ex, cv)},
        // Code 9 at case 6: counted by the record (weight 1 without
        // weights), by neither where its weight is 0.
        {"a code outside the levels, searched", LINSPLIT_BAD_CODE,
         lib.C_split_factor_subset(codes, 3, 6, y, 1, nullptr, 1, six, 6, 1, e, c, levels)},
        {"a code outside the levels, recorded", LINSPLIT_BAD_CODE,
         lib.C_LinstatExpCov_factor_subset(codes, 3, 6, y, 1, nullptr, six, 6, t, ex, cv)},
        {"a code outside the levels at weight 0", LINSPLIT_OK,
         lib.C_LinstatExpCov_factor_subset(codes, 3, 6, y, 1, w, six, 6, t, ex, cv)},
        {"weights past 2^31", LINSPLIT_WEIGHT_RANGE,
         lib.C_split_numeric_subset(x, 6, y, 1, big, 1, inc, 3, 1, e, c, &cut)},
        {"weights past 2^31, recorded", LINSPLIT_WEIGHT_RANGE,
         lib.C_LinstatExpCov_numeric_subset(x, 6, y, 1, big, inc, 3, t, ex, cv)},
        {"one case", LINSPLIT_TOO_LIGHT,
         lib.C_split_numeric_subset(x, 6, y, 1, w, 1, inc, 1, 1, e, c, &cut)},
        {"no case", LINSPLIT_TOO_LIGHT,
         lib.C_split_numeric_subset(x, 6, y, 1, w, 1, inc, 0, 1, e, c, &cut)},
        {"no case, three levels", LINSPLIT_TOO_LIGHT,
         lib.C_split_factor_subset(codes, 3, 6, y, 1, w, 0, inc, 0, 1, e, c, levels)},
        // Two levels are decided by weight, and a record of one case is
        // zeros: neither needs the moments.
        {"no case, two levels", LINSPLIT_OK,
         lib.C_split_factor_subset(codes, 2, 6, y, 1, w, 0, inc, 0, 1, e, c, levels)},
        {"a record of one case", LINSPLIT_OK,
         lib.C_LinstatExpCov_numeric_subset(x, 6, y, 1, w, inc, 1, t, ex, cv)},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.expected, k.got) << k.what;
}

TEST(Subsets, EntryPointsReturnTheRecordsAndSplitsOfTheNodesData) {
    // Through the registered entry points, with the protection and R_alloc
    // stacks as they were found: a shuffled subset is sorted first.
    RObjects r;
    std::mt19937 gen(15);
    const Data d = make_data(400, 2, 3, gen);
    std::vector<int> s = sample_cases(d.n, 120, gen);
    std::vector<int> shuffled = s;
    std::shuffle(shuffled.begin(), shuffled.end(), gen);
    // The first line of objects holds the whole data for the subset entry points; the next two
    // hold the node's cases, in increasing order, for the ordinary ones.
    SEXP x = r.dbl(d.x), f = r.factor(d.codes, 3), y = r.matrix(d.y, d.n, 2), w = r.ints(d.w);
    SEXP xs = r.dbl(pick(d.x, s)), fs = r.factor(pick(d.codes, s), 3);
    SEXP ys = r.matrix(pick_rows(d, s), 120, 2), ws = r.ints(pick(d.w, s));
    SEXP sub = r.ints(shuffled), mw = r.ints({5}), sel = r.lgl({1, 1});
    for (SEXP v : {x, f}) {
        SEXP got = R_NilValue, want = R_NilValue;
        Outcome o = guarded([&] { got = r.keep(lib.R_split_subset(v, y, w, mw, sub)); });
        EXPECT_RETURNS(o);
        // The outcome is not looked at: if R_split raised, want would stay NULL and the comparison
        // below would fail.
        guarded([&] { want = r.keep(lib.R_split(v == x ? xs : fs, ys, ws, mw)); });
        // With flags 0 R compares numbers by value, so 0 and -0 count as equal and NA matches NA.
        // The bit-for-bit comparisons are those made with same_doubles on the kernels.
        EXPECT_TRUE(R_compute_identical(got, want, 0));
    }
    SEXP got = R_NilValue, want = R_NilValue;
    Outcome o = guarded([&] {
        got = r.keep(lib.R_LinstatExpCov_subset(r.list({x, f}), sel, y, w, sub));
    });
    EXPECT_RETURNS(o);
    guarded([&] { want = r.keep(lib.R_LinstatExpCov(r.list({xs, fs}), sel, ys, ws)); });
    EXPECT_TRUE(R_compute_identical(got, want, 0));

    // The two 3s are not neighbours, so the repeat has to be found in a subset that is not yet in
    // order.
    SEXP repeated = r.ints({3, 9, 3});
    EXPECT_R_ERROR(guarded([&] { lib.R_split_subset(x, y, w, mw, repeated); }),
                   "R_split_subset: subset holds case 3 more than once");
    // The data has 400 cases, so 401 is the first number past the end.
    EXPECT_R_ERROR_MENTIONING(
        guarded([&] { lib.R_LinstatExpCov_subset(r.list({x}), r.lgl({1}), y, w, r.ints({401})); }),
        "R_LinstatExpCov_subset", "subset has case number 401");
}
