// The numeric search scores each split with linsplit::SideScorer, which
// reads only the diagonal of the side's covariance.  It must give the very
// bits that C_ExpCovLinstat followed by C_maxabsTestStatistic give, on both
// of C_ExpCovLinstat's paths (q = 1 and q > 1 multiply in other orders).
#include "harness.h"

#include <random>

namespace {

// One scoring problem: a side of weight s out of W, the moments of y, and
// the side statistic t.
struct Problem {
    int q, W;
    double s;
    std::vector<double> expInf, covInf, t;
};

class Draws {
  public:
    explicit Draws(std::uint64_t seed) : rng_(seed) {}

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // Doubles over many binades and both signs, with the odd exact zero.
    double wide() {
        if (uniform(0, 19) == 0) return 0.0;
        const double m = std::uniform_real_distribution<double>(-1, 1)(rng_);
        return std::ldexp(m, uniform(-30, 30));
    }

    double normal() { return std::normal_distribution<double>()(rng_); }

    int total_weight() {
        switch (uniform(0, 2)) {
        case 0:
            return uniform(2, 20);
        case 1:
            return uniform(21, 100000);
        default:
            return uniform(100001, 2147483647);
        }
    }

    // A side weight: mostly inside 0..W, including both ends and their
    // neighbours.
    int side_weight(int W) {
        switch (uniform(0, 5)) {
        case 0:
            return 0;
        case 1:
            return W;
        case 2:
            return 1;
        case 3:
            return W - 1;
        default:
            return uniform(0, W);
        }
    }

    // Moments and t drawn freely: any diagonal, including zero and negative
    // variances, and t near its expectation or far from it.
    Problem free_problem(int q) {
        Problem p{q, total_weight(), 0.0, {}, {}, {}};
        p.s = side_weight(p.W);
        for (int a = 0; a < q; a++)
            p.expInf.push_back(wide());
        for (int u = 0; u < q * q; u++)
            p.covInf.push_back(wide());
        for (int a = 0; a < q; a++) {
            double &v = p.covInf[a * (q + 1)];
            v = uniform(0, 3) == 0 ? -std::fabs(v) : std::fabs(v);
            const double centre = p.s * p.expInf[a];
            p.t.push_back(uniform(0, 1) ? centre + wide() : centre * (1 + 1e-9 * normal()));
        }
        return p;
    }

    // Moments computed from data, and t the statistic of a subset of the
    // cases, as a split would give them.  Needs the kernels: run under
    // guarded().
    void data_problem(int q, Problem *p, std::vector<double> *y, std::vector<int> *w,
                      std::vector<int> *side) {
        const int n = static_cast<int>(w->size());
        int W = 0;
        for (int i = 0; i < n; i++)
            W += (*w)[i];
        p->q = q;
        p->W = W;
        lib.C_ExpInf(y->data(), q, w->data(), W, n, p->expInf.data());
        lib.C_CovInf(y->data(), q, w->data(), W, n, p->expInf.data(), p->covInf.data());
        double s = 0.0;
        for (int a = 0; a < q; a++)
            p->t[a] = 0.0;
        for (int i = 0; i < n; i++) {
            if (!(*side)[i] || (*w)[i] == 0) continue;
            s += (*w)[i];
            for (int a = 0; a < q; a++)
                p->t[a] += (*y)[i + static_cast<std::size_t>(a) * n] * (*w)[i];
        }
        p->s = s;
    }

  private:
    std::mt19937_64 rng_;
};

// Scores every problem both ways; run under guarded().
void score_both(const std::vector<Problem> &problems, std::vector<double> *direct,
                std::vector<double> *kernels, std::vector<double> *exp, std::vector<double> *cov) {
    for (std::size_t i = 0; i < problems.size(); i++) {
        const Problem &p = problems[i];
        const linsplit::SideScorer scorer(p.expInf.data(), p.covInf.data(), p.q, p.W);
        (*direct)[i] = scorer.score(p.t.data(), p.s);
        lib.C_ExpCovLinstat(&p.s, &p.s, 1, p.q, p.W, p.expInf.data(), p.covInf.data(), exp->data(),
                            cov->data());
        (*kernels)[i] = lib.C_maxabsTestStatistic(p.t.data(), exp->data(), cov->data(), p.q, 0.0);
    }
}

void expect_same_scores(const std::vector<Problem> &problems) {
    std::vector<double> direct(problems.size()), kernels(problems.size());
    std::vector<double> exp(6), cov(36);
    EXPECT_RETURNS(guarded([&] { score_both(problems, &direct, &kernels, &exp, &cov); }));
    int mismatches = 0, positive = 0;
    for (std::size_t i = 0; i < problems.size(); i++) {
        positive += kernels[i] > 0;
        if (direct[i] == kernels[i]) continue; // +0 == -0: both zero counts as equal
        if (++mismatches <= 5) {
            const Problem &p = problems[i];
            ADD_FAILURE() << "q = " << p.q << ", W = " << p.W << ", s = " << p.s
                          << ": SideScorer gives " << direct[i] << ", the kernels " << kernels[i];
        }
    }
    EXPECT_EQ(0, mismatches);
    // Guard against draws that only ever compare zeros.
    EXPECT_GT(positive, static_cast<int>(problems.size()) / 4);
}

} // namespace

TEST(SideScorer, EqualsTheKernelsBitForBitOnFreelyDrawnMoments) {
    for (int q = 1; q <= 6; q++) {
        SCOPED_TRACE("q = " + std::to_string(q));
        Draws draws(1000 + q);
        std::vector<Problem> problems;
        for (int i = 0; i < 20000; i++)
            problems.push_back(draws.free_problem(q));
        expect_same_scores(problems);
    }
}

TEST(SideScorer, EqualsTheKernelsBitForBitOnMomentsOfData) {
    for (int q = 1; q <= 6; q++) {
        SCOPED_TRACE("q = " + std::to_string(q));
        Draws draws(2000 + q);
        std::vector<Problem> problems;
        for (int i = 0; i < 5000; i++) {
            const int n = draws.uniform(2, 40);
            std::vector<double> y(static_cast<std::size_t>(n) * q);
            std::vector<int> w(n), side(n);
            const double scale = std::ldexp(1.0, draws.uniform(-20, 20));
            for (double &v : y)
                v = i % 4 == 0 ? draws.uniform(-3, 3) : scale * draws.normal();
            int W = 0;
            for (int c = 0; c < n; c++) {
                w[c] = draws.uniform(0, i % 2 ? 1 : 50);
                side[c] = draws.uniform(0, 1);
                W += w[c];
            }
            if (W < 2) continue;
            Problem p{q,
                      0,
                      0.0,
                      std::vector<double>(q),
                      std::vector<double>(q * q),
                      std::vector<double>(q)};
            EXPECT_RETURNS(guarded([&] { draws.data_problem(q, &p, &y, &w, &side); }));
            problems.push_back(std::move(p));
        }
        expect_same_scores(problems);
    }
}
