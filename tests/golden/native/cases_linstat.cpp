/*
 * Calls of the shape queries, the masking of weights, the weighted sums and
 * the linear statistic.
 */
#include "golden.h"

namespace {

// R objects for the shape queries, as R code (evaluated once per call).
const char *const shape_objects[] = {
    "NULL",
    "numeric(0)",
    "1:5",
    "seq_len(100000)",
    "1:(2^31)", // compact: no memory, and longer than an int counts
    "c(1.5, 2)",
    "letters",
    "list(1, 2, 3)",
    "c(TRUE, NA)",
    "matrix(0, 3, 4)",
    "matrix(0, 0, 7)",
    "matrix(0, 7, 0)",
    "array(0, c(2, 3, 4))",
    "array(0, 5)",
    "array(0, c(5, 1))",
    "array(0, c(1, 5))",
    "structure(1:6, dim = 6L)",
    "data.frame(a = 1:3, b = 4:6)",
    "structure(c(1L, 2L, 1L), levels = c('x', 'y'), class = 'factor')",
    "structure(c(1L, 2L), levels = character(0), class = 'factor')",
    "structure(c(1L, 2L), class = 'factor')",
    "structure(1:2, levels = 1:4)",
    "structure(1:2, levels = list(1, 2, 3))",
    "structure(1:2, levels = c(1.5, 2.5))",
    "structure(1:2, levels = NA)",
    "structure(1:2, levels = globalenv())",
    "structure(1:2, levels = quote(a + b))",
    "structure(1:2, levels = sum)",
    "structure(1:2, levels = as.name('a'))",
    "structure(1:2, levels = 1:(2^31))",
    "structure(1L, dim = c(1L, 1L), levels = 'a', class = 'factor')",
    "structure(1:3, levels = paste0('L', 1:31), class = c('ordered', 'factor'))",
    "structure(1:3, levels = paste0('L', 1:1000), class = 'factor')",
    "globalenv()",
    "quote(f(x))",
    "as.name('x')",
    "function(x) x",
    "sum",
    "complex(3)",
    "as.raw(1:4)",
};
// Call numbers up to this count pick a fixed object, so a string added to the table moves the
// random cases to later numbers.
constexpr int n_shape_objects = sizeof shape_objects / sizeof shape_objects[0];

// A random vector, matrix or array of a random type.
SEXP random_shaped(Rng &g, Keep &keep) {
    const SEXPTYPE types[] = {REALSXP, INTSXP, LGLSXP, STRSXP, VECSXP};
    const SEXPTYPE type = types[g.below(5)];
    const int rank = g.range(0, 3);
    int dims[3];
    // The product starts at 1 and turns 0 with any empty extent: dims 3, 0 and 4 give length 0.
    R_xlen_t len = 1;
    for (int k = 0; k < rank; k++) {
        dims[k] = g.range(0, 6);
        len *= dims[k];
    }
    if (rank == 0) len = g.range(0, 20);
    SEXP s = keep(Rf_allocVector(type, len));
    // R leaves the contents of new numeric, integer and logical vectors unset, so they are zeroed
    // here; new character vectors and lists already start as empty strings and NULL.
    if (type == REALSXP)
        for (R_xlen_t k = 0; k < len; k++)
            REAL(s)[k] = 0.0;
    if (type == INTSXP || type == LGLSXP)
        for (R_xlen_t k = 0; k < len; k++)
            INTEGER(s)[k] = 0;
    if (rank > 0) {
        SEXP dim = PROTECT(Rf_allocVector(INTSXP, rank));
        for (int k = 0; k < rank; k++)
            INTEGER(dim)[k] = dims[k];
        Rf_setAttrib(s, R_DimSymbol, dim);
        UNPROTECT(1);
    }
    // Levels go on whatever type was drawn, without a factor class, and K from 0 to 40 may differ
    // from the number of values.
    if (g.chance(0.3)) {
        const int K = g.range(0, 40);
        SEXP levels = PROTECT(Rf_allocVector(STRSXP, K));
        for (int k = 0; k < K; k++)
            SET_STRING_ELT(levels, k, Rf_mkChar("a"));
        Rf_setAttrib(s, R_LevelsSymbol, levels);
        UNPROTECT(1);
    }
    return s;
}

// Calls one shape query on object number i, counted from 1, and records its int. The object is
// built before c.call, so that the call covers the query alone, and keep holds it until the
// function ends.
template <class Query> void shape_call(Rng &g, Call &c, int i, Query query) {
    Keep keep;
    SEXP x = i <= n_shape_objects ? keep.eval(shape_objects[i - 1]) : random_shaped(g, keep);
    int r = 0;
    if (c.call([&] { r = query(x); })) c.out.i(r);
}

// Weights for the masking: any ints, NA among them.
std::vector<int> any_weights(Rng &g, int n) {
    std::vector<int> w = draw_weights(g, n, true);
    for (int &v : w) {
        // NA_INTEGER is the smallest int in R, which is why -INT32_MAX is the lowest ordinary
        // weight. The second draw comes later and may replace an NA.
        if (g.chance(0.05)) v = NA_INTEGER;
        if (g.chance(0.02)) v = g.pick({INT32_MAX, -INT32_MAX, 1 << 30});
    }
    return w;
}

// Draws a number of cases, -1 and 0 among them. The groups pass it to the kernel as drawn, but
// size the arrays that depend on it with 0 when it is negative.
int draw_n(Rng &g) {
    return g.pick({-1, 0, 1, 2, 3, 5, 8, 20, 63, 64, 65, 100, 300, 1000});
}

// Codes in 1..p at cases of non-zero weight; anything elsewhere.
std::vector<int> codes_for(Rng &g, const std::vector<int> &w, int p) {
    // p must be at least 1 when a weight is not 0, since 1..p would be empty; weights_for sees to
    // that, so it must run first. With p 3, a case of weight 0 may get the code 4, one past the
    // last level.
    std::vector<int> c(w.size());
    for (std::size_t k = 0; k < w.size(); k++)
        c[k] = w[k] != 0 ? g.range(1, p) : g.pick({1, 0, -3, p + 1, NA_INTEGER});
    return c;
}

// Weights that are 0 wherever the factor sums must not look (p = 0).
std::vector<int> weights_for(Rng &g, int n, int p) {
    std::vector<int> w = draw_weights(g, n, true);
    if (p <= 0)
        for (int &v : w)
            v = 0;
    return w;
}

} // namespace

