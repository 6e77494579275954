/*
 * Calls of the statistics driver and of the two split searches, which take
 * R objects for x and y.
 */
#include "golden.h"

namespace {

// Sizes include 0, 1 and 2, so that empty inputs and inputs too small to divide come up among the
// ordinary ones.
int draw_n(Rng &g) {
    return g.pick({0, 1, 2, 3, 4, 7, 20, 65, 200, 1000});
}

// y as a matrix, or (one column) now and then a plain vector.
SEXP draw_y(Rng &g, Keep &keep, int n, int q, int kind = -1) {
    std::vector<double> v = draw_matrix(g, n, q, kind);
    // The chance is drawn only for q == 1, because && stops early; with more columns the generator
    // moves on one draw less.
    if (q == 1 && g.chance(0.3)) return keep.dbl(v);
    return keep.matrix(v, n, q);
}

// A variable for the driver: double, integer, ordered factor (with or
// without scores) or unordered factor.
SEXP draw_variable(Rng &g, Keep &keep, int n) {
    // Of the five values, 3 and 4 both fall to the default, so an unordered factor comes up twice
    // as often as each other kind.
    switch (g.below(5)) {
    case 0: {
        std::vector<double> x = draw_doubles(g, n);
        sprinkle_missing(g, x, g.pick({0.0, 0.1, 0.3}));
        return keep.dbl(x);
    }
    case 1: {
        std::vector<int> x(static_cast<std::size_t>(n));
        for (int &v : x)
            v = g.chance(0.1) ? NA_INTEGER : g.range(-5, 40);
        return keep.ints(x);
    }
    case 2: {
        const int K = g.range(1, 8);
        SEXP x = keep.factor(draw_codes(g, n, K), K, true);
        // The factors left without a "scores" attribute reach the driver with their codes alone.
        // The others get scores that are double (kind 0), integer (1) or logical (2).
        if (g.chance(0.6)) {
            SEXP scores;
            const int kind = g.below(3);
            if (kind == 0) {
                // The scores are protected by hand, as nothing refers to them until Rf_setAttrib
                // ties them to x. UNPROTECT(1) below pops only the top of R's stack, so nothing
                // may be left protected in between.
                scores = PROTECT(Rf_allocVector(REALSXP, K));
                for (int k = 0; k < K; k++)
                    REAL(scores)[k] = draw_doubles(g, 1, 4)[0];
            } else {
                // R stores logicals as ints, so INTEGER() fills both kinds; a logical gets 0 or 1
                // only.
                scores = PROTECT(Rf_allocVector(kind == 1 ? INTSXP : LGLSXP, K));
                for (int k = 0; k < K; k++)
                    INTEGER(scores)[k] = kind == 1 ? g.range(-9, 9) : g.below(2);
            }
            Rf_setAttrib(x, Rf_install("scores"), scores);
            UNPROTECT(1);
        }
        return x;
    }
    default: {
        const int K = g.range(1, 16);
        return keep.factor(draw_codes(g, n, K), K);
    }
    }
}

// Writes the four elements of the record by their stored type. An element that is neither integer
// nor double leaves only its negated type number, so one still NULL (type 0) shows as 0 and a
// character vector (type 16) as -16. rec must be a list of at least four, which is why it is read
// only after a successful call.
void record_list(Out &out, SEXP rec) {
    for (int k = 0; k < 4; k++) {
        SEXP e = VECTOR_ELT(rec, k);
        if (TYPEOF(e) == INTSXP)
            out.is(INTEGER(e), static_cast<std::size_t>(XLENGTH(e)));
        else if (TYPEOF(e) == REALSXP)
            out.ds(REAL(e), static_cast<std::size_t>(XLENGTH(e)));
        else
            out.i(-static_cast<int>(TYPEOF(e)));
    }
}

// n is the length of the masked weights and comes from the caller, since x and y may disagree
// about it in the refusals. The weights and the record are written only when the call reports
// success; masked is written whole, including entries the driver did not touch.
void driver_call(Call &c, SEXP x, SEXP y, SEXP w, SEXP ans, int n) {
    std::vector<int> masked = marked_ints(static_cast<std::size_t>(n));
    if (c.call([&] { lib.C_LinstatExpCov(x, y, w, masked.data(), ans); })) {
        c.out.is(masked);
        record_list(c.out, ans);
    }
}

// Sums in 64 bits and clamps to the range of int, so that the total can serve as a minweight: two
// weights of 2000000000 give 4000000000, returned as 2147483647.
int sum_of(const std::vector<int> &w) {
    long long s = 0;
    for (int v : w)
        s += v;
    return s > INT32_MAX ? INT32_MAX : s < INT32_MIN ? INT32_MIN : static_cast<int>(s);
}

// Takes bounds around the total as well as fixed ones: a total of 20 offers 10, 20 and 21, the
// last more than all cases weigh together. total + 1 is formed only below INT32_MAX, where it
// cannot overflow. The 1 is listed twice and so comes up more often.
int draw_minweight(Rng &g, int total) {
    return g.pick({0, 1, 1, 2, 3, total / 2, total, total < INT32_MAX ? total + 1 : total, -1,
                   -50, INT32_MAX, -INT32_MAX});
}

struct Search {
    std::vector<double> expInf, covInf;
    std::vector<double> cut;
    std::vector<int> levels;
};

// q sizes the buffers and must cover the columns of y that the search works on, as the library
// gets bare pointers. w is a bare pointer too, so it needs one entry per case.
void numeric_call(Call &c, SEXP x, SEXP y, const std::vector<int> &w, int minweight, int q) {
    std::vector<double> e = marked_doubles(static_cast<std::size_t>(q));
    // The cast comes before the product, so q * q is formed as a size_t and not as an int, which
    // 46341 columns would overflow.
    std::vector<double> cov = marked_doubles(static_cast<std::size_t>(q) * q);
    std::vector<double> cut = marked_doubles(1);
    if (c.call([&] {
            lib.C_split_numeric(x, y, w.data(), minweight, e.data(), cov.data(), cut.data());
        })) {
        c.out.ds(cut);
        c.out.ds(e);
        c.out.ds(cov);
    }
}

void factor_call(Call &c, SEXP x, SEXP y, const std::vector<int> &w, int minweight, int K,
                 int q) {
    std::vector<double> e = marked_doubles(static_cast<std::size_t>(q));
    std::vector<double> cov = marked_doubles(static_cast<std::size_t>(q) * q);
    // One side per level. K can be 0, which gives an empty vector; the test keeps a negative K
    // from turning into a huge size.
    std::vector<int> split = marked_ints(static_cast<std::size_t>(K > 0 ? K : 0));
    if (c.call([&] {
            lib.C_split_factor(x, y, w.data(), minweight, e.data(), cov.data(), split.data());
        })) {
        c.out.is(split);
        c.out.ds(e);
        c.out.ds(cov);
    }
}

// Weights for the searches, which take them unmasked: a case of weight 0
// or with x missing takes no part.
std::vector<int> search_weights(Rng &g, int n) {
    return draw_weights(g, n, g.chance(0.15));
}

// Codes for the factor search: missing codes only at cases of weight 0,
// where they are never read, unless `bad`.
std::vector<int> search_codes(Rng &g, const std::vector<int> &w, int K) {
    std::vector<int> codes = draw_codes(g, static_cast<int>(w.size()), K, false);
    // Three unusable codes are possible: NA, 0 and one past the last level, such as 4 for K = 3. A
    // case of negative weight keeps its valid code, since only weight 0 keeps a code from being
    // read.
    for (std::size_t k = 0; k < w.size(); k++)
        if (w[k] == 0 && g.chance(0.2)) codes[k] = g.pick({NA_INTEGER, 0, K + 1});
    return codes;
}

} // namespace

