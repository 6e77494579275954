/*
 * Calls of the conditional moments, the Kronecker product and the
 * standardisation kernels.
 */
#include "golden.h"

namespace {

// Draws random inputs for the kernels that form the mean and covariance of y, the moments of the
// linear statistic, the Kronecker product and the standardised statistics, and records what those
// kernels write. In the moment cases the weights come first, then y, then a sum of weights and a
// centre, because the later values may be computed from the earlier ones. Negative sizes are
// passed to a kernel as drawn, while its arrays are sized with 0. Result arrays start at marker
// values, and a result is recorded when c.call returns true.
int draw_n(Rng &g) {
    return g.pick({0, 1, 2, 3, 5, 20, 64, 65, 200, 700, 3000});
}

// Sums in 64 bits, then narrows to int without a clamp, so the weights given here must add up to
// an int.
int total(const std::vector<int> &w) {
    long long s = 0;
    for (int v : w)
        s += v;
    return static_cast<int>(s);
}

// The sum of weights a caller passes: mostly the true one, sometimes not.
int draw_sumweights(Rng &g, const std::vector<int> &w) {
    if (g.chance(0.8)) return total(w);
    return g.pick({0, 1, 2, -5, 10, 1000000, INT32_MAX});
}

// A mean of y to centre by: the weighted mean formed here, or any values.
std::vector<double> draw_centre(Rng &g, const std::vector<double> &y, int q,
                                const std::vector<int> &w, int n) {
    std::vector<double> e(static_cast<std::size_t>(q), 0.0);
    const int how = g.below(10);
    // Values 0 to 6 give the weighted mean, 7 and 8 arbitrary numbers, and 9 arbitrary numbers
    // with one entry made infinite or missing.
    if (how < 7) {
        double W = 0.0;
        for (int v : w)
            W += static_cast<double>(v);
        for (int j = 0; j < q; j++) {
            double s = 0.0;
            // y is stored by column, so case i of column j sits at j * n + i. With y 2 and 6 and
            // weights 1 and 3, s is 20, W is 4 and the mean 5.
            for (int i = 0; i < n; i++)
                s += y[static_cast<std::size_t>(j) * n + i] * static_cast<double>(w[i]);
            // Weights that are absent or cancel out give a centre of 0 instead of 0 / 0.
            e[j] = W != 0.0 ? s / W : 0.0;
        }
    } else {
        e = draw_doubles(g, q);
        if (how == 9 && q > 0) e[g.below(q)] = g.pick({R_PosInf, R_NaN, NA_REAL});
    }
    return e;
}

std::vector<int> moment_weights(Rng &g, int n) {
    // Only weights 0 and 1: one triangle of the covariance is summed.
    if (g.chance(0.3)) {
        std::vector<int> w(static_cast<std::size_t>(n));
        for (int &v : w)
            v = g.chance(0.8) ? 1 : 0;
        return w;
    }
    return draw_weights(g, n, true);
}

std::vector<double> moment_y(Rng &g, int n, int q) {
    std::vector<double> y = draw_matrix(g, n, q);
    if (g.chance(0.1)) sprinkle_missing(g, y, 0.05);
    return y;
}

int draw_q(Rng &g) {
    return g.chance(0.7) ? g.range(0, 12) : g.range(13, 40);
}

std::vector<double> draw_variances(Rng &g, int pq) {
    // A matrix whose diagonal holds variances of every kind: positive, 0,
    // negative, tiny, NaN.
    const std::size_t d = static_cast<std::size_t>(pq > 0 ? pq : 0);
    std::vector<double> s = draw_doubles(g, static_cast<int>(d * d));
    for (std::size_t k = 0; k < d; k++) {
        // A step of d + 1 walks the diagonal: for d 3 the places 0, 4 and 8. The values off it
        // stay as drawn.
        double &v = s[k * (d + 1)];
        // Eight values for six arms: 5, 6 and 7 fall to the default, so about three draws in eight
        // give an ordinary variance.
        switch (g.below(8)) {
        case 0: v = 0.0; break;
        case 1: v = -g.unif(); break;
        case 2: v = 1e-300 * g.unif(); break;
        case 3: v = R_NaN; break;
        case 4: v = R_PosInf; break;
        default: v = g.unif() * 4.0; break;
        }
    }
    return s;
}

// Listing 0.0 twice makes it come up more often. A NaN tolerance makes any ordering comparison
// with it false.
double draw_tol(Rng &g) {
    return g.pick({0.0, 0.0, 1e-8, 0.5, -1.0, R_NaN});
}

} // namespace