void shape_groups() {
    // The fixed objects first, then random vectors, matrices and arrays.
    const int count = n_shape_objects + 150;
    group("NROW/objects", count, [](Rng &g, Call &c) { shape_call(g, c, c.index, lib.NROW); });
    group("NCOL/objects", count, [](Rng &g, Call &c) { shape_call(g, c, c.index, lib.NCOL); });
    group("C_nlevels/objects", count,
          [](Rng &g, Call &c) { shape_call(g, c, c.index, lib.C_nlevels); });
}

// Both groups record the masked weights and their sum. Each case draws its inputs one after
// another from g, so a draw added or moved changes the inputs drawn after it.
void weight_groups() {
    group("NA_weights_double/random", 500, [](Rng &g, Call &c) {
        const int n = draw_n(g);
        std::vector<int> w = any_weights(g, n);
        std::vector<double> x = draw_doubles(g, n);
        sprinkle_missing(g, x, g.pick({0.0, 0.1, 0.5, 1.0}));
        std::vector<int> ans = marked_ints(static_cast<std::size_t>(n > 0 ? n : 0));
        // Both outputs begin at marker values, so a place the kernel leaves unwritten shows up in
        // the record.
        int sum = marker_int;
        if (c.call([&] { lib.NA_weights_double(w.data(), x.data(), n, ans.data(), &sum); })) {
            c.out.is(ans);
            c.out.i(sum);
        }
    });
    group("NA_weights_factor/random", 500, [](Rng &g, Call &c) {
        const int n = draw_n(g);
        std::vector<int> w = any_weights(g, n);
        std::vector<int> x = draw_codes(g, n, g.range(0, 10));
        std::vector<int> ans = marked_ints(static_cast<std::size_t>(n > 0 ? n : 0));
        int sum = marker_int;
        if (c.call([&] { lib.NA_weights_factor(w.data(), x.data(), n, ans.data(), &sum); })) {
            c.out.is(ans);
            c.out.i(sum);
        }
    });
}

