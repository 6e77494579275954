// The statistics driver C_LinstatExpCov and the entry point R_LinstatExpCov,
// called from native code with R objects built here.
#include "harness.h"

namespace {

std::vector<double> doubles_of(SEXP v) {
    return std::vector<double>(REAL(v), REAL(v) + XLENGTH(v));
}

// A complete record: (p, q), then statistic, expectation and covariance of
// lengths pq, pq and (pq)^2, all without attributes.
void expect_record_shape(SEXP rec, int p, int q) {
    ASSERT_EQ(VECSXP, TYPEOF(rec));
    ASSERT_EQ(4, XLENGTH(rec));
    SEXP dims = VECTOR_ELT(rec, 0);
    ASSERT_EQ(INTSXP, TYPEOF(dims));
    ASSERT_EQ(2, XLENGTH(dims));
    EXPECT_EQ(p, INTEGER(dims)[0]);
    EXPECT_EQ(q, INTEGER(dims)[1]);
    const R_xlen_t lengths[] = {2, static_cast<R_xlen_t>(p) * q, static_cast<R_xlen_t>(p) * q,
                                static_cast<R_xlen_t>(p) * q * p * q};
    for (int i = 0; i < 4; i++) {
        SEXP el = VECTOR_ELT(rec, i);
        if (i > 0) {
            ASSERT_EQ(REALSXP, TYPEOF(el)) << "element " << i;
        }
        EXPECT_EQ(lengths[i], XLENGTH(el)) << "element " << i;
        EXPECT_EQ(R_NilValue, ATTRIB(el)) << "element " << i;
    }
}

void expect_untouched(SEXP rec) {
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(R_NilValue, VECTOR_ELT(rec, i)) << "element " << i;
}

Outcome run_driver(SEXP x, SEXP y, SEXP w, int *masked, SEXP rec) {
    return guarded([&] { lib.C_LinstatExpCov(x, y, w, masked, rec); });
}

} // namespace

TEST(Driver, NumericIntegerAndScoredOrderedVariablesGiveTheSameRecord) {
    // g(x) = (1, -, 0) with y = (2, 100, 6) and weights (1, 7, 3): the missing
    // case is masked, W = 4, T = 2, E = 1 * 5 and V = 3 (the moments example).
    RObjects r;
    SEXP y = r.dbl({2, 100, 6});
    SEXP w = r.ints({1, 7, 3});
    SEXP ordered = r.factor({1, NA_INTEGER, 2}, 3, true);
    Rf_setAttrib(ordered, Rf_install("scores"), r.dbl({1, 0})); // code 2 = #scores: accepted
    // An NA score masks its level, as the missing code masks its case.
    SEXP na_scored = r.factor({2, 1, 3}, 3, true);
    Rf_setAttrib(na_scored, Rf_install("scores"), r.dbl({NA_REAL, 1, 0}));
    // Scores mean nothing to a plain integer vector.
    SEXP scored_int = r.ints({1, NA_INTEGER, 0});
    Rf_setAttrib(scored_int, Rf_install("scores"), r.dbl({7, 7, 7}));
    struct Case {
        const char *what;
        SEXP x;
    } cases[] = {
        {"double", r.dbl({1, NA_REAL, 0})},
        {"integer", r.ints({1, NA_INTEGER, 0})},
        {"ordered factor through its scores", ordered},
        {"one-column double matrix", r.matrix({1, NA_REAL, 0}, 3, 1)},
        {"first column of a two-column double matrix", r.matrix({1, NA_REAL, 0, 9, 9, 9}, 3, 2)},
        {"ordered factor with an NA score", na_scored},
        {"integer vector with scores", scored_int},
    };
    for (const Case &c : cases) {
        SEXP rec = r.record();
        int masked[3] = {-9, -9, -9};
        EXPECT_RETURNS(run_driver(c.x, y, w, masked, rec));
        expect_record_shape(rec, 1, 1);
        EXPECT_EQ(2.0, REAL(VECTOR_ELT(rec, 1))[0]) << c.what;
        EXPECT_EQ(5.0, REAL(VECTOR_ELT(rec, 2))[0]) << c.what;
        EXPECT_DOUBLE_EQ(3.0, REAL(VECTOR_ELT(rec, 3))[0]) << c.what;
        EXPECT_EQ(1, masked[0]) << c.what;
        EXPECT_EQ(0, masked[1]) << c.what;
        EXPECT_EQ(3, masked[2]) << c.what;
    }
}