void moment_groups() {
    group("C_ExpInf/random", 600, [](Rng &g, Call &c) {
        const int n = draw_n(g), q = draw_q(g);
        std::vector<int> w = moment_weights(g, n);
        std::vector<double> y = moment_y(g, n, q);
        const int sw = draw_sumweights(g, w);
        std::vector<double> ans = marked_doubles(static_cast<std::size_t>(q));
        if (c.call([&] { lib.C_ExpInf(y.data(), q, w.data(), sw, n, ans.data()); }))
            c.out.ds(ans);
    });
    group("C_CovInf/random", 700, [](Rng &g, Call &c) {
        const int n = draw_n(g), q = draw_q(g);
        std::vector<int> w = moment_weights(g, n);
        std::vector<double> y = moment_y(g, n, q);
        const int sw = draw_sumweights(g, w);
        std::vector<double> e = draw_centre(g, y, q, w, n);
        std::vector<double> ans = marked_doubles(static_cast<std::size_t>(q) * q);
        if (c.call([&] { lib.C_CovInf(y.data(), q, w.data(), sw, n, e.data(), ans.data()); }))
            c.out.ds(ans);
    });
    // Many cases: the covariance sums in blocks of 8192 / q rows.
    group("C_CovInf/blocks", 12, [](Rng &g, Call &c) {
        // Each n here exceeds a block. For n 9000 and q 2 a block has 4096 rows, which makes two
        // full blocks and a rest of 808; q 17 gives 481 rows by integer division.
        const int n = g.pick({9000, 20000, 50000});
        const int q = g.pick({2, 3, 7, 12, 16, 17});
        std::vector<int> w = moment_weights(g, n);
        std::vector<double> y = draw_matrix(g, n, q, 0);
        const int sw = total(w);
        std::vector<double> e = draw_centre(g, y, q, w, n);
        std::vector<double> ans = marked_doubles(static_cast<std::size_t>(q) * q);
        if (c.call([&] { lib.C_CovInf(y.data(), q, w.data(), sw, n, e.data(), ans.data()); }))
            c.out.ds(ans);
    });
    group("C_kronecker/random", 400, [](Rng &g, Call &c) {
        const int m = g.range(-1, 5), n = g.range(-1, 5), r = g.range(-1, 5), s = g.range(-1, 5);
        const int am = m > 0 ? m : 0, an = n > 0 ? n : 0, br = r > 0 ? r : 0, bs = s > 0 ? s : 0;
        std::vector<double> A = draw_doubles(g, am * an), B = draw_doubles(g, br * bs);
        // The result has m * r rows and n * s columns: 2 x 3 with 4 x 5 needs 8 * 15 = 120 places.
        std::vector<double> ans = marked_doubles(static_cast<std::size_t>(am * br) * (an * bs));
        if (c.call([&] { lib.C_kronecker(A.data(), m, n, B.data(), r, s, ans.data()); }))
            c.out.ds(ans);
    });
    group("C_ExpCovLinstat/random", 600, [](Rng &g, Call &c) {
        int p = g.range(0, 6), q = g.range(0, 6);
        if (g.chance(0.03)) p = -1;
        if (g.chance(0.03)) q = -2;
        // Comes after the negative sizes and replaces them, so a case set to 1 by 1 keeps no
        // negative size.
        if (g.chance(0.2)) p = q = 1;
        const int ap = p > 0 ? p : 0, aq = q > 0 ? q : 0;
        std::vector<double> swx = draw_doubles(g, ap), swx2 = draw_doubles(g, ap * ap);
        std::vector<double> e = draw_doubles(g, aq), cov = draw_doubles(g, aq * aq);
        const int sw = g.pick({0, 1, 2, 3, 10, 100, 1000000, INT32_MAX, -4});
        const std::size_t d = static_cast<std::size_t>(ap) * aq;
        std::vector<double> ans_e = marked_doubles(d), ans_c = marked_doubles(d * d);
        if (c.call([&] {
                lib.C_ExpCovLinstat(swx.data(), swx2.data(), p, q, sw, e.data(), cov.data(),
                                    ans_e.data(), ans_c.data());
            })) {
            c.out.ds(ans_e);
            c.out.ds(ans_c);
        }
    });
    // p * q past the largest product whose covariance length fits an int:
    // refused before any array is read.
    group("C_ExpCovLinstat/too-large", 3, [](Rng &, Call &c) {
        // 46340 squared is 2147395600 and fits an int; 46341 squared does not. The third case
        // reaches 216 * 215 = 46440 though neither factor is large.
        const int p = c.index == 1 ? 46341 : c.index == 2 ? 1 : 216;
        const int q = c.index == 1 ? 1 : c.index == 2 ? 46341 : 215;
        double one = 1.0;
        if (c.call([&] {
                // Single doubles and null results are enough, since the kernel must refuse before
                // touching them.
                lib.C_ExpCovLinstat(&one, &one, p, q, 10, &one, &one, nullptr, nullptr);
            }))
            c.out.d(one);
    });
}

