/*
 * The asymptotic p-value of the maximum statistic, as far as it is settled
 * without the multivariate normal integration, and its completion from the
 * integration (see maximum_pvalue.h for the rules).
 *
 * Two components (k = 2, correlation rho, not one up to sign): with
 * a = P(s(Z_1) >= c) and L(c; rho) = P(X > c, Y > c) (bivariate_normal.h),
 *
 *   two-sided:  p = 2 a - P(|Z_1| >= c, |Z_2| >= c)
 *                 = 2 a - 2 (L(c; rho) + L(c; -rho)),   a = 2 Q(c);
 *   one-sided:  p = 2 Q(c) - L(c; rho)  (c >= 0),
 *               p = 1 - L(-c; rho)     (c < 0: both below c is both of -Z
 *                                        above -c).
 *
 * On the log scale, log p = log Q(c) + log(2 - L / Q(c)) (and the two-sided
 * alike), the ratios formed from the logs, so that nothing underflows.  L
 * has relative error below 1e-10, which bounds the error of what is
 * subtracted.
 */
#include "maximum_pvalue.h"

#include "bivariate_normal.h"
#include "collinear_halves.h"
#include "negative_product_form.h"
#include "projected_normal.h"
#include "tail_bounds.h"

#include "../core/missing.h"

#include <cmath>
#include <limits>

// Last: its macros must not reach the headers above.
#include <Rmath.h>