TEST(Driver, UnorderedFactorKeepsUntakenLevelsAsZeroRowsAndColumns) {
    // Three levels, level 2 taken by no case; the missing code's weight is
    // masked.  W = 7, swx = (2, 0, 5), expInf = (17/7, 170/7).
    RObjects r;
    SEXP x = r.factor({3, 1, NA_INTEGER, 3}, 3);
    SEXP y = r.matrix({1, 2, 100, 3, 10, 20, 1000, 30}, 4, 2);
    SEXP w = r.ints({1, 2, 5, 4});
    SEXP rec = r.record();
    int masked[4];
    EXPECT_RETURNS(run_driver(x, y, w, masked, rec));
    expect_record_shape(rec, 3, 2);
    EXPECT_EQ(0, masked[2]);
    const std::vector<double> t = doubles_of(VECTOR_ELT(rec, 1));
    const std::vector<double> expected_t = {4, 0, 13, 40, 0, 130};
    EXPECT_EQ(expected_t, t);
    const std::vector<double> e = doubles_of(VECTOR_ELT(rec, 2));
    const double swx[] = {2, 0, 5}, mean[] = {17.0 / 7, 170.0 / 7};
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(swx[k] * mean[j], e[k + 3 * j]);
    // Every covariance entry involving level 2 (k = 1) is zero; the others
    // are not (y varies within the taken levels).
    const std::vector<double> v = doubles_of(VECTOR_ELT(rec, 3));
    for (int u = 0; u < 6; u++)
        for (int s = 0; s < 6; s++) {
            if (u % 3 == 1 || s % 3 == 1)
                EXPECT_TRUE(same_double(0.0, v[u + 6 * s])) << "(" << u << ", " << s << ")";
            else
                EXPECT_NE(0.0, v[u + 6 * s]) << "(" << u << ", " << s << ")";
        }
}

TEST(Driver, WeightSumsOfOneOrLessGiveZeroRecordsWithoutError) {
    RObjects r;
    const struct Case {
        const char *what;
        SEXP x, y, w;
        int p, q;
    } cases[] = {
        {"factor, all weights zero", r.factor({1, 2, 3}, 3), r.matrix({1, 2, 3, 4, 5, 6}, 3, 2),
         r.ints({0, 0, 0}), 3, 2},
        {"one case of weight 1", r.dbl({1, 2}), r.dbl({1, 5}), r.ints({1, 0}), 1, 1},
        {"every value missing", r.dbl({NA_REAL, NA_REAL}), r.dbl({1, 5}), r.ints({4, 4}), 1, 1},
        {"no cases", r.dbl({}), r.matrix({}, 0, 2), r.ints({}), 1, 2},
        {"factor without cases", r.factor({}, 2), r.dbl({}), r.ints({}), 2, 1},
    };
    for (const Case &c : cases) {
        SEXP rec = r.record();
        int masked[3];
        SCOPED_TRACE(c.what);
        EXPECT_RETURNS(run_driver(c.x, c.y, c.w, masked, rec));
        expect_record_shape(rec, c.p, c.q);
        for (int i = 1; i < 4; i++)
            for (double v : doubles_of(VECTOR_ELT(rec, i)))
                EXPECT_TRUE(same_double(0.0, v)) << c.what << ", element " << i;
    }
    // Two cases of weight 1 are enough for the full computation.
    SEXP rec = r.record();
    int masked[2];
    EXPECT_RETURNS(run_driver(r.dbl({1, 0}), r.dbl({1, 5}), r.ints({1, 1}), masked, rec));
    EXPECT_EQ(3.0, REAL(VECTOR_ELT(rec, 2))[0]);        // swx expInf = 1 * 3
    EXPECT_DOUBLE_EQ(4.0, REAL(VECTOR_ELT(rec, 3))[0]); // covInf s (W - s) / (W - 1) = 4
}