void driver_groups() {
    group("C_LinstatExpCov/random", 1500, [](Rng &g, Call &c) {
        Keep keep;
        // All inputs come from the one generator in the order of these statements; moving a draw,
        // or adding one, changes the inputs drawn after it.
        const int n = draw_n(g), q = g.range(1, 12);
        SEXP x = draw_variable(g, keep, n);
        SEXP y = draw_y(g, keep, n, q);
        std::vector<int> wv = draw_weights(g, n, g.chance(0.1));
        SEXP w = keep.ints(wv);
        driver_call(c, x, y, w, keep(Rf_allocVector(VECSXP, 4)), n);
    });
    // Refusals, one argument at a time; the others valid.
    group("C_LinstatExpCov/refused", 26, [](Rng &g, Call &c) {
        Keep keep;
        const int n = 12;
        SEXP x = keep.dbl(draw_doubles(g, n, 0));
        SEXP y = keep.matrix(draw_matrix(g, n, 2, 0), n, 2);
        SEXP w = keep.ints(std::vector<int>(n, 1));
        SEXP ans = keep(Rf_allocVector(VECSXP, 4));
        // The cases below edit these codes before keep.factor() builds x from them.
        std::vector<int> codes = draw_codes(g, n, 3, false);
        int nx = n;
        // Each numbered case replaces part of a valid set of arguments. Index 26 has no label and
        // takes the default, where y is a plain vector without dimensions.
        switch (c.index) {
        case 1: ans = keep(Rf_allocVector(VECSXP, 3)); break;
        case 2: ans = keep(Rf_allocVector(INTSXP, 4)); break;
        case 3: x = keep.eval("letters[1:12]"); break;
        case 4: x = keep.eval("as.list(1:12)"); break;
        case 5: y = keep.ints(std::vector<int>(n, 1)); break;
        case 6: y = keep.matrix(draw_matrix(g, n + 1, 1, 0), n + 1, 1); break;
        case 7: w = keep.dbl(std::vector<double>(n, 1.0)); break;
        case 8: w = keep.ints(std::vector<int>(n - 1, 1)); break;
        // 46341 is the least number whose square leaves an int: 46340 squared is 2147395600, 46341
        // squared is 2147488281, above 2147483647.
        case 9: x = keep.factor(codes, 46341); break;
        // Here levels and columns are harmless alone, but 3000 * 16 = 48000, and 48000 squared is
        // 2304000000, more than an int holds.
        case 10: {
            x = keep.factor(codes, 3000);
            y = keep.matrix(draw_matrix(g, n, 16, 0), n, 16);
            break;
        }
        // Codes 4 and 0 lie just outside the levels 1..3 on either side; the next case has NA in
        // their place.
        case 11: codes[4] = 4; x = keep.factor(codes, 3); break;
        case 12: codes[5] = 0; x = keep.factor(codes, 3); break;
        case 13: codes[6] = NA_INTEGER; x = keep.factor(codes, 3); break;
        case 14: {
            x = keep.factor(codes, 3, true);
            Rf_setAttrib(x, Rf_install("scores"), keep.eval("c('a', 'b', 'c')"));
            break;
        }
        case 15: {
            x = keep.factor(codes, 3, true);
            Rf_setAttrib(x, Rf_install("scores"), keep.dbl({1.0, 2.0}));
            break;
        }
        case 16: {
            // A negative code in a factor with scores, where the code picks the score: -1 would
            // point before the first of them.
            codes[2] = -1;
            x = keep.factor(codes, 3, true);
            Rf_setAttrib(x, Rf_install("scores"), keep.dbl({1.0, 2.0, 4.0}));
            break;
        }
        // The weight is NA at a case where x is present, so the mask for missing x does not remove
        // it, unlike in case 19.
        case 17: {
            std::vector<int> wv(n, 1);
            wv[3] = NA_INTEGER;
            w = keep.ints(wv);
            break;
        }
        // Each weight is a valid 536870911, but five of them already exceed an int, and here there
        // are twelve.
        case 18: w = keep.ints(std::vector<int>(n, INT32_MAX / 4)); break;
        case 19: {
            // NA weight where x is missing: masked away.
            std::vector<double> xv = draw_doubles(g, n, 0);
            xv[3] = NA_REAL;
            x = keep.dbl(xv);
            std::vector<int> wv(n, 1);
            wv[3] = NA_INTEGER;
            w = keep.ints(wv);
            break;
        }
        // With no rows the 46341 columns cost no memory, yet their square still leaves an int. x,
        // w and nx shrink to 0 along with y, so that the lengths agree and only the column count
        // stands out.
        case 20: y = keep.eval("matrix(numeric(0), 0, 46341)"); nx = 0; x = keep.dbl({}); w = keep.ints({}); break;
        case 21: x = keep.eval("structure(1:12, levels = globalenv(), class = 'factor')"); break;
        case 22: x = keep.eval("structure(1:12, class = c('ordered', 'factor'))"); break;
        case 23: x = keep.eval("matrix(as.double(1:24), 12, 2)"); break;
        // The codes run to 12 with only three levels declared, so the codes from 4 on are out of
        // range.
        case 24: x = keep.eval("structure(1:12, levels = paste0('L', 1:3), class = 'factor')"); break;
        // The sum leaves an int on the negative side. -INT32_MAX is still an ordinary weight;
        // NA_INTEGER is one less.
        case 25: w = keep.ints(std::vector<int>(n, -INT32_MAX)); break;
        default: y = keep.dbl(draw_doubles(g, n, 0)); break;
        }
        driver_call(c, x, y, w, ans, nx);
    });
}