namespace linsplit {

namespace {

constexpr double ln2 = 0.69314718055994530942;
const double nan_value = std::numeric_limits<double>::quiet_NaN();

double at_most_one(double p) {
    return p > 1 ? 1 : p;
}

// P(Z >= c) for a standard normal Z, and its log.
double upper_tail(double c) {
    return Rf_pnorm5(c, 0.0, 1.0, 0, 0);
}
double log_upper_tail(double c) {
    return Rf_pnorm5(c, 0.0, 1.0, 0, 1);
}

MaximumPvalue settled(double p, double error, double log_p, double log_error, PvalueMethod method) {
    MaximumPvalue r;
    r.p = p;
    r.error = error;
    r.log_p = log_p;
    r.log_error = log_error;
    r.method = method;
    return r;
}

// The tail of one component: 2 Q(c) (doubled: two-sided, or the larger of
// z and -z) or Q(c), exactly.
MaximumPvalue marginal(double c, bool doubled) {
    if (doubled) {
        const double lp = ln2 + log_upper_tail(c);
        return settled(at_most_one(2 * upper_tail(c)), 0, lp > 0 ? 0 : lp, 0,
                       PvalueMethod::formula);
    }
    return settled(upper_tail(c), 0, log_upper_tail(c), 0, PvalueMethod::formula);
}

// The log of the largest marginal tail, below every p-value of c: the
// scale of the relative errors.
double log_marginal(double c, bool two_sided) {
    return two_sided ? ln2 + log_upper_tail(c) : log_upper_tail(c);
}

// Two components of correlation rho (see the head of the file).
MaximumPvalue two_components(double c, double rho, bool two_sided) {
    if (!two_sided && c < 0) {
        const double both = bivariate_upper_equal(-c, rho);
        return settled(1 - both, 2e-10 * both + 2e-16, std::log1p(-both), 2e-10 * both + 2e-16,
                       PvalueMethod::formula);
    }
    const double log_q = log_upper_tail(c);
    double ratio = std::exp(log_bivariate_upper_equal(c, rho) - log_q);
    if (two_sided) ratio += std::exp(log_bivariate_upper_equal(c, -rho) - log_q);
    // p = a (2 - ratio), a = 2 Q(c) two-sided, Q(c) one-sided.
    const double log_a = two_sided ? ln2 + log_q : log_q;
    double lp = log_a + std::log(2 - ratio);
    if (lp > 0) lp = 0;
    const double p = std::exp(lp);
    const double rel = (2e-10 * ratio + 4e-16 * (2 - ratio)) / (2 - ratio);
    return settled(p, rel * p, lp, 2 * rel, PvalueMethod::formula);
}

// The largest |rho| of k components.
double largest_correlation(const double *corr, int k) {
    const std::size_t pairs = static_cast<std::size_t>(k) * (k - 1) / 2;
    double m = 0;
    for (std::size_t i = 0; i < pairs; i++) {
        const double a = std::fabs(corr[i]);
        if (a > m) m = a;
    }
    return m > 1 ? 1 : m;
}

// A recogniser's bound E of |p(given) - p(recognised)| at c (see the head
// of maximum_pvalue.h): E exp(-c^2 / (1 + m)), and on the log scale that
// over the largest marginal tail.
struct Reduction {
    double error, log_error;
};
Reduction reduction_at(double E, double c, double m, bool two_sided) {
    if (!(E > 0)) return {0, 0};
    const double log_e = std::log(E) - c * c / (1 + m);
    return {std::exp(log_e), std::exp(log_e - log_marginal(c, two_sided))};
}

void add_reduction(MaximumPvalue *pv, Reduction r) {
    pv->error += r.error;
    pv->log_error += r.log_error;
    if (pv->status == PvalueStatus::needs_integration) pv->reduction_error += r.error;
}

// The negative-product form's evaluation, when the correlations have the
// form and it converges; status needs_integration otherwise.
MaximumPvalue structured(double c, int k, const double *corr, bool two_sided, double *work) {
    MaximumPvalue none;
    none.status = PvalueStatus::needs_integration;
    double *shares = work, *lambda = work + k;
    const NegativeProductFit fit = fit_negative_product(corr, k, shares, lambda);
    if (!fit.accepted) return none;
    const ProjectedPvalue pp = projected_normal_pvalue(shares, k, c, two_sided);
    if (pp.status != ProjectedStatus::ok) return none;
    MaximumPvalue r = settled(pp.p, pp.error, pp.log_p, pp.log_error, PvalueMethod::structured);
    double m = largest_correlation(corr, k) + fit.deviation;
    add_reduction(&r, reduction_at(fit.pvalue_error, c, m > 1 ? 1 : m, two_sided));
    return r;
}

// The bound that stands until the integration, or for good.
MaximumPvalue bound_of(double c, int k, Alternative alt, PvalueStatus status) {
    const bool two_sided = alt == Alternative::two_sided;
    MaximumPvalue r;
    r.p = maximum_pvalue_bound(c, k, alt);
    r.error = NA_REAL;
    r.log_p = !two_sided && c < 0 ? 0 : cheap_pvalue_bounds(k, c, two_sided, false).log_upper;
    r.log_error = NA_REAL;
    r.status = status;
    r.method = PvalueMethod::bound;
    return r;
}

std::size_t int_slots(int count) {
    return (static_cast<std::size_t>(count) + 1) / 2;
}

} // namespace

std::size_t maximum_pvalue_work_doubles(int k) {
    std::size_t n = 2 * static_cast<std::size_t>(k);
    if (k >= 4 && k % 2 == 0) {
        const int h = k / 2;
        n += int_slots(k) + int_slots(h) + static_cast<std::size_t>(h) * (h - 1) / 2 +
             maximum_pvalue_work_doubles(h);
    }
    return n;
}

double maximum_pvalue_bound(double c, int k, Alternative alt) {
    const double tail = upper_tail(c);
    if (alt == Alternative::two_sided)
        return 2 * tail >= 1 ? 1 : -std::expm1(k * std::log1p(-2 * tail));
    return at_most_one(k * tail);
}

MaximumPvalue maximum_pvalue(double c, int k, const double *corr, Alternative alt, double tol,
                             double *work) {
    if (k == 0) return settled(1, 0, 0, 0, PvalueMethod::formula);
    if (std::isnan(c))
        return settled(nan_value, nan_value, nan_value, nan_value, PvalueMethod::formula);
    const bool two_sided = alt == Alternative::two_sided;
    if (k == 1) return marginal(c, two_sided);
    if (k > integration_most_components) return bound_of(c, k, alt, PvalueStatus::done);
    if (corr == nullptr) {
        MaximumPvalue r;
        r.status = PvalueStatus::needs_correlations;
        return r;
    }
    if (k == 2 && collinear_pair(corr[0], tol)) return marginal(c, two_sided || corr[0] < 0);
    if (std::isinf(c))
        return c > 0 ? settled(0, 0, -std::numeric_limits<double>::infinity(), 0,
                               PvalueMethod::formula)
                     : settled(1, 0, 0, 0, PvalueMethod::formula);
    if (k == 2) return two_components(c, corr[0], two_sided);
    if (work != nullptr) {
        const MaximumPvalue s = structured(c, k, corr, two_sided, work);
        if (s.status == PvalueStatus::done) return s;
        if (k % 2 == 0) {
            const int h = k / 2;
            int *partner = reinterpret_cast<int *>(work + 2 * static_cast<std::size_t>(k));
            int *kept_index =
                reinterpret_cast<int *>(reinterpret_cast<double *>(partner) + int_slots(k));
            double *kept_corr = reinterpret_cast<double *>(kept_index) + int_slots(h);
            double *rest = kept_corr + static_cast<std::size_t>(h) * (h - 1) / 2;
            const CollinearHalves halves =
                halve_collinear_pairs(corr, k, partner, kept_index, kept_corr);
            if (halves.halved) {
                MaximumPvalue r =
                    maximum_pvalue(c, h, kept_corr, Alternative::two_sided, tol, rest);
                if (std::isnan(r.p)) return r;
                add_reduction(&r, reduction_at(halves.pvalue_error, c, 1, two_sided));
                return r;
            }
        }
    }
    MaximumPvalue r = bound_of(c, k, alt, PvalueStatus::needs_integration);
    r.k = k;
    r.corr = corr;
    r.alt = alt;
    return r;
}

void integrated_pvalue(MaximumPvalue *pv, double c, bool ok, double p, double error) {
    pv->status = PvalueStatus::done;
    if (!ok) return; // the bound stands
    const bool two_sided = pv->alt == Alternative::two_sided;
    pv->method = PvalueMethod::integration;
    pv->p = p;
    pv->error = error + pv->reduction_error;
    if (p > 0 && pv->error <= 2e-4 * p) {
        pv->log_p = std::log(p);
        pv->log_error = 2 * pv->error / p;
        return;
    }
    PvalueBounds b;
    if (!two_sided && !(c > 0)) {
        // Below 0 one-sided: p is at least the tail of one component.
        b = PvalueBounds{upper_tail(c), 1, log_upper_tail(c), 0};
    } else if (!second_order_pvalue_bounds(pv->k, c, pv->corr, two_sided, &b)) {
        b = cheap_pvalue_bounds(pv->k, c, two_sided, false);
    }
    // The estimate's own log interval, or the bounds' where they are the
    // narrower (p far below the integration's error).
    const double own = p > pv->error ? -std::log1p(-pv->error / p) : HUGE_VAL;
    if (own <= 0.5 * (b.log_upper - b.log_lower)) {
        pv->log_p = std::log(p);
        pv->log_error = own;
        return;
    }
    const NarrowedPvalue nb = narrow_by_bounds(p, pv->error, b);
    pv->log_p = nb.log_p;
    pv->log_error = nb.log_error;
    if (pv->reduction_error > 0)
        pv->log_error += std::exp(std::log(pv->reduction_error) - b.log_lower);
    if (nb.narrowed) {
        pv->p = nb.p;
        pv->error = nb.error + pv->reduction_error;
    }
}

MaximumPvalue maximum_pvalue_full(double c, int k, const double *corr, Alternative alt,
                                  const PvalueSettings &s, double *work) {
    MaximumPvalue pv = maximum_pvalue(c, k, corr, alt, s.tol, work);
    if (pv.status == PvalueStatus::needs_correlations)
        return bound_of(c, k, alt, PvalueStatus::done);
    if (pv.status == PvalueStatus::needs_integration) {
        double p = 1, error = 0;
        const bool ok = s.integrate.maximum != nullptr &&
                        s.integrate.maximum(s.integrate.ctx, c, pv.k, pv.corr, pv.alt, s.abseps,
                                            s.maxpts, &p, &error);
        integrated_pvalue(&pv, c, ok, p, error);
    }
    return pv;
}

void correlation_packed(const double *block, int k, double *corr) {
    const std::size_t ks = static_cast<std::size_t>(k);
    for (std::size_t j = 1; j < ks; j++) {
        const double sj = std::sqrt(block[j * (ks + 1)]);
        double *col = corr + j * (j - 1) / 2;
        for (std::size_t i = 0; i < j; i++) {
            // The lower triangle, as the quadratic form reads it.
            const double r = block[j + i * ks] / (std::sqrt(block[i * (ks + 1)]) * sj);
            col[i] = r > 1 ? 1 : (r < -1 ? -1 : r);
        }
    }
}

bool collinear_pair(double r, double tol) {
    const double a = std::fabs(r);
    return 1 - a <= tol * (1 + a);
}

} // namespace linsplit
