/*
 * Weighted sums of the transformed variable and the linear statistic
 *
 *   swx  = sum_i w_i g(x_i),   swx2 = sum_i w_i g(x_i) g(x_i)^T,
 *   T    = vec(sum_i w_i g(x_i) y_i^T)   (p x q, column-major),
 *
 * with g(x) = x for a numeric variable (p = 1) and the indicator vector of
 * the level for a factor (p = number of levels).  Every element is a raw sum
 * taken in increasing case order; cases of weight 0 are skipped before x or
 * y is read, which is what keeps missing codes (masked to weight 0) unread.
 */
#include "linear_statistic.h"

#include "column_sums.h"

#include <linsplit_kernels.h>

#include <cstdint>
#include <cstring>

using namespace linsplit;

extern "C" {

void C_swx_numeric(const double *x, const int *weights, int n, double *swx, double *swx2) {
    swx_numeric(x, weights, n, swx, swx2);
}

void C_swx_factor(const int *x, int p, const int *weights, int n, double *swx, double *swx2) {
    swx_factor(x, p, weights, n, swx, swx2);
}

void C_Linstat_numeric(const double *x, const double *y, int q, const int *weights, int n,
                       double *ans) {
    linstat_numeric_sums(x, y, q, weights, n, ans, nullptr);
}

void C_Linstat_factor(const int *x, int p, const double *y, int q, const int *weights, int n,
                      double *ans) {
    linstat_factor_sums(x, p, y, q, weights, n, ans, nullptr);
}

} // extern "C"

