/*
 * The permutation distribution of a test statistic
 *
 * Case weights count replications: case i stands for w_i units, and the
 * record's moments are those of all permutations of the W = sum_i w_i
 * units.  Each of the B permutations pairs unit u's value of g(x) with the
 * response of another unit,
 *
 *   T* = sum_u g(x_case(u)) y_case(pi(u))^T,
 *
 * and the statistic of T* is formed against the record's own mu and
 * covariance: only T changes, so a permutation costs O(W q) for T*, plus
 * O(p q) for the maximum or O(k rank) for the quadratic form, factorised
 * once.  p = #{b : s_b >= c - tie_tol max(1, |c|)} / B, where c is the
 * observed statistic: permuted statistics equal to c in exact arithmetic
 * (ties in x or y make many) differ from it by the rounding of sums taken
 * in another order, far below tie_tol.
 *
 * The units are shuffled as R's sample.int(W) draws a permutation (the
 * partial Fisher-Yates of do_sample, one R_unif_index(W - i) per unit),
 * each from the units in order: with u = 0 .. W - 1 the units in case
 * order, pi(u) is element W - u of that draw, so that the permutations can
 * be replayed in R under the same seed.
 */
#include "permutation.h"

#include "maximum.h"

#include "../core/carver.h"
#include "../core/zero_variance.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace linsplit {

namespace {

// Units of work (a draw, or a product added) between two looks at the
// interrupt: about a millisecond.
constexpr std::int64_t poll_every = std::int64_t(1) << 20;

// A draw and its swap count as this many units: R's generator is called
// twice or more for a large range, and the swap misses the cache once the
// units outgrow it (some 180 ns a unit at 2 * 10^6 units, where a product
// added takes a few).
constexpr std::int64_t draw_units = 16;

} // namespace

