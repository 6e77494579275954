/*
 * The level-division search by its definition
 *
 * Every candidate division is formed afresh with a full pass over the cases
 * in case order (its side-2 weight and statistic), and every admissible one
 * is scored by the expectation and covariance of C_ExpCovLinstat and the
 * maximum statistic of C_maxabsTestStatistic; the first strictly largest
 * positive score wins.  This is what the result means, and what the fast
 * search (level_search.cpp) must reproduce bit for bit.
 */
#include "literal_search.h"

#include "../../linstat/statistic_moments.h"

#include <linsplit_kernels.h>

#include <cstddef>

namespace linsplit {
namespace factor {

namespace {

// Products (cases times columns, over the candidates) between two looks at
// the user's interrupt: some milliseconds, at any number of cases.
constexpr std::int64_t interrupt_work = std::int64_t(1) << 22;

} // namespace

std::size_t literal_doubles(int K, int q) {
    const std::size_t qs = static_cast<std::size_t>(q);
    // the indicators (as doubles), the side's statistic, expectation and
    // covariance, and the covariance's scratch
    return static_cast<std::size_t>(K) + 2 * qs + qs * qs + cov_linstat_doubles(1, q);
}

Status literal_search(const Search &st, const double *expInf, const double *covInf, int *levelsplit,
                      double *work, const Host &host) {
    const int n = st.n, K = st.K, q = st.q;
    const int *codes = st.codes, *weights = st.weights;
    const double *yv = st.y;
    int *indicator = reinterpret_cast<int *>(work); // level 1 stays 0: side 1
    double *side = work + K;
    double *side_exp = side + q;
    double *side_cov = side_exp + q;
    double *cov_work = side_cov + static_cast<std::size_t>(q) * q;
    const int candidates = 1 << (K - 1);
    double best = 0.0;
    // A case costs about q + 1 steps; a pass over the cases is cut into
    // spans between which the user may be asked.
    const std::int64_t per_case = static_cast<std::int64_t>(q) + 1;
    const int span =
        static_cast<int>(interrupt_work / per_case > 0 ? interrupt_work / per_case : 1);
    std::int64_t since = 0;
    for (int i = 1; i < candidates; i++) {
        for (int l = 1, bits = i; l < K; l++, bits >>= 1)
            indicator[l] = bits & 1;
        double side_weight = 0.0;
        for (int k = 0; k < q; k++)
            side[k] = 0.0;
        for (int j0 = 0; j0 < n; j0 += span) {
            const int j1 = n - j0 > span ? j0 + span : n;
            for (int j = j0; j < j1; j++) {
                if (!(weights[j] > 0 && indicator[codes[j] - 1] != 0)) continue;
                const double w = static_cast<double>(weights[j]);
                side_weight += w;
                for (int k = 0; k < q; k++)
                    side[k] = yv[j + static_cast<std::size_t>(k) * n] * w + side[k];
            }
            since += (j1 - j0 + 1) * per_case;
            if (since >= interrupt_work) {
                since = 0;
                if (host.interrupted()) return Status::interrupted;
            }
        }
        if (!st.bounds.admit(side_weight)) continue;
        // C_ExpCovLinstat with p = 1 and swx = swx2 = the side weight.
        exp_linstat(&side_weight, 1, q, expInf, side_exp);
        cov_linstat(&side_weight, &side_weight, 1, q, st.sumweights, covInf, side_cov, cov_work);
        const double s = C_maxabsTestStatistic(side, side_exp, side_cov, q, 0.0);
        if (s > best) {
            for (int k = 0; k < K; k++)
                levelsplit[k] = indicator[k] + 1;
            best = s;
        }
    }
    return Status::ok;
}

void write_split(int candidate, int K, int *levelsplit) {
    levelsplit[0] = 1;
    for (int l = 1; l < K; l++)
        levelsplit[l] = ((candidate >> (l - 1)) & 1) + 1;
}

} // namespace factor
} // namespace linsplit