void teststat_groups() {
    // Builds the body for either kernel, so both groups draw inputs in the same way. The flag is
    // captured by value, since the returned lambda outlives this call.
    auto standardised = [](bool absolute) {
        return [absolute](Rng &g, Call &c) {
            const int pq = g.chance(0.05) ? -1 : g.range(0, 20);
            const int d = pq > 0 ? pq : 0;
            std::vector<double> t = draw_doubles(g, d), mu = draw_doubles(g, d);
            std::vector<double> sigma = draw_variances(g, d);
            const double tol = draw_tol(g);
            std::vector<double> ans = marked_doubles(static_cast<std::size_t>(d));
            if (c.call([&] {
                    (absolute ? lib.C_absstandardize : lib.C_standardize)(
                        t.data(), mu.data(), sigma.data(), pq, tol, ans.data());
                }))
                c.out.ds(ans);
        };
    };
    group("C_standardize/random", 400, standardised(false));
    group("C_absstandardize/random", 400, standardised(true));
    group("C_maxabsTestStatistic/random", 500, [](Rng &g, Call &c) {
        const int pq = g.chance(0.05) ? -1 : g.range(0, 20);
        const int d = pq > 0 ? pq : 0;
        std::vector<double> t = draw_doubles(g, d), mu = draw_doubles(g, d);
        std::vector<double> sigma = draw_variances(g, d);
        const double tol = draw_tol(g);
        double r = 0.0;
        if (c.call([&] {
                r = lib.C_maxabsTestStatistic(t.data(), mu.data(), sigma.data(), pq, tol);
            }))
            c.out.d(r);
    });
    group("C_abs_double/random", 300, [](Rng &g, Call &c) {
        const int n = g.range(-1, 30);
        std::vector<double> x = draw_doubles(g, n > 0 ? n : 0);
        sprinkle_missing(g, x, 0.1);
        for (double &v : x)
            if (g.chance(0.5)) v = -v;
        // The extra element lies just past the n values and is recorded with them, so a write
        // beyond n shows. It is added after the sign changes, which leave it alone.
        x.push_back(marker_double());
        if (c.call([&] { lib.C_abs_double(x.data(), n); })) c.out.ds(x);
    });
    group("C_max_double/random", 300, [](Rng &g, Call &c) {
        const int n = g.range(-1, 30);
        std::vector<double> x = draw_doubles(g, n > 0 ? n : 0);
        sprinkle_missing(g, x, 0.1);
        for (double &v : x)
            if (g.chance(0.5)) v = -v;
        double r = 0.0;
        if (c.call([&] { r = lib.C_max_double(x.data(), n); })) c.out.d(r);
    });
}