// Covers the weighted sums of x and the linear statistic, for numeric x and for factor codes.
// Weights are drawn before x, because where they are 0 decides which x may hold NaN or an invalid
// code.
void linstat_groups() {
    group("C_swx_numeric/random", 500, [](Rng &g, Call &c) {
        const int n = draw_n(g);
        std::vector<int> w = draw_weights(g, n, true);
        std::vector<double> x = draw_doubles(g, n);
        // Values at cases of weight 0 are never read: NaN there changes nothing.
        for (std::size_t k = 0; k < x.size(); k++)
            if (w[k] == 0 && g.chance(0.5)) x[k] = R_NaN;
        std::vector<double> swx = marked_doubles(1), swx2 = marked_doubles(1);
        if (c.call([&] { lib.C_swx_numeric(x.data(), w.data(), n, swx.data(), swx2.data()); })) {
            c.out.ds(swx);
            c.out.ds(swx2);
        }
    });
    group("C_swx_factor/random", 500, [](Rng &g, Call &c) {
        const int n = draw_n(g);
        const int p = g.range(0, 20);
        std::vector<int> w = weights_for(g, n, p);
        std::vector<int> x = codes_for(g, w, p);
        const std::size_t pp = static_cast<std::size_t>(p);
        // swx takes one place per level and swx2 p times p: with 3 levels, 3 and 9.
        std::vector<double> swx = marked_doubles(pp), swx2 = marked_doubles(pp * pp);
        if (c.call([&] { lib.C_swx_factor(x.data(), p, w.data(), n, swx.data(), swx2.data()); })) {
            c.out.ds(swx);
            c.out.ds(swx2);
        }
    });
    group("C_Linstat_numeric/random", 800, [](Rng &g, Call &c) {
        const int n = draw_n(g);
        // About one case in five uses 14 to 40 columns; the others stay at 13 or fewer, 0
        // included.
        const int q = g.chance(0.8) ? g.range(0, 13) : g.range(14, 40);
        std::vector<int> w = draw_weights(g, n, true);
        std::vector<double> x = draw_doubles(g, n);
        // With n -1 the matrix is drawn for 0 rows, while the kernel still receives -1.
        std::vector<double> y = draw_matrix(g, n > 0 ? n : 0, q);
        for (std::size_t k = 0; k < x.size(); k++)
            if (w[k] == 0 && g.chance(0.5)) x[k] = R_NaN;
        std::vector<double> ans = marked_doubles(static_cast<std::size_t>(q));
        if (c.call([&] { lib.C_Linstat_numeric(x.data(), y.data(), q, w.data(), n, ans.data()); }))
            c.out.ds(ans);
    });
    group("C_Linstat_factor/random", 600, [](Rng &g, Call &c) {
        const int n = draw_n(g);
        const int p = g.range(0, 20);
        const int q = g.range(0, 15);
        std::vector<int> w = weights_for(g, n, p);
        std::vector<int> x = codes_for(g, w, p);
        std::vector<double> y = draw_matrix(g, n > 0 ? n : 0, q);
        // One place per pair of level and column: p 4 and q 3 give 12, and p or q 0 gives an empty
        // array.
        std::vector<double> ans = marked_doubles(static_cast<std::size_t>(p) * q);
        if (c.call([&] {
                lib.C_Linstat_factor(x.data(), p, y.data(), q, w.data(), n, ans.data());
            }))
            c.out.ds(ans);
    });
}