Status permutation_test(const PermutationProblem &pb, const Host &host, TestResult *out) {
    *out = TestResult();
    const int p = pb.x.p, q = pb.q;
    const int d = p * q;
    const std::size_t ds = static_cast<std::size_t>(d), qs = static_cast<std::size_t>(q);
    const Variances var = pb.var;

    // The observed statistic, and what every permuted one needs.
    const bool maximum = pb.form == nullptr;
    const double floor = maximum ? positive_variance_floor(var.v, d, var.stride, pb.tol) : 0;
    int df = 0;
    double c;
    if (maximum) {
        c = maximum_statistic(pb.t, pb.mu, var, d, floor, pb.alt, &df);
    } else {
        c = quadratic_statistic(*pb.form, pb.t, pb.mu);
        df = pb.form->rank;
    }
    out->statistic = c;
    out->degrees = df;
    if (std::isnan(c)) {
        out->p = out->error = std::numeric_limits<double>::quiet_NaN();
        return Status::ok;
    }
    const std::int64_t W = pb.sumweights;
    if (df == 0 || W < 2) return Status::ok;

    int m = 0; // cases of non-zero weight
    for (int i = 0; i < pb.n; i++)
        if (pb.weights[i] != 0) m++;
    const std::size_t Ws = static_cast<std::size_t>(W), ms = static_cast<std::size_t>(m);
    const bool factor = pb.x.codes != nullptr;
    const bool blocked = pb.blocks != nullptr;
    const std::size_t nb = blocked ? static_cast<std::size_t>(pb.nblocks) : 0;
    const std::size_t bs = blocked ? (nb + 1) * sizeof(std::size_t) : 0;
    void *block = host.take(Carver::room(
        {Ws * sizeof(int), Ws * sizeof(int), ms * qs * sizeof(double), ms * sizeof(double),
         ms * sizeof(int), ds * sizeof(double), blocked ? bs : 2 * sizeof(std::size_t), bs}));
    if (block == nullptr) return Status::no_memory;
    Carver carve(block);
    int *unit_case = carve.take<int>(Ws); // the compact case of each unit
    int *shuffled = carve.take<int>(Ws);  // the compact case whose y unit u gets
    double *yrows = carve.take<double>(ms * qs);
    double *xvalue = carve.take<double>(ms);
    int *xcode = carve.take<int>(ms);
    double *tstar = carve.take<double>(ds);
    // The first unit of each block, and W at the end (one segment of all
    // the units without blocks).
    std::size_t *segment = carve.take<std::size_t>(blocked ? nb + 1 : 2);
    if (!blocked) {
        segment[0] = 0;
        segment[1] = Ws;
    }
    const std::size_t segments = blocked ? nb : 1;

    // The counted cases compacted, their rows of y row-major: each unit
    // reads its q responses from one line.
    {
        // With blocks, each block's units go together, in case order
        // within it: start[b] is the first unit of block b + 1 (start[0]
        // = 0, start[nblocks] = W).
        std::size_t *start = blocked ? carve.take<std::size_t>(nb + 1) : nullptr;
        if (blocked) {
            for (std::size_t b = 0; b <= nb; b++)
                start[b] = 0;
            for (int i = 0; i < pb.n; i++)
                if (pb.weights[i] != 0)
                    start[pb.blocks[i]] += static_cast<std::size_t>(pb.weights[i]);
            for (std::size_t b = 1; b <= nb; b++)
                start[b] += start[b - 1];
            for (std::size_t b = 0; b <= nb; b++)
                segment[b] = start[b];
        }
        std::size_t u = 0;
        int c_i = 0;
        for (int i = 0; i < pb.n; i++) {
            if (pb.weights[i] == 0) continue;
            for (int j = 0; j < q; j++)
                yrows[static_cast<std::size_t>(c_i) * qs + j] =
                    pb.y[static_cast<std::size_t>(j) * pb.n + i];
            if (factor)
                xcode[c_i] = pb.x.codes[i] - 1;
            else
                xvalue[c_i] = pb.x.values[i];
            std::size_t *at = blocked ? &start[pb.blocks[i] - 1] : &u;
            for (int r = 0; r < pb.weights[i]; r++)
                unit_case[(*at)++] = c_i;
            c_i++;
        }
    }

    std::int64_t work = 0;
    auto poll = [&](std::int64_t done) {
        work += done;
        if (work < poll_every) return false;
        work = 0;
        return host.interrupted();
    };
    const double cut = c - tie_tol * std::fmax(1.0, std::fabs(c));
    std::int64_t count = 0;
    Status status = Status::ok;
    // Units per look at the interrupt inside one permutation.
    const std::size_t chunk = 0x10000;
    for (int b = 0; b < pb.B && status == Status::ok; b++) {
        std::memcpy(shuffled, unit_case, Ws * sizeof(int));
        // Each segment of units (all of them, or one block's) shuffled on
        // its own, as sample.int of its size shuffles it.
        for (std::size_t g = 0; g < segments && status == Status::ok; g++) {
            int *seg = shuffled + segment[g];
            const std::size_t Wg = segment[g + 1] - segment[g];
            for (std::size_t u0 = 0; u0 < Wg && status == Status::ok; u0 += chunk) {
                const std::size_t u1 = Wg - u0 < chunk ? Wg : u0 + chunk;
                for (std::size_t i = u0; i < u1; i++) {
                    const std::size_t left = Wg - i;
                    const std::size_t j =
                        static_cast<std::size_t>(host.draw_index(static_cast<double>(left)));
                    const int tmp = seg[j];
                    seg[j] = seg[left - 1];
                    seg[left - 1] = tmp;
                }
                if (poll(static_cast<std::int64_t>(u1 - u0) * draw_units))
                    status = Status::interrupted;
            }
        }
        std::memset(tstar, 0, ds * sizeof(double));
        for (std::size_t u0 = 0; u0 < Ws && status == Status::ok; u0 += chunk) {
            const std::size_t u1 = Ws - u0 < chunk ? Ws : u0 + chunk;
            if (factor) {
                for (std::size_t u = u0; u < u1; u++) {
                    const double *yr = yrows + static_cast<std::size_t>(shuffled[u]) * qs;
                    double *tk = tstar + xcode[unit_case[u]];
                    for (std::size_t j = 0; j < qs; j++)
                        tk[j * p] += yr[j];
                }
            } else {
                for (std::size_t u = u0; u < u1; u++) {
                    const double *yr = yrows + static_cast<std::size_t>(shuffled[u]) * qs;
                    const double xv = xvalue[unit_case[u]];
                    for (std::size_t j = 0; j < qs; j++)
                        tstar[j] += xv * yr[j];
                }
            }
            if (poll(static_cast<std::int64_t>(u1 - u0) * q)) status = Status::interrupted;
        }
        if (status != Status::ok) break;
        int df_b;
        const double s = maximum ? maximum_statistic(tstar, pb.mu, var, d, floor, pb.alt, &df_b)
                                 : quadratic_statistic(*pb.form, tstar, pb.mu);
        if (s >= cut) count++;
        if (poll(maximum ? d : static_cast<std::int64_t>(pb.form->k) * pb.form->rank))
            status = Status::interrupted;
    }
    std::free(block);
    if (status != Status::ok) return status;
    const double share = static_cast<double>(count) / pb.B;
    out->p = share;
    out->error = std::sqrt(share * (1 - share) / pb.B);
    return Status::ok;
}

} // namespace linsplit