namespace linsplit {

namespace {

template <class Wt>
bool levels_sums(const int *x, int p, const Wt *weights, int n, double *swx, Pace *pace) {
    if (p > 0) std::memset(swx, 0, sizeof(double) * static_cast<std::size_t>(p));
    return paced(n, 1, pace, [&](int first, int last) {
        for (int i = first; i < last; i++) {
            if (weights[i] == 0) continue;
            swx[x[i] - 1] += static_cast<double>(weights[i]);
        }
    });
}

template <class Wt>
bool factor_swx(const int *x, int p, const Wt *weights, int n, double *swx, double *swx2,
                Pace *pace) {
    if (p > 0) std::memset(swx2, 0, sizeof(double) * static_cast<std::size_t>(p) * p);
    if (!levels_sums(x, p, weights, n, swx, pace)) return false;
    // Indicators are orthogonal: swx2 is diagonal, stored dense for the
    // Kronecker products of the covariance.
    for (int k = 0; k < p; k++)
        swx2[static_cast<std::size_t>(k) * (p + 1)] = swx[k];
    return true;
}

template <class Wt>
bool numeric_swx(const double *x, const Wt *weights, int n, double *swx, double *swx2, Pace *pace) {
    double s = 0.0, s2 = 0.0;
    const bool done = paced(n, 1, pace, [&](int first, int last) {
        for (int i = first; i < last; i++) {
            if (weights[i] == 0) continue;
            // (w x) x, not w (x x): the product with the weight is formed first.
            double t = static_cast<double>(weights[i]) * x[i];
            s += t;
            s2 += t * x[i];
        }
    });
    *swx = s;
    *swx2 = s2;
    return done;
}

template <class Wt>
bool numeric_sums(const double *x, const double *y, int q, const Wt *weights, int n, double *ans,
                  double *mean_sum, Pace *pace) {
    for (int j = 0; j < q; j++)
        ans[j] = 0.0;
    const std::int64_t per_case = q > 0 ? q : 1;
    if (mean_sum == nullptr) {
        double *const sums[1] = {ans};
        auto factor = [=](int i, double *f) { f[0] = static_cast<double>(weights[i]) * x[i]; };
        return paced(n, per_case, pace, [&](int first, int last) {
            column_sums<1>(y, q, weights, n, first, last, sums, factor);
        });
    }
    for (int j = 0; j < q; j++)
        mean_sum[j] = 0.0;
    double *const sums[2] = {ans, mean_sum};
    auto factors = [=](int i, double *f) {
        const double w = static_cast<double>(weights[i]);
        f[0] = w * x[i];
        f[1] = w;
    };
    return paced(n, per_case, pace, [&](int first, int last) {
        column_sums<2>(y, q, weights, n, first, last, sums, factors);
    });
}

// numeric_sums()'s T and mean sum with numeric_swx()'s sums, one case at a
// time: T += y (w x), mean += y w, swx += w x, swx2 += (w x) x.
template <bool Mean, class Wt>
bool numeric_one(const double *x, const double *y, const Wt *weights, int n, double *T,
                 double *mean_sum, double *swx, double *swx2, Pace *pace) {
    double t = 0.0, mean = 0.0, s = 0.0, s2 = 0.0;
    const bool done = paced(n, 1, pace, [&](int first, int last) {
        for (int i = first; i < last; i++) {
            if (weights[i] == 0) continue;
            const double w = static_cast<double>(weights[i]);
            const double wx = w * x[i];
            t += y[i] * wx;
            if (Mean) mean += y[i] * w;
            s += wx;
            s2 += wx * x[i];
        }
    });
    *T = t;
    if (Mean) *mean_sum = mean;
    *swx = s;
    *swx2 = s2;
    return done;
}

// numeric_one() of 2 P variables, each in a lane of one of P pairs of
// doubles: each lane's operations are those of one call, element by
// element (a vector product or sum rounds each lane as the scalar one
// does), so several variables cost about what one did, whose three sums
// wait on each other's latency rather than on the arithmetic.
typedef double lanes __attribute__((vector_size(16)));

template <int P, bool Mean, class Wt>
bool numeric_lanes(const double *const *x, const double *y, const Wt *weights, int n, double *sums,
                   double *mean_sum, Pace *pace) {
    lanes t[P], s[P], s2[P];
    for (int p = 0; p < P; p++)
        t[p] = s[p] = s2[p] = lanes{0.0, 0.0};
    double mean = 0.0;
    const bool done = paced(n, 2 * P, pace, [&](int first, int last) {
        for (int i = first; i < last; i++) {
            if (weights[i] == 0) continue;
            const double w = static_cast<double>(weights[i]);
            const lanes wv = {w, w}, yv = {y[i], y[i]};
            if (Mean) mean += y[i] * w;
            for (int p = 0; p < P; p++) {
                const lanes xv = {x[2 * p][i], x[2 * p + 1][i]};
                const lanes wx = wv * xv;
                t[p] += yv * wx;
                s[p] += wx;
                s2[p] += wx * xv;
            }
        }
    });
    for (int p = 0; p < P; p++)
        for (int lane = 0; lane < 2; lane++) {
            double *to = sums + 3 * (2 * p + lane);
            to[0] = t[p][lane];
            to[1] = s[p][lane];
            to[2] = s2[p][lane];
        }
    if (Mean) *mean_sum = mean;
    return done;
}

template <int P, class Wt>
bool numeric_lanes_of(const double *const *x, const double *y, const Wt *weights, int n,
                      double *sums, double *mean_sum, Pace *pace) {
    if (mean_sum == nullptr) return numeric_lanes<P, false>(x, y, weights, n, sums, nullptr, pace);
    return numeric_lanes<P, true>(x, y, weights, n, sums, mean_sum, pace);
}

template <class Wt>
bool numeric_several(const double *const *x, int k, const double *y, const Wt *weights, int n,
                     double *sums, double *mean_sum, Pace *pace) {
    if (k == 4) return numeric_lanes_of<2>(x, y, weights, n, sums, mean_sum, pace);
    return numeric_lanes_of<1>(x, y, weights, n, sums, mean_sum, pace);
}

template <class Wt>
bool numeric_one_of(const double *x, const double *y, const Wt *weights, int n, double *T,
                    double *mean_sum, double *swx, double *swx2, Pace *pace) {
    if (mean_sum == nullptr)
        return numeric_one<false>(x, y, weights, n, T, nullptr, swx, swx2, pace);
    return numeric_one<true>(x, y, weights, n, T, mean_sum, swx, swx2, pace);
}

template <bool Mean, class Wt>
bool factor_sums(const int *x, int p, const double *y, int q, const Wt *weights, int n, double *ans,
                 double *mean_sum, Pace *pace) {
    // No length to clear unless both extents are positive: a negative p
    // converted to size_t would ask memset for nearly 2^64 bytes.
    std::size_t pq = p > 0 && q > 0 ? static_cast<std::size_t>(p) * q : 0;
    if (pq > 0) std::memset(ans, 0, sizeof(double) * pq);
    for (int j = 0; j < q; j++) {
        const double *yj = y + static_cast<std::size_t>(j) * n;
        double *tj = ans + static_cast<std::size_t>(j) * p;
        double m = 0.0;
        if (!paced(n, 1, pace, [&](int first, int last) {
                for (int i = first; i < last; i++) {
                    if (weights[i] == 0) continue;
                    const double w = static_cast<double>(weights[i]);
                    tj[x[i] - 1] += w * yj[i];
                    if (Mean) m += yj[i] * w;
                }
            }))
            return false;
        if (Mean) mean_sum[j] = m;
    }
    return true;
}

template <class Wt>
bool level_linstat(const int *x, int p, const double *y, int q, const Wt *weights, int n,
                   double *ans, double *mean_sum, Pace *pace) {
    if (mean_sum == nullptr) return factor_sums<false>(x, p, y, q, weights, n, ans, nullptr, pace);
    return factor_sums<true>(x, p, y, q, weights, n, ans, mean_sum, pace);
}

} // namespace

// The same functions for weights of either type: the int ones convert each
// weight to the double that the double ones read, so the bits agree
// wherever the doubles are whole numbers.
bool linstat_numeric_sums(const double *x, const double *y, int q, const int *weights, int n,
                          double *ans, double *mean_sum, Pace *pace) {
    return numeric_sums(x, y, q, weights, n, ans, mean_sum, pace);
}
bool linstat_numeric_sums(const double *x, const double *y, int q, const double *weights, int n,
                          double *ans, double *mean_sum, Pace *pace) {
    return numeric_sums(x, y, q, weights, n, ans, mean_sum, pace);
}
bool numeric_sums_one(const double *x, const double *y, const int *weights, int n, double *T,
                      double *mean_sum, double *swx, double *swx2, Pace *pace) {
    return numeric_one_of(x, y, weights, n, T, mean_sum, swx, swx2, pace);
}
bool numeric_sums_one(const double *x, const double *y, const double *weights, int n, double *T,
                      double *mean_sum, double *swx, double *swx2, Pace *pace) {
    return numeric_one_of(x, y, weights, n, T, mean_sum, swx, swx2, pace);
}
bool numeric_sums_several(const double *const *x, int k, const double *y, const int *weights, int n,
                          double *sums, double *mean_sum, Pace *pace) {
    return numeric_several(x, k, y, weights, n, sums, mean_sum, pace);
}
bool numeric_sums_several(const double *const *x, int k, const double *y, const double *weights,
                          int n, double *sums, double *mean_sum, Pace *pace) {
    return numeric_several(x, k, y, weights, n, sums, mean_sum, pace);
}
bool linstat_factor_sums(const int *x, int p, const double *y, int q, const int *weights, int n,
                         double *ans, double *mean_sum, Pace *pace) {
    return level_linstat(x, p, y, q, weights, n, ans, mean_sum, pace);
}
bool linstat_factor_sums(const int *x, int p, const double *y, int q, const double *weights, int n,
                         double *ans, double *mean_sum, Pace *pace) {
    return level_linstat(x, p, y, q, weights, n, ans, mean_sum, pace);
}
bool swx_levels(const int *x, int p, const int *weights, int n, double *swx, Pace *pace) {
    return levels_sums(x, p, weights, n, swx, pace);
}
bool swx_levels(const int *x, int p, const double *weights, int n, double *swx, Pace *pace) {
    return levels_sums(x, p, weights, n, swx, pace);
}
bool swx_factor(const int *x, int p, const int *weights, int n, double *swx, double *swx2,
                Pace *pace) {
    return factor_swx(x, p, weights, n, swx, swx2, pace);
}
bool swx_factor(const int *x, int p, const double *weights, int n, double *swx, double *swx2,
                Pace *pace) {
    return factor_swx(x, p, weights, n, swx, swx2, pace);
}
bool swx_numeric(const double *x, const int *weights, int n, double *swx, double *swx2,
                 Pace *pace) {
    return numeric_swx(x, weights, n, swx, swx2, pace);
}
bool swx_numeric(const double *x, const double *weights, int n, double *swx, double *swx2,
                 Pace *pace) {
    return numeric_swx(x, weights, n, swx, swx2, pace);
}

} // namespace linsplit
