/*
 * Helpers shared by the translation units of the library; nothing here is
 * exported from the shared library.
 *
 * Error discipline.  An R error is a longjmp: it runs no C++ destructor.  So
 * no code of this library holds a C++ object that owns memory while an R API
 * call that can raise is running.  Scratch memory comes from R's transient
 * stack (R_alloc), which R itself unwinds when an error ends the .Call, and
 * which a function hands back on its normal return by restoring the stack
 * mark it took on entry (vmaxget/vmaxset).  That keeps kernels that native
 * callers run in a loop from growing the stack.
 */
#ifndef LINSPLIT_INTERNAL_H
#define LINSPLIT_INTERNAL_H

#include <linsplit.h>

#include <R_ext/Arith.h>
#include <R_ext/Memory.h>
#include <R_ext/RS.h>
#include <R_ext/Utils.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace linsplit {

// Every R error raised by the library's own checks leaves through here.
[[noreturn]] inline void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline void fail(const char *fmt, ...) {
    char msg[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, args);
    va_end(args);
    Rf_error("%s", msg);
}

// Scratch of n elements from R's transient stack (never null), for arrays
// that are written in full before they are read.
template <class T> inline T *scratch_unset(std::int64_t n) {
    std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 1;
    return reinterpret_cast<T *>(R_alloc(count, sizeof(T)));
}

// The same, zero-filled.
template <class T> inline T *scratch(std::int64_t n) {
    T *p = scratch_unset<T>(n);
    std::memset(static_cast<void *>(p), 0, (n > 0 ? static_cast<std::size_t>(n) : 1) * sizeof(T));
    return p;
}

// Largest p*q for which (p*q)^2 still fits a 32-bit signed int.
constexpr int max_components = 46340;

// The masking pass shared by NA_weights_double, NA_weights_factor and the
// entry points: copies the weights, puts 0 where x is missing, and returns
// the total in 64 bits so that callers can refuse a total that a 32-bit sum
// would wrap.  `missing_weight` is set when a present case has weight NA.
template <class T, class IsMissing>
inline std::int64_t mask_weights(const int *weights, const T *x, int n, int *ans,
                                 IsMissing is_missing, bool *missing_weight = nullptr) {
    std::int64_t total = 0;
    bool na = false;
    for (int i = 0; i < n; i++) {
        if (is_missing(x[i])) {
            ans[i] = 0;
        } else {
            ans[i] = weights[i];
            total += weights[i];
            na = na || weights[i] == NA_INTEGER;
        }
    }
    if (missing_weight) *missing_weight = na;
    return total;
}

// Only a NaN can be R's NA; the test first spares a call into R per value.
inline bool double_missing(double v) {
    return std::isnan(v) && R_IsNA(v) != 0;
}
inline bool code_missing(int v) {
    return v == NA_INTEGER;
}