void split_groups() {
    group("C_split_numeric/random", 1500, [](Rng &g, Call &c) {
        Keep keep;
        const int n = draw_n(g), q = g.pick({1, 1, 1, 2, 3, 4, 6, 12});
        std::vector<double> xv = draw_doubles(g, n);
        sprinkle_missing(g, xv, g.pick({0.0, 0.0, 0.1, 0.5}));
        SEXP x = g.chance(0.1) ? keep.matrix(xv, n, 1) : keep.dbl(xv);
        SEXP y = draw_y(g, keep, n, q);
        std::vector<int> w = search_weights(g, n);
        // The total counts cases whose x is missing too, so minweight can exceed what the search
        // has to divide.
        numeric_call(c, x, y, w, draw_minweight(g, sum_of(w)), q);
    });
    // Two threads from 2^18 records times columns (the option unset or 2),
    // one with the option at 1; the same inputs for each option.
    group("C_split_numeric/large", 12, [](Rng &, Call &c) {
        // Each size runs three times in a row, once per option: index 5 gives size 4 / 3 = 1 and
        // option 4 % 3 = 1, the string "1".
        const int size = (c.index - 1) / 3;
        const char *option = (c.index - 1) % 3 == 0 ? nullptr : (c.index - 1) % 3 == 1 ? "1" : "2";
        // The seed depends on the size alone and the group's own generator is left unused; this is
        // what makes the inputs equal across the three options.
        Rng g(0x5eed0000u + static_cast<unsigned>(size));
        // Cases times columns are 300000, 320000, 262144 and 400000: none falls below 2^18 =
        // 262144, and the third meets it exactly.
        const int n = size == 0 ? 300000 : size == 1 ? 40000 : size == 2 ? 262144 : 200000;
        const int q = size == 1 ? 8 : size == 3 ? 2 : 1;
        Keep keep;
        std::vector<double> xv = draw_doubles(g, n, size == 3 ? 2 : 0);
        if (size == 3) sprinkle_missing(g, xv, 0.01);
        SEXP x = keep.dbl(xv);
        SEXP y = keep.matrix(draw_matrix(g, n, q, 0), n, q);
        std::vector<int> w(static_cast<std::size_t>(n), 1);
        if (size == 3)
            for (int &v : w)
                v = g.range(0, 3);
        set_threads_option(option);
        numeric_call(c, x, y, w, 5, q);
    });
    group("C_split_numeric/refused", 8, [](Rng &g, Call &c) {
        Keep keep;
        const int n = 10;
        SEXP x = keep.dbl(draw_doubles(g, n, 0));
        SEXP y = keep.matrix(draw_matrix(g, n, 1, 0), n, 1);
        std::vector<int> w(n, 1);
        int q = 1;
        switch (c.index) {
        case 1: x = keep.ints(std::vector<int>(n, 1)); break;
        case 2: x = keep.matrix(draw_matrix(g, n, 2, 0), n, 2); break;
        case 3: y = keep.ints(std::vector<int>(n, 1)); break;
        case 4: y = keep.matrix(draw_matrix(g, n + 1, 1, 0), n + 1, 1); break;
        // q = 0 keeps the two buffers empty; sized by the 46341 columns, the covariance alone
        // would take about 17 GB.
        case 5: x = keep.dbl({}); y = keep.eval("matrix(numeric(0), 0, 46341)"); q = 0; break;
        case 6: w.assign(n, INT32_MAX / 4); break;
        case 7: w.assign(n, -INT32_MAX / 4); break;
        // One case carries all the weight, a total of 1, so there is nothing to put on a second
        // side.
        default: w.assign(n, 0); w[2] = 1; break;
        }
        numeric_call(c, x, y, w, 1, q);
    });
    group("C_split_factor/random", 1500, [](Rng &g, Call &c) {
        Keep keep;
        const int n = draw_n(g), q = g.pick({1, 1, 1, 2, 3, 5});
        const int K = g.range(0, 13);
        // The weights come first because search_codes() places unusable codes by them.
        std::vector<int> w = search_weights(g, n);
        SEXP x = keep.factor(search_codes(g, w, K), K);
        std::vector<double> yv = draw_matrix(g, n, q);
        // Non-finite data take the literal search: 2^(K-1) passes.
        if (K <= 9 && g.chance(0.1)) sprinkle_missing(g, yv, 0.05);
        SEXP y = keep.matrix(yv, n, q);
        factor_call(c, x, y, w, draw_minweight(g, sum_of(w)), K, q);
    });
    // Inputs for each path of the search (see src/split/factor/level_search.cpp).
    group("C_split_factor/paths", 400, [](Rng &g, Call &c) {
        Keep keep;
        // The 400 cases go round the eight paths in turn, 50 for each.
        const int path = (c.index - 1) % 8;
        int n = g.pick({60, 300, 2000});
        // These are defaults that a path may override. A path that draws a new K must draw the
        // codes again, since codes made for 14 levels would not fit 5.
        int K = g.range(3, 14), q = 1;
        std::vector<int> w(static_cast<std::size_t>(n), 1);
        std::vector<int> codes = draw_codes(g, n, K, false);
        std::vector<double> y;
        switch (path) {
        case 0: // exact sums
            q = g.pick({1, 2, 4});
            y = draw_matrix(g, n, q, g.pick({1, 2, 9}));
            w = draw_weights(g, n);
            break;
        // Raising the even levels by 3 makes even against odd the division that stands out.
        case 1: { // one strong group of levels: a lone survivor
            y = draw_matrix(g, n, 1, 0);
            for (int i = 0; i < n; i++)
                if (codes[i] % 2 == 0) y[i] += 3.0;
            break;
        }
        case 2: // weak effects: a few survivors
            q = g.pick({1, 1, 2, 3});
            y = draw_matrix(g, n, q, 3);
            for (double &v : y)
                v = 0.1 + v * 1e-13;
            break;
        case 3: // a large offset: more survivors than can be kept
            K = g.range(10, 14);
            codes = draw_codes(g, n, K, false);
            y = draw_matrix(g, n, 1, 0);
            for (double &v : y)
                v = 1e10 + v * 1e-3;
            break;
        case 4: // non-finite products
            K = g.range(3, 8);
            codes = draw_codes(g, n, K, false);
            q = 2;
            y = draw_matrix(g, n, 2, 0);
            y[static_cast<std::size_t>(g.below(2 * n))] = g.pick({R_PosInf, R_NegInf, R_NaN});
            break;
        // At this scale a value near 1 becomes about 1e299, whose square is far beyond the largest
        // double, about 1.8e308.
        case 5: // huge values
            K = g.range(3, 8);
            codes = draw_codes(g, n, K, false);
            y = draw_matrix(g, n, 1, 0);
            for (double &v : y)
                v *= 1e299;
            break;
        // The two products are -1.7e308 each and add to -3.4e308, which overflows to -Inf, while
        // the weights still sum to n - 4, a positive total.
        case 6: // a mean of y that is not finite, through negative weights
            K = g.range(3, 8);
            codes = draw_codes(g, n, K, false);
            y = draw_matrix(g, n, 1, 0);
            y[0] = y[1] = 1.7e308;
            w[0] = w[1] = -1;
            break;
        default: // level 1 empty: divisions tie with their complements
            for (int &v : codes)
                if (v == 1) v = 2;
            y = draw_matrix(g, n, 1, 3);
            break;
        }
        SEXP x = keep.factor(codes, K);
        SEXP y_ = keep.matrix(y, n, q);
        factor_call(c, x, y_, w, 1, K, q);
    });
    group("C_split_factor/refused", 10, [](Rng &g, Call &c) {
        Keep keep;
        const int n = 10, K = 3;
        std::vector<int> codes = draw_codes(g, n, K, false);
        std::vector<int> w(n, 1);
        // x stays null unless a case builds its own, so that edits to codes in the switch reach
        // the factor made after it.
        SEXP x = nullptr;
        SEXP y = keep.matrix(draw_matrix(g, n, 1, 0), n, 1);
        int levels = K;
        switch (c.index) {
        case 1: x = keep.dbl(std::vector<double>(n, 1.0)); break;
        // levels follows the factor, so that the vector of sides has room for all 32. 2^(K-1) is
        // then 2^31, one more than an int holds.
        case 2: levels = 32; x = keep.factor(codes, 32); break;
        case 3: codes[3] = 4; break;
        case 4: codes[3] = NA_INTEGER; break;
        // The 0 sits at weight 0 and is not read; the -2 at a case of weight 1 is the code that
        // counts.
        case 5: codes[3] = 0; w[3] = 0; codes[4] = -2; break;
        case 6: w.assign(n, INT32_MAX / 4); break;
        case 7: y = keep.ints(std::vector<int>(n, 1)); break;
        case 8: y = keep.matrix(draw_matrix(g, n - 1, 1, 0), n - 1, 1); break;
        case 9: w.assign(n, 0); w[1] = 1; break;
        // A weight of -1 is not 0, so the missing code at this case does take part.
        default: codes[3] = NA_INTEGER; w[3] = -1; break;
        }
        if (!x) x = keep.factor(codes, K);
        factor_call(c, x, y, w, 1, levels, 1);
    });
    // Large searches: many candidates of exact sums, and many cases.
    group("C_split_factor/large", 4, [](Rng &g, Call &c) {
        Keep keep;
        const int n = c.index <= 2 ? 100000 : 400000;
        // The number of divisions, 2^(K-1), falls as the cases grow: 131072 for 18 levels, 2048
        // for 12 and 128 for 8.
        const int K = c.index == 1 ? 18 : c.index == 2 ? 12 : 8;
        const int q = c.index == 4 ? 3 : 1;
        std::vector<int> w(static_cast<std::size_t>(n), 1);
        SEXP x = keep.factor(draw_codes(g, n, K, false), K);
        // Kind 9 is also among those that the exact-sums path above draws from.
        SEXP y = keep.matrix(draw_matrix(g, n, q, c.index == 1 ? 9 : 0), n, q);
        factor_call(c, x, y, w, 1, K, q);
    });
}