TEST(Driver, BadArgumentsAreRefusedBeforeTheRecordIsTouched) {
    RObjects r;
    SEXP y3 = r.dbl({1, 2, 3});
    SEXP w3 = r.ints({1, 1, 1});
    SEXP x3 = r.dbl({1, 2, 3});
    SEXP over_scored = r.factor({1, 3, 2}, 3, true);
    Rf_setAttrib(over_scored, Rf_install("scores"), r.dbl({1, 2}));
    SEXP char_x = r.keep(Rf_mkString("a"));
    SEXP wide_y = r.matrix(std::vector<double>(46341, 1.0), 1, 46341);

    // Exact messages where the library's contract fixes them.
    const struct Exact {
        const char *what;
        SEXP x, y, w;
        const char *message;
    } exact[] = {
        {"y has other rows", x3, r.dbl({1, 2, 3, 4}), w3,
         "R_ExpCovLinstat: y does not have 3 rows"},
        {"both shapes wrong: the rows are named", x3, r.dbl({1, 2}), r.ints({1}),
         "R_ExpCovLinstat: y does not have 3 rows"},
        {"weights of another length", x3, y3, r.ints({1, 1}),
         "R_ExpCovLinstat: vector of case weights does not have 3 elements"},
        {"a code beyond the scores", over_scored, y3, w3, "incorrect scores attribute"},
    };
    for (const Exact &c : exact) {
        SEXP rec = r.record();
        int masked[4];
        SCOPED_TRACE(c.what);
        EXPECT_R_ERROR(run_driver(c.x, c.y, c.w, masked, rec), c.message);
        expect_untouched(rec);
    }

    // The checks the library adds: a message that names the driver and what
    // is wrong.
    const struct Added {
        const char *what;
        SEXP x, y, w;
        const char *mentions;
    } added[] = {
        {"logical x", r.lgl({1, 0, 1}), y3, w3, "'logical'"},
        {"character x", char_x, r.dbl({1}), r.ints({1}), "'character'"},
        {"list x", r.list({x3}), r.dbl({1}), r.ints({1}), "'list'"},
        {"integer y", x3, r.ints({1, 2, 3}), w3, "'integer'"},
        {"double weights", x3, y3, r.dbl({1, 1, 1}), "'double'"},
        {"factor code above its levels", r.factor({1, 4, 2}, 3), y3, w3, "level code 4"},
        {"factor code 0 at a negative weight", r.factor({1, 0, 2}, 3), y3, r.ints({1, -1, 1}),
         "level code 0"},
        {"missing code of an ordered factor's level beyond scores", over_scored, y3,
         r.ints({1, 0, 1}), ""},
        {"missing weight at a present case", x3, y3, r.ints({1, NA_INTEGER, 1}), "missing"},
        {"weights beyond 32 bits", r.dbl({1, 2}), r.dbl({1, 2}), r.ints({2147483647, 1}),
         "2147483648"},
        {"p q above 46340", r.dbl({1}), wide_y, r.ints({1}), "46340"},
    };
    for (const Added &c : added) {
        SEXP rec = r.record();
        int masked[4];
        Outcome o = run_driver(c.x, c.y, c.w, masked, rec);
        EXPECT_TRUE(o.raised) << c.what;
        EXPECT_TRUE(o.balanced) << c.what;
        if (std::string(c.what).rfind("missing code of", 0) == 0) {
            // A zero weight does not excuse a code beyond the scores: the
            // mapping runs before the masking.
            EXPECT_EQ("incorrect scores attribute", o.message) << c.what;
        } else {
            EXPECT_TRUE(starts_with(o.message, "C_LinstatExpCov: ")) << c.what << ": " << o.message;
            EXPECT_NE(std::string::npos, o.message.find(c.mentions)) << c.what << ": " << o.message;
        }
        expect_untouched(rec);
    }

    // A record that is not a list of four.
    int masked[3];
    Outcome o = run_driver(x3, y3, w3, masked, r.keep(Rf_allocVector(VECSXP, 3)));
    EXPECT_TRUE(o.raised);
    EXPECT_TRUE(starts_with(o.message, "C_LinstatExpCov: ")) << o.message;
}

TEST(Driver, EntryPointSelectsVariablesAndNamesThemByPosition) {
    RObjects r;
    SEXP y = r.dbl({2, 100, 6});
    SEXP w = r.ints({1, 7, 3});
    // The second variable has the wrong length but is not selected, so it
    // is never examined; NA selects the third.
    SEXP x = r.list({r.dbl({1, NA_REAL, 0}), r.dbl({1, 2}), r.ints({1, NA_INTEGER, 0})});
    SEXP ans = R_NilValue;
    EXPECT_RETURNS(guarded([&] {
        ans = r.keep(lib.R_LinstatExpCov(x, r.lgl({1, 0, NA_LOGICAL}), y, w));
    }));
    ASSERT_EQ(VECSXP, TYPEOF(ans));
    ASSERT_EQ(3, XLENGTH(ans));
    EXPECT_EQ(R_NilValue, VECTOR_ELT(ans, 1));
    for (int i : {0, 2}) {
        expect_record_shape(VECTOR_ELT(ans, i), 1, 1);
        EXPECT_EQ(5.0, REAL(VECTOR_ELT(VECTOR_ELT(ans, i), 2))[0]);
    }

    Outcome o = guarded([&] {
        lib.R_LinstatExpCov(r.list({r.dbl({1, 2, 3}), r.lgl({1, 1, 1})}), r.lgl({1, 1}), y, w);
    });
    EXPECT_TRUE(o.raised);
    EXPECT_TRUE(o.balanced);
    EXPECT_TRUE(starts_with(o.message, "R_LinstatExpCov: variable 2 ")) << o.message;
}