inline bool fits_int(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// How far ahead (in cases) the column sums and row gathers ask for each
// column.  With ten or more columns read in step, the hardware's stream
// detection falls behind and a gather runs at a third of the speed of a
// column sum.
constexpr int prefetch_ahead = 64;

// ans[j] += y(i, j) * f(i) for the columns j of y, over the cases i of
// non-zero weight in case order: the products of the linear statistic
// (f = w x) and of the weighted mean (f = w).  Up to column_group columns
// go in one pass, their running sums in registers: each column's sum is a
// chain of dependent additions, and only several chains side by side keep
// the processor busy while the next lines of y arrive.  Each column still
// adds its own products in case order.
constexpr int column_group = 12;

template <int G, class Factor>
inline void column_sums_group(const double *y, int j0, const int *weights, int n, double *ans,
                              Factor f) {
    const double *col[G];
    double acc[G];
    for (int g = 0; g < G; g++) {
        col[g] = y + static_cast<std::size_t>(j0 + g) * n;
        acc[g] = ans[j0 + g];
    }
    for (int i = 0; i < n; i++) {
        // One request per column for every line (8 cases) of it.
        if (G >= 4 && (i & 7) == 0 && i + prefetch_ahead < n)
            for (int g = 0; g < G; g++)
                __builtin_prefetch(col[g] + i + prefetch_ahead);
        if (weights[i] == 0) continue;
        const double fi = f(i);
        for (int g = 0; g < G; g++)
            acc[g] += col[g][i] * fi;
    }
    for (int g = 0; g < G; g++)
        ans[j0 + g] = acc[g];
}

template <class Factor>
inline void column_sums(const double *y, int q, const int *weights, int n, double *ans, Factor f) {
    // Passes of equal width: 10 columns go in one pass, 14 in two of 7.
    const int passes = (q + column_group - 1) / column_group;
    const int width = passes > 0 ? (q + passes - 1) / passes : 0;
    for (int j0 = 0; j0 < q; j0 += width) {
        switch (q - j0 < width ? q - j0 : width) {
#define LINSPLIT_GROUP(G)                                                                          \
    case G:                                                                                        \
        column_sums_group<G>(y, j0, weights, n, ans, f);                                           \
        break;
            LINSPLIT_GROUP(1)
            LINSPLIT_GROUP(2)
            LINSPLIT_GROUP(3)
            LINSPLIT_GROUP(4)
            LINSPLIT_GROUP(5)
            LINSPLIT_GROUP(6)
            LINSPLIT_GROUP(7)
            LINSPLIT_GROUP(8)
            LINSPLIT_GROUP(9)
            LINSPLIT_GROUP(10)
            LINSPLIT_GROUP(11)
            LINSPLIT_GROUP(12)
#undef LINSPLIT_GROUP
        }
    }
}

// The response of a split search called as `fn`: a double matrix with one
// row per case of x and at most max_components columns.  Returns q.
inline int search_columns(SEXP y, int n, const char *fn) {
    if (TYPEOF(y) != REALSXP)
        fail("%s: y must be a double matrix, not of type '%s'", fn, Rf_type2char(TYPEOF(y)));
    if (NROW(y) != n) fail("%s: y does not have %d rows", fn, n);
    const int q = NCOL(y);
    if (q > max_components)
        fail("%s: y has %d columns; at most %d are supported", fn, q, max_components);
    return q;
}

// A search's sum of weights, summed in 64 bits and refused where a 32-bit
// sum would have wrapped.
inline int search_sumweights(std::int64_t total, const char *fn) {
    if (!fits_int(total))
        fail("%s: the case weights sum to %lld, outside the range of a 32-bit integer", fn,
             static_cast<long long>(total));
    return static_cast<int>(total);
}

// The kinds of explanatory variable; they exclude each other.
enum class Kind { numeric, factor, integer_or_ordered, other };

inline Kind kind_of(SEXP x) {
    if (Rf_isReal(x)) return Kind::numeric;
    if (Rf_isFactor(x) && !Rf_isOrdered(x)) return Kind::factor;
    if (Rf_isInteger(x) || Rf_isOrdered(x)) return Kind::integer_or_ordered;
    return Kind::other;
}

inline const char *type_name(SEXP x) {
    return Rf_type2char(TYPEOF(x));
}

// NROW reads the length of a vector without `dim` as an int, and R refuses
// a longer one there with a message that names no argument.  (A compact
// sequence such as 1:2^31 is that long without taking any memory.)
inline bool too_long(SEXP x) {
    return XLENGTH(x) > INT32_MAX && Rf_getAttrib(x, R_DimSymbol) == R_NilValue;
}

// The first case that `counts` by its weight and whose level code is not in
// 1..K (a missing code included), or -1.  A hand-made factor can hold such a
// code, and the per-level arrays must never be indexed by it.
template <class Counts>
inline int bad_code(const int *codes, const int *weights, int n, int K, Counts counts) {
    for (int i = 0; i < n; i++)
        if (counts(weights[i]) && (codes[i] < 1 || codes[i] > K)) return i;
    return -1;
}

[[noreturn]] inline void fail_bad_code(const char *fn, const char *who, int code, int i, int K) {
    if (code == NA_INTEGER)
        fail("%s: %s has a missing level code at case %d, which has a positive weight", fn, who,
             i + 1);
    fail("%s: %s has level code %d at case %d, outside the %d declared levels", fn, who, code,
         i + 1, K);
}

// Receives each block of m cases of non-zero weight that the covariance
// sums read, in case order: their rows of y as read (row-major, q per row,
// not centred) and their case numbers.
typedef void (*RowSink)(void *ctx, const double *rows, const int *cases, int m);

// Cases per block of the covariance sums: 8192 doubles of rows.
inline int cov_block(int q) {
    return q >= 8192 ? 1 : 8192 / (q > 0 ? q : 1);
}

// The scratch of the covariance sums for q >= 2, cov_block(q) rows (raw
// only with a sink); null members for q == 1 without a sink.
struct CovWorkspace {
    double *rows = nullptr;
    double *raw = nullptr;
    double *wd = nullptr;
    int *cases = nullptr;
};
CovWorkspace cov_workspace(int q, bool with_raw);

// The sums of C_ExpInf and C_CovInf without their test of sumweights (> 1
// is the caller's to ensure) and without any call into R, on scratch taken
// beforehand, so that they may run on a thread of their own.  The
// covariance sums also hand every block of rows that they read to sink
// (when not null), so that a caller needing y row by row reads it once.
void exp_inf_sums(const double *y, int q, const int *weights, int sumweights, int n, double *ans);
void cov_inf_sums(const double *y, int q, const int *weights, int sumweights, int n,
                  const double *expInf, double *ans, RowSink sink, void *ctx,
                  const CovWorkspace &ws);

// The score of a split side, computed as C_ExpCovLinstat (p = 1, swx = swx2
// = the side weight s) followed by C_maxabsTestStatistic (tol 0) would
// compute it, with the same operations in the same order, but reading only
// the diagonal of the covariance and allocating nothing.  Both of those
// functions' paths are reproduced: q = 1 takes the d = 1 formula, q > 1 the
// Kronecker products, which multiply in another order.
struct SideScorer {
    const double *expInf;
    const double *covInf;
    int q;
    double alpha, beta;     // W / (W - 1) and 1 / (W - 1)
    double alpha_c, beta_c; // alpha * covInf[0] and beta * covInf[0] (q = 1)

    SideScorer(const double *e, const double *c, int q_, int sumweights)
        : expInf(e), covInf(c), q(q_) {
        double W = static_cast<double>(sumweights);
        alpha = W / (W - 1);
        beta = 1 / (W - 1);
        alpha_c = q == 1 ? alpha * covInf[0] : 0.0;
        beta_c = q == 1 ? beta * covInf[0] : 0.0;
    }

    // t: the side statistic (q doubles), s: the side weight.
    double score(const double *t, double s) const {
        double best = 0.0;
        if (q == 1) {
            double mu = s * expInf[0];
            double v = alpha_c * s - s * (beta_c * s);
            if (v > 0.0) {
                double z = std::fabs((t[0] - mu) / std::sqrt(v));
                if (z > best) best = z;
            }
            return best;
        }
        for (int a = 0; a < q; a++) {
            double mu = s * expInf[a];
            double c = covInf[static_cast<std::size_t>(a) * (q + 1)] * s;
            double v = c * alpha - (c * s) * beta;
            if (v > 0.0) {
                double z = std::fabs((t[a] - mu) / std::sqrt(v));
                if (z > best) best = z;
            }
        }
        return best;
    }
};

} // namespace linsplit

#endif