TEST(Driver, LargeRecordsTakenInPiecesAreTheKernelsBitsInOnePass) {
    // The driver looks at the interrupt between pieces of a grain (2^21
    // units) of work each, its sums running on from piece to piece; the
    // kernels below take each in one pass.  The sizes make every sum come
    // in pieces: the cases of the column sums, the weights' sums and the
    // variances (n > 2^21), and the columns of the Kronecker products (a
    // covariance of 900 x 900).
    struct Case {
        const char *what;
        int n, p, q; // p = 1: a double variable
    } cases[] = {{"double, two columns", (1 << 21) + 4099, 1, 2},
                 {"double, one column", (1 << 21) + 4099, 1, 1},
                 {"factor, one column", (1 << 21) + 4099, 3, 1},
                 {"factor, wide covariance", 500, 30, 30}};
    for (const Case &c : cases) {
        RObjects r;
        const int n = c.n, p = c.p, q = c.q, d = p * q;
        std::vector<double> xv(n), yv(static_cast<std::size_t>(n) * q);
        std::vector<int> codes(n), w(n);
        for (int i = 0; i < n; i++) {
            xv[i] = std::sin(0.37 * i) * 3 + 1;
            codes[i] = 1 + (i * 7 + i / 3) % p;
            w[i] = (i * 5 + 1) % 4;
        }
        for (std::size_t u = 0; u < yv.size(); u++)
            yv[u] = std::cos(0.11 * u) * (u % 7 + 1) + 1e3;
        SEXP x = p == 1 ? r.dbl(xv) : r.factor(codes, p);
        SEXP y = r.matrix(yv, n, q), weights = r.ints(w);
        SEXP full = r.record(), var = r.record();
        std::vector<int> masked(n);
        EXPECT_RETURNS(guarded([&] {
            lib.C_LinstatExpCov(x, y, weights, masked.data(), full);
            lib.C_LinstatExpVar(x, y, weights, masked.data(), var);
        }));
        int W = 0;
        for (int i = 0; i < n; i++)
            W += w[i];
        std::vector<double> swx(p), swx2(p * p), T(d), e(q), cov(q * q), E(d), C(d * d), v(q),
            E2(d), V(d), swx2_diag(p);
        EXPECT_RETURNS(guarded([&] {
            if (p == 1) {
                lib.C_swx_numeric(xv.data(), w.data(), n, swx.data(), swx2.data());
                lib.C_Linstat_numeric(xv.data(), yv.data(), q, w.data(), n, T.data());
            } else {
                lib.C_swx_factor(codes.data(), p, w.data(), n, swx.data(), swx2.data());
                lib.C_Linstat_factor(codes.data(), p, yv.data(), q, w.data(), n, T.data());
            }
            lib.C_ExpInf(yv.data(), q, w.data(), W, n, e.data());
            lib.C_CovInf(yv.data(), q, w.data(), W, n, e.data(), cov.data());
            lib.C_ExpCovLinstat(swx.data(), swx2.data(), p, q, W, e.data(), cov.data(), E.data(),
                                C.data());
        }));
        for (int k = 0; k < p; k++)
            swx2_diag[k] = swx2[k * (p + 1)];
        lib.C_VarInf(yv.data(), q, w.data(), W, n, e.data(), v.data());
        lib.C_ExpVarLinstat(swx.data(), swx2_diag.data(), p, q, W, e.data(), v.data(), E2.data(),
                            V.data());
        const struct {
            SEXP record;
            const std::vector<double> *expected[3];
            const char *what;
        } records[] = {{full, {&T, &E, &C}, "full"}, {var, {&T, &E2, &V}, "variances"}};
        for (const auto &rec : records)
            for (int el = 1; el <= 3; el++) {
                const std::vector<double> &want = *rec.expected[el - 1];
                SEXP got = VECTOR_ELT(rec.record, el);
                ASSERT_EQ(static_cast<R_xlen_t>(want.size()), XLENGTH(got));
                EXPECT_EQ(0, std::memcmp(want.data(), REAL(got), want.size() * sizeof(double)))
                    << c.what << ", " << rec.what << " record, element " << el;
            }
    }
}
